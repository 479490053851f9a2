// Text between its three forms: UTF-8 (how the system passes text), UTF-16 units (what ranges into a
// query, the number normaliser and the regular-expression layer count in) and UTF-16 little-endian
// bytes (the engine's files). Ill-formed input becomes U+FFFD. The engine has its own codec for its
// files; everything else converts here. No ICU header is included, so engine code may include this.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

std::u16string utf16FromUtf8(std::string_view text);
std::string utf8FromUtf16(std::u16string_view text);
// Whether text is well-formed UTF-8 (what text from outside must be before it is stored).
bool isValidUtf8(std::string_view text);
// The explicit directional formatting characters (U+202A-U+202E, U+2066-U+2069): in text from outside
// they reorder what follows them, so that a line or a name reads other than what it holds.
inline bool isDirectionalFormatting(char32_t c) {
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}
// Text from outside (a server's reply, a file a person can replace) made fit for a terminal or a log:
// ill-formed UTF-8 turned into U+FFFD and every control character (C0, DEL, C1) and directional
// formatting character dropped, so that it cannot move the cursor, clear the screen, ring the bell,
// retitle the window, forge lines or turn the text around.
std::string printableText(std::string_view text);
// Percent-escapes every byte of text but ASCII letters, digits and the kept characters (URLs, mail header
// parameters).
std::string percentEscape(std::string_view text, std::string_view keptCharacters = "-._~");

// The same from a UTF-16 string class with getBuffer() and length(), such as ICU's in the files that
// use it.
template <class Utf16String>
requires requires(const Utf16String& text) {
    { text.getBuffer() } -> std::convertible_to<const char16_t*>;
    text.length();
}
std::string utf8FromUtf16(const Utf16String& text) {
    const char16_t* units = text.getBuffer();
    return units ? utf8FromUtf16(std::u16string_view(units, static_cast<std::size_t>(text.length())))
                 : std::string();
}

// Whether UTF-16 bytes begin with the byte-order mark U+FEFF.
enum class ByteOrderMark { Absent, Present };

// The text as UTF-16 little-endian bytes, after the byte-order mark when it is Present.
std::vector<std::uint8_t> utf16LittleEndianBytes(std::u16string_view text, ByteOrderMark mark);
std::vector<std::uint8_t> utf16LittleEndianBytes(std::string_view utf8, ByteOrderMark mark);

// Every unit of UTF-16 little-endian bytes, a leading byte-order mark included (it stays the first
// unit, as the engine's readers count it); an odd last byte is dropped.
std::u16string utf16FromLittleEndianBytes(std::span<const std::uint8_t> bytes);
// The text of UTF-16 little-endian bytes in UTF-8, without the byte-order mark when there is one.
std::string utf8FromUtf16LittleEndianBytes(std::span<const std::uint8_t> bytes);

// The pieces of text between separators, empty ones kept: n separators give n + 1 pieces.
std::vector<std::string_view> splitText(std::string_view text, char separator);

}  // namespace platform
