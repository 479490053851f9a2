// JPEG files made at test time, so that none has to be kept in the checkout: any picture row by row,
// and photos of a camera's size, width × height pixels in three upright bands (red, green and blue,
// left to right) under grain, which keeps them as large as a camera's files of that size.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace uitest {

// The JPEG of a width × height picture whose row y (3 bytes a pixel, RGB) row() fills in.
std::vector<uint8_t> jpegOf(int width, int height, const std::function<void(int y, uint8_t* rgb)>& row,
                            int quality = 95);

std::vector<uint8_t> cameraPhotoJpeg(int width = 4000, int height = 3000);

}  // namespace uitest
