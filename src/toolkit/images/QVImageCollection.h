// Pictures kept as slices of a larger sheet (the menu's category icons and name labels), so that
// start-up reads one file for 21 pictures. A sheet is cut once, into n strips of equal height stacked
// from the top, each stored under its own file name; QVImageLoader.h looks names up here first.
#pragma once

#include "ui/Image.h"

#include <array>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QVImageCollection {
public:
    using SubImages = std::map<std::string, std::shared_ptr<const platform::ui::Image>, std::less<>>;

    // A sheet: its file name in the bundle and the names of its strips, top to bottom.
    struct Sheet {
        std::string fileName;
        std::vector<std::string> subImageNames;
    };

    // The menu entries, in the order of every sheet: the twenty categories and typography.
    static constexpr size_t kEntryCount = 21;
    static const std::array<std::string_view, kEntryCount>& entryNames();
    // The sheets of every device, then those only the tablet loads.
    static std::vector<Sheet> commonSheets();
    static std::vector<Sheet> tabletSheets();

    // Cuts the common sheets and, on the tablet (DeviceProfile.h), the tablet ones.
    QVImageCollection();

    // Cuts the sheet (looked up by Image::named, so a high-resolution screen gets its "@2x" file) into
    // strips at the sheet's scale and stores them in store. A strip i covers the pixel rows from
    // floor(i × h / n) to floor((i + 1) × h / n). False, storing nothing, when the sheet is missing or
    // has fewer rows than strips.
    static bool loadCollection(const Sheet& sheet, SubImages& store);

    std::shared_ptr<const platform::ui::Image> imageNamedfromCollections(std::string_view name) const;
    // The icon "icon_<entry>.png" of entry index (0 is "icon_angle.png"); nothing past the last entry.
    std::shared_ptr<const platform::ui::Image> imageNamedByNumber(size_t index) const;
    const SubImages& subImageDictionary() const { return subImages_; }

    const std::shared_ptr<const platform::ui::Image>& collectionImage() const { return collectionImage_; }
    void setCollectionImage(std::shared_ptr<const platform::ui::Image> image) {
        collectionImage_ = std::move(image);
    }

private:
    SubImages subImages_;
    std::shared_ptr<const platform::ui::Image> collectionImage_;
};
