/*
 * Converts text between UTF-8, UTF-16 units and UTF-16 little-endian bytes, and prepares text for
 * URLs and terminals. Both ICU conversions go through one helper: it sizes the output for the
 * longest possible result, converts once, and trims to the length ICU reports. The byte forms
 * build on those conversions, and printableText goes to UTF-16 and back so that it filters whole
 * units.
 */
#include "platform/Text.h"

#include <unicode/ustring.h>

namespace platform {

namespace {

// One pass of an ICU conversion into room for the longest result; empty when ICU fails.
template <class Out, class In, class Convert>
Out convertWith(In text, std::size_t room, Convert convert) {
    if (text.empty()) return {};
    // Filled with zero units up to the worst-case room; the resize below trims it to what ICU
    // wrote.
    Out out(room, typename Out::value_type());
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    // Each ill-formed sequence becomes U+FFFD (the substitution character); the count of
    // substitutions is not asked for.
    convert(out.data(), static_cast<int32_t>(out.size()), &length, text.data(),
            static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
    if (U_FAILURE(status)) return {};
    out.resize(static_cast<std::size_t>(length));
    return out;
}

}  // namespace

std::u16string utf16FromUtf8(std::string_view text) {
    // Never more UTF-16 units than UTF-8 bytes.
    return convertWith<std::u16string>(text, text.size(), u_strFromUTF8WithSub);
}

std::string utf8FromUtf16(std::u16string_view text) {
    // At most three bytes per UTF-16 unit.
    return convertWith<std::string>(text, text.size() * 3, u_strToUTF8WithSub);
}

bool isValidUtf8(std::string_view text) {
    if (text.empty()) return true;
    // A preflight without room: well-formed text only runs out of room, ill-formed text fails first.
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8(nullptr, 0, &length, text.data(), static_cast<int32_t>(text.size()), &status);
    return status == U_BUFFER_OVERFLOW_ERROR || U_SUCCESS(status);
}

std::vector<std::uint8_t> utf16LittleEndianBytes(std::u16string_view text, ByteOrderMark mark) {
    std::vector<std::uint8_t> bytes;
    // Two bytes for each unit and for a possible mark: "ab" with the mark gives FF FE 61 00 62 00.
    bytes.reserve(2 * (text.size() + 1));
    auto put = [&bytes](char16_t unit) {
        bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        // Low byte first, then high byte: little-endian order.
        bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
    };
    if (mark == ByteOrderMark::Present) put(u'\uFEFF');
    for (char16_t unit : text) put(unit);
    return bytes;
}

std::vector<std::uint8_t> utf16LittleEndianBytes(std::string_view utf8, ByteOrderMark mark) {
    return utf16LittleEndianBytes(utf16FromUtf8(utf8), mark);
}

std::u16string utf16FromLittleEndianBytes(std::span<const std::uint8_t> bytes) {
    // The halving drops an odd last byte: 5 bytes give 2 units.
    std::u16string text(bytes.size() / 2, u'\0');
    for (std::size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    return text;
}

std::string utf8FromUtf16LittleEndianBytes(std::span<const std::uint8_t> bytes) {
    const std::u16string text = utf16FromLittleEndianBytes(bytes);
    std::u16string_view units = text;
    // Only one leading U+FEFF is removed; a second one stays as text.
    if (!units.empty() && units.front() == u'\uFEFF') units.remove_prefix(1);
    return utf8FromUtf16(units);
}

std::vector<std::string_view> splitText(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find(separator, start);
        // Pieces keep empty ones: "a,,b" split on ',' gives "a", "", "b", and "" gives one empty
        // piece.
        parts.push_back(
            text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return parts;
        start = end + 1;
    }
}

std::string percentEscape(std::string_view text, std::string_view keptCharacters) {
    static const char* kHex = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        bool alphanumeric = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (alphanumeric ||
            (c < 0x80 && keptCharacters.find(static_cast<char>(c)) != std::string_view::npos)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::string printableText(std::string_view text) {
    std::u16string units = utf16FromUtf8(text);
    // Ill-formed input has already become U+FFFD, so every C1 control and directional character
    // tested here is a single UTF-16 unit.
    std::erase_if(
        units, [](char16_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F) || isDirectionalFormatting(c); });
    return utf8FromUtf16(units);
}

}  // namespace platform
