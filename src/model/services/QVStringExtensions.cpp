/*
 * Text helpers on UTF-8 strings, with ICU decoding wherever a character may be longer than one
 * byte. The trailing-zero functions work as a chain: the locale-facing call picks the first
 * character of the decimal separator, then the trimming call checks that the separator appears
 * exactly once. It then walks back over zero digits of any script and finally drops a separator
 * left at the end. The other helpers stand alone and keep no state.
 */
#include "model/services/QVStringExtensions.h"

#include "platform/Random.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <cctype>

namespace QVStringExtensions {

namespace {

// Where the text ends once its trailing zeros are gone. Locales that write their own digits (Arabic,
// Persian ...) format with their own zero, which is as much a trailing zero as "0".
std::size_t endWithoutTrailingZeros(std::string_view text) {
    // Walks back one whole character at a time, and end always sits on a character boundary. For
    // "2,50", end goes from 4 to 3 at the '0', then the '5' stops the walk and 3 is returned.
    std::size_t end = text.size();
    while (end > 0) {
        std::size_t start = end - 1;
        // An ASCII character is a zero digit only as '0'; the digits of other scripts need ICU.
        if (static_cast<unsigned char>(text[start]) < 0x80) {
            if (text[start] != '0') break;
            end = start;
            continue;
        }
        while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        icu::UnicodeString last = icu::UnicodeString::fromUTF8(
            icu::StringPiece(text.data() + start, static_cast<int32_t>(end - start)));
        UChar32 c = last.char32At(0);
        // Anything other than exactly one code point that is a decimal digit of value zero ends
        // the trim, and that includes bytes that do not decode to a single code point.
        if (last.countChar32() != 1 || u_charType(c) != U_DECIMAL_DIGIT_NUMBER || u_charDigitValue(c) != 0)
            break;
        end = start;
    }
    return end;
}

}  // namespace

bool isEmpty(const std::optional<std::string>& text) {
    return !text || text->empty();
}

std::string uuid() {
    return platform::uuidString();
}

std::string removeExtraneousWhiteSpaces(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // Only space and tab count as blanks, and a run mixing them keeps its first character: "a \t
    // b" gives "a b".
    bool previousWasSpace = false;
    for (char c : text) {
        bool isSpace = c == ' ' || c == '\t';
        if (isSpace && previousWasSpace) continue;
        out += c;
        previousWasSpace = isSpace;
    }
    return out;
}

std::string removeDiacritics(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    icu::UnicodeString source =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    // When ICU cannot supply the NFD instance or normalising fails, the undecomposed text is used,
    // and precomposed letters then keep their accents.
    icu::UnicodeString decomposed = U_SUCCESS(status) ? nfd->normalize(source, status) : source;
    if (U_FAILURE(status)) decomposed = source;

    icu::UnicodeString kept;
    for (int32_t i = 0; i < decomposed.length();) {
        UChar32 c = decomposed.char32At(i);
        // U_GC_M_MASK covers all three mark categories (Mn, Mc, Me). After NFD, "é" is "e" plus
        // U+0301, and only the "e" is kept.
        if ((U_GET_GC_MASK(c) & U_GC_M_MASK) == 0) kept.append(c);
        i += U16_LENGTH(c);
    }
    std::string out;
    kept.toUTF8String(out);
    return out;
}

bool onlyContainsDigits(std::string_view text) {
    icu::UnicodeString units =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    for (int32_t i = 0; i < units.length();) {
        UChar32 c = units.char32At(i);
        if (u_charType(c) != U_DECIMAL_DIGIT_NUMBER) return false;
        i += U16_LENGTH(c);
    }
    return true;
}

std::optional<std::string> trailingZerosSeparatorForLocale(const platform::Locale& locale) {
    std::string separator = locale.decimalSeparator();
    // The separator's first character only, as a whole UTF-8 sequence (an ASCII one is its first byte).
    if (!separator.empty() && static_cast<unsigned char>(separator[0]) < 0x80) {
        separator.resize(1);
    } else {
        icu::UnicodeString units = icu::UnicodeString::fromUTF8(separator);
        if (units.isEmpty()) return std::nullopt;
        separator.clear();
        icu::UnicodeString(units.char32At(0)).toUTF8String(separator);
    }
    return separator;
}

std::string substringByRemovingTrailingZerosAfter(std::string_view text, std::string_view separator) {
    std::size_t at = text.find(separator);
    // A text with no separator, such as "100", or with two separators, is returned whole, so the
    // zeros of a whole number are never trimmed.
    if (at == std::string_view::npos || text.find(separator, at + 1) != std::string_view::npos)
        return std::string(text);
    // The separator is not a zero, so the walk stops on it. "10.0" trims to "10." and then to
    // "10". "3.00" gives "3.", then "3".
    std::string_view kept = text.substr(0, endWithoutTrailingZeros(text));
    if (kept.size() >= separator.size() && kept.substr(kept.size() - separator.size()) == separator)
        kept.remove_suffix(separator.size());
    return std::string(kept);
}

std::string substringByRemovingTrailingZerosForLocale(std::string_view text, const platform::Locale& locale) {
    const std::optional<std::string> separator = trailingZerosSeparatorForLocale(locale);
    if (!separator) return std::string(text);
    return substringByRemovingTrailingZerosAfter(text, *separator);
}

std::string formatWithArgument(std::string_view format, std::string_view argument) {
    std::string out;
    bool replaced = false;
    for (std::size_t i = 0; i < format.size(); ++i) {
        // A '%' that ends the format is copied as it stands.
        if (format[i] != '%' || i + 1 == format.size()) {
            out += format[i];
            continue;
        }
        if (format[i + 1] == '%') {
            out += '%';
            ++i;
            continue;
        }
        // A conversion: an optional position ("1$"), length modifiers, then its letter or "@".
        std::size_t end = i + 1;
        // Skips a position such as "1$" and then the length letters, so that in "%1$ld" end lands
        // on the 'd'.
        while (end < format.size() &&
               (std::isdigit(static_cast<unsigned char>(format[end])) || format[end] == '$'))
            ++end;
        while (end < format.size() && (format[end] == 'l' || format[end] == 'h' || format[end] == 'q')) ++end;
        // An unrecognised conversion ("%f", "%.2f") keeps its '%', and the characters after it are
        // copied literally on later passes.
        if (end == format.size() ||
            std::string_view("@dDiuUsS").find(format[end]) == std::string_view::npos) {
            out += format[i];
            continue;
        }
        // Only the first conversion receives the argument, and later ones are removed with nothing
        // in their place. "%d of %d" with "3" gives "3 of ".
        if (!replaced) out += argument;
        replaced = true;
        i = end;
    }
    return out;
}

}  // namespace QVStringExtensions
