// The demonstration program as a person runs it: the PNG it writes for a time, the same bytes on every
// run, and its exit status; the controls scene against its golden dump and picture (tests/fixtures/ui;
// QV_UPDATE_GOLDENS=1 rewrites them from the run, for a change a person has looked at).
#include "support/ChildProcess.h"
#include "support/Golden.h"
#include "support/TempHome.h"
#include "support/ui/UiTestSupport.h"
#include "ui/Image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

using platform::ui::Rect;

int uidemo(const std::string& arguments, const std::string& device = "") {
    return testsupport::runBuiltProgram("uidemo", arguments, device.empty() ? "" : "QV_DEVICE=" + device);
}

// The pixels of two pictures of one size that differ by more than a rounding step in some channel,
// and the largest difference.
struct Difference {
    long pixels = 0;
    int largest = 0;
};

Difference compare(const platform::ui::Image& a, const platform::ui::Image& b) {
    Difference d;
    for (int y = 0; y < a.pixelHeight(); ++y) {
        for (int x = 0; x < a.pixelWidth(); ++x) {
            const auto p = a.pixel(x, y), q = b.pixel(x, y);
            const int most = std::max(
                {std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b), std::abs(p.a - q.a)});
            d.largest = std::max(d.largest, most);
            if (most > 2) ++d.pixels;
        }
    }
    return d;
}

}  // namespace

TEST(UidemoProgram, DrawsTheSameFrameForTheSameTime) {
    testsupport::TempHome home;
    const auto a = home.path() / "a.png", b = home.path() / "b.png";
    ASSERT_EQ(uidemo("png '" + a.string() + "' --time 0.5"), 0);
    ASSERT_EQ(uidemo("png '" + b.string() + "' --time 0.5"), 0);
    EXPECT_EQ(testsupport::readFile(a), testsupport::readFile(b));
    const auto picture = platform::ui::Image::fromPNGFile(a);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->pixelWidth(), 320);
    EXPECT_EQ(picture->pixelHeight(), 480);

    const auto wide = home.path() / "wide.png";
    ASSERT_EQ(uidemo("png '" + wide.string() + "'", "phone@2x,landscape"), 0);
    EXPECT_EQ(platform::ui::Image::fromPNGFile(wide)->pixelWidth(), 960);
}

// Turned after it was built, the scene gives the gesture pad another shape: its knob keeps its place in
// proportion and stays whole inside the pad.
TEST(UidemoProgram, TheKnobStaysWholeInTheTurnedPad) {
    testsupport::TempHome home;
    const auto knobPixels = [&](const std::string& name, const std::string& arguments, const Rect& pad) {
        const auto path = home.path() / name;
        EXPECT_EQ(uidemo("png '" + path.string() + "' " + arguments), 0);
        const auto picture = platform::ui::Image::fromPNGFile(path);
        if (!picture) return -1;
        int count = 0;
        for (int y = static_cast<int>(pad.minY()); y < static_cast<int>(pad.maxY()); ++y) {
            for (int x = static_cast<int>(pad.minX()); x < static_cast<int>(pad.maxX()); ++x) {
                const platform::ui::Rgba p = picture->pixel(x, y);
                count += std::abs(p.r - 242) < 12 && std::abs(p.g - 140) < 12 && std::abs(p.b - 51) < 12;
            }
        }
        return count;
    };
    const int upright = knobPixels("upright.png", "", {10, 372, 300, 98});
    ASSERT_GT(upright, 1000);
    for (const char* turns : {"1", "3"}) {
        const int turned = knobPixels(std::string("turned-") + turns + ".png",
                                      std::string("--turns ") + turns, {312, 76, 164, 234});
        EXPECT_NEAR(turned, upright, upright * 0.03) << turns;
    }
}

TEST(UidemoProgram, RefusesABadCommandLine) {
    EXPECT_EQ(uidemo(""), 2);
    EXPECT_EQ(uidemo("png x.png --time soon"), 2);
    EXPECT_EQ(uidemo("png x.png --turns 4"), 2);
    EXPECT_EQ(uidemo("png /nonexistent/folder/x.png"), 1);
}

TEST(UidemoProgram, ControlsSceneMatchesItsGoldens) {
    testsupport::TempHome home;
    const auto png = uitest::outputPath("uidemo-controls.png");
    const auto dump = home.path() / "controls.txt";
    ASSERT_EQ(uidemo("controls png '" + png.string() + "' --time 0.5 --dump '" + dump.string() + "'"), 0);
    const auto golden = testsupport::fixturesDir() / "ui";
    if (testsupport::updatingGoldens()) {
        std::filesystem::copy_file(png, golden / "controls.png",
                                   std::filesystem::copy_options::overwrite_existing);
    }
    // The dump (frames, drawn text, accessibility) exactly.
    testsupport::expectMatchesGolden(testsupport::readFile(dump), golden / "controls.txt");
    // The picture within rounding: no pixel off by more than 24 in a channel, and at most 0.5 % of
    // them by more than 2 (anti-aliasing may differ between library builds).
    const auto picture = platform::ui::Image::fromPNGFile(png);
    const auto expected = platform::ui::Image::fromPNGFile(golden / "controls.png");
    ASSERT_TRUE(picture && expected);
    ASSERT_EQ(picture->pixelWidth(), expected->pixelWidth());
    ASSERT_EQ(picture->pixelHeight(), expected->pixelHeight());
    const Difference d = compare(*picture, *expected);
    EXPECT_LE(d.largest, 24);
    EXPECT_LE(d.pixels, picture->pixelWidth() * picture->pixelHeight() / 200);

    // It refuses a bad command line as the other scene does.
    EXPECT_EQ(uidemo("controls png"), 2);
    EXPECT_EQ(uidemo("controls png x.png --dump"), 2);
    EXPECT_EQ(uidemo("controls png x.png --dump /nonexistent/folder/x.txt"), 1);
}
