// The pictures the build renders into the bundle: every file at its size, each strip of the sheets
// drawn in the order the collection cuts them, the whole under a megabyte; and the real bundle through
// the loader.
#include "platform/Bundle.h"
#include "support/TempHome.h"
#include "support/ui/UiTestSupport.h"
#include "toolkit/images/QVImageCollection.h"
#include "toolkit/images/QVImageLoader.h"
#include "ui/Image.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using platform::ui::Image;

// Opaque enough pixels in rows [top, bottom) of the picture to tell that something is drawn there.
int inkIn(const Image& image, int top, int bottom) {
    // Counts pixels with alpha above 128 across the full width of rows top to bottom - 1. The
    // caller keeps bottom within the picture's height.
    int ink = 0;
    for (int y = top; y < bottom; ++y) {
        for (int x = 0; x < image.pixelWidth(); ++x) ink += image.pixel(x, y).a > 128;
    }
    return ink;
}

// Sheets are stacked strips, one per collection entry, and the @2x files are twice as large on
// both sides. A picture that is not a sheet is only checked for an opaque centre pixel.
TEST(BundleArt, EveryPictureIsThereAtItsSizeWithEveryStripDrawn) {
    struct File {
        const char* name;
        int width, height;
        bool sheet;
    };
    const File files[] = {
        {"icon_merge.png", 32, 672, true},
        {"icon_merge@2x.png", 64, 1344, true},
        {"en_slice_merge.png", 116, 798, true},
        {"en_slice_merge@2x.png", 232, 1596, true},
        {"en_slice_merge_h_ipad.png", 161, 1113, true},
        {"fr_slice_merge.png", 116, 798, true},
        {"fr_slice_merge@2x.png", 232, 1596, true},
        {"fr_slice_merge_h_ipad.png", 161, 1113, true},
        {"contact-unknown.png", 80, 80, false},
        {"contact-unknown@2x.png", 160, 160, false},
    };
    const auto bundle = testsupport::bundleDir();
    uintmax_t bytes = 0;
    for (const File& f : files) {
        SCOPED_TRACE(f.name);
        const auto image = Image::fromPNGFile(bundle / f.name);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->pixelWidth(), f.width);
        EXPECT_EQ(image->pixelHeight(), f.height);
        // Byte sizes are summed over every listed file, sheet or not, for the size limit at the
        // end.
        bytes += std::filesystem::file_size(bundle / f.name);
        if (!f.sheet) {
            EXPECT_EQ(image->pixel(f.width / 2, f.height / 2).a, 255);
            continue;
        }
        // Integer division: 672 rows over 21 entries gives strips of 32, and 1113 gives 53.
        const int strip = f.height / static_cast<int>(QVImageCollection::kEntryCount);
        for (size_t i = 0; i < QVImageCollection::kEntryCount; ++i) {
            const int top = static_cast<int>(i) * strip;
            // At least a tenth of a strip's width in pixels, ignoring a stray one.
            EXPECT_GT(inkIn(*image, top, top + strip), strip * f.width / 40)
                << QVImageCollection::entryNames()[i];
        }
    }
    EXPECT_LT(bytes, 1024u * 1024u);
}

// Only lines whose first word is "entry" count, and their second word is the name. Any other line
// is skipped, and the names must match the collection's order exactly.
TEST(BundleArt, ManifestStacksTheEntriesInTheCollectionsOrder) {
    std::ifstream manifest(testsupport::fixturesDir() / "../../data/art/manifest.txt");
    ASSERT_TRUE(manifest);
    std::vector<std::string> entries;
    std::string word, name;
    for (std::string line; std::getline(manifest, line);) {
        std::istringstream in(line);
        if (in >> word >> name && word == "entry") entries.push_back(name);
    }
    const auto& expected = QVImageCollection::entryNames();
    EXPECT_EQ(entries, std::vector<std::string>(expected.begin(), expected.end()));
}

class BundleArtLoader : public uitest::UiTest {};

// A tablet profile, so both the plain and the "_h_ipad" slice names must resolve for every entry.
TEST_F(BundleArtLoader, MenuPicturesComeFromTheSheets) {
    platform::ui::DeviceProfile tablet;
    tablet.setIdiom(platform::ui::Idiom::Tablet);
    platform::ui::DeviceProfileScope scope(tablet);
    const QVImageLoader loader;
    for (std::string_view entry : QVImageCollection::entryNames()) {
        SCOPED_TRACE(entry);
        const std::string name(entry);
        EXPECT_TRUE(loader.resourceImageExactlyNamed("en_slice_" + name + ".png"));
        EXPECT_TRUE(loader.resourceImageExactlyNamed("fr_slice_" + name + "_h_ipad.png"));
        const auto icon = loader.resourceImageNamed("icon_" + name, "png", true);
        ASSERT_TRUE(icon);
        // The size is in points: the icon is expected at 32 by 32 whichever sheet it is cut from.
        EXPECT_EQ(icon->size(), (platform::ui::Size{32, 32}));
    }
    const auto person = loader.resourceImageNamed("contact-unknown", "png", false);
    ASSERT_TRUE(person);
    EXPECT_EQ(person->size(), (platform::ui::Size{80, 80}));
}

}  // namespace
