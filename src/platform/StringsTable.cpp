/*
 * Parses the text form of a strings table into a sorted map. It also hashes a table's source text
 * into a size and digest, and writes and reads a packed binary form that find() searches in place.
 * The Parser walks the text once with a single position and records the message and line where it
 * stopped. packStringsTable lays the map's entries out in key order, so PackedStringsTable::find
 * can binary-search the mapped bytes. The header carries the StringsSource of the text the pack
 * was built from.
 */
#include "platform/StringsTable.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstring>
#include <optional>

namespace platform {
namespace {

// Encodes one code point as 1 to 4 UTF-8 bytes; U+00E9 (below 0x800) gives 0xC3 0xA9. quoted()
// replaces surrogates before calling this.
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Characters allowed in an unquoted key or value; any other character ends a bare token.
bool isBareChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '-' || c == ':' ||
           c == '/' || c == '$';
}

class Parser {
public:
    explicit Parser(std::string_view text) : text_(text) {
        // Skips a leading UTF-8 byte-order mark.
        if (text_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;
    }

    // An entry is a key, an optional '=' and value, then ';'. Without '=', the key is also the
    // value, and a repeated key keeps its last value. On error, the returned table holds the
    // entries parsed so far plus the error.
    StringsTable parse() {
        StringsTable table;
        for (;;) {
            if (!skipSpaceAndComments()) return fail(table);
            if (pos_ >= text_.size()) return table;
            auto key = token();
            if (!key) return fail(table);
            if (!skipSpaceAndComments()) return fail(table);
            std::string value = *key;
            if (peek() == '=') {
                ++pos_;
                if (!skipSpaceAndComments()) return fail(table);
                auto text = token();
                if (!text) return fail(table);
                value = std::move(*text);
                if (!skipSpaceAndComments()) return fail(table);
            }
            if (peek() != ';') {
                if (error_.empty()) error_ = "expected ';'";
                return fail(table);
            }
            ++pos_;
            table.entries.insert_or_assign(std::move(*key), std::move(value));
        }
    }

private:
    char peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }

    StringsTable& fail(StringsTable& table) {
        int line = 1;
        for (std::size_t i = 0; i < pos_ && i < text_.size(); ++i) line += text_[i] == '\n';
        table.error = "line " + std::to_string(line) + ": " + error_;
        return table;
    }

    bool skipSpaceAndComments() {
        for (;;) {
            while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) ++pos_;
            if (text_.compare(pos_, 2, "//") == 0) {
                auto end = text_.find('\n', pos_);
                pos_ = end == std::string_view::npos ? text_.size() : end;
            } else if (text_.compare(pos_, 2, "/*") == 0) {
                auto end = text_.find("*/", pos_ + 2);
                if (end == std::string_view::npos) {
                    error_ = "unterminated comment";
                    return false;
                }
                pos_ = end + 2;
            } else {
                return true;
            }
        }
    }

    // Reads a quoted string or a run of bare characters. An empty run is an error, worded by
    // whether the text has ended.
    std::optional<std::string> token() {
        if (peek() == '"') return quoted();
        std::size_t start = pos_;
        while (pos_ < text_.size() && isBareChar(text_[pos_])) ++pos_;
        if (pos_ == start) {
            error_ = pos_ >= text_.size() ? "unexpected end of text" : "expected a quoted string";
            return std::nullopt;
        }
        return std::string(text_.substr(start, pos_ - start));
    }

    // Reads exactly four hex digits and advances past them only on success, so a failed
    // low-surrogate read can rewind to its saved position.
    std::optional<unsigned> hex4() {
        if (pos_ + 4 > text_.size()) return std::nullopt;
        unsigned value = 0;
        for (int i = 0; i < 4; ++i) {
            char c = text_[pos_ + i];
            if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
            value = value * 16 + static_cast<unsigned>(std::isdigit(static_cast<unsigned char>(c))
                                                           ? c - '0'
                                                           : (std::tolower(c) - 'a' + 10));
        }
        pos_ += 4;
        return value;
    }

