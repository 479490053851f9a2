// Base64 text of bytes and back (RFC 4648 alphabet with "+" and "/", "=" padding, no line breaks).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace QVDataExtensions {

std::string base64Encoded(std::span<const std::uint8_t> bytes);

// Characters outside the alphabet are skipped; decoding ends at the first "="; a final group of two or
// three characters gives one or two bytes, a lone final character gives nothing.
std::vector<std::uint8_t> base64Decoded(std::string_view text);

}  // namespace QVDataExtensions
