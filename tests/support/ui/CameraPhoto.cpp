#include "support/ui/CameraPhoto.h"

// jpeglib.h needs size_t and FILE declared first.
#include <cstddef>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

namespace uitest {

std::vector<uint8_t> jpegOf(int width, int height, const std::function<void(int y, uint8_t* rgb)>& row,
                            int quality) {
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<JSAMPLE> pixels(static_cast<size_t>(width) * 3);
    while (info.next_scanline < info.image_height) {
        row(static_cast<int>(info.next_scanline), pixels.data());
        JSAMPROW rows[1] = {pixels.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    std::vector<uint8_t> bytes(out, out + size);
    jpeg_destroy_compress(&info);
    std::free(out);
    return bytes;
}

std::vector<uint8_t> cameraPhotoJpeg(int width, int height) {
    uint32_t grain = 2463534242u;  // xorshift: the same photo at every run
    return jpegOf(
        width, height,
        [&](int, uint8_t* rgb) {
            for (int x = 0; x < width; ++x) {
                grain ^= grain << 13, grain ^= grain >> 17, grain ^= grain << 5;
                const int band = x * 3 / width;
                const int noise = static_cast<int>(grain % 48);
                for (int c = 0; c < 3; ++c)
                    rgb[x * 3 + c] = static_cast<uint8_t>(c == band ? 207 + noise : noise);
            }
        },
        92);
}

}  // namespace uitest