    std::optional<std::string> quoted() {
        ++pos_;  // opening quote
        std::string out;
        for (;;) {
            if (pos_ >= text_.size()) {
                error_ = "unterminated string";
                return std::nullopt;
            }
            // Plain characters up to the next quote or escape go in at once.
            std::size_t plain = pos_;
            while (plain < text_.size() && text_[plain] != '"' && text_[plain] != '\\') ++plain;
            out.append(text_, pos_, plain - pos_);
            pos_ = plain;
            // Text that ends without a closing quote loops back to the check above and reports an
            // unterminated string.
            if (pos_ >= text_.size()) continue;
            char c = text_[pos_++];
            if (c == '"') return out;
            if (pos_ >= text_.size()) {
                error_ = "unterminated string";
                return std::nullopt;
            }
            char e = text_[pos_++];
            switch (e) {
                case 'n':
                    out += '\n';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case '0':
                    // \0 puts a NUL byte inside the std::string.
                    out += '\0';
                    break;
                case 'a':
                    out += '\a';
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'v':
                    out += '\v';
                    break;
                case '"':
                case '\\':
                case '\'':
                    out += e;
                    break;
                case 'u':
                case 'U': {
                    auto unit = hex4();
                    if (!unit) {
                        error_ = "bad \\u escape";
                        return std::nullopt;
                    }
                    char32_t c32 = *unit;
                    if (c32 >= 0xD800 && c32 < 0xDC00 &&
                        (text_.compare(pos_, 2, "\\u") == 0 || text_.compare(pos_, 2, "\\U") == 0)) {
                        std::size_t save = pos_;
                        pos_ += 2;
                        auto low = hex4();
                        if (low && *low >= 0xDC00 && *low < 0xE000)
                            c32 = 0x10000 + ((c32 - 0xD800) << 10) + (*low - 0xDC00);
                        else
                            pos_ = save;
                    }
                    if (c32 >= 0xD800 && c32 < 0xE000) c32 = 0xFFFD;  // a lone surrogate has no UTF-8 form
                    appendUtf8(out, c32);
                    break;
                }
                // Any other escaped character is an error; it is not kept literally.
                default:
                    error_ = std::string("unknown escape \\") + e;
                    return std::nullopt;
            }
        }
    }

    std::string_view text_;
    std::size_t pos_ = 0;
    std::string error_;
};

}  // namespace

StringsTable parseStringsTable(std::string_view text) {
    return Parser(text).parse();
}

