/*
 * Builds the speech screens' images from PNG bytes compiled into the program, choosing the 2x or
 * 1x bytes by the current screen scale on each call. speechPicture decodes a fresh image every
 * time it is called. microphoneMask instead derives an alpha-only mask from the microphone picture
 * once per scale choice and keeps it in a static map for later calls.
 */
#include "speech/ui/SpeechImages.h"

#include "ui/DeviceProfile.h"

#include <map>
#include <vector>

#include "speech/ui/SpeechImages.inc"

using platform::ui::DeviceProfile;
using platform::ui::Image;

namespace speechui {
namespace {

// True only for a scale of exactly 2.0, so a 3.0 screen gets the 1x pictures.
bool twice() {
    return DeviceProfile::current().screenScale() == 2.0f;
}

}  // namespace

std::shared_ptr<const Image> UIImageWithCharacterArray(const unsigned char* bytes, unsigned int length) {
    const float scale = DeviceProfile::current().screenScale();
    // A scale of 0 or below falls back to 1, so the image always gets a positive scale; the bytes
    // are copied into a vector before decoding.
    return Image::fromPNGData(std::vector<std::uint8_t>(bytes, bytes + length), scale > 0 ? scale : 1);
}

// Each case picks between two compiled arrays by the same scale test, and every call decodes the
// PNG again, so callers that draw often should keep the result.
std::shared_ptr<const Image> speechPicture(SpeechPicture picture) {
    const bool large = twice();
    switch (picture) {
        case SpeechPicture::Button:
            return large ? UIImageWithCharacterArray(UIPopupAlertSheetButton_2x_png,
                                                     UIPopupAlertSheetButton_2x_png_len)
                         : UIImageWithCharacterArray(UIPopupAlertSheetButton_png,
                                                     UIPopupAlertSheetButton_png_len);
        case SpeechPicture::ButtonPressed:
            return large ? UIImageWithCharacterArray(UIPopupAlertSheetButtonPress_2x_png,
                                                     UIPopupAlertSheetButtonPress_2x_png_len)
                         : UIImageWithCharacterArray(UIPopupAlertSheetButtonPress_png,
                                                     UIPopupAlertSheetButtonPress_png_len);
        case SpeechPicture::DefaultButton:
            return large ? UIImageWithCharacterArray(UIPopupAlertSheetDefaultButton_2x_png,
                                                     UIPopupAlertSheetDefaultButton_2x_png_len)
                         : UIImageWithCharacterArray(UIPopupAlertSheetDefaultButton_png,
                                                     UIPopupAlertSheetDefaultButton_png_len);
        case SpeechPicture::Logo:
            return large ? UIImageWithCharacterArray(speechLogo_2x_png, speechLogo_2x_png_len)
                         : UIImageWithCharacterArray(speechLogo_png, speechLogo_png_len);
        case SpeechPicture::Microphone:
            return large ? UIImageWithCharacterArray(microphone_2x_png, microphone_2x_png_len)
                         : UIImageWithCharacterArray(microphone_png, microphone_png_len);
    }
    // Reached only for a value outside the five enumerators, such as one cast from an integer.
    return nullptr;
}

std::shared_ptr<const Image> microphoneMask() {
    // Keyed by the 2x choice, so it holds at most two masks, and it lives for the whole program.
    static std::map<bool, std::shared_ptr<const Image>> masks;
    const bool large = twice();
    // A cached mask is returned without decoding the picture again.
    if (auto found = masks.find(large); found != masks.end()) return found->second;
    const std::shared_ptr<const Image> picture = speechPicture(SpeechPicture::Microphone);
    // A failed decode caches nothing, so the next call tries again.
    if (!picture) return nullptr;
    const int width = picture->pixelWidth(), height = picture->pixelHeight();
    // The mask has the picture's pixel size and scale, so it lines up with the picture when both
    // are drawn at the same scale.
    std::shared_ptr<Image> mask =
        Image::create(width, height, platform::ui::PixelFormat::A8, picture->scale());
    cairo_surface_t* surface = mask->surface();
    // Pending drawing is flushed before the raw bytes are written, and mark_dirty afterwards tells
    // cairo they changed, as cairo requires for direct access to an image surface's data.
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    // Rows are stride bytes apart, which can be more than width for an A8 surface, so each row is
    // addressed by y * stride.
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const platform::ui::Rgba pixel = picture->pixel(x, y);
            // Luma with weights 0.299, 0.587 and 0.114 in integer thousandths: pure red (255, 0,
            // 0) gives 76245 / 1000 = 76.
            const int luminance = (pixel.r * 299 + pixel.g * 587 + pixel.b * 114) / 1000;
            // Inverted so that dark becomes opaque: black gives 255, white gives 0, and the red
            // above gives 179; the picture's own alpha does not enter.
            data[y * stride + x] = static_cast<unsigned char>(255 - luminance);
        }
    cairo_surface_mark_dirty(surface);
    masks[large] = mask;
    return mask;
}

}  // namespace speechui
