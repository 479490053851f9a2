// The pack tools of the build write their outputs whole or not at all: on a full disk (a file size
// limit stands in for one, in the child that runs the tool) each fails in one line, and the output it
// was to replace keeps its bytes with nothing left beside it. A FIFO at the output's place is refused,
// not replaced, and a link to the output stays a link to the file it replaced. An output that is the
// input itself, by whatever name, is refused and the input kept.
#include "support/ChildProcess.h"
#include "support/FileContents.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> temporaryFilesIn(const fs::path& folder) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().find(".tmp-") != std::string::npos)
            found.push_back(entry.path());
    return found;
}

struct PackTool {
    std::string program;
    std::vector<std::string> options;
    fs::path input;
};

std::vector<PackTool> packTools() {
    const fs::path fixtures = testsupport::fixturesDir();
    return {
        {"fst2pack", {}, fixtures / "engine" / "three_graphs.fst2"},
        {"stringspack", {}, fixtures / "model" / "en.lproj" / "Localizable.strings"},
        {"pafbuild", {}, fixtures / "model" / "en_conversions.tsv"},
        {"pafbuild", {"--sorted", "--zip"}, fixtures / "model" / "en_conversions.tsv"},
    };
}

std::vector<std::string> argumentsOf(const PackTool& tool, const fs::path& output) {
    std::vector<std::string> arguments = tool.options;
    arguments.push_back(tool.input.string());
    arguments.push_back(output.string());
    return arguments;
}

TEST(PackTools, AFullDiskLeavesTheOldOutputWhole) {
    testsupport::TempHome home;
    for (const PackTool& tool : packTools()) {
        SCOPED_TRACE(tool.program + " " + tool.input.filename().string());
        const fs::path output = home.path() / "packed";
        // What the tool writes when it can, so that the limit lies within it.
        const testsupport::LimitedRun free =
            testsupport::runLimited(tool.program, argumentsOf(tool, output), RLIMIT_FSIZE, 0);
        ASSERT_EQ(free.status, 0) << free.err;
        const std::string whole = testsupport::readFile(output);
        ASSERT_GT(whole.size(), 64u);

        std::ofstream(output, std::ios::trunc) << "the previous output";
        const testsupport::LimitedRun full =
            testsupport::runLimited(tool.program, argumentsOf(tool, output), RLIMIT_FSIZE, whole.size() / 2);
        EXPECT_EQ(full.status, 1) << full.err;
        EXPECT_EQ(full.err.rfind(tool.program + ": cannot write " + output.string(), 0), 0u) << full.err;
        EXPECT_EQ(full.err.find('\n'), full.err.size() - 1) << full.err;
        EXPECT_EQ(testsupport::readFile(output), "the previous output");
        EXPECT_EQ(temporaryFilesIn(home.path()), std::vector<fs::path>{});
    }
}

TEST(PackTools, OutputsLandWhereThePathPoints) {
    testsupport::TempHome home;
    const fs::path fifo = home.path() / "fifo", link = home.path() / "link", target = home.path() / "target";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    fs::create_symlink("target", link);
    for (const PackTool& tool : packTools()) {
        SCOPED_TRACE(tool.program + " " + tool.input.filename().string());
        const testsupport::LimitedRun refused =
            testsupport::runLimited(tool.program, argumentsOf(tool, fifo), RLIMIT_FSIZE, 0);
        EXPECT_EQ(refused.status, 1);
        EXPECT_EQ(refused.err, tool.program + ": cannot write " + fifo.string() + ": it is a FIFO\n");
        EXPECT_TRUE(fs::is_fifo(fifo));

        fs::remove(target);
        const testsupport::LimitedRun linked =
            testsupport::runLimited(tool.program, argumentsOf(tool, link), RLIMIT_FSIZE, 0);
        EXPECT_EQ(linked.status, 0) << linked.err;
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_TRUE(fs::is_regular_file(target));
        EXPECT_GT(fs::file_size(target), 64u);
    }
    EXPECT_EQ(temporaryFilesIn(home.path()), std::vector<fs::path>{});
}

TEST(PackTools, AnOutputThatIsTheInputIsRefusedByEveryName) {
    testsupport::TempHome home;
    for (PackTool tool : packTools()) {
        SCOPED_TRACE(tool.program + " " + tool.input.filename().string());
        const fs::path input = home.path() / "input";
        fs::remove(input);
        fs::copy_file(tool.input, input);
        const std::string before = testsupport::readFile(input);
        tool.input = input;
        const fs::path link = home.path() / "link", hard = home.path() / "hard";
        fs::remove(link);
        fs::remove(hard);
        fs::create_symlink("input", link);
        fs::create_hard_link(input, hard);
        for (const fs::path& output : {input, link, hard, home.path() / "." / "input"}) {
            SCOPED_TRACE(output.string());
            const testsupport::LimitedRun refused =
                testsupport::runLimited(tool.program, argumentsOf(tool, output), RLIMIT_FSIZE, 0);
            EXPECT_EQ(refused.status, 1);
            EXPECT_EQ(refused.err, tool.program + ": cannot write " + output.string() + ": it is " +
                                       input.string() + ", which this run reads\n");
            EXPECT_TRUE(testsupport::readFile(input) == before) << "the input was replaced";
            EXPECT_TRUE(fs::is_symlink(link));
        }
    }
    EXPECT_EQ(temporaryFilesIn(home.path()), std::vector<fs::path>{});
}

}  // namespace
