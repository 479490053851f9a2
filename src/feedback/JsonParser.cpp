/*
 * Parses JSON by recursive descent over a byte range: objectWithString sets the cursor and the
 * end, scanValue picks a scanner by the first character, and the array and dictionary scanners
 * call scanValue again for each element, counting depth through enterLevel. Each scanner moves c_
 * past what it consumed and returns false after adding an error; enclosing scanners may add their
 * own on top, so the trace runs from the innermost cause outward. Strings are checked as UTF-8 and
 * their escapes decoded to UTF-8; numbers become integers when they fit in 64 bits and reals
 * otherwise.
 */
#include "feedback/JsonParser.h"

#include "platform/Decimal.h"

#include <cstring>

using platform::Value;

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Length of the well-formed UTF-8 sequence of two to four bytes at p (no overlong forms, no
// surrogates, nothing above U+10FFFF), or 0.
std::size_t utf8SequenceLength(const char* p, const char* end) {
    // byte() reads without a bound, but continuation() tests p + i < end first, so a sequence cut
    // short by the end of input returns 0 before any byte past it is read.
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(p[i]); };
    auto continuation = [&](std::size_t i) { return p + i < end && (byte(i) & 0xC0) == 0x80; };
    unsigned char lead = byte(0);
    // Leads 0xC0 and 0xC1 are left out because they could only encode values below 0x80; for
    // example C3 A9 gives 2.
    if (lead >= 0xC2 && lead <= 0xDF) return continuation(1) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        if (!continuation(1) || !continuation(2)) return 0;
        // E0 with a second byte below 0xA0 would encode a value below U+0800, and ED with 0xA0 or
        // more would encode U+D800 to U+DFFF.
        if (lead == 0xE0 && byte(1) < 0xA0) return 0;   // overlong
        if (lead == 0xED && byte(1) >= 0xA0) return 0;  // surrogate
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        if (!continuation(1) || !continuation(2) || !continuation(3)) return 0;
        // F0 with a second byte below 0x90 would encode a value below U+10000, and F4 with 0x90 or
        // more one above U+10FFFF.
        if (lead == 0xF0 && byte(1) < 0x90) return 0;   // overlong
        if (lead == 0xF4 && byte(1) >= 0x90) return 0;  // above U+10FFFF
        return 4;
    }
    return 0;
}

// Example: U+00E9 gives 0xC0 | 3 = C3, then 0x80 | 0x29 = A9.
void appendUtf8(std::string& text, char32_t c) {
    if (c < 0x80) {
        text += static_cast<char>(c);
    } else if (c < 0x800) {
        text += static_cast<char>(0xC0 | (c >> 6));
        text += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        text += static_cast<char>(0xE0 | (c >> 12));
        text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        text += static_cast<char>(0xF0 | (c >> 18));
        text += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Formats one byte as "0x" and lowercase hex without padding, a tab as "0x9", for error messages.
std::string hexByte(char c) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "0x%x", static_cast<unsigned char>(c));
    return buffer;
}

}  // namespace

std::optional<Value> JsonParser::objectWithString(std::optional<std::string_view> text,
                                                  platform::Error* error) {
    clearErrorTrace();
    bool ok = false;
    Value value;
    if (!text) {
        addErrorWithCode(kJsonNoInput, "Input was 'nil'");
    } else {
        // Depth starts at 0 on each call, so levels left open by an earlier failed call do not
        // carry over.
        depth_ = 0;
        c_ = text->data();
        // Cutting the input at its first NUL means "[1]\0xyz" parses as [1], and it lets peek's
        // '\0' stand only for the end of input.
        const void* nul = std::memchr(text->data(), '\0', text->size());
        end_ = nul ? static_cast<const char*>(nul) : text->data() + text->size();
        ok = scanValue(value);
        if (ok) {
            skipWhitespace();
            if (c_ < end_) {
                addErrorWithCode(kJsonGarbage, "Garbage after JSON");
                ok = false;
            }
        }
        // A bare "3" or "\"x\"" scans fine but is refused here.
        if (ok && !value.isArray() && !value.isDictionary()) {
            addErrorWithCode(kJsonNotContainer, "Valid fragment, but not JSON");
            ok = false;
        }
        c_ = end_ = nullptr;
    }
    if (!ok) {
        // On failure the trace's last entry is the outermost error, whose underlying links reach
        // back to the first.
        if (error) *error = errorTrace().back();
        return std::nullopt;
    }
    return value;
}

