// The loader's choice of file for the device, the orientation and the fallback flag, on a temporary
// bundle; what its resource set holds.
#include "TempBundle.h"
#include "toolkit/images/QVImageLoader.h"

#include <fstream>
#include <string>
#include <vector>

namespace {

using platform::ui::DeviceProfileScope;
using platform::ui::Idiom;
using platform::ui::kOrientationLandscapeLeft;
using platform::ui::kOrientationLandscapeRight;
using platform::ui::kOrientationPortrait;
using platform::ui::kOrientationPortraitUpsideDown;

using ImageLoader = TempBundle;

// On a tablet the order is the orientation with "_ipad", then "_ipad", then with the flag the
// orientation with "@2x" and plain "@2x", then the orientation alone and the plain name. Without
// the flag both "@2x" names drop out. A phone, or no idiom, lists only the orientation name and
// the plain name. Landscape adds "_h", and portrait or upside down adds "_v".
TEST_F(ImageLoader, CandidatesDependOnDeviceOrientationAndFlag) {
    struct Case {
        const char* name;
        Idiom idiom;
        int orientation;
        bool flag;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"tablet, landscape, flag",
         Idiom::Tablet,
         kOrientationLandscapeRight,
         true,
         {"radioactivity-base_h_ipad.png", "radioactivity-base_ipad.png", "radioactivity-base_h@2x.png",
          "radioactivity-base@2x.png", "radioactivity-base_h.png", "radioactivity-base.png"}},
        {"tablet, portrait, no flag",
         Idiom::Tablet,
         kOrientationPortraitUpsideDown,
         false,
         {"radioactivity-base_v_ipad.png", "radioactivity-base_ipad.png", "radioactivity-base_v.png",
          "radioactivity-base.png"}},
        {"phone, landscape left, flag",
         Idiom::Phone,
         kOrientationLandscapeLeft,
         true,
         {"radioactivity-base_h.png", "radioactivity-base.png"}},
        {"phone, portrait, flag",
         Idiom::Phone,
         kOrientationPortrait,
         true,
         {"radioactivity-base_v.png", "radioactivity-base.png"}},
        {"no idiom: the phone's",
         Idiom::None,
         kOrientationPortrait,
         true,
         {"radioactivity-base_v.png", "radioactivity-base.png"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeviceProfileScope scope(device(c.idiom, c.orientation));
        EXPECT_EQ(QVImageLoader::candidateNames("radioactivity-base", "png", c.flag), c.expected);
    }
}

// Each file has its own colour, so the pixel shows which candidate was taken. For example, a
// tablet in landscape finds no "dial_h_ipad.png" and takes "dial_ipad.png", which is yellow.
TEST_F(ImageLoader, FirstExistingCandidateWinsAndRotationChangesOnlyTheNextLookup) {
    writeSolid("dial.png", 4, 4, 255, 0, 0);
    writeSolid("dial_h.png", 4, 4, 0, 255, 0);
    writeSolid("dial_ipad.png", 8, 8, 255, 255, 0);
    writeSolid("knob.png", 4, 4, 255, 0, 0);
    writeSolid("knob@2x.png", 8, 8, 0, 0, 255);
    const QVImageLoader loader;
    struct Case {
        const char* name;
        Idiom idiom;
        int orientation;
        const char* base;
        bool flag;
        uint8_t red, green, blue;
        float scale;
    };
    const Case cases[] = {
        {"phone portrait: plain", Idiom::Phone, kOrientationPortrait, "dial", true, 255, 0, 0, 1},
        {"phone landscape: _h", Idiom::Phone, kOrientationLandscapeRight, "dial", true, 0, 255, 0, 1},
        {"tablet: _ipad before _h", Idiom::Tablet, kOrientationLandscapeRight, "dial", true, 255, 255, 0, 1},
        {"tablet with the flag: @2x", Idiom::Tablet, kOrientationPortrait, "knob", true, 0, 0, 255, 2},
        {"tablet without it: plain", Idiom::Tablet, kOrientationPortrait, "knob", false, 255, 0, 0, 1},
        {"phone never takes @2x", Idiom::Phone, kOrientationPortrait, "knob", true, 255, 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeviceProfileScope scope(device(c.idiom, c.orientation));
        const auto image = loader.resourceImageNamed(c.base, "png", c.flag);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->pixel(0, 0), (platform::ui::Rgba{c.red, c.green, c.blue, 255}));
        EXPECT_EQ(image->scale(), c.scale);
    }

    // The same loader is used before and after the rotation, with no new scope. The second lookup
    // alone sees landscape and picks "dial_h.png".
    DeviceProfileScope portrait(device(Idiom::Phone, kOrientationPortrait));
    const auto before = loader.resourceImageNamed("dial", "png", false);
    platform::ui::DeviceProfile::current().setOrientation(kOrientationLandscapeLeft);
    const auto after = loader.resourceImageNamed("dial", "png", false);
    EXPECT_EQ(before->pixel(0, 0).r, 255);
    EXPECT_EQ(after->pixel(0, 0).g, 255);
    // With no candidate file at all the lookup gives null.
    EXPECT_FALSE(loader.resourceImageNamed("gauge", "png", true));
}

// Only files directly in the bundle root are listed, not those in "sub". "notes.txt" is left out.
// The test expects "photo.BMP" in the set but not "shout.PNG".
TEST_F(ImageLoader, ResourceSetListsTheRootOnceByExtension) {
    writeSolid("plain.png", 2, 2, 1, 2, 3);
    writeSolid("shout.PNG", 2, 2, 1, 2, 3);
    writeSolid("photo.BMP", 2, 2, 1, 2, 3);
    std::filesystem::create_directory(home_.path() / "sub");
    writeSolid("sub/inner.png", 2, 2, 1, 2, 3);
    std::ofstream(home_.path() / "notes.txt") << "not a picture";
    const QVImageLoader loader;
    EXPECT_EQ(loader.resourceImagesDictionary(),
              (std::set<std::string, std::less<>>{"photo.BMP", "plain.png"}));
    EXPECT_TRUE(loader.resourceImageExactlyNamed("plain.png"));
    EXPECT_FALSE(loader.resourceImageExactlyNamed("shout.PNG"));  // the file exists, but not for the loader

    // The set is taken when a loader is built. A file written afterwards is unknown to the
    // existing loader, but a freshly built loader finds it.
    writeSolid("late.png", 2, 2, 1, 2, 3);
    EXPECT_FALSE(loader.resourceImageExactlyNamed("late.png"));
    EXPECT_TRUE(QVImageLoader().resourceImageExactlyNamed("late.png"));
}

}  // namespace
