/*
 * Implements the QVAppServices class methods: a per-thread math evaluator, mapping of non-ASCII
 * decimal digits, locale-free rewriting of typed numbers, 12-hour clock conversion and the
 * data-file language. normalizeNumbersFromString walks the UTF-16 text once and drives a
 * NumberScanner that holds at most one open number. When a number closes, the scanner appends a
 * QVReplacementSubstring with the original text, its range and the ASCII spelling.
 */
#include "model/QVAppServices.h"

#include "platform/Languages.h"

#include <strings.h>

namespace {

constexpr char16_t kNoBreakSpace = u'\u00A0';
constexpr char16_t kNarrowNoBreakSpace = u'\u202F';

// Where the locale groups with a no-break space, people type a plain space for it. Newer locale
// data uses the narrow no-break space for the same purpose.
bool isGroupingCharacter(char16_t c, char16_t grouping) {
    if (c == grouping) return true;
    return c == u' ' && (grouping == kNoBreakSpace || grouping == kNarrowNoBreakSpace);
}

// Takes the unit by value, so the in-place mapping of internalIsDigit changes only a copy; this
// lets the scanner look ahead without altering the text.
bool isDigitAfterMapping(char16_t unit) { return QVAppServices::internalIsDigit(unit); }

// The scan state of the normaliser: one number at most is open at a time.
class NumberScanner {
public:
    NumberScanner(std::u16string_view text, std::vector<QVReplacementSubstring>& out) : text_(text), out_(out) {}

    bool isOpen() const { return open_; }
    bool hasDecimalPart() const { return decimalSeen_; }

    void open(std::size_t at, std::u16string_view initial) {
        open_ = true;
        start_ = at;
        buffer_.assign(initial);
        decimalSeen_ = false;
    }
    void append(std::u16string_view units) { buffer_.append(units); }
    void markDecimalPart() { decimalSeen_ = true; }

    // Emits the open number, if any, ending before `at`.
    void close(std::size_t at) {
        if (!open_) return;
        // The range runs from the number's first unit up to, but not including, `at`. For "x 1,234
        // y" with grouping ',', the record spans "1,234" and its spelling is "1234".
        QVTextRange range{start_, at - start_};
        QVReplacementSubstring record(std::u16string(text_.substr(range.location, range.length)), range);
        record.setMatchingString(buffer_);
        out_.push_back(std::move(record));
        open_ = false;
        decimalSeen_ = false;
    }

private:
    std::u16string_view text_;
    std::vector<QVReplacementSubstring>& out_;
    bool open_ = false;
    std::size_t start_ = 0;     // first unit of the open number
    bool decimalSeen_ = false;  // the open number has its decimal part
    std::u16string buffer_;     // the open number's locale-free spelling so far
};

}  // namespace

MathEvaluator& QVAppServices::mathEvaluator() {
    thread_local MathEvaluator evaluator;
    return evaluator;
}

bool QVAppServices::internalIsDigit(char16_t& unit) {
    static constexpr char16_t kZeros[] = {0x0660, 0x0966, 0x0A66, 0x0AE6, 0x0E50, 0x0F20, 0x1810};
    for (char16_t zero : kZeros) {
        if (unit >= zero && unit <= zero + 9) {
            unit = static_cast<char16_t>(u'0' + (unit - zero));
            break;
        }
    }
    return unit >= u'0' && unit <= u'9';
}

std::vector<QVReplacementSubstring> QVAppServices::normalizeNumbersFromString(std::u16string_view text,
                                                                              char16_t grouping,
                                                                              char16_t decimal) {
    std::vector<QVReplacementSubstring> records;
    NumberScanner scan(text, records);
    for (std::size_t i = 0; i < text.size(); ++i) {
        char16_t c = text[i];
        bool nextIsDigit = i + 1 < text.size() && isDigitAfterMapping(text[i + 1]);
        if (internalIsDigit(c)) {
            if (!scan.isOpen()) scan.open(i, u"");
            scan.append(std::u16string_view(&c, 1));
            continue;
        }
        if (c == decimal) {
            // A decimal separator with no digit after it, or a second one in the same number, ends
            // the number: "3.5.2" gives "3.5" and then "2".
            if (!nextIsDigit || scan.hasDecimalPart()) {
                scan.close(i);
            } else if (!scan.isOpen()) {
                // A leading separator opens a number spelled with a zero: ".5" becomes "0.5", and
                // its range starts at the separator.
                scan.open(i, u"0.");
                scan.markDecimalPart();
            } else {
                scan.append(u".");
                scan.markDecimalPart();
            }
            continue;
        }
        // A grouping separator is skipped, neither ending the number nor entering its spelling,
        // but only inside the integer part and just before a digit. With a no-break space as
        // grouping, "1 000" reads "1000".
        if (isGroupingCharacter(c, grouping) && scan.isOpen() && !scan.hasDecimalPart() && nextIsDigit) continue;
        scan.close(i);
    }
    scan.close(text.size());
    return records;
}

int QVAppServices::hourFromAmPmFormat(int hour, const std::optional<std::string>& meridiem) {
    if (!meridiem) return hour;
    bool afternoon = strcasecmp(meridiem->c_str(), "pm") == 0 || strcasecmp(meridiem->c_str(), "p.m.") == 0;
    // 12 AM gives 0, 12 PM gives 12 and 3 PM gives 15. Any meridiem other than "pm" or "p.m." (in
    // any case) counts as morning.
    return hour % 12 + (afternoon ? 12 : 0);
}

std::string QVAppServices::languageIsoCode() {
    std::vector<std::string> languages = platform::preferredLanguages();
    if (!languages.empty() && strcasecmp(languages.front().c_str(), "fr") == 0) return "fr";
    return "en";
}
