/*
 * Converts between bytes and Base64 text. encodeUnbroken makes one unbroken string, four
 * characters per three bytes, with "=" padding. The two public encoders cut that string into lines
 * in their two forms. base64Decode rebuilds bytes six bits at a time.
 */
#include "platform/Base64.h"

namespace platform {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The character's place in kAlphabet; -1 for any other character, which the decoder skips.
int sextetOf(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

std::string encodeUnbroken(std::span<const std::uint8_t> bytes) {
    std::string out;
    // Four characters per started group of three bytes; e.g. 5 bytes reserve (7 / 3) * 4 = 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // Three bytes make 24 bits, read out as four 6-bit indices from the top.
        std::uint32_t group = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        out += kAlphabet[(group >> 18) & 63];
        out += kAlphabet[(group >> 12) & 63];
        out += kAlphabet[(group >> 6) & 63];
        out += kAlphabet[group & 63];
    }
    std::size_t rest = bytes.size() - i;
    if (rest == 0) return out;
    // A short final group is padded with zero bits; e.g. one byte 0x4D gives group 0x4D0000,
    // indices 19 and 16, so "TQ==".
    std::uint32_t group = bytes[i] << 16;
    if (rest == 2) group |= bytes[i + 1] << 8;
    out += kAlphabet[(group >> 18) & 63];
    out += kAlphabet[(group >> 12) & 63];
    out += rest == 2 ? kAlphabet[(group >> 6) & 63] : '=';
    out += '=';
    return out;
}

}  // namespace

std::string base64Encode(std::span<const std::uint8_t> bytes, std::size_t lineLength) {
    std::string text = encodeUnbroken(bytes);
    // A text that fits in one line is answered as it is.
    if (lineLength == 0 || text.size() <= lineLength) return text;
    std::string out;
    out.reserve(text.size() + text.size() / lineLength * 2);
    for (std::size_t i = 0; i < text.size(); i += lineLength) {
        if (i > 0) out += "\r\n";
        // append clamps the last piece to what is left; e.g. 10 characters with lineLength 4 give
        // lines of 4, 4 and 2.
        out.append(text, i, lineLength);
    }
    return out;
}

std::string base64Encode(std::string_view bytes, std::size_t lineLength) {
    return base64Encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
                        lineLength);
}

std::string base64EncodeGroupLines(std::span<const std::uint8_t> bytes, std::size_t lineLength) {
    std::string text = encodeUnbroken(bytes);
    if (lineLength == 0) return text;
    std::string out;
    out.reserve(text.size() + text.size() / 4 + 1);
    std::size_t line = 0;
    for (std::size_t i = 0; i < text.size(); i += 4) {
        out.append(text, i, 4);
        line += 4;
        // Lines are counted in whole groups; e.g. lineLength 6 puts "\n" after every 8 characters,
        // also after the last group if it reaches 8.
        if (line >= lineLength) {
            out += '\n';
            line = 0;
        }
    }
    return out;
}

std::vector<std::uint8_t> base64Decode(std::string_view text) {
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 4 * 3 + 2);
    std::uint32_t group = 0;  // the sextets of the current group, low bits last
    int count = 0;            // sextets in the current group, 0 to 3
    for (char c : text) {
        // Padding ends the decoding; anything after it is ignored.
        if (c == '=') break;
        int sextet = sextetOf(c);
        if (sextet < 0) continue;
        group = (group << 6) | static_cast<std::uint32_t>(sextet);
        // Four 6-bit indices make 24 bits, split into three bytes.
        if (++count < 4) continue;
        out.push_back(static_cast<std::uint8_t>(group >> 16));
        out.push_back(static_cast<std::uint8_t>(group >> 8));
        out.push_back(static_cast<std::uint8_t>(group));
        group = 0;
        count = 0;
    }
    if (count == 2) {
        // Two indices hold 12 bits, so dropping the low 4 leaves one byte; three hold 18 bits,
        // whose top 16 are two bytes.
        out.push_back(static_cast<std::uint8_t>(group >> 4));
    } else if (count == 3) {
        out.push_back(static_cast<std::uint8_t>(group >> 10));
        out.push_back(static_cast<std::uint8_t>(group >> 2));
    }
    return out;
}

}  // namespace platform
