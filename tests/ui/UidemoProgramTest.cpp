// The demonstration program as a person runs it: the PNG it writes for a time, the same bytes on every
// run, and its exit status.
#include "support/ChildProcess.h"
#include "support/TempHome.h"
#include "ui/Image.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

int uidemo(const std::string& arguments, const std::string& device = "") {
    return testsupport::runBuiltProgram("uidemo", arguments, device.empty() ? "" : "QV_DEVICE=" + device);
}

std::string bytesOf(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace

TEST(UidemoProgram, DrawsTheSameFrameForTheSameTime) {
    testsupport::TempHome home;
    const auto a = home.path() / "a.png", b = home.path() / "b.png";
    ASSERT_EQ(uidemo("png '" + a.string() + "' --time 0.5"), 0);
    ASSERT_EQ(uidemo("png '" + b.string() + "' --time 0.5"), 0);
    EXPECT_EQ(bytesOf(a), bytesOf(b));
    const auto picture = platform::ui::Image::fromPNGFile(a);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->pixelWidth(), 320);
    EXPECT_EQ(picture->pixelHeight(), 480);

    const auto wide = home.path() / "wide.png";
    ASSERT_EQ(uidemo("png '" + wide.string() + "'", "phone@2x,landscape"), 0);
    EXPECT_EQ(platform::ui::Image::fromPNGFile(wide)->pixelWidth(), 960);
}

TEST(UidemoProgram, RefusesABadCommandLine) {
    EXPECT_EQ(uidemo(""), 2);
    EXPECT_EQ(uidemo("png x.png --time soon"), 2);
    EXPECT_EQ(uidemo("png /nonexistent/folder/x.png"), 1);
}
