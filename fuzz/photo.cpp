// Photos as the pickers and the settings' picture read them: PNG and JPEG files the person put in the
// photos folder or that came inside a contact's card, whole, as a thumbnail and at a reduced size.
#include "ui/services/Photos.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> bytes(data, data + size);
    // Pictures far larger than a fuzzed input is meant to show cost time, not findings: skip them.
    if (const auto declared = platform::ui::Image::pngDeclaredSize(bytes);
        declared && std::uint64_t{declared->first} * declared->second > 4096 * 4096)
        return 0;
    for (const int cover : {0, 3}) {
        const auto photo = platform::ui::decodePhoto(bytes, nullptr, cover);
        if (photo && (photo->pixelWidth() <= 0 || photo->pixelHeight() <= 0)) std::abort();
    }
    (void)platform::ui::decodePhotoThumbnail(bytes, 8, 1);
    return 0;
}
