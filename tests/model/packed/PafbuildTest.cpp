/*
 * Checks turning tab-separated table text into packed images and files: packedTableImageFromText
 * with its line-numbered errors, the temporary-file handling of writePackedTableFile, and the
 * pafbuild program run through the shell. The mkostemp defined here wraps the C library's. When
 * armed, it swaps the file just made for a FIFO, which lets the write test see whether the writer
 * keeps to its own descriptor. The write tests check that a failed write leaves the previous
 * output in place and no temporary file behind.
 */
#include "model/packed/PackedTableText.h"
#include "model/packed/QVPackedArray.h"

#include "support/TempHome.h"
#include "support/ZipTestSupport.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace fs = std::filesystem;

// Stands in for whoever can write the output's folder and puts a FIFO at the name of a temporary file as
// soon as the file is made, holding its reading end (so that a write to it never waits here): only while
// plantedFifo.armed.
namespace {
// armed fires once and is cleared by the wrapper; reader is the FIFO's read end, or -1 until then.
struct PlantedFifo {
    bool armed = false;
    int reader = -1;
};
PlantedFifo plantedFifo;
}  // namespace

// Defined in the test program, this mkostemp is found before the C library's; RTLD_NEXT looks up
// the next definition once, and every call goes through it. The descriptor returned still names
// the file just made after its name is unlinked and a FIFO takes its place. The nonblocking open
// of the read end returns at once, even with no writer.
extern "C" int mkostemp(char* name, int flags) {
    using Made = int (*)(char*, int);
    static const auto made = reinterpret_cast<Made>(dlsym(RTLD_NEXT, "mkostemp"));
    const int fd = made(name, flags);
    if (fd >= 0 && plantedFifo.armed) {
        plantedFifo.armed = false;
        if (unlink(name) == 0 && mkfifo(name, 0600) == 0)
            plantedFifo.reader = open(name, O_RDONLY | O_NONBLOCK);
    }
    return fd;
}

