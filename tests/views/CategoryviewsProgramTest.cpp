// The categoryviews program as a person runs it: the gallery's pictures, their sizes, the same bytes
// on every run, and the exit status.
#include "model/units/QVConversionManager.h"
#include "support/TempHome.h"
#include "ui/Image.h"
#include "views/QVCategoryViews.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

namespace {

int categoryviews(const std::string& arguments) {
    const char* build = std::getenv("QV_BUILD_DIR");
    const auto program = std::filesystem::path(build ? build : "") / "src/programs/categoryviews";
    const std::string command = "'" + program.string() + "' " + arguments + " >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string bytesOf(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::set<std::string> filesIn(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename());
    return names;
}

TEST(CategoryviewsProgram, GalleryWritesEachViewAtThreeValuesAndThreeTimes) {
    testsupport::TempHome home;
    const auto a = home.path() / "a", b = home.path() / "b";
    ASSERT_EQ(categoryviews("gallery '" + a.string() + "' --types 14,1"), 0);
    ASSERT_EQ(categoryviews("gallery '" + b.string() + "' --types 14,1"), 0);
    std::set<std::string> expected{"index.png"};
    for (const char* name : {"pressure", "angle"}) {
        for (const char* percent : {"0", "50", "100"}) {
            for (const char* ms : {"100", "1000", "3000"})
                expected.insert(std::string(name) + "-" + percent + "-" + ms + ".png");
        }
    }
    EXPECT_EQ(filesIn(a), expected);
    for (const std::string& name : expected) EXPECT_EQ(bytesOf(a / name), bytesOf(b / name)) << name;
    const auto frame = platform::ui::Image::fromPNGFile(a / "pressure-50-3000.png");
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->pixelWidth(), 256);
    EXPECT_EQ(frame->pixelHeight(), 256);
    const auto index = platform::ui::Image::fromPNGFile(a / "index.png");
    ASSERT_TRUE(index);
    EXPECT_EQ(index->pixelWidth(), 512);
    // The needle moves between the pictures of one setting; it has come to rest by the last.
    EXPECT_NE(bytesOf(a / "pressure-100-100.png"), bytesOf(a / "pressure-100-1000.png"));
}

TEST(CategoryviewsProgram, TheGlassLeansForTheHalfWayPictureAndTheRowsScroll) {
    testsupport::TempHome home;
    const auto out = home.path() / "out";
    ASSERT_EQ(categoryviews("gallery '" + out.string() + "' --types 20,4"), 0);
    // The glass does not move by itself: only the lean changes its picture.
    EXPECT_EQ(bytesOf(out / "volume-0-1000.png"), bytesOf(out / "volume-0-3000.png"));
    EXPECT_NE(bytesOf(out / "volume-50-1000.png"), bytesOf(out / "volume-50-3000.png"));
    EXPECT_NE(bytesOf(out / "datarate-100-100.png"), bytesOf(out / "datarate-100-1000.png"));
}

TEST(CategoryviewsProgram, TabletPicturesAreTwiceAsLarge) {
    testsupport::TempHome home;
    ASSERT_EQ(
        categoryviews("gallery '" + home.path().string() + "' --device tablet@2x --landscape --types 16"), 0);
    const auto frame = platform::ui::Image::fromPNGFile(home.path() / "speed-0-100.png");
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->pixelWidth(), 1024);
}

TEST(CategoryviewsProgram, RefusesABadCommandLine) {
    EXPECT_EQ(categoryviews(""), 2);
    EXPECT_EQ(categoryviews("gallery"), 2);
    EXPECT_EQ(categoryviews("gallery out --types 1,x"), 2);
    EXPECT_EQ(categoryviews("gallery out --device watch"), 2);
    EXPECT_EQ(categoryviews("show 19"), 2);  // no category 19
    EXPECT_EQ(categoryviews("gallery out --types 14,19"), 2);
    EXPECT_EQ(categoryviews("paint 14"), 2);
    EXPECT_EQ(categoryviews("gallery /proc/no/such/folder --types 14"), 1);
}

// Every view that is built, on the phone and on the tablet: each picture is a PNG of the view's size
// that shows something (not one flat colour).
TEST(CategoryviewsProgram, GalleryDrawsEveryViewOnPhoneAndTablet) {
    testsupport::TempHome home;
    for (const auto& [device, side] : {std::pair{"phone", 256}, std::pair{"tablet", 512}}) {
        const auto folder = home.path() / device;
        ASSERT_EQ(categoryviews("gallery '" + folder.string() + "' --device " + device), 0) << device;
        const auto views = QVCategoryViews::builtTypes();
        EXPECT_EQ(filesIn(folder).size(), views.size() * 9 + 1) << device;
        for (QVConversionUnitType type : views) {
            const std::string name = *QVConversionManager::sharedManager().internalNameForType(type);
            for (const char* percent : {"0", "50", "100"}) {
                const auto path = folder / (name + "-" + percent + "-3000.png");
                const auto frame = platform::ui::Image::fromPNGFile(path);
                ASSERT_TRUE(frame) << path;
                EXPECT_EQ(frame->pixelWidth(), side) << path;
                std::set<std::uint32_t> colours;
                for (int y = 0; y < frame->pixelHeight(); y += 7) {
                    for (int x = 0; x < frame->pixelWidth(); x += 7) {
                        const platform::ui::Rgba p = frame->pixel(x, y);
                        colours.insert(std::uint32_t{p.r} << 24 | std::uint32_t{p.g} << 16 |
                                       std::uint32_t{p.b} << 8 | p.a);
                    }
                }
                EXPECT_GT(colours.size(), 4u) << path;
            }
        }
    }
}

}  // namespace
