/*
 * Wraps the platform base64 codec and zlib inflater and deflater under the names the particle code
 * calls. On top of them it adds the rules for empty input, the inflated-size limit and the ".gz"
 * file check.
 */
#include "toolkit/particles/NSDataAdditions.h"

#include "platform/Base64.h"
#include "platform/Files.h"
#include "platform/Zlib.h"

namespace NSDataAdditions {
namespace {

// Packed textures are small pictures; anything that inflates beyond this is not one.
constexpr std::size_t kMaxInflated = std::size_t{64} << 20;

}  // namespace

std::vector<std::uint8_t> dataWithBase64EncodedString(std::string_view text) {
    return platform::base64Decode(text);
}

std::string base64Encoding(std::span<const std::uint8_t> bytes) {
    // A line length of 0 gives one unbroken line.
    return platform::base64EncodeGroupLines(bytes, 0);
}

std::string base64EncodingWithLineLength(std::span<const std::uint8_t> bytes, std::size_t lineLength) {
    return platform::base64EncodeGroupLines(bytes, lineLength);
}

std::optional<std::vector<std::uint8_t>> gzipInflate(std::span<const std::uint8_t> bytes) {
    // Empty input succeeds with empty output, and the platform inflater is not called.
    if (bytes.empty()) return std::vector<std::uint8_t>{};
    return platform::zlib::inflate(bytes, platform::zlib::Format::Auto, kMaxInflated);
}

std::optional<std::vector<std::uint8_t>> gzipDeflate(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return std::vector<std::uint8_t>{};
    auto out = platform::zlib::deflate(bytes, platform::zlib::Format::Gzip);
    if (out.empty()) return std::nullopt;  // the compressor could not start
    return out;
}

std::optional<std::vector<std::uint8_t>> dataWithUncompressedContentsOfFile(
    const std::filesystem::path& path) {
    auto text = platform::readWholeFile(path);
    if (!text) return std::nullopt;
    std::vector<std::uint8_t> bytes(text->begin(), text->end());
    // The extension test is case-sensitive: a file ending in ".GZ" is returned as read.
    if (path.extension() == ".gz") return gzipInflate(bytes);
    return bytes;
}

}  // namespace NSDataAdditions
