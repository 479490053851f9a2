#include "query/QVTextAnalyzer.h"

#include "platform/Text.h"

#include <algorithm>

namespace {

bool carriesNothing(char16_t c) {
    switch (c) {
        case u' ':
        case u'\t':
        case u'\r':
        case u'\n':
        case u'\u00A0':
        case u'\u202F':
        case u'\u3000':
        case u'.':
        case u',':
        case u';':
        case u':':
        case u'!':
        case u'?':
        case u'\u00BF':
        case u'\u00A1':
        case u'\u2026':
            return true;
        default:
            return c >= u'\u2000' && c <= u'\u200A';  // the typographic spaces
    }
}

}  // namespace

bool QVCommandInfoCoversQuery(const QVCommandInfo& info) {
    if (!info.unprocessedStrings) return true;  // only the engine leaves parts of a query aside
    const bool nothingLeft =
        std::all_of(info.unprocessedStrings->begin(), info.unprocessedStrings->end(), [](const auto& part) {
            const std::u16string text = platform::utf16FromUtf8(part);
            return std::all_of(text.begin(), text.end(), carriesNothing);
        });
    if (!nothingLeft || info.inputLocation == 0) return nothingLeft;
    // A point or comma against the first digit understood was that number's decimal mark (".5.5 km"
    // read from its second "5" would be 5.5 km): the reading left part of the number out.
    const std::u16string query = platform::utf16FromUtf8(info.inputString);
    if (info.inputLocation >= query.size()) return true;
    const char16_t before = query[info.inputLocation - 1], first = query[info.inputLocation];
    return !((before == u'.' || before == u',') && first >= u'0' && first <= u'9');
}
