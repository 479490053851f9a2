// Sheets cut into their strips (at the sheet's scale, uneven heights by whole rows), the tablet's
// extra sheets, and tinted icons with their cache.
#include "TempBundle.h"
#include "toolkit/images/QVIconImageManager.h"
#include "toolkit/images/QVImageCollection.h"
#include "toolkit/images/QVImageLoader.h"

namespace {

using platform::ui::Color;
using platform::ui::DeviceProfileScope;
using platform::ui::Idiom;
using platform::ui::kOrientationPortrait;

using ImageCollection = TempBundle;

// writeRows puts the sheet row number into each pixel, and rowOf reads it back. This shows which
// sheet rows a strip was cut from.
TEST_F(ImageCollection, IconSheetIsCutIntoTwentyOneIconsInMenuOrder) {
    writeRows("icon_merge.png", 32, 672);
    const QVImageCollection collection;
    // Only the icon sheet exists, so the dictionary holds just its 21 strips.
    EXPECT_EQ(collection.subImageDictionary().size(), 21u);  // the name sheets are missing: skipped

    const auto first = collection.imageNamedByNumber(0);
    ASSERT_TRUE(first);
    // The number and the name lead to the very same image object, not to two copies.
    EXPECT_EQ(first, collection.imageNamedfromCollections("icon_angle.png"));
    EXPECT_EQ(first->pixelWidth(), 32);
    EXPECT_EQ(first->pixelHeight(), 32);
    EXPECT_EQ(rowOf(first->pixel(0, 0)), 0);
    const auto time = collection.imageNamedfromCollections("icon_time.png");
    EXPECT_EQ(rowOf(time->pixel(0, 0)), 17 * 32);
    // Pixel row 31 of strip 20 is sheet row 671, the last row of a 672-row sheet.
    EXPECT_EQ(rowOf(collection.imageNamedByNumber(20)->pixel(5, 31)), 20 * 32 + 31);
    EXPECT_EQ(collection.imageNamedByNumber(20),
              collection.imageNamedfromCollections("icon_volumetricflow.png"));
    // Index 21 is one past the last strip and gives null. On a phone profile the "@2x" names are
    // not registered at all.
    EXPECT_FALSE(collection.imageNamedByNumber(21));
    EXPECT_FALSE(collection.imageNamedfromCollections("icon_angle@2x.png"));  // a tablet sheet
}

// 50 rows over 21 strips: strip i starts at row i × 50 / 21 rounded down, e.g. strip 1 at 2 and
// strip 20 at 47. Strip heights are then 2 or 3 rows and together cover all 50.
TEST_F(ImageCollection, UnevenSheetIsCutAtWholeRowsAndATooShortOneIsMissing) {
    writeRows("en_slice_merge.png", 10, 50);
    writeRows("fr_slice_merge.png", 10, 20);
    QVImageCollection::SubImages store;
    const auto sheets = QVImageCollection::commonSheets();
    ASSERT_TRUE(QVImageCollection::loadCollection(sheets[0], store));
    int rows = 0;
    for (size_t i = 0; i < 21; ++i) {
        SCOPED_TRACE(i);
        const auto strip = store.at(sheets[0].subImageNames[i]);
        EXPECT_EQ(rowOf(strip->pixel(0, 0)), static_cast<int>(i * 50 / 21));
        rows += strip->pixelHeight();
    }
    EXPECT_EQ(rows, 50);
    EXPECT_EQ(sheets[0].subImageNames[20], "en_slice_volumetricflow.png");

    // A 20-row sheet cannot give 21 strips of at least one row, so loading fails and adds nothing
    // to the store.
    QVImageCollection::SubImages shortStore;
    EXPECT_FALSE(QVImageCollection::loadCollection(sheets[1], shortStore));
    EXPECT_TRUE(shortStore.empty());
    EXPECT_FALSE(QVImageCollection::loadCollection(sheets[2], shortStore));  // no file at all
}

// The tablet also cuts the @2x icon sheet under "@2x" names at scale 2, so pressure, strip 13,
// starts at sheet row 13 × 64 = 832 but measures 32 points. The landscape slice strip is 1113 / 21
// = 53 rows high. Numbered lookup still returns the common sheet's strips at scale 1.
TEST_F(ImageCollection, SheetsAreCutAtTheirScale) {
    writeRows("icon_merge.png", 32, 672);
    writeRows("icon_merge@2x.png", 64, 1344);
    writeRows("en_slice_merge_h_ipad.png", 161, 1113);

    DeviceProfileScope tablet(device(Idiom::Tablet, kOrientationPortrait));
    const QVImageCollection onTablet;
    const auto retina = onTablet.imageNamedfromCollections("icon_pressure@2x.png");
    ASSERT_TRUE(retina);
    EXPECT_EQ(retina->scale(), 2);
    EXPECT_EQ(retina->size(), (platform::ui::Size{32, 32}));
    EXPECT_EQ(rowOf(retina->pixel(0, 0)), 13 * 64);
    const auto landscape = onTablet.imageNamedfromCollections("en_slice_area_h_ipad.png");
    ASSERT_TRUE(landscape);
    EXPECT_EQ(landscape->pixelHeight(), 53);
    EXPECT_EQ(onTablet.imageNamedByNumber(0)->scale(), 1);

    // A phone of scale 2 cuts the "@2x" file of the common sheet.
    DeviceProfileScope retinaPhone(device(Idiom::Phone, kOrientationPortrait, 2));
    const QVImageCollection onPhone;
    EXPECT_FALSE(onPhone.imageNamedfromCollections("icon_pressure@2x.png"));
    EXPECT_EQ(onPhone.imageNamedByNumber(13)->scale(), 2);
    EXPECT_EQ(rowOf(onPhone.imageNamedByNumber(13)->pixel(0, 0)), 13 * 64);
}

// A file of the same name as a slice is present but is never returned by either lookup.
TEST_F(ImageCollection, LoaderFindsSlicesBeforeFiles) {
    writeRows("icon_merge.png", 32, 672);
    writeSolid("icon_area.png", 32, 32, 0, 0, 255);  // never reached: the slice comes first
    const QVImageLoader loader;
    EXPECT_EQ(loader.resourceImageNamed("icon_area", "png", true),
              loader.imageCollection().imageNamedByNumber(1));
    EXPECT_EQ(loader.resourceImageExactlyNamed("icon_area.png"),
              loader.imageCollection().imageNamedByNumber(1));
}

// Tinted icons are cached by the triple of name, style and colour. The same triple returns the
// same object, while a different colour or style makes another image.
TEST_F(ImageCollection, TintedIconsAreKeptByNameStyleAndColour) {
    writeRows("icon_merge.png", 32, 672);
    const QVImageLoader loader;
    QVIconImageManager icons(loader);
    const Color red = Color::rgba(1, 0, 0), blue = Color::rgba(0, 0, 1);

    const auto normal = icons.imageForIconNamed("icon_force", "WN", red, true);
    ASSERT_TRUE(normal);
    EXPECT_EQ(normal->pixel(3, 3), (platform::ui::Rgba{255, 0, 0, 255}));
    EXPECT_EQ(icons.imageForIconNamed("icon_force", "WN", red, true), normal);
    const auto other = icons.imageForIconNamed("icon_force", "WN", blue, true);
    EXPECT_EQ(other->pixel(3, 3), (platform::ui::Rgba{0, 0, 255, 255}));
    EXPECT_NE(icons.imageForIconNamed("icon_force", "WS", red, true), normal);

    // After clearing the cache the icon is built again: a new object with the same pixels.
    icons.clearCache();
    const auto again = icons.imageForIconNamed("icon_force", "WN", red, true);
    EXPECT_NE(again, normal);
    EXPECT_EQ(again->pixel(3, 3), normal->pixel(3, 3));
    // An unknown icon name gives null rather than a blank tinted image.
    EXPECT_FALSE(icons.imageForIconNamed("icon_missing", "WN", red, true));
}

}  // namespace
