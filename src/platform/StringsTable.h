// String tables (".strings" files): lines of "KEY" = "text"; in UTF-8, with C-style escapes
// (\n \t \r \" \\ \' \0 \a \b \f \v, \uXXXX and \UXXXX as UTF-16 units, surrogate pairs joined),
// /* */ and // comments, and "KEY"; meaning the text is the key itself. Unquoted keys and texts
// made of letters, digits and _ . - : / $ are accepted too. A UTF-8 byte-order mark is skipped.
//
// The packed form ("<table>.stringspk" beside the text) holds the same entries sorted by key, with the
// size and a digest of the text it was made from, so that one look-up reads a few pages in place instead
// of parsing the whole text:
//   "QVSTRPK2", u64 text size, u64 text digest, u32 count, u32 0,
//   count x {u32 key offset, u32 key length, u32 text offset, u32 text length} (offsets from the start),
//   then the bytes of keys and texts. Integers are little-endian.
// The text's bytes tell whether it is still the one packed, not its file's times: a bundle copied
// without its times, or touched, keeps its packed tables. A table of another version reads as none.
#pragma once

#include "platform/MappedData.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

struct StringsTable {
    std::map<std::string, std::string, std::less<>> entries;  // the entries before any error
    std::string error;                                        // "line N: ..." when the text is damaged
};

StringsTable parseStringsTable(std::string_view text);

// What a packed table records of its text, to tell whether it still matches: its size, and a digest of
// its bytes that any change of one 8-byte word of it changes (a check against edits, not against forgery).
struct StringsSource {
    std::uint64_t size = 0;
    std::uint64_t digest = 0;
    bool operator==(const StringsSource&) const = default;
};
StringsSource stringsSourceOfText(std::string_view text);
// The same of the file at path, or nullopt when it is not a readable regular file.
std::optional<StringsSource> stringsSourceOf(const std::string& path);

// The packed form of entries (see above).
std::string packStringsTable(const std::map<std::string, std::string, std::less<>>& entries,
                             const StringsSource& source);

// A packed table read in place.
class PackedStringsTable {
public:
    // nullopt when data is not a packed table.
    static std::optional<PackedStringsTable> open(std::shared_ptr<MappedData> data);

    const StringsSource& source() const { return source_; }
    // The text of key; nullopt when the table has no such key (or the entries met are out of bounds).
    std::optional<std::string_view> find(std::string_view key) const;

private:
    std::shared_ptr<MappedData> data_;
    StringsSource source_;
    std::uint32_t count_ = 0;
};

}  // namespace platform
