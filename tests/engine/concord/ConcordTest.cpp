// Concord: the uima, index, text and XML forms, byte for byte, over small tokenized texts held on
// disk and in memory; positions across sentence marks and line ends, contexts at both ends of the
// text, and the option and file errors.
#include "ConcordTestFiles.h"
#include "engine/Engine.h"
#include "engine/files/AbstractFile.h"
#include "engine/memfiles/MemFile.h"
#include "engine/text/UnicodeFile.h"
#include "engine/text/UnicodePrintf.h"
#include "engine/tools/ToolDispatcher.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace engine;
using namespace concordtest;

// The query "3 ft 4 in in cm" as the analyzer hands it to the engine: between two sentence marks.
const std::vector<std::u16string> kQuery = {u"{S}", u"3", u" ",  u"ft", u" ",  u"4",  u" ",
                                            u"in",  u" ", u"in", u" ",  u"cm", u"{S}"};
// Each character that XML must escape is its own token, so the match from token 0 to token 4
// covers all of them.
const std::vector<std::u16string> kMarkup = {u"<", u"a", u"&", u"b", u">"};
// Under -T or --thai one of the three characters of the middle token is not counted. With -r 4 on
// the match of that token, the match then counts 2 and leaves " c" as right context; without the
// flag it counts 3 and leaves only " ".
const std::vector<std::u16string> kThai = {u"ab", u" ", u"\u0E01\u0E34\u0E19", u" ", u"cd"};

// One run of the tool on a text and a concord.ind. The decoded expected text is turned into file
// bytes by expected_bytes.
struct FormCase {
    const char* name;
    const std::vector<std::u16string>* text;
    std::string index;                 // concord.ind as Locate writes it
    std::vector<std::string> options;  // before the index file
    std::string result;                // "concord.txt" or "concord.xml"
    std::u16string expected;           // decoded, "\n" for each line end
    // false for outputs requested in another encoding, whose bytes are compared as single-byte
    // ASCII with CR LF line ends.
    bool utf16 = true;
};

