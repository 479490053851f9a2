/*
 * Cuts named picture sheets into horizontal strips and keeps each strip under its own file name
 * for later lookup. Every sheet lists the 21 entry names in the same order, each with a prefix and
 * suffix of its own, so strip i of any sheet belongs to entry i. The constructor cuts the three
 * common sheets on every device and five more on the tablet. After that, lookups only search the
 * stored map.
 */
#include "toolkit/images/QVImageCollection.h"

#include "ui/DeviceProfile.h"

#include <cstdint>

using platform::ui::DeviceProfile;
using platform::ui::Image;

namespace {

// A sheet whose strips are "<prefix><entry><suffix>".
QVImageCollection::Sheet sheetOf(std::string fileName, std::string_view prefix, std::string_view suffix) {
    QVImageCollection::Sheet sheet{std::move(fileName), {}};
    for (std::string_view entry : QVImageCollection::entryNames()) {
        sheet.subImageNames.push_back(std::string(prefix) + std::string(entry) + std::string(suffix));
    }
    return sheet;
}

}  // namespace

const std::array<std::string_view, QVImageCollection::kEntryCount>& QVImageCollection::entryNames() {
    static constexpr std::array<std::string_view, kEntryCount> names = {
        "angle",         "area",  "currency",    "datarate", "datasize",   "density", "energy",
        "force",         "fuel",  "illuminance", "length",   "mass",       "power",   "pressure",
        "radioactivity", "speed", "temperature", "time",     "typography", "volume",  "volumetricflow"};
    return names;
}

std::vector<QVImageCollection::Sheet> QVImageCollection::commonSheets() {
    return {sheetOf("en_slice_merge.png", "en_slice_", ".png"),
            sheetOf("fr_slice_merge.png", "fr_slice_", ".png"), sheetOf("icon_merge.png", "icon_", ".png")};
}

std::vector<QVImageCollection::Sheet> QVImageCollection::tabletSheets() {
    return {sheetOf("en_slice_merge_h_ipad.png", "en_slice_", "_h_ipad.png"),
            sheetOf("en_slice_merge@2x.png", "en_slice_", "@2x.png"),
            sheetOf("fr_slice_merge_h_ipad.png", "fr_slice_", "_h_ipad.png"),
            sheetOf("fr_slice_merge@2x.png", "fr_slice_", "@2x.png"),
            sheetOf("icon_merge@2x.png", "icon_", "@2x.png")};
}

QVImageCollection::QVImageCollection() {
    for (const Sheet& sheet : commonSheets()) loadCollection(sheet, subImages_);
    if (DeviceProfile::current().isTablet()) {
        for (const Sheet& sheet : tabletSheets()) loadCollection(sheet, subImages_);
    }
}

bool QVImageCollection::loadCollection(const Sheet& sheet, SubImages& store) {
    auto image = Image::named(sheet.fileName);
    const int64_t count = static_cast<int64_t>(sheet.subImageNames.size());
    // The height check means every strip is at least one row high. A null image, an empty name
    // list or too short a sheet returns before anything is stored.
    if (!image || count == 0 || image->pixelHeight() < count) return false;
    const int64_t rows = image->pixelHeight();
    const int width = image->pixelWidth();
    for (int64_t i = 0; i < count; ++i) {
        // Integer division spreads the remainder over the strips. For 100 rows and 21 strips,
        // strip 0 covers rows 0 to 3 and strip 1 rows 4 to 8, so heights are 4 or 5, and the last
        // strip ends exactly at row 100.
        const int64_t top = i * rows / count;
        const int64_t bottom = (i + 1) * rows / count;
        auto strip = image->cropped(0, static_cast<int>(top), width, static_cast<int>(bottom - top));
        // A crop that fails leaves only that name absent and does not fail the sheet. A name
        // already in the store is replaced by the new strip.
        if (strip) store[sheet.subImageNames[static_cast<size_t>(i)]] = std::move(strip);
    }
    return true;
}

std::shared_ptr<const Image> QVImageCollection::imageNamedfromCollections(std::string_view name) const {
    auto it = subImages_.find(name);
    return it == subImages_.end() ? nullptr : it->second;
}

std::shared_ptr<const Image> QVImageCollection::imageNamedByNumber(size_t index) const {
    // Indices at or past kEntryCount return before entryNames is indexed.
    if (index >= kEntryCount) return nullptr;
    // Only the common icon sheet's strips are reached this way, never the "@2x" tablet icons,
    // whose names end differently.
    return imageNamedfromCollections("icon_" + std::string(entryNames()[index]) + ".png");
}
