#include "app/settings/QVPersonPicture.h"

#include "model/services/QVAppPreferences.h"
#include "platform/Log.h"
#include "ui/services/Photos.h"

#include <algorithm>
#include <cmath>

using platform::ui::Image;

namespace {

constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

}  // namespace

std::shared_ptr<const Image> QVPersonPicture::scaledForScreens(const std::shared_ptr<const Image>& image) {
    if (!image) return nullptr;
    const int longest = std::max(image->pixelWidth(), image->pixelHeight());
    if (longest <= kLongestSide) return image;
    const double ratio = static_cast<double>(kLongestSide) / longest;
    auto side = [ratio](int pixels) { return std::max(1, static_cast<int>(std::lround(pixels * ratio))); };
    return platform::ui::scaledImage(*image, side(image->pixelWidth()), side(image->pixelHeight()));
}

bool QVPersonPicture::store(const Image& image) {
    const std::shared_ptr<const Image> whole(&image, [](const Image*) {});
    const std::vector<std::uint8_t> png = scaledForScreens(whole)->pngData();
    return !png.empty() && QVAppPreferences::setPersonImageData(png);
}

bool QVPersonPicture::store(const std::vector<std::uint8_t>& bytes) {
    std::string why;
    // No larger than the picture kept needs: a contact's photo of a camera's size is not decoded whole.
    const std::shared_ptr<const Image> picture = platform::ui::decodePhoto(bytes, &why, kLongestSide);
    if (!picture) {
        platform::log(platform::LogLevel::Warning, "settings: a picture that is none is not kept: " + why);
        return false;
    }
    // A PNG the screens can show as it is stays as it is; anything else is kept as a PNG of it, the one
    // form every screen that shows the picture reads.
    const bool png = bytes.size() >= 8 && std::equal(bytes.begin(), bytes.begin() + 8, kPngSignature);
    if (png && std::max(picture->pixelWidth(), picture->pixelHeight()) <= kLongestSide &&
        bytes.size() <= QVAppPreferences::kLongestPersonPicture)
        return QVAppPreferences::setPersonImageData(bytes);
    return store(*picture);
}

void QVPersonPicture::moveInlinePicture() {
    QVAppPreferences::sweepPersonPictureFiles();
    const auto inlined = QVAppPreferences::inlinePersonImageData();
    if (!inlined) return;
    if (store(*inlined)) {
        platform::log(platform::LogLevel::Info, "settings: the person's picture now has a file of its own");
        return;
    }
    // Bytes no picture decoder reads are still the person's: they leave the settings as they are, as
    // the picture's file or, too large for that, as a file of their own.
    if (!QVAppPreferences::setPersonImageData(*inlined)) QVAppPreferences::setInlinePersonImageAside();
}
