#include "model/services/QVTextCase.h"

#include "platform/Text.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace {

icu::UnicodeString unicode(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

}  // namespace

std::string QVLowercase(std::string_view text) {
    return platform::utf8FromUtf16(unicode(text).toLower(icu::Locale::getRoot()));
}

std::string QVUppercase(std::string_view text) {
    return platform::utf8FromUtf16(unicode(text).toUpper(icu::Locale::getRoot()));
}

bool QVEqualsIgnoringCase(std::string_view a, std::string_view b) {
    return unicode(a).caseCompare(unicode(b), U_FOLD_CASE_DEFAULT) == 0;
}

bool QVContainsIgnoringCase(std::string_view text, std::string_view part) {
    return unicode(text).foldCase().indexOf(unicode(part).foldCase()) >= 0;
}