namespace {

// Numbers are read and written in the machine's byte order, and this pins that order to
// little-endian for the file format.
static_assert(std::endian::native == std::endian::little, "packed string tables are little-endian");

// Header of 32 bytes: this 8-byte magic, the source size at 8, the digest at 16, the entry count
// at 24 and four zero bytes at 28. Each 16-byte entry holds key offset, key length, text offset
// and text length, all uint32 and measured from the file start.
constexpr std::string_view kPackedMagic = "QVSTRPK2";
constexpr std::size_t kPackedHeader = 32;
constexpr std::size_t kPackedEntry = 16;

// memcpy reads a value at any offset, whatever its alignment.
template <class T>
T readAt(const std::uint8_t* bytes, std::size_t offset) {
    T value;
    std::memcpy(&value, bytes + offset, sizeof value);
    return value;
}

// Appends the value's raw bytes in machine order.
template <class T>
void append(std::string& out, T value) {
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

}  // namespace

StringsSource stringsSourceOfText(std::string_view text) {
    // FNV-1a's step over little-endian 64-bit words, each product rotated so that its high bits reach
    // the low ones, in four lanes of a word each, folded together at the end; the last word is padded
    // with zeros (the size tells the padding apart). Every step is a bijection of a lane, and the fold
    // of each lane, so a change of any one word changes the digest. About four instructions a word:
    // taken at every start, it costs a process a tenth of what answering a query does.
    constexpr std::uint64_t kPrime = 1099511628211u;
    auto step = [](std::uint64_t lane, std::uint64_t word) { return std::rotl((lane ^ word) * kPrime, 29); };
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    std::uint64_t lanes[4] = {14695981039346656037u, 1, 2, 3};
    std::size_t at = 0;
    // Each full 32-byte block feeds one 8-byte word to each lane. For example, 75 bytes give two
    // blocks, one more word into lane 0 at offset 64, and a 3-byte tail.
    for (; at + 32 <= text.size(); at += 32) {
        for (int lane = 0; lane < 4; ++lane)
            lanes[lane] = step(lanes[lane], readAt<std::uint64_t>(bytes, at + 8 * lane));
    }
    for (; at + 8 <= text.size(); at += 8) lanes[0] = step(lanes[0], readAt<std::uint64_t>(bytes, at));
    if (at < text.size()) {
        std::uint64_t last = 0;
        // The tail is zero-padded; the size in the result keeps "ab" and "ab\0" apart, since both
        // pad to the same word.
        std::memcpy(&last, bytes + at, text.size() - at);
        lanes[0] = step(lanes[0], last);
    }
    return StringsSource{text.size(), step(step(step(lanes[0], lanes[1]), lanes[2]), lanes[3])};
}

std::optional<StringsSource> stringsSourceOf(const std::string& path) {
    const auto text = MappedData::mapFile(path);
    // nullopt when the file cannot be mapped.
    if (!text) return std::nullopt;
    return stringsSourceOfText(text->view());
}

std::string packStringsTable(const std::map<std::string, std::string, std::less<>>& entries,
                             const StringsSource& source) {
    // Keys "a" and "bc" with texts "x" and "yz" give entries (64,1,65,1) and (66,2,68,2): the data
    // starts after the 32-byte header and the two 16-byte entries.
    std::string out(kPackedMagic);
    append<std::uint64_t>(out, source.size);
    append<std::uint64_t>(out, source.digest);
    append<std::uint32_t>(out, static_cast<std::uint32_t>(entries.size()));
    // Fills the header to 32 bytes; open() does not read this field.
    append<std::uint32_t>(out, 0);
    // The map is in byte order of its keys, the order find() searches.
    std::size_t offset = kPackedHeader + entries.size() * kPackedEntry;
    for (const auto& [key, text] : entries) {
        append<std::uint32_t>(out, static_cast<std::uint32_t>(offset));
        append<std::uint32_t>(out, static_cast<std::uint32_t>(key.size()));
        offset += key.size();
        append<std::uint32_t>(out, static_cast<std::uint32_t>(offset));
        append<std::uint32_t>(out, static_cast<std::uint32_t>(text.size()));
        offset += text.size();
    }
    // Key and text bytes follow the entries in the same order and with the same sizes the loop
    // above counted, so the offsets line up.
    for (const auto& [key, text] : entries) out.append(key).append(text);
    return out;
}

std::optional<PackedStringsTable> PackedStringsTable::open(std::shared_ptr<MappedData> data) {
    // Rejects a missing or short file and a wrong magic. It also rejects a count whose entries
    // would not fit after the header; find() checks the offsets inside entries on each read.
    if (!data || data->size() < kPackedHeader || data->view().substr(0, kPackedMagic.size()) != kPackedMagic)
        return std::nullopt;
    PackedStringsTable table;
    const std::uint8_t* bytes = data->bytes();
    table.source_.size = readAt<std::uint64_t>(bytes, 8);
    table.source_.digest = readAt<std::uint64_t>(bytes, 16);
    table.count_ = readAt<std::uint32_t>(bytes, 24);
    // A 96-byte file, for example, has room for (96 - 32) / 16 = 4 entries.
    if (table.count_ > (data->size() - kPackedHeader) / kPackedEntry) return std::nullopt;
    table.data_ = std::move(data);
    return table;
}

std::optional<std::string_view> PackedStringsTable::find(std::string_view key) const {
    const std::uint8_t* bytes = data_->bytes();
    const std::size_t size = data_->size();
    // The bytes at (offset, length) of the file, or nullopt when they lie outside it.
    auto slice = [&](std::size_t at) -> std::optional<std::string_view> {
        const std::uint32_t offset = readAt<std::uint32_t>(bytes, at);
        const std::uint32_t length = readAt<std::uint32_t>(bytes, at + 4);
        // Length is compared to the room left after offset, so offset + length is never computed
        // and cannot overflow.
        if (offset > size || length > size - offset) return std::nullopt;
        return std::string_view(reinterpret_cast<const char*>(bytes) + offset, length);
    };
    // Binary search over the entries, which packStringsTable wrote in key order; string_view
    // compare orders bytes the same way the map's std::less<> orders strings.
    std::uint32_t low = 0, high = count_;
    while (low < high) {
        const std::uint32_t middle = low + (high - low) / 2;
        const std::size_t entry = kPackedHeader + std::size_t{middle} * kPackedEntry;
        const auto candidate = slice(entry);
        // A key slice that lies outside the file ends the search as not found.
        if (!candidate) return std::nullopt;
        const int order = candidate->compare(key);
        // The text's offset and length sit 8 bytes into the entry, after the key's.
        if (order == 0) return slice(entry + 8);
        if (order < 0)
            low = middle + 1;
        else
            high = middle;
    }
    return std::nullopt;
}

}  // namespace platform
