#include "app/settings/QVPersonPicture.h"

#include "model/services/QVAppPreferences.h"
#include "platform/Log.h"
#include "ui/services/Photos.h"

#include <algorithm>

using platform::ui::Image;

std::shared_ptr<const Image> QVPersonPicture::scaledForScreens(const std::shared_ptr<const Image>& image) {
    return platform::ui::scaledToFit(image, kLongestSide);
}

bool QVPersonPicture::store(const Image& image) {
    const std::shared_ptr<const Image> whole(&image, [](const Image*) {});
    const std::vector<std::uint8_t> png = scaledForScreens(whole)->pngData();
    return !png.empty() && QVAppPreferences::setPersonImageData(png);
}

bool QVPersonPicture::store(const std::vector<std::uint8_t>& bytes) {
    std::string why;
    // No larger than the picture kept needs: a contact's photo of a camera's size is not decoded whole.
    const auto picture = platform::ui::decodePhotoToFit(bytes, kLongestSide, &why);
    if (!picture) {
        platform::log(platform::LogLevel::Warning, "settings: a picture that is none is not kept: " + why);
        return false;
    }
    return store(bytes, *picture);
}

bool QVPersonPicture::store(const std::vector<std::uint8_t>& bytes, const Image& picture) {
    // A PNG the screens can show as it is stays as it is (its size as the file declares it: the
    // picture may have been decoded smaller); anything else is kept as a PNG of the picture, the one
    // form every screen that shows it reads.
    const auto declared = Image::pngDeclaredSize(bytes);
    if (declared && std::max(declared->first, declared->second) <= std::uint32_t{kLongestSide} &&
        bytes.size() <= QVAppPreferences::kLongestPersonPicture)
        return QVAppPreferences::setPersonImageData(bytes);
    return store(picture);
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