const std::vector<FormCase>& form_cases() {
    // Built once for both instantiations. In the first case "3 ft 4 in in cm" has 15 characters
    // and the sentence marks count nothing, so uima gives "0 15". The index form counts the first
    // "{S}" as 3 characters, giving "3 18" in sentence 2. The context of 2000000000 is cut to 5000
    // padding spaces.
    static const std::vector<FormCase> cases = {
        {"uima over the whole query",
         &kQuery,
         "#R\n1.0.0 11.1.0 <c v=\"3\"/>\n",
         {"-l", "0", "-r", "0", "--uima"},
         "concord.txt",
         u"0 15\t<c v=\"3\"/>\n"},
        {"uima counts nothing for sentence marks inside a match",
         &kQuery,
         "#R\n0.0.0 12.2.0 <c/>\n",
         {"--uima"},
         "concord.txt",
         u"0 15\t<c/>\n"},
        {"uima inside the query",
         &kQuery,
         "#R\n5.0.0 7.1.0 <u n=\"in\"/>\n9.0.0 11.1.0 <u n=\"cm\"/>\n",
         {"--uima"},
         "concord.txt",
         u"5 9\t<u n=\"in\"/>\n10 15\t<u n=\"cm\"/>\n"},
        {"uima ignores contexts and sort order",
         &kQuery,
         "#R\n1.0.0 1.0.0 <n/>\n",
         {"-l", "5", "-r", "9s", "--LC", "--uima"},
         "concord.txt",
         u"0 1\t<n/>\n"},
        {"uima across a sentence mark",
         &kSentences,
         "#I\n1.0.0 3.1.0\n3.0.0 3.1.0\n",
         {"--uima"},
         "concord.txt",
         u"0 4\tab{S}cd\n2 4\tcd\n"},
        {"uima after line ends",
         &kLines,
         "#R\n3.0.0 3.0.0 <b/>\n7.0.0 7.0.0 <d/>\n",
         {"--uima"},
         "concord.txt",
         u"3 4\t<b/>\n8 9\t<d/>\n"},
        {"index counts sentence marks",
         &kQuery,
         "#R\n1.0.0 11.1.0 <c/>\n",
         {"--index"},
         "concord.txt",
         u"3 18 2\t<c/>\n"},
        {"index gives sentence numbers",
         &kSentences,
         "#I\n1.0.0 1.1.0\n3.0.0 3.1.0\n",
         {"-i"},
         "concord.txt",
         u"3 5 2\tab\n8 10 3\tcd\n"},
        {"index of an unsorted index goes back over a sentence mark",
         &kSentences,
         "#I\n3.0.0 3.1.0\n1.0.0 1.1.0\n",
         {"-i"},
         "concord.txt",
         u"8 10 3\tcd\n3 5 2\tab\n"},
        {"index of a match that takes part of its tokens",
         &kPlain,
         "#I\n0.1.0 2.0.0\n",
         {"-i"},
         "concord.txt",
         u"1 4 1\tb c\n"},
        {"ignore mode shows the text, merge mode the output",
         &kPlain,
         "#M\n0.0.0 0.1.0 X\n2.0.0 2.1.0\n",
         {"-i"},
         "concord.txt",
         u"0 2 1\tX\n3 5 1\t\n"},
        {"text at the start and the end of the text",
         &kPlain,
         "#I\n0.0.0 0.1.0\n4.0.0 4.1.0\n",
         {"-t", "-l", "5", "-r", "5"},
         "concord.txt",
         u"     \tab\t cd\nb cd \tef\t\n"},
        {"text keeps at most 5000 characters of context",
         &kPlain,
         "#I\n0.0.0 0.1.0\n",
         {"-t", "-l", "2000000000", "-r", "2000000000"},
         "concord.txt",
         std::u16string(5000, u' ') + u"\tab\t cd ef\n"},
        {"text with a match as long as the right context",
         &kPlain,
         "#I\n2.0.0 2.1.0\n",
         {"-t", "-l", "2", "-r", "2"},
         "concord.txt",
         u"b \tcd\t\n"},
        {"text keeps the rest of the match's tokens",
         &kPlain,
         "#I\n2.1.0 2.1.0\n",
         {"-t", "-l", "0", "-r", "0"},
         "concord.txt",
         u"c\td\t\n"},
        {"text contexts stop at sentence marks",
         &kSentences,
         "#I\n3.0.0 3.1.0\n",
         {"-t", "-l", "6s", "-r", "8s"},
         "concord.txt",
         u"      \tcd\t\n"},
        {"text contexts cross sentence marks",
         &kSentences,
         "#I\n3.0.0 3.1.0\n",
         {"-t", "-l", "6", "-r", "8"},
         "concord.txt",
         u"}ab{S}\tcd\t{S}\n"},
        {"xml takes the output as markup",
         &kQuery,
         "#R\n1.0.0 3.1.0 <q a=\"x&amp;y\">3 ft</q>\n",
         {"--xml"},
         "concord.xml",
         u"<concord>\n<concordance start=\"3\" end=\"7\"><q a=\"x&amp;y\">3 "
         u"ft</q></concordance>\n</concord>\n"},
        {"xml escapes the text of a match",
         &kMarkup,
         "#I\n0.0.0 4.0.0\n",
         {"--xml"},
         "concord.xml",
         u"<concord>\n<concordance start=\"0\" end=\"5\">&lt;a&amp;b&gt;</concordance>\n</concord>\n"},
        {"xml with header in UTF-16",
         &kPlain,
         "#I\n2.0.0 2.1.0\n",
         {"-w"},
         "concord.xml",
         u"<?xml version='1.0' encoding='UTF-16'?>\n<concord>\n<concordance start=\"3\" "
         u"end=\"5\">cd</concordance>\n"
         u"</concord>\n"},
        {"xml with header in UTF-8",
         &kPlain,
         "#I\n2.0.0 2.1.0\n",
         {"-w", "-q", "utf8"},
         "concord.xml",
         u"<?xml version='1.0' encoding='UTF-8'?>\n<concord>\n<concordance start=\"3\" "
         u"end=\"5\">cd</concordance>\n"
         u"</concord>\n",
         false},
        {"xml with header in another encoding",
         &kPlain,
         "#I\n2.0.0 2.1.0\n",
         {"-w", "-q", "ascii"},
         "concord.xml",
         u"<?xml version='1.0'?>\n<concord>\n<concordance start=\"3\" "
         u"end=\"5\">cd</concordance>\n</concord>\n",
         false},
        {"no match gives an empty file", &kQuery, "#R\n", {"--uima"}, "concord.txt", u""},
        {"thai marks do not count toward the left context",
         &kThai,
         "#I\n4.0.0 4.1.0\n",
         {"-t", "-T", "-l", "4"},
         "concord.txt",
         u" \u0E01\u0E34\u0E19 \tcd\t\n"},
        {"thai marks do not count toward the match",
         &kThai,
         "#I\n2.0.0 2.2.0\n",
         {"-t", "--thai", "-r", "4"},
         "concord.txt",
         u"\t\u0E01\u0E34\u0E19\t c\n"},
        {"without the thai flag every character counts",
         &kThai,
         "#I\n2.0.0 2.2.0\n",
         {"-t", "-r", "4"},
         "concord.txt",
         u"\t\u0E01\u0E34\u0E19\t \n"},
    };
    return cases;
}

