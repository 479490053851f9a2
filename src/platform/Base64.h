// Base64 text of bytes and back (RFC 4648 alphabet with "+" and "/", "=" padding). One codec for the
// whole system: the model's data extensions, HTTP headers, particle textures and feedback all call it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// With lineLength > 0, "\r\n" follows every full line of lineLength characters but the last.
std::string base64Encode(std::span<const std::uint8_t> bytes, std::size_t lineLength = 0);
std::string base64Encode(std::string_view bytes, std::size_t lineLength = 0);
// The other line form: with lineLength > 0, "\n" follows each group of four characters that brings its
// line to at least lineLength characters, the last group included.
std::string base64EncodeGroupLines(std::span<const std::uint8_t> bytes, std::size_t lineLength);

// Characters outside the alphabet are skipped; decoding ends at the first "="; a final group of two or
// three characters gives one or two bytes, a lone final character gives nothing.
std::vector<std::uint8_t> base64Decode(std::string_view text);

}  // namespace platform