namespace {

// #fields lists the kinds and #keys the key count; blank lines and # lines are skipped, and fields
// are tab-separated. The second m row ends in CRLF and must still read as 1905.
const char* kTable =
    "# unit words\n"
    "#fields string uint8 uint16\n"
    "#keys 1\n"
    "\n"
    "m\t11\t1223\n"
    "m\t18\t1905\r\n"
    "feet\t11\t1210\n"
    "# a comment between rows\n"
    "gallon\t20\t2130\n";

// Reads both m rows in order and the gallon row, which must hold for every form the text becomes.
void expectTable(const std::vector<uint8_t>& bytes) {
    QVPackedArray table(bytes, true, false);
    ASSERT_TRUE(table.hasTable());
    QVPackedRange m = table.itemsForKey("m");
    ASSERT_EQ(m.length, 2u);
    EXPECT_EQ(table.unsignedInt16AtLocation(m.location + 1, 2), 1905u);
    QVPackedRange gallon = table.itemsForKey("gallon");
    ASSERT_EQ(gallon.length, 1u);
    EXPECT_EQ(table.unsignedInt8AtLocation(gallon.location, 1), 20u);
}

// Runs pafbuild from QV_BUILD_DIR, or from the current folder, discarding its output and sending
// errors to a file. Returns the exit status, or -1 when the program did not exit normally.
// Arguments reach the shell as given, so callers quote paths themselves.
int runPafbuild(const std::string& arguments, const fs::path& errors) {
    const char* build = std::getenv("QV_BUILD_DIR");
    std::string program = (fs::path(build ? build : ".") / "src/programs/pafbuild").string();
    std::string command = program + " " + arguments + " >/dev/null 2>" + errors.string();
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Both forms come from the same text, are marked by their 15-character names and read alike.
TEST(Pafbuild, TextBecomesTheSameTableInEveryForm) {
    std::string error;
    auto hashed = packedTableImageFromText(kTable, false, error);
    auto sorted = packedTableImageFromText(kTable, true, error);
    ASSERT_TRUE(hashed && sorted) << error;
    EXPECT_EQ(std::string(hashed->begin(), hashed->begin() + 15), "PackedHashArray");
    EXPECT_EQ(std::string(sorted->begin(), sorted->begin() + 15), "PackedArrayDump");
    expectTable(*hashed);
    expectTable(*sorted);
}

// Each text fails with no image and an error naming its line. 300, -1 and 1x are not a uint8. A
// short row, an unknown kind, a row before #fields, a directive after a row, and a key count of 0
// or above the field count are all refused, as is text with no #fields or no rows.
TEST(Pafbuild, MalformedTextIsAnErrorNamingTheLine) {
    struct Case {
        std::string text;
        std::string message;
    } cases[] = {
        {"#fields string uint8\nm\t300\n", "line 2:"},
        {"#fields string uint8\nm\t1\nk\n", "line 3: expected 2 fields"},
        {"#fields string uint8\nm\t-1\n", "line 2:"},
        {"#fields string uint8\nm\t1x\n", "line 2:"},
        {"#fields string float\n", "line 1: unknown field kind"},
        {"m\t1\n", "line 1: row before a #fields directive"},
        {"#fields string uint8\nm\t1\n#keys 2\n", "line 3: directive after the first row"},
        {"#fields string\n#keys 2\nm\n", "line 3: #keys exceeds"},
        {"#fields string uint16\n#keys 0\n", "line 2: #keys"},
        {"# nothing\n", "no #fields"},
        {"#fields string uint16\n", "at least one row"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(packedTableImageFromText(c.text, false, error).has_value()) << c.text;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.text << " gave " << error;
    }
}

// The archive is written to the temporary file that was made, never reopened by its name: a FIFO put there
// gets no byte (and would have held the writer until a reader came), and is not put in the table's place.
TEST(Pafbuild, AZipWriterNeverReopensItsTemporaryFileByName) {
    testsupport::TempHome home;
    const fs::path output = home.path() / "t.paf";
    std::ofstream(output) << "the previous table";
    std::string error;
    const auto image = packedTableImageFromText(kTable, true, error);
    ASSERT_TRUE(image) << error;
    // Armed just before the write, so that the FIFO replaces only this write's temporary file.
    plantedFifo.armed = true;
    const bool written = writePackedTableFile(output.string(), *image, true, "t", error);
    plantedFifo.armed = false;
    ASSERT_GE(plantedFifo.reader, 0);
    char byte = 0;
    // No byte reached the FIFO: the nonblocking read gives 0 or -1.
    EXPECT_LE(read(plantedFifo.reader, &byte, 1), 0);
    close(plantedFifo.reader);
    plantedFifo.reader = -1;
    // The write must fail, say why, and keep the previous table in place.
    EXPECT_FALSE(written);
    EXPECT_EQ(error, "cannot write " + output.string() + ": its temporary file was replaced");
    EXPECT_EQ(modeltest::readText(output), "the previous table");
    for (const auto& entry : fs::directory_iterator(home.path()))
        EXPECT_EQ(entry.path().string().find(".tmp-"), std::string::npos) << entry.path();
}

TEST(Pafbuild, ProgramWritesPlainSortedAndZippedTables) {
    testsupport::TempHome home;
    fs::path input = home.path() / "words.tsv", errors = home.path() / "errors.txt";
    std::ofstream(input) << kTable;
    // The options appear in the output name, spaces included, hence the quotes around it.
    for (const char* options : {"", "--sorted", "--zip", "--sorted --zip"}) {
        fs::path output = home.path() / (std::string("t") + options + ".paf");
        ASSERT_EQ(
            runPafbuild(std::string(options) + " " + input.string() + " '" + output.string() + "'", errors),
            0)
            << options << modeltest::readText(errors);
        std::vector<uint8_t> bytes = modeltest::readBytes(output);
        // Both image names have a as their second byte, while a zip archive starts with PK, so the
        // second byte tells whether --zip wrapped the table.
        EXPECT_EQ(bytes[1] == 'a', std::string(options).find("--zip") == std::string::npos) << options;
        expectTable(bytes);
    }

    // A bad row: status 1, the line named, and the previous output left as it was.
    fs::path output = home.path() / "t.paf";
    std::vector<uint8_t> before = modeltest::readBytes(output);
    std::ofstream(input) << "#fields string uint8\nok\t1\nbad\t256\n";
    EXPECT_EQ(runPafbuild(input.string() + " " + output.string(), errors), 1);
    EXPECT_NE(modeltest::readText(errors).find("line 3"), std::string::npos);
    EXPECT_EQ(modeltest::readBytes(output), before);
    for (const auto& entry : fs::directory_iterator(home.path()))
        EXPECT_EQ(entry.path().string().find(".tmp-"), std::string::npos) << entry.path();

    // Without an output path, the program exits with status 2.
    EXPECT_EQ(runPafbuild(input.string(), errors), 2);  // usage
}

}  // namespace
