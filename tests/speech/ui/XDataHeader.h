// Builds the "X-Data" header a speech reply carries an action in: the record (its size, the command,
// the text, the parameters, the id), base64, packed 7 bits to the byte, base64 again; the reverse of
// what the client decodes.
#pragma once

#include "platform/Base64.h"

#include <cstdint>
#include <string>
#include <vector>

inline std::string xDataHeader(int command, const std::string& text,
                               const std::vector<std::string>& parameters, const std::string& id) {
    auto length = [](std::size_t size) {
        return std::string{static_cast<char>(size >> 8), static_cast<char>(size & 0xFF)};
    };
    std::string body = static_cast<char>(command) + length(text.size()) + text;
    body += static_cast<char>(parameters.size());
    for (const std::string& p : parameters) body += length(p.size()) + p;
    body += static_cast<char>(id.size()) + id;
    std::string characters = platform::base64Encode(length(body.size()) + body);
    while (characters.size() % 8) characters += '\0';  // outside the alphabet: skipped
    std::string packed;
    for (std::size_t at = 0; at < characters.size(); at += 8) {
        std::uint64_t group = 0;
        for (int i = 0; i < 8; ++i) group |= static_cast<std::uint64_t>(characters[at + i] & 0x7F) << (7 * i);
        for (int i = 0; i < 7; ++i) packed += static_cast<char>((group >> (8 * i)) & 0xFF);
    }
    return platform::base64Encode(packed);
}
