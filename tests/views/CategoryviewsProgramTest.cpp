// The categoryviews program as a person runs it: the gallery's pictures, their sizes, the same bytes
// on every run, and the exit status.
#include "model/units/QVConversionManager.h"
#include "support/TempHome.h"
#include "ui/Image.h"
#include "views/QVCategoryViews.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>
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
// that shows something (not one flat colour), and a view's pictures at 0, 50 and 100 % differ.
TEST(CategoryviewsProgram, GalleryDrawsEveryViewOnPhoneAndTablet) {
    testsupport::TempHome home;
    for (const auto& [device, side] : {std::pair{"phone", 256}, std::pair{"tablet", 512}}) {
        const auto folder = home.path() / device;
        ASSERT_EQ(categoryviews("gallery '" + folder.string() + "' --device " + device), 0) << device;
        const auto views = QVCategoryViews::builtTypes();
        EXPECT_EQ(filesIn(folder).size(), views.size() * 9 + 1) << device;
        for (QVConversionUnitType type : views) {
            const std::string name = *QVConversionManager::sharedManager().internalNameForType(type);
            const auto at = [&](const char* percent) {
                return folder / (name + "-" + percent + "-3000.png");
            };
            EXPECT_NE(bytesOf(at("0")), bytesOf(at("50"))) << name;
            EXPECT_NE(bytesOf(at("50")), bytesOf(at("100"))) << name;
            EXPECT_NE(bytesOf(at("0")), bytesOf(at("100"))) << name;
            for (const char* percent : {"0", "50", "100"}) {
                const auto path = at(percent);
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

// What the pictures show at the ends of the scale, on both devices (the tablet's twice the phone's):
// the hourglass at 100 % has all its sand below, up to near the neck, and at 0 % all above; the empty
// battery has no charge, not even a line; the density cloud spreads over its whole window.
TEST(CategoryviewsProgram, GalleryShowsTheValuesPlace) {
    testsupport::TempHome home;
    for (const auto& [device, k] : {std::pair{"phone", 1}, std::pair{"tablet", 2}}) {
        SCOPED_TRACE(device);
        const auto folder = home.path() / device;
        ASSERT_EQ(categoryviews("gallery '" + folder.string() + "' --types 18,7,6 --device " + device), 0);
        const auto picture = [&](const std::string& name) {
            auto image = platform::ui::Image::fromPNGFile(folder / (name + "-3000.png"));
            if (!image) throw std::runtime_error("no picture " + name);
            return image;
        };
        const auto sandy = [](platform::ui::Rgba p) { return p.r > p.b + 40 && p.g > p.b + 20; };
        // The lower bulb a little below its neck, and the upper bulb's middle.
        for (const auto& [percent, below] : {std::pair{"0", false}, std::pair{"100", true}}) {
            const auto time = picture(std::string("time-") + percent);
            EXPECT_EQ(sandy(time->pixel(128 * k, 165 * k)), below) << percent;
            EXPECT_EQ(sandy(time->pixel(128 * k, 200 * k)), below) << percent;
            EXPECT_EQ(sandy(time->pixel(128 * k, 85 * k)), !below) << percent;
        }
        // The battery's window (x 76-180, y 28-242 on the phone) holds no red of the empty charge.
        const auto energy = picture("energy-0");
        int red = 0;
        for (int y = 28 * k; y < 242 * k; ++y) {
            for (int x = 76 * k; x < 180 * k; ++x) {
                const platform::ui::Rgba p = energy->pixel(x, y);
                red += p.r > 150 && p.g < 90 && p.b < 90;
            }
        }
        EXPECT_EQ(red, 0);
        // The glass's window: x 52-204, y 24-227 on the phone, 108-404 by 44-472 on the tablet. Each
        // third of its width holds a fair share of the beads.
        const int left = k == 1 ? 52 : 108, top = k == 1 ? 24 : 44;
        const int width = k == 1 ? 152 : 296, height = k == 1 ? 203 : 428;
        for (const char* percent : {"density-0", "density-50", "density-100"}) {
            const auto density = picture(percent);
            int thirds[3] = {0, 0, 0};
            for (int y = top; y < top + height; ++y) {
                for (int x = left; x < left + width; ++x) {
                    const platform::ui::Rgba p = density->pixel(x, y);
                    if (p.b > 150 && p.b > p.r + 60) ++thirds[std::min(2, (x - left) * 3 / width)];
                }
            }
            const int beads = thirds[0] + thirds[1] + thirds[2];
            ASSERT_GT(beads, 100) << percent;
            for (int third : thirds) EXPECT_GT(third, beads * 0.15) << percent;
        }
    }
}

}  // namespace