// Skips space and bytes 0x09 through 0x0D, which takes in vertical tab and form feed besides tab,
// newline and carriage return.
void JsonParser::skipWhitespace() {
    while (c_ < end_ && (*c_ == ' ' || (*c_ >= '\t' && *c_ <= '\r'))) ++c_;
}

bool JsonParser::scanValue(Value& value) {
    skipWhitespace();
    char first = peek();
    switch (first) {
        // peek yields '\0' only once the input is used up, so this case is the end of input.
        case '\0':
            addErrorWithCode(kJsonEndOfInput, "Unexpected end of string");
            return false;
        case '+':
            addErrorWithCode(kJsonBadNumber, "Leading + disallowed in number");
            return false;
        case '"': {
            ++c_;
            std::string text;
            if (!scanRestOfString(text)) return false;
            value = Value(std::move(text));
            return true;
        }
        case '[':
            ++c_;
            return scanRestOfArray(value);
        case '{':
            ++c_;
            return scanRestOfDictionary(value);
        case 't':
            // scanLiteral consumes the first letter and then matches the rest, so "tru]" fails
            // with "Expected 'true'".
            return scanLiteral("rue", "'true'", Value(true), value);
        case 'f':
            return scanLiteral("alse", "'false'", Value(false), value);
        case 'n':
            return scanLiteral("ull", "'null'", Value(), value);
        default:
            // A number starts with '-' or a digit; a leading '.' falls to the
            // unrecognised-character error.
            if (first == '-' || isDigit(first)) return scanNumber(value);
            addErrorWithCode(kJsonParse, "Unrecognised leading character");
            return false;
    }
}

// Only the letters are checked: whatever follows belongs to the enclosing container.
bool JsonParser::scanLiteral(std::string_view rest, std::string_view word, Value literal, Value& value) {
    ++c_;
    if (static_cast<std::size_t>(end_ - c_) < rest.size() || std::string_view(c_, rest.size()) != rest) {
        addErrorWithCode(kJsonParse, "Expected " + std::string(word));
        return false;
    }
    c_ += rest.size();
    value = std::move(literal);
    return true;
}

bool JsonParser::scanRestOfArray(Value& value) {
    // An error return below skips leaveLevel, leaving depth_ raised until the next call resets it.
    if (!enterLevel()) return false;
    Value::Array array;
    array.reserve(8);
    // A comma between elements is not required: blanks alone separate them as well.
    while (c_ < end_) {
        skipWhitespace();
        if (peek() == ']') {
            ++c_;
            leaveLevel();
            value = Value(std::move(array));
            return true;
        }
        Value element;
        // The array's error is added over the element's, so "[1,?]" leaves "Unrecognised leading
        // character" and then "Expected value while parsing array".
        if (!scanValue(element)) {
            addErrorWithCode(kJsonParse, "Expected value while parsing array");
            return false;
        }
        array.push_back(std::move(element));
        skipWhitespace();
        // After a comma only a closing bracket is refused here; "[1,,2]" fails in the next
        // scanValue as an unrecognised leading character.
        if (peek() == ',') {
            ++c_;
            skipWhitespace();
            if (peek() == ']') {
                addErrorWithCode(kJsonTrailingComma, "Trailing comma disallowed in array");
                return false;
            }
        }
    }
    // Reached when the input ends before the closing bracket, as in "[1,2".
    addErrorWithCode(kJsonEndOfInput, "End of input while parsing array");
    return false;
}

