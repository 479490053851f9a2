// Picture files made byte by byte for the tests of image readers: a well-formed header declaring any
// size, with a few bytes of data, as a hostile file would be.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace uitest {

namespace detail {

inline std::uint32_t pngCrc(const std::vector<std::uint8_t>& bytes, std::size_t from) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = from; i < bytes.size(); ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

inline void append32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

inline void appendChunk(std::vector<std::uint8_t>& out, const char* type,
                        const std::vector<std::uint8_t>& data) {
    append32(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    append32(out, pngCrc(out, start));
}

}  // namespace detail

// A PNG whose header declares width × height pixels of 8-bit RGBA (interlaced or not), with correct
// checksums: a picture that costs nothing to send and everything to decode.
inline std::vector<std::uint8_t> declaredPng(std::uint32_t width, std::uint32_t height,
                                             bool interlaced = false) {
    std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    std::vector<std::uint8_t> header;
    detail::append32(header, width);
    detail::append32(header, height);
    header.insert(header.end(), {8, 6, 0, 0, static_cast<std::uint8_t>(interlaced ? 1 : 0)});
    detail::appendChunk(png, "IHDR", header);
    detail::appendChunk(png, "IDAT", {0x78, 0xDA, 0xED, 0xC1, 0x01, 0x0D, 0x00, 0x00, 0x00, 0xC2, 0xA0});
    detail::appendChunk(png, "IEND", {});
    return png;
}

// A JPEG whose frame declares width × height pixels in three components of full resolution, progressive
// or baseline, with one scan of a few zero bytes: decoding it asks for the whole picture's memory (and,
// progressive, for its coefficients too) from under two hundred bytes.
inline std::vector<std::uint8_t> declaredJpeg(std::uint16_t width, std::uint16_t height, bool progressive) {
    std::vector<std::uint8_t> jpeg = {0xFF, 0xD8};
    auto segment = [&](std::uint8_t marker, const std::vector<std::uint8_t>& payload) {
        const std::size_t length = payload.size() + 2;
        jpeg.insert(jpeg.end(), {0xFF, marker, static_cast<std::uint8_t>(length >> 8),
                                 static_cast<std::uint8_t>(length)});
        jpeg.insert(jpeg.end(), payload.begin(), payload.end());
    };
    std::vector<std::uint8_t> quantisation(65, 1);
    quantisation[0] = 0;
    segment(0xDB, quantisation);
    std::vector<std::uint8_t> frame = {8,
                                       static_cast<std::uint8_t>(height >> 8),
                                       static_cast<std::uint8_t>(height),
                                       static_cast<std::uint8_t>(width >> 8),
                                       static_cast<std::uint8_t>(width),
                                       3};
    for (std::uint8_t c = 1; c <= 3; ++c) frame.insert(frame.end(), {c, 0x11, 0});
    segment(progressive ? 0xC2 : 0xC0, frame);
    // One code of one bit for each table: a zero difference, an end of block.
    for (std::uint8_t table : {0x00, 0x10}) {
        std::vector<std::uint8_t> huffman = {table, 1};
        huffman.resize(17, 0);
        huffman.push_back(0);
        segment(0xC4, huffman);
    }
    std::vector<std::uint8_t> scan = {3};
    for (std::uint8_t c = 1; c <= 3; ++c) scan.insert(scan.end(), {c, 0x00});
    scan.insert(scan.end(), {0, static_cast<std::uint8_t>(progressive ? 0 : 63), 0});
    segment(0xDA, scan);
    jpeg.resize(jpeg.size() + 16, 0);
    jpeg.insert(jpeg.end(), {0xFF, 0xD9});
    return jpeg;
}

}  // namespace uitest
