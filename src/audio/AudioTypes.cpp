/*
 * Unpacks a four-character code into text, most significant byte first, so the characters read
 * back in their packed order.
 */
#include "audio/AudioTypes.h"

namespace platform::audio {

std::string fourCharString(std::uint32_t code) {
    std::string text(4, ' ');
    for (int i = 0; i < 4; ++i) {
        const char c = static_cast<char>((code >> (24 - 8 * i)) & 0xFF);
        text[static_cast<std::size_t>(i)] = (c >= 0x20 && c < 0x7F) ? c : '?';
    }
    return text;
}

}  // namespace platform::audio
