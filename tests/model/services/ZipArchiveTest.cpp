/*
 * Tests ZipArchive opening an archive from a path or from bytes in memory, reading members by name
 * in any letter case, and extracting into a folder. Each test writes its own archive with writeZip
 * into a temporary home, opens it, then reads members to data or extracts them into the fixture's
 * output folder. RecordingDelegate stands in as the archive's delegate, keeping the error messages
 * it is sent and answering overwrite questions with a fixed choice.
 */
#include "model/services/ZipArchive.h"

#include "support/TempHome.h"
#include "support/ZipTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace fs = std::filesystem;
using modeltest::readBytes;
using modeltest::readText;
using modeltest::writeZip;

namespace {

// Keeps each reported message in order and answers every overwrite question with allowOverwrite,
// false unless a test sets it.
struct RecordingDelegate : ZipArchiveDelegate {
    std::vector<std::string> messages;
    bool allowOverwrite = false;
    void ErrorMessage(const std::string& message) override { messages.push_back(message); }
    bool OverWriteOperation(const std::string&) override { return allowOverwrite; }
};

std::string text(const std::optional<std::vector<uint8_t>>& data) {
    return data ? std::string(data->begin(), data->end()) : "<none>";
}

class ZipArchiveTest : public ::testing::Test {
protected:
    // Each test gets a fresh temporary home, so zip and out never hold what another test left.
    testsupport::TempHome home;
    fs::path zip = home.path() / "test.zip";
    fs::path out = home.path() / "out";
};

TEST_F(ZipArchiveTest, ReadsMembersFromFileAndFromMemory) {
    writeZip(zip, {{"paf.paf", std::string(100000, 'x') + "end"}, {"Notes.TXT", "hello"}});
    auto bytes = readBytes(zip);

    ZipArchive fromFile, fromMemory;
    ASSERT_TRUE(fromFile.UnzipOpenFile(zip.string()));
    ASSERT_TRUE(fromMemory.UnzipOpenFromData(bytes));
    // Both sources must answer alike; each archive is closed after its checks.
    for (ZipArchive* archive : {&fromFile, &fromMemory}) {
        EXPECT_EQ(text(archive->UnzipFileToData("notes.txt")), "hello");  // any letter case
        auto big = archive->dataFromFileIntoZip("paf.paf");
        ASSERT_TRUE(big);
        EXPECT_EQ(big->size(), 100003u);  // read across several 32 KiB chunks
        EXPECT_TRUE(archive->UnzipCloseFile());
    }
}

TEST_F(ZipArchiveTest, MissingMemberGivesNoDataAndAMessage) {
    writeZip(zip, {{"a.txt", ""}});
    ZipArchive archive;
    RecordingDelegate delegate;
    archive.setDelegate(&delegate);
    ASSERT_TRUE(archive.UnzipOpenFile(zip.string()));
    EXPECT_FALSE(archive.UnzipFileToData("missing.txt").has_value());
    // A name not in the archive gives exactly one message.
    EXPECT_EQ(delegate.messages, std::vector<std::string>{"Failed to go to file"});
    auto empty = archive.UnzipFileToData("a.txt");  // an empty member is data, not a missing one
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
}

TEST_F(ZipArchiveTest, DamagedOrForeignBytesAreRefused) {
    // The member is stored uncompressed, so its text appears as is in the archive bytes and can be
    // found and altered.
    writeZip(zip, {{"member.txt", "stored content that will be altered"}}, 0 /* stored */);
    auto bytes = readBytes(zip);
    std::string needle = "altered";
    auto at = std::search(bytes.begin(), bytes.end(), needle.begin(), needle.end());
    ASSERT_NE(at, bytes.end());
    *at = 'A';  // the CRC no longer matches

    ZipArchive archive;
    RecordingDelegate delegate;
    archive.setDelegate(&delegate);
    ASSERT_TRUE(archive.UnzipOpenFromData(bytes));
    EXPECT_FALSE(archive.UnzipFileToData("member.txt").has_value());
    // The same damaged bytes go back to disk so extraction from a file path is tested too.
    modeltest::writeBytes(zip, bytes);
    ASSERT_TRUE(archive.UnzipOpenFile(zip.string()));
    EXPECT_FALSE(archive.UnzipFileTo(out.string(), true));
    EXPECT_FALSE(fs::exists(out / "member.txt"));
    EXPECT_TRUE(fs::is_empty(out));  // no partial file left behind

    // Half an archive, 300 identical bytes and no bytes at all: opening may succeed or fail, but
    // no member may be read.
    std::vector<uint8_t> truncated(bytes.begin(), bytes.begin() + static_cast<long>(bytes.size() / 2));
    std::vector<uint8_t> garbage(300, 0x50);
    for (const auto& data : {truncated, garbage, std::vector<uint8_t>{}}) {
        ZipArchive other;
        if (other.UnzipOpenFromData(data)) {
            EXPECT_FALSE(other.UnzipFileToData("member.txt").has_value());
        }
    }
}

TEST_F(ZipArchiveTest, ExtractsIntoFoldersTurningBackslashesIntoSeparators) {
    // The trailing slash marks a folder entry, which becomes a directory; a backslash in a name
    // becomes a path separator.
    writeZip(zip, {{"a/b/c.txt", "deep"}, {"d\\e.txt", "windows"}, {"empty/", ""}});
    ZipArchive archive;
    ASSERT_TRUE(archive.UnzipOpenFile(zip.string()));
    ASSERT_TRUE(archive.UnzipFileTo(out.string(), false));
    EXPECT_EQ(readText(out / "a/b/c.txt"), "deep");
    EXPECT_EQ(readText(out / "d/e.txt"), "windows");
    EXPECT_TRUE(fs::is_directory(out / "empty"));
}

TEST_F(ZipArchiveTest, NamesOutsideTheFolderAreRefusedBeforeAnythingIsWritten) {
    for (std::string bad : {"../evil.txt", "/tmp/absolute.txt", "a/../../evil.txt", "..\\evil.txt"}) {
        SCOPED_TRACE(bad);
        // Each bad name follows a good one; as fine.txt is not written either, every name is
        // checked before any extraction starts.
        writeZip(zip, {{"fine.txt", "ok"}, {bad, "evil"}});
        ZipArchive archive;
        RecordingDelegate delegate;
        archive.setDelegate(&delegate);
        ASSERT_TRUE(archive.UnzipOpenFile(zip.string()));
        EXPECT_FALSE(archive.UnzipFileTo(out.string(), true));
        EXPECT_FALSE(fs::exists(out / "fine.txt"));
        // Nothing may land in the home folder, one level above out, where the "../" names point.
        EXPECT_FALSE(fs::exists(home.path() / "evil.txt"));
        EXPECT_FALSE(delegate.messages.empty());
    }
}

TEST_F(ZipArchiveTest, ExistingFilesAreReplacedOnlyWhenAsked) {
    writeZip(zip, {{"f.txt", "new"}});
    fs::create_directories(out);
    struct Case {
        bool overWrite;
        bool withDelegate;
        bool delegateAllows;
        const char* expected;
    } cases[] = {{false, false, false, "old"},
                 {false, true, false, "old"},
                 {false, true, true, "new"},
                 {true, false, false, "new"}};
    for (const auto& c : cases) {
        // Each case starts again from a file holding "old".
        std::ofstream(out / "f.txt") << "old";
        ZipArchive archive;
        RecordingDelegate delegate;
        delegate.allowOverwrite = c.delegateAllows;
        if (c.withDelegate) archive.setDelegate(&delegate);
        ASSERT_TRUE(archive.UnzipOpenFile(zip.string()));
        // Keeping an existing file still counts as a successful extraction.
        EXPECT_TRUE(archive.UnzipFileTo(out.string(), c.overWrite));
        EXPECT_EQ(readText(out / "f.txt"), c.expected) << c.overWrite << c.withDelegate << c.delegateAllows;
    }
}

}  // namespace