// The same cases on disk and in memory.
class ConcordTest : public FolderTest {};

// UTF-16 cases reuse utf16_file; the others insert CR before each LF and keep one byte per
// character.
std::string expected_bytes(const FormCase& c) {
    if (c.utf16) return utf16_file(c.expected);
    std::string bytes;
    for (char16_t ch : c.expected) {
        if (ch == '\n') bytes += '\r';
        // The cast drops the high byte, which only holds for ASCII expectations.
        bytes += static_cast<char>(ch);  // the UTF-8 case is ASCII
    }
    return bytes;
}

TEST_P(ConcordTest, FormsWriteTheirLinesByteForByte) {
    for (const FormCase& c : form_cases()) {
        SCOPED_TRACE(c.name);
        write_text(folder_, *c.text);
        write_bytes(folder_ + "concord.ind", utf16_file(u16(c.index)));
        // The form cases write either file, so both are removed before each run; otherwise a stale
        // result from an earlier case could match.
        af_remove((folder_ + "concord.txt").c_str());
        af_remove((folder_ + "concord.xml").c_str());
        std::vector<std::string> args = c.options;
        args.push_back(folder_ + "concord.ind");
        EXPECT_EQ(run_concord(args), 0) << errors();
        EXPECT_EQ(file_bytes(folder_ + c.result), expected_bytes(c));
    }
}

// In order, the indexes end at token 5 past the last token 4, start after their end, run from
// letter 2 back to letter 1, reach letter 2 of the two-letter "ab", and start at token -1. Each
// run must fail with no concord.txt.
TEST_P(ConcordTest, MatchesOutsideTheTextAreRefusedBeforeAnyOutput) {
    write_text(folder_, kPlain);
    for (const char* index : {"#I\n0.0.0 5.0.0\n", "#I\n3.0.0 2.0.0\n", "#I\n0.2.0 0.1.0\n",
                              "#I\n0.0.0 0.2.0\n", "#I\n-1.0.0 0.0.0\n"}) {
        SCOPED_TRACE(index);
        write_bytes(folder_ + "concord.ind", utf16_file(u16(index)));
        EXPECT_EQ(run_concord({"--uima", folder_ + "concord.ind"}), 1);
        EXPECT_EQ(file_bytes(folder_ + "concord.txt"), "<missing>");
    }
    // The error stream is not emptied between runs, so this only proves the message appeared at
    // least once.
    EXPECT_NE(errors().find("Corrupted concordance index"), std::string::npos);
}

