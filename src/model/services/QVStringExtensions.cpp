#include "model/services/QVStringExtensions.h"

#include <openssl/rand.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <array>
#include <cctype>
#include <cstdio>
#include <random>

namespace QVStringExtensions {

namespace {

// Where the text ends once its trailing zeros are gone. Locales that write their own digits (Arabic,
// Persian ...) format with their own zero, which is as much a trailing zero as "0".
std::size_t endWithoutTrailingZeros(std::string_view text) {
    std::size_t end = text.size();
    while (end > 0) {
        std::size_t start = end - 1;
        while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        icu::UnicodeString last = icu::UnicodeString::fromUTF8(
            icu::StringPiece(text.data() + start, static_cast<int32_t>(end - start)));
        UChar32 c = last.char32At(0);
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
    std::array<unsigned char, 16> bytes{};
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
        // The system generator is unavailable: a per-thread generator still gives distinct identifiers.
        thread_local std::mt19937_64 fallback{std::random_device{}()};
        for (auto& b : bytes) b = static_cast<unsigned char>(fallback());
    }
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    char text[37];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                  bytes[0], bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8],
                  bytes[9], bytes[10], bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
    return text;
}

std::string removeExtraneousWhiteSpaces(std::string_view text) {
    std::string out;
    out.reserve(text.size());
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
    icu::UnicodeString decomposed = U_SUCCESS(status) ? nfd->normalize(source, status) : source;
    if (U_FAILURE(status)) decomposed = source;

    icu::UnicodeString kept;
    for (int32_t i = 0; i < decomposed.length();) {
        UChar32 c = decomposed.char32At(i);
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

std::string substringByRemovingTrailingZerosForLocale(std::string_view text, const platform::Locale& locale) {
    std::string separator = locale.decimalSeparator();
    // The separator's first character only, as a whole UTF-8 sequence.
    icu::UnicodeString units = icu::UnicodeString::fromUTF8(separator);
    if (units.isEmpty()) return std::string(text);
    separator.clear();
    icu::UnicodeString(units.char32At(0)).toUTF8String(separator);

    std::size_t at = text.find(separator);
    if (at == std::string_view::npos || text.find(separator, at + 1) != std::string_view::npos)
        return std::string(text);
    std::string_view kept = text.substr(0, endWithoutTrailingZeros(text));
    if (kept.size() >= separator.size() && kept.substr(kept.size() - separator.size()) == separator)
        kept.remove_suffix(separator.size());
    return std::string(kept);
}

std::string formatWithArgument(std::string_view format, std::string_view argument) {
    std::string out;
    bool replaced = false;
    for (std::size_t i = 0; i < format.size(); ++i) {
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
        while (end < format.size() &&
               (std::isdigit(static_cast<unsigned char>(format[end])) || format[end] == '$'))
            ++end;
        while (end < format.size() && (format[end] == 'l' || format[end] == 'h' || format[end] == 'q')) ++end;
        if (end == format.size() ||
            std::string_view("@dDiuUsS").find(format[end]) == std::string_view::npos) {
            out += format[i];
            continue;
        }
        if (!replaced) out += argument;
        replaced = true;
        i = end;
    }
    return out;
}

}  // namespace QVStringExtensions
