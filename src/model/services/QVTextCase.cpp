#include "model/services/QVTextCase.h"

#include "platform/Text.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>

#include <algorithm>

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

using CaseMapping = int32_t (*)(UChar*, int32_t, const UChar*, int32_t, const char*, UErrorCode*);

// The root locale's mapping, named "" through the C interface: the C++ one takes a Locale object,
// and making ICU's root Locale first builds its whole table of common locales, which costs more than
// mapping many words.
std::string mapCase(std::string_view text, CaseMapping map) {
    const icu::UnicodeString source = unicode(text);
    std::u16string mapped(static_cast<std::size_t>(source.length()), u'\0');
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = map(mapped.data(), static_cast<int32_t>(mapped.size()), source.getBuffer(),
                         source.length(), "", &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {  // a letter that maps to several ("ß" to "SS")
        mapped.resize(static_cast<std::size_t>(length));
        status = U_ZERO_ERROR;
        length = map(mapped.data(), length, source.getBuffer(), source.length(), "", &status);
    }
    if (U_FAILURE(status)) return std::string();
    mapped.resize(static_cast<std::size_t>(length));
    return platform::utf8FromUtf16(mapped);
}

}  // namespace

// ASCII text (most unit words) changes case by its letters alone, without going through UTF-16.
std::string QVLowercase(std::string_view text) {
    if (isAscii(text)) {
        std::string lower(text);
        for (char& c : lower) c = asciiLower(c);
        return lower;
    }
    return mapCase(text, u_strToLower);
}

std::string QVUppercase(std::string_view text) {
    return mapCase(text, u_strToUpper);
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
    // As for equality, only when both are ASCII: then folding is lowering their letters.
    if (isAscii(text) && isAscii(part)) {
        const auto sameLetter = [](char a, char b) { return asciiLower(a) == asciiLower(b); };
        return part.empty() ||
               std::search(text.begin(), text.end(), part.begin(), part.end(), sameLetter) != text.end();
    }
    return unicode(text).foldCase().indexOf(unicode(part).foldCase()) >= 0;
}
