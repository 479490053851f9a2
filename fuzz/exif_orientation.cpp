// EXIF blocks as a photo's JPEG carries them in its APP1 segment: written by any camera, phone or
// editor, or by no one in particular. The answer is always an orientation from 1 to 8.
#include "ui/services/Photos.h"

#include <cstdint>
#include <cstdlib>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const int orientation = platform::ui::exifOrientation(std::span<const std::uint8_t>(data, size));
    if (orientation < 1 || orientation > 8) std::abort();
    return 0;
}