bool JsonParser::scanRestOfDictionary(Value& value) {
    if (!enterLevel()) return false;
    Value::Dictionary dictionary;
    while (c_ < end_) {
        skipWhitespace();
        if (peek() == '}') {
            ++c_;
            leaveLevel();
            value = Value(std::move(dictionary));
            return true;
        }
        std::string key;
        // Keys must be quoted strings, so {a:1} and {1:2} fail here.
        bool haveKey = peek() == '"';
        if (haveKey) {
            ++c_;
            haveKey = scanRestOfString(key);
        }
        if (!haveKey) {
            addErrorWithCode(kJsonParse, "Object key string expected");
            return false;
        }
        // Blanks may sit between key and colon; those after the colon are skipped by scanValue.
        skipWhitespace();
        if (peek() != ':') {
            addErrorWithCode(kJsonParse, "Expected ':' separating key and value");
            return false;
        }
        ++c_;
        Value member;
        if (!scanValue(member)) {
            addErrorWithCode(kJsonParse, "Object value expected for key: " + key);
            return false;
        }
        dictionary.insert_or_assign(std::move(key), std::move(member));  // a repeated key keeps the last
        skipWhitespace();
        // As in arrays, the comma between members is not required: {"a":1 "b":2} is read as two
        // members.
        if (peek() == ',') {
            ++c_;
            skipWhitespace();
            if (peek() == '}') {
                addErrorWithCode(kJsonTrailingComma, "Trailing comma disallowed in object");
                return false;
            }
        }
    }
    // Reached when the input ends before the closing brace, as in {"a":1.
    addErrorWithCode(kJsonEndOfInput, "End of input while parsing object");
    return false;
}

// The opening quote is consumed. Runs of plain text are copied whole; escapes one at a time.
bool JsonParser::scanRestOfString(std::string& text) {
    for (;;) {
        // run marks the start of the bytes copied in one append once the scan stops.
        const char* run = c_;
        while (c_ < end_) {
            auto byte = static_cast<unsigned char>(*c_);
            if (byte < 0x80) {
                // Bytes below 0x20 stop the run and are then reported as unescaped control
                // characters; 0x7F passes as plain text.
                if (byte == '"' || byte == '\\' || byte < 0x20) break;
                ++c_;
                continue;
            }
            // Each non-ASCII byte must start a complete well-formed sequence, so a stray
            // continuation byte or a sequence cut short fails here.
            std::size_t length = utf8SequenceLength(c_, end_);
            if (length == 0) {
                addErrorWithCode(kJsonBadUnicode, "Broken unicode character");
                return false;
            }
            c_ += length;
        }
        text.append(run, c_);
        // The input ended inside the string, reported below as an unexpected EOF.
        if (c_ == end_) break;
        char stop = *c_++;
        if (stop == '"') return true;
        if (stop != '\\') {
            addErrorWithCode(kJsonControlCharacter, "Unescaped control character '" + hexByte(stop) + "'");
            return false;
        }
        // A backslash as the last byte also ends in the EOF error.
        if (c_ == end_) break;
        char escape = *c_++;
        switch (escape) {
            case '"':
            case '\\':
            case '/':
                // "\\/" decodes to '/'.
                text += escape;
                break;
            case 'b':
                text += '\b';
                break;
            case 'f':
                text += '\f';
                break;
            case 'n':
                text += '\n';
                break;
            case 'r':
                text += '\r';
                break;
            case 't':
                text += '\t';
                break;
            case 'u':
                // The error from scanUnicodeChar gets a second "Broken unicode character" above
                // it.
                if (!scanUnicodeChar(text)) {
                    addErrorWithCode(kJsonBadUnicode, "Broken unicode character");
                    return false;
                }
                break;
            default:
                addErrorWithCode(kJsonIllegalEscape, "Illegal escape sequence '" + hexByte(escape) + "'");
                return false;
        }
    }
    addErrorWithCode(kJsonEndOfInput, "Unexpected EOF while parsing string");
    return false;
}

