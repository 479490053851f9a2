// The toolkit's demonstration picture as a person makes it: its size, a few of its colours where the
// layout puts them, the same bytes on every run, and the exit status.
#include "support/ChildProcess.h"
#include "support/FileContents.h"
#include "support/TempHome.h"
#include "support/ui/UiTestSupport.h"
#include "ui/Image.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

int toolkitdemo(const std::string& arguments) {
    return testsupport::runBuiltProgram("toolkitdemo", arguments);
}

TEST(ToolkitdemoProgram, DrawsThePaletteThePicturesAndTheCurves) {
    testsupport::TempHome home;
    const auto a = home.path() / "a.png", b = home.path() / "b.png";
    ASSERT_EQ(toolkitdemo("'" + a.string() + "'"), 0);
    ASSERT_EQ(toolkitdemo("'" + b.string() + "'"), 0);
    EXPECT_EQ(testsupport::readFile(a), testsupport::readFile(b));
    const auto picture = platform::ui::Image::fromPNGFile(a);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->pixelWidth(), 1000);
    EXPECT_EQ(picture->pixelHeight(), 1350);
    // The first swatch (the data-rate green), the temperature ramp's red end, the framed picture's white.
    EXPECT_TRUE(uitest::near(picture->pixel(38, 96), {150, 222, 148, 255}));
    EXPECT_TRUE(uitest::near(picture->pixel(176, 668), {246, 15, 42, 255}));
    EXPECT_TRUE(uitest::near(picture->pixel(668, 557), {255, 255, 255, 255}));
}

TEST(ToolkitdemoProgram, RefusesABadCommandLine) {
    EXPECT_EQ(toolkitdemo(""), 2);
    EXPECT_EQ(toolkitdemo("x.png --scale big"), 2);
    EXPECT_EQ(toolkitdemo("x.png --scale 9"), 2);
    EXPECT_EQ(toolkitdemo("/nonexistent/folder/x.png"), 1);
}

}  // namespace