// Each damaged file must make the run fail with exit code 1.
TEST_P(ConcordTest, DamagedTextFilesAreReportedAsDamaged) {
    write_text(folder_, kPlain);
    write_bytes(folder_ + "concord.ind", utf16_file(u"#I\n0.0.0 0.1.0\n"));
    write_bytes(folder_ + "text.cod", std::string("\x00\x00\x00\x00\x07\x00\x00\x00", 8));  // token 7 of 4
    EXPECT_EQ(run_concord({"--uima", folder_ + "concord.ind"}), 1);
    write_bytes(folder_ + "text.cod", std::string("\x00\x00\x00", 3));  // not whole integers
    EXPECT_EQ(run_concord({"--uima", folder_ + "concord.ind"}), 1);
    // write_text rewrites text.cod, tokens.txt and enter.pos, restoring the damaged text.cod
    // before the damaged line-end file.
    write_text(folder_, kPlain);
    // Two bytes, not a whole 32-bit position as write_text writes them.
    write_bytes(folder_ + "enter.pos", std::string("\x01\x00", 2));
    EXPECT_EQ(run_concord({"--uima", folder_ + "concord.ind"}), 1);
    EXPECT_EQ(file_bytes(folder_ + "concord.txt"), "<missing>");
}

// A missing text.cod, tokens.txt or index is fatal; a missing enter.pos is reported, but the run
// succeeds as for a text without line ends.
TEST_P(ConcordTest, MissingFilesFailExceptTheLineEnds) {
    // The error stream is a text file: "\n" comes out as CR LF.
    auto reported = [](const std::string& message) {
        return errors().find(message + "\r\n") != std::string::npos;
    };
    write_bytes(folder_ + "concord.ind", utf16_file(u"#I\n2.0.0 2.1.0\n"));
    EXPECT_EQ(run_concord({"--uima", folder_ + "concord.ind"}), 1);  // no text.cod
    EXPECT_TRUE(reported("Cannot open file " + folder_ + "text.cod")) << errors();
    write_text(folder_, kPlain);
    // write_text has restored text.cod, so only the missing tokens.txt can cause this failure.
    af_remove((folder_ + "tokens.txt").c_str());
    EXPECT_EQ(run_concord({"--uima", folder_ + "concord.ind"}), 1);
    EXPECT_TRUE(reported("Cannot load text token file " + folder_ + "tokens.txt")) << errors();
    write_text(folder_, kPlain);
    af_remove((folder_ + "enter.pos").c_str());
    // Exit code 0, although the error stream holds the open failure.
    EXPECT_EQ(run_concord({"--uima", folder_ + "concord.ind"}), 0);
    EXPECT_TRUE(reported("Cannot open file " + folder_ + "enter.pos")) << errors();
    // kPlain has no line ends, so the offsets are those of the intact text: "cd" spans characters
    // 3 to 5.
    EXPECT_EQ(file_bytes(folder_ + "concord.txt"), utf16_file(u"3 5\tcd\n"));
    EXPECT_EQ(run_concord({"--uima", folder_ + "none.ind"}), 1);
    EXPECT_TRUE(reported("Cannot open concordance index file " + folder_ + "none.ind")) << errors();
}

