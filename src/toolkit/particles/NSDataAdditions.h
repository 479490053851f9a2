// Bytes to and from base64 text and gzip streams, as the effect descriptions store their textures
// ("data": base64 of a gzip or zlib stream of an image file), and files read inflated when their name
// ends in ".gz". Thin calls to the platform's one base64 codec (platform/Base64.h) and one zlib
// wrapper (platform/Zlib.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace NSDataAdditions {

// Characters outside the alphabet (line breaks, spaces) are skipped; the first "=" ends the text; a
// final group of two or three characters gives one or two bytes, an unfinished one is dropped.
std::vector<std::uint8_t> dataWithBase64EncodedString(std::string_view text);

std::string base64Encoding(std::span<const std::uint8_t> bytes);
// With lineLength > 0, a "\n" follows each group of four characters that brings its line to at least
// lineLength characters (the last group too).
std::string base64EncodingWithLineLength(std::span<const std::uint8_t> bytes, std::size_t lineLength);

// A gzip or zlib stream inflated (told by its header). Empty data comes back unchanged; nothing for a
// damaged or unfinished stream, or one that inflates beyond 64 MiB.
std::optional<std::vector<std::uint8_t>> gzipInflate(std::span<const std::uint8_t> bytes);
// A gzip stream at the default level. Empty data comes back unchanged.
std::optional<std::vector<std::uint8_t>> gzipDeflate(std::span<const std::uint8_t> bytes);

// The file's bytes, inflated when its extension is "gz"; nothing when it cannot be read or inflated.
std::optional<std::vector<std::uint8_t>> dataWithUncompressedContentsOfFile(
    const std::filesystem::path& path);

}  // namespace NSDataAdditions