// After "\u": one UTF-16 unit, or a surrogate pair written as two escapes, appended as UTF-8.
bool JsonParser::scanUnicodeChar(std::string& text) {
    unsigned high = 0;
    if (!scanHexQuad(high)) {
        addErrorWithCode(kJsonBadUnicode, "Missing hex quad");
        return false;
    }
    if (high >= 0xDC00 && high <= 0xDFFF) {
        addErrorWithCode(kJsonBadUnicode, "Invalid high character in surrogate pair");
        return false;
    }
    if (high < 0xD800 || high > 0xDBFF) {
        appendUtf8(text, high);
        return true;
    }
    if (end_ - c_ < 2 || c_[0] != '\\' || c_[1] != 'u') {
        addErrorWithCode(kJsonBadUnicode, "Missing low character in surrogate pair");
        return false;
    }
    c_ += 2;
    unsigned low = 0;
    if (!scanHexQuad(low)) {
        addErrorWithCode(kJsonBadUnicode, "Missing hex quad");
        return false;
    }
    if (low < 0xDC00 || low > 0xDFFF) {
        addErrorWithCode(kJsonBadUnicode, "Invalid low surrogate char");
        return false;
    }
    appendUtf8(text, 0x10000 + (char32_t(high - 0xD800) << 10) + (low - 0xDC00));
    return true;
}

bool JsonParser::scanHexQuad(unsigned& unit) {
    unit = 0;
    for (int i = 0; i < 4; ++i) {
        // peek returns '\0' at the end, which is no hex digit, so a short quad fails without
        // reading past the input.
        char c = peek();
        unsigned digit;
        if (isDigit(c))
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else {
            addErrorWithCode(kJsonBadUnicode, "Missing hex digit in quad");
            return false;
        }
        // "00E9" builds 0, 0, 0xE and then 0xE9.
        unit = unit * 16 + digit;
        ++c_;
    }
    return true;
}

// Integers that fit 64 bits stay exact; any other number goes through a decimal, whose range
// decides what is a number at all, and is kept as the nearest real.
bool JsonParser::scanNumber(Value& value) {
    const char* start = c_;
    bool negative = peek() == '-';
    if (negative) ++c_;
    // "0" and "-0" pass, "01" is refused here, and "-" with no digit after it is refused below.
    if (peek() == '0') {
        ++c_;
        if (isDigit(peek())) {
            addErrorWithCode(kJsonBadNumber, "Leading 0 disallowed in number");
            return false;
        }
    } else if (isDigit(peek())) {
        while (isDigit(peek())) ++c_;
    } else {
        addErrorWithCode(kJsonBadNumber, "No digits after initial minus");
        return false;
    }
    // Marks where the integer part stops, so c_ == integerEnd below means there was neither
    // fraction nor exponent.
    const char* integerEnd = c_;
    if (peek() == '.') {
        ++c_;
        if (!isDigit(peek())) {
            addErrorWithCode(kJsonBadNumber, "No digits after decimal point");
            return false;
        }
        while (isDigit(peek())) ++c_;
    }
    if (peek() == 'e' || peek() == 'E') {
        ++c_;
        // The exponent sign is optional: "1e+5" and "1e5" pass, "1e" fails.
        if (peek() == '+' || peek() == '-') ++c_;
        if (!isDigit(peek())) {
            addErrorWithCode(kJsonBadNumber, "No digits after exponent");
            return false;
        }
        while (isDigit(peek())) ++c_;
    }
    if (c_ == integerEnd) {
        std::int64_t magnitude = 0;
        bool fits = true;
        // Digits build a positive magnitude with overflow checks, so "9223372036854775807" stays
        // an integer while "9223372036854775808", and also "-9223372036854775808", go to the
        // decimal path.
        for (const char* p = start + (negative ? 1 : 0); p < c_ && fits; ++p) {
            fits = !__builtin_mul_overflow(magnitude, 10, &magnitude) &&
                   !__builtin_add_overflow(magnitude, *p - '0', &magnitude);
        }
        if (fits) {
            value = Value(static_cast<long long>(negative ? -magnitude : magnitude));
            return true;
        }
    }
    // The whole text of the number, sign, fraction and exponent included, is handed over; only a
    // NaN result counts as a failure.
    platform::Decimal decimal = platform::Decimal::fromString(std::string_view(start, c_ - start));
    if (decimal.isNaN()) {
        addErrorWithCode(kJsonBadNumber, "Failed creating decimal instance");
        return false;
    }
    value = Value(decimal.toDouble());
    return true;
}