// -d names the analysis folder while the index lies elsewhere; the result must appear in the named
// folder, not beside the index, with the same form as the --uima lines.
TEST_P(ConcordTest, TheAnalysisFolderCanBeNamed) {
    write_text(folder_, kPlain);
    std::string elsewhere =
        GetParam() ? std::string("*elsewhere/concord.ind") : (home_.path() / "concord.ind").string();
    write_bytes(elsewhere, utf16_file(u"#I\n4.0.0 4.1.0\n"));
    std::string folder = folder_.substr(0, folder_.size() - 1);  // the separator is optional
    EXPECT_EQ(run_concord({"-u", "-d", folder, elsewhere}), 0) << errors();
    EXPECT_EQ(file_bytes(folder_ + "concord.txt"), utf16_file(u"6 8\tef\n"));
}

// The bool parameter runs the form tests once on disk and once in memory.
INSTANTIATE_TEST_SUITE_P(DiskAndMemory, ConcordTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Memory" : "Disk"; });

// Option tests need no analysis folder, so no parameter is used; the messages still go to memory
// files.
class ConcordOptionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        initialize_engine();
        set_stdout_mem_file("*concord-out", false);
        set_stderr_mem_file("*concord-err", false);
        // Only the error file is emptied here; the usage test reads the output file, which starts
        // new from initialization.
        zero_mem_file("*concord-err");
    }
    void TearDown() override {
        set_stdout_mem_file(nullptr, false);
        set_stderr_mem_file(nullptr, false);
        clear_mem_files();
    }
};

// Each case must exit with 1 and put its message on the error stream. A negative left context, a
// font size of 0 and any count of index files other than one are all refused.
TEST_F(ConcordOptionsTest, BadOptionsFailWithTheirMessage) {
    struct Case {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"-l", "10x", "-t", "x.ind"}, "Invalid left context argument: 10x\n"},
        {{"-l", "-1", "-t", "x.ind"}, "Invalid left context argument: -1\n"},
        {{"-r", "s", "-t", "x.ind"}, "Invalid right context argument: s\n"},
        {{"-s", "12pt", "x.ind"}, "Invalid font size argument: 12pt\n"},
        {{"x.ind"}, "The specified output mode is an HTML file: you must specify font parameters\n"},
        {{"-f", "Serif", "-s", "0", "x.ind"},
         "The specified output mode is an HTML file: you must specify font parameters\n"},
        {{"--uima"}, "Invalid arguments: rerun with --help\n"},
        {{"--uima", "a.ind", "b.ind"}, "Invalid arguments: rerun with --help\n"},
        {{"--glossanet=", "x.ind"}, "Empty glossanet script argument\n"},
        {{"-d", "", "x.ind"}, "Empty snt directory argument\n"},
        {{"--script=", "x.ind"}, "Empty script argument\n"},
        {{"-m", "", "x.ind"}, "Empty output file name argument\n"},
        {{"-t", "-a", "", "x.ind"}, "Empty alphabet argument\n"},
        {{"-Z", "x.ind"}, "Invalid option -Z\n"},
        {{"-t", "--right"}, "Missing argument for option --right\n"},
        {{"--bogus", "x.ind"}, "Invalid option --bogus\n"},
        {{"-t", "-l"}, "Missing argument for option -l\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // Emptied for every case, so a message from an earlier case cannot satisfy this case's
        // search.
        zero_mem_file("*concord-err");
        EXPECT_EQ(run_concord(c.args), 1);
        std::string message = c.message;
        // "Empty alphabet argument\n" becomes "Empty alphabet argument\r\n", as the text stream
        // writes it.
        message.insert(message.size() - 1, "\r");  // the error stream is a text file: CR LF line ends
        EXPECT_NE(file_bytes("*concord-err").find(message), std::string::npos) << file_bytes("*concord-err");
    }
}

// Both the bare call and -h exit with 0; the usage is looked for once in the output file, so
// either run printing it passes.
TEST_F(ConcordOptionsTest, HelpAndNoArgumentsPrintTheUsage) {
    EXPECT_EQ(run_concord({}), 0);
    EXPECT_EQ(run_concord({"-h"}), 0);
    EXPECT_NE(file_bytes("*concord-out").find("Usage: Concord"), std::string::npos);
}

}  // namespace
