// The typed values of the effect descriptions: numbers in attributes of a named child element.
#include "toolkit/particles/TBXML.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace {

// The same six characters that C's isspace treats as blanks in the default locale.
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Drops leading blanks only. Trailing text is left to the callers, which stop at the first
// character they cannot use.
std::string_view skipBlanks(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && isBlank(text[i])) ++i;
    return text.substr(i);
}

// Takes a leading sign off text; true for "-".
bool takeSign(std::string_view& text) {
    // An empty text, or one without a sign, is left as it is and counts as positive. At most one
    // sign is taken, so "--5" leaves "-5", and the callers then read no digits from it.
    if (text.empty() || (text[0] != '+' && text[0] != '-')) return false;
    const bool negative = text[0] == '-';
    text.remove_prefix(1);
    return negative;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// When the attribute is not found the value is 0, as it is for text with no digits.
float floatAttribute(const TBXMLElement* element, std::string_view name) {
    const auto value = TBXML::valueOfAttributeNamed(name, element);
    return value ? TBXML::floatValueOf(*value) : 0;
}

}  // namespace

// Reads the leading digits after blanks and one sign and ignores the rest, so " 42px" gives 42 and
// "abc" gives 0. The sum is a long long checked after each digit, so it stops before overflowing.
// "9999999999" passes the int maximum at its tenth digit and returns that maximum, or the minimum
// with a minus sign. "-2147483648" also lands on the minimum.
int TBXML::intValueOf(std::string_view text) {
    text = skipBlanks(text);
    const bool negative = takeSign(text);
    // Saturates, as the platform's conversion does.
    long long value = 0;
    for (char c : text) {
        if (!isDigit(c)) break;
        value = value * 10 + (c - '0');
        if (value > std::numeric_limits<int>::max()) {
            return negative ? std::numeric_limits<int>::min() : std::numeric_limits<int>::max();
        }
    }
    return static_cast<int>(negative ? -value : value);
}

float TBXML::floatValueOf(std::string_view text) {
    text = skipBlanks(text);
    const bool negative = takeSign(text);
    // Only decimal text: digits, a point, an exponent (no hexadecimal, infinity or NaN words).
    std::size_t i = 0;
    std::size_t digits = 0;
    while (i < text.size() && isDigit(text[i])) ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && isDigit(text[i])) ++i, ++digits;
    }
    if (digits == 0) return 0;
    bool hugeExponent = false;
    // An exponent counts only with at least one digit after its letter and optional sign.
    // Otherwise i stays before the letter, and "2e" reads as 2.
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
        if (j < text.size() && isDigit(text[j])) {
            hugeExponent = text[i + 1] != '-';
            while (j < text.size() && isDigit(text[j])) ++j;
            i = j;
        }
    }
    double value = 0;
    const auto [ptr, error] =
        std::from_chars(text.data(), text.data() + i, value, std::chars_format::general);
    // A range error from an exponent without a minus is an overflow and becomes infinity. One with
    // a minus, like "1e-999", is an underflow and becomes 0.
    if (error == std::errc::result_out_of_range) {
        value = hugeExponent ? std::numeric_limits<double>::infinity() : 0;
    } else if (error != std::errc()) {
        value = 0;
    }
    // Beyond the float range the conversion gives an infinity, as the platform's does.
    const float result = std::fabs(value) > std::numeric_limits<float>::max()
                             ? std::numeric_limits<float>::infinity()
                             : static_cast<float>(value);
    // The sign is put back last, so "-1e999" gives minus infinity and "-0" gives negative zero.
    return negative ? -result : result;
}

// Only the first significant character decides, after blanks, a sign and leading zeros. "Yes",
// "true" and "007" are true, while "0", "no", empty text and "0.5" (its '.' decides) are false.
bool TBXML::boolValueOf(std::string_view text) {
    text = skipBlanks(text);
    takeSign(text);
    while (!text.empty() && text[0] == '0') text.remove_prefix(1);
    if (text.empty()) return false;
    const char c = text[0];
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

// With no "value" attribute the result is 0. The int reading is returned as a float, so "3.9"
// gives 3.
float TBXML::intValueFromChildElementNamed(std::string_view name, const TBXMLElement* parent) const {
    const auto value = valueOfAttributeNamed("value", childElementNamed(name, parent));
    return value ? static_cast<float>(intValueOf(*value)) : 0;
}

float TBXML::floatValueFromChildElementNamed(std::string_view name, const TBXMLElement* parent) const {
    return floatAttribute(childElementNamed(name, parent), "value");
}

// No "value" attribute found means false.
bool TBXML::boolValueFromChildElementNamed(std::string_view name, const TBXMLElement* parent) const {
    const auto value = valueOfAttributeNamed("value", childElementNamed(name, parent));
    return value && boolValueOf(*value);
}

// Each coordinate falls back to 0 on its own, so a child with only x="4" gives (4, 0).
Vector2f TBXML::vector2fFromChildElementNamed(std::string_view name, const TBXMLElement* parent) const {
    const TBXMLElement* child = childElementNamed(name, parent);
    return {floatAttribute(child, "x"), floatAttribute(child, "y")};
}

// Channels are taken as written, with no clamping to 0..1. A missing channel, alpha included, is
// 0.
Color4f TBXML::color4fFromChildElementNamed(std::string_view name, const TBXMLElement* parent) const {
    const TBXMLElement* child = childElementNamed(name, parent);
    return {floatAttribute(child, "red"), floatAttribute(child, "green"), floatAttribute(child, "blue"),
            floatAttribute(child, "alpha")};
}
