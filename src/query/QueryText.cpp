#include "query/QueryText.h"

#include "model/services/QVAppServices.h"
#include "platform/Text.h"
#include "query/QueryLimits.h"

#include <algorithm>
#include <cstdint>

namespace {

bool isAsciiDigit(char c) {
    return c >= '0' && c <= '9';
}

// The byte length of the white-space character (Unicode White_Space) that ends text, or 0.
std::size_t blankAtEnd(std::string_view text) {
    if (text.empty()) return 0;
    const auto last = static_cast<unsigned char>(text.back());
    if (last == ' ' || (last >= '\t' && last <= '\r')) return 1;
    if (last < 0x80) return 0;
    static constexpr std::string_view kWide[] = {
        "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81",
        "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86",
        "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8",
        "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};
    for (std::string_view blank : kWide) {
        if (text.ends_with(blank)) return blank.size();
    }
    return 0;
}

std::size_t blankAtStart(std::string_view text) {
    for (std::size_t length = 1; length <= 3 && length <= text.size(); ++length) {
        if (blankAtEnd(text.substr(0, length)) == length) return length;
    }
    return 0;
}

// The digits of other scripts as ASCII digits.
std::string withAsciiDigits(std::string_view text) {
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return std::string(text);
    std::u16string units = platform::utf16FromUtf8(text);
    for (char16_t& unit : units) QVAppServices::internalIsDigit(unit);
    return platform::utf8FromUtf16(units);
}

// Drops the blanks around each slash. One pass: each character is copied once and dropped at most
// once, however long the runs of blanks.
std::string tightenSlashes(std::string_view query) {
    if (query.find('/') == std::string_view::npos) return std::string(query);
    std::string edited;
    edited.reserve(query.size());
    for (std::size_t i = 0; i < query.size();) {
        if (query[i] != '/') {
            edited += query[i++];
            continue;
        }
        while (std::size_t blank = blankAtEnd(edited)) edited.resize(edited.size() - blank);
        edited += '/';
        ++i;
        while (std::size_t blank = blankAtStart(query.substr(i))) i += blank;
    }
    return edited;
}

// One number as typed: whole digits, a decimal part after "." or ",", an exponent after "e".
struct TypedNumber {
    std::string_view whole, fraction, exponent;
    bool negativeExponent = false;
    std::size_t end = 0;  // where the number ends in the text
};

std::string_view digitsAt(std::string_view text, std::size_t at) {
    std::size_t end = at;
    while (end < text.size() && isAsciiDigit(text[end])) ++end;
    return text.substr(at, end - at);
}

// The number that begins at `at`, a digit or a separator before one.
TypedNumber numberAt(std::string_view text, std::size_t at) {
    TypedNumber number;
    number.whole = digitsAt(text, at);
    std::size_t i = at + number.whole.size();
    if (i + 1 < text.size() && (text[i] == '.' || text[i] == ',') && isAsciiDigit(text[i + 1])) {
        number.fraction = digitsAt(text, i + 1);
        i += 1 + number.fraction.size();
    }
    if (i + 1 < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        std::size_t j = i + 1;
        const bool sign = text[j] == '-' || text[j] == '+';
        if (sign) ++j;
        if (j < text.size() && isAsciiDigit(text[j])) {
            number.negativeExponent = sign && text[j - 1] == '-';
            number.exponent = digitsAt(text, j);
            i = j + number.exponent.size();
        }
    }
    number.end = i;
    return number;
}

// The number in scientific form with at most the 40 leading digits (more than any decimal or double
// keeps): "1.2345e-201". An exponent beyond every double stays beyond them.
std::string scientific(const TypedNumber& number) {
    const std::string digits = std::string(number.whole) + std::string(number.fraction);
    const std::size_t first = digits.find_first_not_of('0');
    if (first == std::string::npos) return "0";
    constexpr std::size_t kKept = 40;
    std::string significand = digits.substr(first, kKept);
    while (significand.size() > 1 && significand.back() == '0') significand.pop_back();

    constexpr std::int64_t kBeyondEveryDouble = 99999;
    std::int64_t exponent = 0;
    for (char c : number.exponent) {
        exponent = std::min<std::int64_t>(exponent * 10 + (c - '0'), kBeyondEveryDouble);
    }
    if (number.negativeExponent) exponent = -exponent;
    exponent += static_cast<std::int64_t>(number.whole.size()) - static_cast<std::int64_t>(first) - 1;

    std::string text(1, significand[0]);
    if (significand.size() > 1) text += "." + significand.substr(1);
    return text + "e" + std::to_string(exponent);
}

bool isDigit16(char16_t c) {
    return c >= u'0' && c <= u'9';
}

// What may set a group of three digits apart in an amount; one kind serves a whole amount.
enum class GroupMark { None, Comma, Blank, Apostrophe };

GroupMark groupMarkOf(char16_t c, bool french) {
    switch (c) {
        case u',':
            return french ? GroupMark::None : GroupMark::Comma;
        case u' ':
        case u'\u00A0':
        case u'\u202F':
            return GroupMark::Blank;
        case u'\'':
        case u'\u2019':
            return GroupMark::Apostrophe;
        default:
            return GroupMark::None;
    }
}

// The blanks the strip puts around the "e" of a number in scientific form, and a person may type.
bool isExponentBlank(char16_t c) {
    return c == u' ' || c == u'\u00A0' || c == u'\u2009' || c == u'\u202F';
}

std::string_view trimmedBlanks(std::string_view text) {
    while (std::size_t blank = blankAtStart(text)) text.remove_prefix(blank);
    while (std::size_t blank = blankAtEnd(text)) text.remove_suffix(blank);
    return text;
}

}  // namespace

std::optional<std::string> withShortNumbers(std::string_view text) {
    std::size_t run = 0, longest = 0;
    for (char c : text) {
        run = isAsciiDigit(c) ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    if (longest <= kQueryMaximumDigits) return std::nullopt;
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        // A number starts at its first digit, or at the separator of one written ".5".
        const bool afterDigit = i > 0 && isAsciiDigit(text[i - 1]);
        const bool separator =
            (text[i] == '.' || text[i] == ',') && i + 1 < text.size() && isAsciiDigit(text[i + 1]);
        const bool starts = !afterDigit && (isAsciiDigit(text[i]) || separator);
        if (!starts) {
            out += text[i++];
            continue;
        }
        const TypedNumber number = numberAt(text, i);
        if (std::max({number.whole.size(), number.fraction.size(), number.exponent.size()}) >
            kQueryMaximumDigits) {
            out += scientific(number);
        } else {
            out.append(text.substr(i, number.end - i));
        }
        i = number.end;
    }
    return out;
}

std::string preparedQueryText(std::string_view typed) {
    std::string text = tightenSlashes(withAsciiDigits(typed));
    // A NUL is no character of any query; the engine's tools would drop it too, with a warning.
    std::erase(text, '\0');
    if (auto shortened = withShortNumbers(text)) return std::move(*shortened);
    return text;
}

bool isBlankQueryText(std::string_view text) {
    // A NUL is no character of a query (the preparation drops it): a line of NULs asks nothing.
    for (;;) {
        if (!text.empty() && text.back() == '\0') {
            text.remove_suffix(1);
        } else if (std::size_t blank = blankAtEnd(text)) {
            text.remove_suffix(blank);
        } else {
            return text.empty();
        }
    }
}

std::optional<platform::Decimal> typedAmount(std::string_view typed, std::string_view language) {
    const bool french = language == "fr";
    const std::u16string text = platform::utf16FromUtf8(preparedQueryText(trimmedBlanks(typed)));
    const std::size_t n = text.size();
    auto digitsFrom = [&](std::size_t at) {
        while (at < n && isDigit16(text[at])) ++at;
        return at;
    };
    // The amount in the evaluator's form: "-1234.5e-3".
    std::u16string number;
    std::size_t i = 0;
    if (i < n && (text[i] == u'-' || text[i] == u'\u2212')) {
        number += u'-';
        ++i;
    }
    const std::size_t lead = i;
    i = digitsFrom(i);
    number.append(text, lead, i - lead);
    const bool whole = i > lead;

    int groups = 0;
    GroupMark mark = GroupMark::None;  // the first group's, which every later one repeats
    if (whole && i - lead <= 3 && text[lead] != u'0') {
        while (i < n) {
            const GroupMark next = groupMarkOf(text[i], french);
            if (next == GroupMark::None || (mark != GroupMark::None && next != mark) ||
                digitsFrom(i + 1) != i + 4)
                break;
            mark = next;
            number.append(text, i + 1, 3);
            i += 4;
            ++groups;
        }
    }

    // A comma is a decimal mark, also before the first digit (",5"); English has it only where it groups
    // nothing: before any group, or after groups of blanks ("3 500,5"), never after groups of commas
    // ("1,234,5" is no number).
    const bool separator =
        i < n &&
        (text[i] == u'.' || (text[i] == u',' && (french || groups == 0 || mark == GroupMark::Blank)));
    bool fraction = false;
    if (separator && i + 1 < n && isDigit16(text[i + 1])) {
        const std::size_t end = digitsFrom(i + 1);
        number += u'.';
        number.append(text, i + 1, end - i - 1);
        i = end;
        fraction = true;
    }
    if (!whole && !fraction) return std::nullopt;

    std::size_t e = i;
    while (e < n && isExponentBlank(text[e])) ++e;
    if (e < n && (text[e] == u'e' || text[e] == u'E')) {
        std::size_t digits = e + 1;
        while (digits < n && isExponentBlank(text[digits])) ++digits;
        const bool sign = digits < n && (text[digits] == u'-' || text[digits] == u'+');
        if (sign) ++digits;
        const std::size_t end = digitsFrom(digits);
        if (end > digits) {
            number += u'e';
            if (sign) number += text[digits - 1];
            number.append(text, digits, end - digits);
            i = end;
        }
    }
    if (i != n) return std::nullopt;

    const std::string evaluated = platform::utf8FromUtf16(number);
    std::size_t end = 0;
    const platform::Decimal value = platform::Decimal::fromString(evaluated, ".", &end);
    if (value.isNaN() || end != evaluated.size()) return std::nullopt;
    return value;
}
