// JPEG files made at test time, so that none has to be kept in the checkout: any picture row by row
// (in RGB, or in the four inks of a printer's program), photos of a camera's size, width × height pixels
// in three upright bands (red, green and blue, left to right) under grain, which keeps them as large as
// a camera's files of that size, and progressive ones that repeat their scans.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace uitest {

// The JPEG of a width × height picture whose row y (3 bytes a pixel, RGB) row() fills in.
std::vector<uint8_t> jpegOf(int width, int height, const std::function<void(int y, uint8_t* rgb)>& row,
                            int quality = 95);

// The JPEG of a picture in a printer's four inks, row() filling in C, M, Y and K a pixel (0 none, 255
// full): stored with the Adobe marker and the inks inverted, as CMYK or YCCK, as every program that
// writes them does; or as plain CMYK without the marker, the inks as they are.
enum class InkJpeg { AdobeCmyk, AdobeYcck, PlainCmyk };
std::vector<uint8_t> inkJpegOf(int width, int height, InkJpeg kind,
                               const std::function<void(int y, uint8_t* cmyk)>& row);

std::vector<uint8_t> cameraPhotoJpeg(int width = 4000, int height = 3000);

// A grey progressive JPEG of one component: a DC scan, then `scans` scans of one empty AC band each
// (an end-of-band run over every block), as a hostile file repeats them. Each scan walks every block
// of the picture: at 8192 × 8192 pixels a few dozen take seconds to decode, however few bytes they are.
std::vector<uint8_t> repeatedScansJpeg(int width, int height, int scans);

}  // namespace uitest
