#include "platform/Files.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>
#include <fstream>
#include <optional>
#include <string>

namespace {

TEST(Files, ReadWholeFileGivesEveryByteOrSaysWhyNot) {
    testsupport::TempHome home;
    const auto folder = home.path();
    const std::string large(100'000, 'x');
    std::ofstream(folder / "large.bin", std::ios::binary) << large;
    std::ofstream(folder / "binary.bin", std::ios::binary) << std::string("a\0b\r\n", 5);
    std::ofstream(folder / "empty.txt", std::ios::binary) << "";
    struct Case {
        std::filesystem::path path;
        std::optional<std::string> content;  // nullopt: an error is set
    };
    const Case cases[] = {
        {folder / "large.bin", large}, {folder / "binary.bin", std::string("a\0b\r\n", 5)},
        {folder / "empty.txt", ""},    {folder / "missing.txt", std::nullopt},
        {folder, std::nullopt},  // a folder has no bytes to give
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_EQ(platform::readWholeFile(c.path, &error), c.content) << c.path;
        EXPECT_EQ(error.empty(), c.content.has_value()) << c.path << ": " << error;
    }
    // A file that tells no size (the kernel's) is read to its end all the same.
    const auto status = platform::readWholeFile("/proc/self/status");
    ASSERT_TRUE(status);
    EXPECT_NE(status->find("\nPid:"), std::string::npos);
}

TEST(Files, PathPartsJoinAsPathsDo) {
    struct Case {
        std::string base;
        std::string_view part;
        std::string joined;
    };
    const Case cases[] = {
        {"bundle", "Alphabet.txt", "bundle/Alphabet.txt"},
        {"bundle/", "fr.lproj", "bundle/fr.lproj"},
        {"bundle", "", "bundle"},
        {"", "Norm.txt", "Norm.txt"},
        {"/home/a", "/etc/b", "/etc/b"},
        {"/", "tmp", "/tmp"},
    };
    for (const auto& c : cases) {
        std::string joined = c.base;
        platform::appendPathPart(joined, c.part);
        EXPECT_EQ(joined, c.joined) << c.base << " + " << c.part;
    }
}

}  // namespace
