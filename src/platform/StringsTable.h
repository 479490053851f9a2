// String tables (".strings" files): lines of "KEY" = "text"; in UTF-8, with C-style escapes
// (\n \t \r \" \\ \' \0 \a \b \f \v, \uXXXX and \UXXXX as UTF-16 units, surrogate pairs joined),
// /* */ and // comments, and "KEY"; meaning the text is the key itself. Unquoted keys and texts
// made of letters, digits and _ . - : / $ are accepted too. A UTF-8 byte-order mark is skipped.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace platform {

struct StringsTable {
    std::map<std::string, std::string, std::less<>> entries;  // the entries before any error
    std::string error;                                        // "line N: ..." when the text is damaged
};

StringsTable parseStringsTable(std::string_view text);

}  // namespace platform
