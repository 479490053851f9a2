// What the harnesses of text formats share: the input as text, cut into lines (each a header value,
// a URL or one record), and a small number taken from the input to vary how it is fed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace fuzzing {

inline std::string_view textOf(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// The lines of text, without their "\n" (and a "\r" before it); a last line without "\n" counts.
inline std::vector<std::string_view> linesOf(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// A piece size of 1 to 16 bytes from the input's length, so that one input is also fed in small
// pieces (no byte of it is spent on the choice: mutations keep their meaning).
inline std::size_t pieceSizeOf(std::size_t size) {
    return size % 16 + 1;
}

}  // namespace fuzzing
