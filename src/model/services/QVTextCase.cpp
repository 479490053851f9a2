#include "model/services/QVTextCase.h"

#include "platform/Text.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace {

icu::UnicodeString unicode(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

bool isAscii(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

char asciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

// ASCII text (most unit words) changes case by its letters alone, without going through UTF-16.
std::string QVLowercase(std::string_view text) {
    if (isAscii(text)) {
        std::string lower(text);
        for (char& c : lower) c = asciiLower(c);
        return lower;
    }
    return platform::utf8FromUtf16(unicode(text).toLower(icu::Locale::getRoot()));
}

std::string QVUppercase(std::string_view text) {
    return platform::utf8FromUtf16(unicode(text).toUpper(icu::Locale::getRoot()));
}

bool QVEqualsIgnoringCase(std::string_view a, std::string_view b) {
    // Only when both are ASCII: other characters fold to ASCII letters too (the Kelvin sign to "k").
    if (isAscii(a) && isAscii(b)) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (asciiLower(a[i]) != asciiLower(b[i])) return false;
        return true;
    }
    return unicode(a).caseCompare(unicode(b), U_FOLD_CASE_DEFAULT) == 0;
}

bool QVContainsIgnoringCase(std::string_view text, std::string_view part) {
    return unicode(text).foldCase().indexOf(unicode(part).foldCase()) >= 0;
}
