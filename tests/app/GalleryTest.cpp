// qax --gallery: the views that no screen places, as PNGs in the folder given.
#include "support/ChildProcess.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

TEST(GalleryTest, WritesThePicturesAndRefusesAFolderItCannotMake) {
    testsupport::TempHome home;
    const auto folder = home.path() / "gallery";
    ASSERT_EQ(testsupport::runBuiltProgram("qax", "--gallery '" + folder.string() + "'"), 0);
    for (const char* name :
         {"minmax-popup.png", "rating-notice.png", "speed-slider.png", "highlighted-label.png"}) {
        ASSERT_TRUE(std::filesystem::is_regular_file(folder / name)) << name;
        // Each picture must exceed 1000 bytes, so an empty or header-only PNG fails the check.
        EXPECT_GT(std::filesystem::file_size(folder / name), 1000u) << name;
    }

    // A plain file stands where a parent folder would have to be, so "file/inside" cannot be
    // created and qax must exit with 1.
    const auto blocked = home.path() / "file";
    { std::ofstream(blocked) << "x"; }
    EXPECT_EQ(testsupport::runBuiltProgram("qax", "--gallery '" + (blocked / "inside").string() + "'"), 1);
    // With no folder after it, --gallery must end with status 2, not 1.
    EXPECT_EQ(testsupport::runBuiltProgram("qax", "--gallery"), 2) << "a folder must follow";
}

}  // namespace
