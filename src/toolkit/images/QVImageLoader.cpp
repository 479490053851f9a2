/*
 * Finds bundle pictures by trying device- and orientation-specific file names in a fixed order. At
 * construction it lists the picture files of the bundle root once and cuts the image sheets. Each
 * lookup then builds the candidate names, checks the collection's slices for each, and loads from
 * the bundle only a name that the listing contains.
 */
#include "toolkit/images/QVImageLoader.h"

#include "platform/Bundle.h"
#include "toolkit/device/iOSUtils.h"
#include "ui/DeviceProfile.h"

#include <array>
#include <filesystem>

using platform::ui::DeviceProfile;
using platform::ui::Image;

namespace {

// The picture types the platform reads; ".BMP" is the only upper-case one it knows.
constexpr std::array<std::string_view, 11> kImageExtensions = {
    ".png", ".tiff", ".tif", ".gif", ".jpeg", ".jpg", ".bmp", ".BMP", ".ico", ".cur", ".xmb"};

bool isImageFileName(std::string_view name) {
    for (std::string_view extension : kImageExtensions) {
        // Suffix matching is case-sensitive, so a name ending in ".PNG" is not counted.
        if (name.ends_with(extension)) return true;
    }
    return false;
}

std::string joined(std::string_view a, std::string_view b, std::string_view c = {}, std::string_view d = {},
                   std::string_view e = {}) {
    std::string out;
    out.reserve(a.size() + b.size() + c.size() + d.size() + e.size());
    out.append(a).append(b).append(c).append(d).append(e);
    return out;
}

}  // namespace

QVImageLoader& QVImageLoader::sharedImageLoader() {
    // Built on the first call; the language guarantees this initialisation runs once.
    static QVImageLoader loader;
    return loader;
}

QVImageLoader::QVImageLoader() {
    initializeResourceImagesDictionary();
}

void QVImageLoader::initializeResourceImagesDictionary() {
    std::error_code error;
    for (const auto& entry :
         std::filesystem::directory_iterator(platform::Bundle::mainBundle().bundlePath(), error)) {
        std::string name = entry.path().filename().string();
        // Entries are filtered by name alone, so a folder whose name has a picture extension is
        // listed too.
        if (isImageFileName(name)) resourceImages_.insert(std::move(name));
    }
}

std::vector<std::string> QVImageLoader::candidateNames(std::string_view name, std::string_view type,
                                                       bool iPadUsesRetinaFallback) {
    // Orientation is read on every call, so after a rotation the next lookup tries the other
    // variant.
    const std::string_view orientation = iOSUtils::isInterfaceOrientationLandscape() ? "h" : "v";
    const std::string dotType = joined(".", type);
    std::vector<std::string> names;
    if (DeviceProfile::current().isTablet()) {
        names.push_back(joined(name, "_", orientation, "_ipad", dotType));
        names.push_back(joined(name, "_ipad", dotType));
        if (iPadUsesRetinaFallback) {
            names.push_back(joined(name, "_", orientation, "@2x", dotType));
            names.push_back(joined(name, "@2x", dotType));
        }
    }
    names.push_back(joined(name, "_", orientation, dotType));
    names.push_back(joined(name, dotType));
    return names;
}

std::shared_ptr<const Image> QVImageLoader::resourceImageNamed(std::string_view name, std::string_view type,
                                                               bool iPadUsesRetinaFallback) const {
    for (const std::string& candidate : candidateNames(name, type, iPadUsesRetinaFallback)) {
        if (auto image = resourceImageExactlyNamed(candidate)) return image;
    }
    return nullptr;
}

std::shared_ptr<const Image> QVImageLoader::resourceImageExactlyNamed(std::string_view fileName) const {
    // A slice wins even when the bundle root also holds a file of the same name.
    if (auto slice = collection_.imageNamedfromCollections(fileName)) return slice;
    if (!resourceImages_.contains(fileName)) return nullptr;
    return Image::named(fileName);
}
