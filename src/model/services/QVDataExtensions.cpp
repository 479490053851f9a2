/*
 * Forwards Base64 encoding and decoding to the platform codec and adds no behaviour of its own.
 */
#include "model/services/QVDataExtensions.h"

#include "platform/Base64.h"

namespace QVDataExtensions {

std::string base64Encoded(std::span<const std::uint8_t> bytes) {
    return platform::base64Encode(bytes);
}

std::vector<std::uint8_t> base64Decoded(std::string_view text) {
    return platform::base64Decode(text);
}

}  // namespace QVDataExtensions
