// Photo files made at test time, as cameras, phones and hostile senders write them: EXIF blocks of
// either byte order put in a JPEG's APP1 segment, a picture stored as a camera held sideways stores it,
// progressive JPEGs of any number of scans, and PNGs of any kind (interlaced, grey, palette, 16-bit)
// written row by row, so that one at the picture cap costs no more memory to make than a row.
#pragma once

#include "support/ui/CameraPhoto.h"
#include "ui/Image.h"

#include <png.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace phototest {

using Bytes = std::vector<std::uint8_t>;

inline void put16(Bytes& out, std::uint32_t v, bool little) {
    little ? out.insert(out.end(), {std::uint8_t(v), std::uint8_t(v >> 8)})
           : out.insert(out.end(), {std::uint8_t(v >> 8), std::uint8_t(v)});
}
inline void put32(Bytes& out, std::uint32_t v, bool little) {
    put16(out, little ? v & 0xffff : v >> 16, little);
    put16(out, little ? v >> 16 : v & 0xffff, little);
}

// An EXIF block ("Exif\0\0" and a TIFF file) whose IFD0 holds `before` other tags, then Orientation
// (a SHORT of the value given), starting gap bytes after the TIFF header.
inline Bytes exifBlock(int orientation, bool little, int before = 0, int gap = 0) {
    Bytes out = {'E', 'x', 'i', 'f', 0, 0};
    out.insert(out.end(), little ? std::initializer_list<std::uint8_t>{'I', 'I'}
                                 : std::initializer_list<std::uint8_t>{'M', 'M'});
    put16(out, 42, little);
    put32(out, 8 + std::uint32_t(gap), little);
    out.resize(out.size() + std::size_t(gap), 0xAA);
    put16(out, std::uint32_t(before + 1), little);
    for (int i = 0; i < before; ++i) {  // ImageWidth, ImageLength…: values elsewhere
        put16(out, 0x0100 + std::uint32_t(i), little);
        put16(out, 2, little);
        put32(out, 20, little);
        put32(out, 200, little);
    }
    put16(out, 0x0112, little);
    put16(out, 3, little);
    put32(out, 1, little);
    put16(out, std::uint32_t(orientation), little);
    put16(out, 0, little);
    put32(out, 0, little);
    return out;
}

// The JPEG with an APP1 segment of block put right after its start.
inline Bytes withApp1(const Bytes& jpeg, const Bytes& block) {
    Bytes out(jpeg.begin(), jpeg.begin() + 2);
    const std::size_t length = block.size() + 2;
    out.insert(out.end(), {0xFF, 0xE1, std::uint8_t(length >> 8), std::uint8_t(length)});
    out.insert(out.end(), block.begin(), block.end());
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    return out;
}

// An upright picture of width × height in four quarters: red top left, green top right, blue bottom
// left, white bottom right.
inline platform::ui::Rgba quarterColour(int x, int y, int width, int height) {
    const bool right = x >= width / 2, bottom = y >= height / 2;
    if (!bottom) return right ? platform::ui::Rgba{0, 255, 0, 255} : platform::ui::Rgba{255, 0, 0, 255};
    return right ? platform::ui::Rgba{255, 255, 255, 255} : platform::ui::Rgba{0, 0, 255, 255};
}

// What a camera stores of an upright picture of width × height when it writes EXIF orientation o:
// the stored pixel (sx, sy) shows the upright pixel this gives. 5 to 8 are stored height × width.
inline std::pair<int, int> uprightOf(int o, int sx, int sy, int width, int height) {
    switch (o) {
        case 2:
            return {width - 1 - sx, sy};  // mirrored
        case 3:
            return {width - 1 - sx, height - 1 - sy};  // upside down
        case 4:
            return {sx, height - 1 - sy};  // mirrored top to bottom
        case 5:
            return {sy, sx};  // mirrored along the diagonal
        case 6:
            return {width - 1 - sy, sx};  // held a quarter anticlockwise
        case 7:
            return {width - 1 - sy, height - 1 - sx};  // the other diagonal
        case 8:
            return {sy, height - 1 - sx};  // held a quarter clockwise
        default:
            return {sx, sy};
    }
}

// The JPEG a camera writes of the four-quarter picture (width × height upright) with orientation o in
// an EXIF block of the byte order given.
inline Bytes sidewaysJpeg(int o, int width, int height, bool little = true) {
    const bool turned = o >= 5;
    const int sw = turned ? height : width, sh = turned ? width : height;
    const Bytes jpeg = uitest::jpegOf(sw, sh, [&](int sy, std::uint8_t* rgb) {
        for (int sx = 0; sx < sw; ++sx) {
            const auto [x, y] = uprightOf(o, sx, sy, width, height);
            const platform::ui::Rgba c = quarterColour(x, y, width, height);
            rgb[3 * sx] = c.r, rgb[3 * sx + 1] = c.g, rgb[3 * sx + 2] = c.b;
        }
    });
    return withApp1(jpeg, exifBlock(o, little));
}

using uitest::repeatedScansJpeg;

// A PNG of width × height written row by row: colour type and bit depth as PNG numbers them, the
// row's samples (channels × bytes a sample, big-endian) filled in by row(y, samples); palette and
// transparency chunks as given.
struct PngKind {
    PngKind(int colour = PNG_COLOR_TYPE_RGB_ALPHA, int depth = 8, bool interlaced = false,
            std::vector<png_color> palette = {}, Bytes transparency = {})
        : colour(colour),
          depth(depth),
          interlaced(interlaced),
          palette(std::move(palette)),
          transparency(std::move(transparency)) {}
    int colour;
    int depth;
    bool interlaced;
    std::vector<png_color> palette;
    Bytes transparency;  // alpha of the palette's first entries
};
inline Bytes pngOf(int width, int height, const PngKind& kind,
                   const std::function<void(int y, std::uint8_t* samples)>& row) {
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, std::size_t length) {
            auto* bytes = static_cast<Bytes*>(png_get_io_ptr(p));
            bytes->insert(bytes->end(), data, data + length);
        },
        nullptr);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), kind.depth, kind.colour,
                 kind.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!kind.palette.empty()) png_set_PLTE(png, info, kind.palette.data(), int(kind.palette.size()));
    if (!kind.transparency.empty())
        png_set_tRNS(png, info, kind.transparency.data(), int(kind.transparency.size()), nullptr);
    png_write_info(png, info);
    png_set_filter(png, 0, PNG_FILTER_NONE);  // quick to write at the cap; the filters are libpng's to undo
    const int passes = kind.interlaced ? png_set_interlace_handling(png) : 1;
    std::vector<std::uint8_t> samples(png_get_rowbytes(png, info));
    for (int pass = 0; pass < passes; ++pass) {
        for (int y = 0; y < height; ++y) {
            std::fill(samples.begin(), samples.end(), 0);
            row(y, samples.data());
            png_write_row(png, samples.data());
        }
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

}  // namespace phototest
