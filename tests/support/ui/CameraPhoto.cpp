/*
 * Builds JPEG byte strings for UI tests. encoded drives libjpeg into a memory buffer and asks a
 * callback for one row of samples at a time. jpegOf uses it for RGB, inkJpegOf for four-ink images
 * with or without an Adobe marker, and cameraPhotoJpeg for a seeded noisy three-band picture.
 * repeatedScansJpeg instead assembles a progressive greyscale file by hand: one DC scan, then
 * scans AC scans that repeat the same bytes.
 */
#include "support/ui/CameraPhoto.h"

// jpeglib.h needs size_t and FILE declared first.
#include <cstddef>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

namespace uitest {

namespace {

// What libjpeg writes of rows of components samples a pixel in the colour space given; the settings
// after the defaults may be changed by adjust.
std::vector<uint8_t> encoded(int width, int height, int components, J_COLOR_SPACE space, int quality,
                             const std::function<void(jpeg_compress_struct&)>& adjust,
                             const std::function<void(int y, uint8_t* samples)>& row) {
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    // The standard error manager is kept, so a libjpeg error ends the process instead of returning
    // here.
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // libjpeg allocates and grows out, and size holds its length after jpeg_finish_compress. The
    // buffer is copied into bytes and then released with free.
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = components;
    info.in_color_space = space;
    // in_color_space must be set before jpeg_set_defaults, which derives the stored colour space
    // from it. adjust runs afterwards so the defaults do not overwrite its changes.
    jpeg_set_defaults(&info);
    if (adjust) adjust(info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    // One buffer of width * components samples is reused for every scanline, and row must fill all
    // of it.
    std::vector<JSAMPLE> samples(static_cast<size_t>(width) * static_cast<size_t>(components));
    while (info.next_scanline < info.image_height) {
        row(static_cast<int>(info.next_scanline), samples.data());
        JSAMPROW rows[1] = {samples.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    std::vector<uint8_t> bytes(out, out + size);
    jpeg_destroy_compress(&info);
    std::free(out);
    return bytes;
}

}  // namespace

std::vector<uint8_t> jpegOf(int width, int height, const std::function<void(int y, uint8_t* rgb)>& row,
                            int quality) {
    return encoded(width, height, 3, JCS_RGB, quality, {}, row);
}

std::vector<uint8_t> inkJpegOf(int width, int height, InkJpeg kind,
                               const std::function<void(int y, uint8_t* cmyk)>& row) {
    // Both Adobe kinds write the Adobe marker and invert every ink; PlainCmyk does neither.
    const bool adobe = kind != InkJpeg::PlainCmyk;
    return encoded(
        width, height, 4, JCS_CMYK, 95,
        [&](jpeg_compress_struct& info) {
            jpeg_set_colorspace(&info, kind == InkJpeg::AdobeYcck ? JCS_YCCK : JCS_CMYK);
            info.write_Adobe_marker = adobe ? TRUE : FALSE;
        },
        [&](int y, uint8_t* inks) {
            row(y, inks);
            if (!adobe) return;
            // The inversion happens after the caller fills the row, so callers give plain ink
            // amounts: an ink of 0 is written as 255.
            for (int i = 0; i < width * 4; ++i) inks[i] = static_cast<uint8_t>(255 - inks[i]);
        });
}

std::vector<uint8_t> cameraPhotoJpeg(int width, int height) {
    uint32_t grain = 2463534242u;  // xorshift: the same photo at every run
    return jpegOf(
        width, height,
        [&](int, uint8_t* rgb) {
            for (int x = 0; x < width; ++x) {
                // The generator state carries across pixels and rows, and y is ignored, so the
                // picture depends only on width and height.
                grain ^= grain << 13, grain ^= grain >> 17, grain ^= grain << 5;
                // Three vertical bands: for width 300, x 0–99 is band 0, 100–199 band 1 and
                // 200–299 band 2. The band's channel gets 207 to 254, and the other two get 0 to
                // 47.
                const int band = x * 3 / width;
                const int noise = static_cast<int>(grain % 48);
                for (int c = 0; c < 3; ++c)
                    rgb[x * 3 + c] = static_cast<uint8_t>(c == band ? 207 + noise : noise);
            }
        },
        92);
}

std::vector<uint8_t> repeatedScansJpeg(int width, int height, int scans) {
    using Bytes = std::vector<uint8_t>;
    Bytes out = {0xFF, 0xD8};
    // Each segment is 0xFF, its marker, then a big-endian length that counts its own two bytes
    // plus the body.
    auto segment = [&](std::uint8_t marker, const Bytes& body) {
        const std::size_t length = body.size() + 2;
        out.insert(out.end(), {0xFF, marker, std::uint8_t(length >> 8), std::uint8_t(length)});
        out.insert(out.end(), body.begin(), body.end());
    };
    // One 8-bit table with id 0 that divides every coefficient by 1.
    Bytes quantisation(65, 1);
    quantisation[0] = 0;
    segment(0xDB, quantisation);
    // Progressive frame: 8-bit samples, height and width big-endian, one component with id 1, no
    // subsampling, quantisation table 0.
    segment(0xC2, {8, std::uint8_t(height >> 8), std::uint8_t(height), std::uint8_t(width >> 8),
                   std::uint8_t(width), 1, 1, 0x11, 0});
    for (std::uint8_t table : {0x00, 0x10}) {  // one code '0': a zero difference; an EOB run of 2^14 + r
        Bytes huffman = {table, 1};
        huffman.resize(17, 0);
        huffman.push_back(table ? 0xE0 : 0x00);
        segment(0xC4, huffman);
    }
    // The count of 8×8 blocks: a 64×64 image has 8 × 8 = 64 blocks.
    const std::size_t blocks = std::size_t((width + 7) / 8) * std::size_t((height + 7) / 8);
    segment(0xDA, {1, 1, 0x00, 0, 0, 0});
    // The DC scan spends one zero bit per block, so 64 blocks take 8 zero bytes.
    out.resize(out.size() + (blocks + 7) / 8, 0);
    // Each AC scan: end-of-band runs over every block, each the code 0 and 14 ones (32767 blocks).
    Bytes runs;
    std::uint32_t bits = 0;
    int held = 0;
    // Each run covers up to 32767 blocks, so 64 blocks need one run. That run is 15 bits, a 0 then
    // fourteen 1s, which gives the byte 0x7F and seven bits left over.
    for (std::size_t covered = 0; covered < blocks; covered += 32767) {
        for (int bit = 14; bit >= 0; --bit) {
            bits = bits << 1 | (bit == 14 ? 0u : 1u);
            if (++held == 8) {
                runs.push_back(std::uint8_t(bits));
                // A 0xFF data byte is followed by a stuffed 0 so that it is not read as a marker.
                if (std::uint8_t(bits) == 0xFF) runs.push_back(0);
                bits = 0, held = 0;
            }
        }
    }
    // Leftover bits move to the top of one last byte: seven ones become 0xFE.
    if (held) runs.push_back(std::uint8_t(bits << (8 - held)));
    // Every AC scan covers coefficients 1 to 63 and carries the same run bytes, so scans sets how
    // many scans a decoder must work through.
    for (int i = 0; i < scans; ++i) {
        segment(0xDA, {1, 1, 0x00, 1, 63, 0});
        out.insert(out.end(), runs.begin(), runs.end());
    }
    out.insert(out.end(), {0xFF, 0xD9});
    return out;
}

}  // namespace uitest
