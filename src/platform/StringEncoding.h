// Text encodings by the platform's numbers, as the HTTP library and its callers name them (a
// response's charset, a form's encoding): the IANA charset names both ways, and decoding to and
// encoding from UTF-8 through ICU's converters. Text in the system is UTF-8; this is for bytes that
// arrive in, or must leave in, another encoding.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

using StringEncoding = unsigned long;

// The platform's encoding numbers.
inline constexpr StringEncoding kASCIIStringEncoding = 1;
inline constexpr StringEncoding kJapaneseEUCStringEncoding = 3;
inline constexpr StringEncoding kUTF8StringEncoding = 4;
inline constexpr StringEncoding kISOLatin1StringEncoding = 5;
inline constexpr StringEncoding kShiftJISStringEncoding = 8;
inline constexpr StringEncoding kISOLatin2StringEncoding = 9;
inline constexpr StringEncoding kUnicodeStringEncoding = 10;  // UTF-16, byte-order mark or big-endian
inline constexpr StringEncoding kWindowsCP1251StringEncoding = 11;
inline constexpr StringEncoding kWindowsCP1252StringEncoding = 12;
inline constexpr StringEncoding kWindowsCP1253StringEncoding = 13;
inline constexpr StringEncoding kWindowsCP1254StringEncoding = 14;
inline constexpr StringEncoding kWindowsCP1250StringEncoding = 15;
inline constexpr StringEncoding kISO2022JPStringEncoding = 21;
inline constexpr StringEncoding kMacOSRomanStringEncoding = 30;
inline constexpr StringEncoding kUTF16BigEndianStringEncoding = 0x90000100;
inline constexpr StringEncoding kUTF16LittleEndianStringEncoding = 0x94000100;
inline constexpr StringEncoding kUTF32StringEncoding = 0x8c000100;
inline constexpr StringEncoding kUTF32BigEndianStringEncoding = 0x98000100;
inline constexpr StringEncoding kUTF32LittleEndianStringEncoding = 0x9c000100;

struct StringEncodings {
    // The encoding of an IANA charset name or one of its aliases, any case ("UTF-8", "latin1",
    // "cp1252"); nullopt for a name no converter knows or that has no number here.
    static std::optional<StringEncoding> fromIANACharsetName(std::string_view name);
    // The IANA name of an encoding, lower case ("utf-8", "iso-8859-1"); nullopt for an unknown number.
    static std::optional<std::string> ianaCharsetName(StringEncoding encoding);

    // bytes in encoding as UTF-8 text; nullopt when they are not valid in it or the number is unknown.
    static std::optional<std::string> decode(std::span<const std::uint8_t> bytes, StringEncoding encoding);
    // UTF-8 text as bytes in encoding; nullopt when a character cannot be written in it.
    static std::optional<std::vector<std::uint8_t>> encode(std::string_view text, StringEncoding encoding);
};

}  // namespace platform
