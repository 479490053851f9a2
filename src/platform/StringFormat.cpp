/*
 * Implements the format filling and the markup escape declared in StringFormat.h. Each does one
 * left-to-right scan, appending to an output reserved at the input's size.
 */
#include "platform/StringFormat.h"

#include <cstddef>
#include <string_view>

namespace platform {

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

std::string formatStringsTableText(std::string_view format, const std::vector<std::string>& arguments) {
    std::string out;
    out.reserve(format.size());
    std::size_t next = 0;  // the argument of the next unnumbered conversion
    std::size_t i = 0;
    while (i < format.size()) {
        const char c = format[i];
        if (c != '%') {
            out += c;
            ++i;
            continue;
        }
        if (i + 1 < format.size() && format[i + 1] == '%') {
            out += '%';
            i += 2;
            continue;
        }
        std::size_t j = i + 1;
        std::size_t position = 0;  // 1-based; 0 when unnumbered
        std::size_t k = j;
        while (k < format.size() && isDigit(format[k]) && k - j < 4) ++k;
        if (k > j && k < format.size() && format[k] == '$') {
            for (std::size_t d = j; d < k; ++d)
                position = position * 10 + static_cast<std::size_t>(format[d] - '0');
            j = k + 1;
        }
        while (j < format.size() && format[j] == 'l' && j - i < 8) ++j;
        if (j >= format.size() || std::string_view("@sdiu").find(format[j]) == std::string_view::npos) {
            out += '%';  // not a conversion we fill: kept as written
            ++i;
            continue;
        }
        // Numbered conversions do not advance next, so "%2$@ %@" fills arguments[1] and then
        // arguments[0].
        const std::size_t index = position > 0 ? position - 1 : next++;
        // An index past the end inserts nothing, but the conversion is still consumed.
        if (index < arguments.size()) out += arguments[index];
        i = j + 1;
    }
    return out;
}

std::string escapedMarkupText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

}  // namespace platform
