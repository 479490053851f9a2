#include "platform/Files.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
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

// Files someone else may have put in place: only regular files are read, never past their cap, and a
// refusal is one line naming the file and why. A FIFO must not block the reader (the test would hang).
TEST(Files, ReadRegularFileRefusesWhatIsNoPlainFileOrTooLarge) {
    testsupport::TempHome home;
    const auto folder = home.path();
    std::ofstream(folder / "ten.txt", std::ios::binary) << "0123456789";
    std::ofstream(folder / "empty.txt", std::ios::binary) << "";
    ASSERT_EQ(mkfifo((folder / "fifo").c_str(), 0600), 0);
    std::filesystem::create_symlink(folder / "ten.txt", folder / "link-to-ten");
    std::filesystem::create_symlink("/dev/zero", folder / "link-to-zero");
    std::filesystem::create_symlink(folder / "fifo", folder / "link-to-fifo");
    struct Case {
        std::filesystem::path path;
        std::size_t maxBytes;
        std::optional<std::string> content;  // nullopt: refused
        std::string why;                     // in the refusal, after the path
    };
    const Case cases[] = {
        {folder / "ten.txt", 10, "0123456789", ""},
        {folder / "ten.txt", 9, std::nullopt, "larger than 9 bytes"},
        {folder / "empty.txt", 0, "", ""},
        {folder / "link-to-ten", 100, "0123456789", ""},
        {folder / "fifo", 100, std::nullopt, "a FIFO"},
        {folder / "link-to-fifo", 100, std::nullopt, "a FIFO"},
        {folder / "link-to-zero", 100, std::nullopt, "a device"},
        {folder, 100, std::nullopt, "a folder"},
        {folder / "missing", 100, std::nullopt, "No such file"},
        // Kernel files tell no size: the cap holds all the same.
        {"/proc/self/status", 16, std::nullopt, "larger than 16 bytes"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_EQ(platform::readRegularFile(c.path, c.maxBytes, &error), c.content) << c.path;
        // A file that tells no size passes the check; the read then holds its cap.
        std::string checkError;
        if (c.path.string().rfind("/proc/", 0) != 0) {
            EXPECT_EQ(platform::checkRegularFile(c.path, c.maxBytes, &checkError), c.content.has_value())
                << c.path;
            EXPECT_EQ(checkError, error) << c.path;
        }
        if (c.content) {
            EXPECT_EQ(error, "") << c.path;
            continue;
        }
        EXPECT_NE(error.find(c.path.string() + ": "), std::string::npos) << error;
        EXPECT_NE(error.find(c.why), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
    const auto status = platform::readRegularFile("/proc/self/status", 1 << 20);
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
