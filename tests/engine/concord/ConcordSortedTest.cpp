// Concord: the sorted orders (through the working file and the line sorter) and the HTML, script,
// GlossaNet, axis, xalign and merge forms, byte for byte, on disk and in memory.
#include "ConcordTestFiles.h"
#include "engine/Engine.h"
#include "engine/files/AbstractFile.h"
#include "engine/memfiles/MemFile.h"
#include "engine/tools/ToolDispatcher.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace engine;
using namespace concordtest;

// "zb ya xb ya": two equal matches with different left contexts, and letters that sort apart.
const std::vector<std::u16string> kSort = {u"zb", u" ", u"ya", u" ", u"xb", u" ", u"ya"};
// Four matches, one for each word token of kSort (tokens 0, 2, 4 and 6; the spaces are 1, 3 and
// 5), each from the first to the second letter; as in the ignore-mode cases, no output follows the
// positions.
const std::string kEveryWord = "#I\n0.0.0 0.1.0\n2.0.0 2.1.0\n4.0.0 4.1.0\n6.0.0 6.1.0\n";
// The tab token lies between "a" and "b", so the left context of "c" holds a tab, which must reach
// the sorted line unchanged.
const std::vector<std::u16string> kTab = {u"a", u"\t", u"b", u" ", u"c"};
// A GlossaNet text: each sentence followed by its URL between "[[" and "]]".
const std::vector<std::u16string> kGlossa = {u"ab", u" ", u"cd", u" ", u"[", u"[", u"u",
                                             u".",  u"x", u"]",  u"]", u" ", u"ab"};
// Closing brackets without any opening one: no URLs in the text, so no match is left out.
const std::vector<std::u16string> kGlossaUnopened = {u"ab", u" ", u"]", u"]", u" ", u"cd"};

// html_head fills each of %T, %F and %N once; the "100%" of the width is not taken for one, since
// a quote follows it.
const std::string kHtmlHead =
    "<html lang=en>\n<head>\n   <meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">\n"
    "   <title>%T</title>\n</head>\n<body>\n<table border=\"0\" cellpadding=\"0\" width=\"100%\" "
    "style=\"font-family: '%F'; font-size: %N\">\n";
const std::string kHtmlTail = "</table></body>\n</html>\n";

// Each placeholder is replaced at its first place only, so kHtmlHead must keep exactly one of
// each. html_head("1 match", "Serif", "12") gives "<title>1 match</title>" and "font-family:
// 'Serif'; font-size: 12".
std::string html_head(const std::string& title, const std::string& font, const std::string& size) {
    std::string s = kHtmlHead;
    s.replace(s.find("%T"), 2, title);
    s.replace(s.find("%F"), 2, font);
    s.replace(s.find("%N"), 2, size);
    return s;
}

// UTF-8 bytes (the cases are ASCII) with "\n" written as CR LF.
std::string utf8_file(const std::string& text) {
    std::string bytes;
    for (char c : text) {
        if (c == '\n') bytes += '\r';
        bytes += c;
    }
    return bytes;
}

// One run of the tool. The text is written as the analysis folder and the index as concord.ind;
// the options come before the index path; the result file, named relative to the folder, must
// equal the expected bytes.
struct SortedCase {
    const char* name;
    const std::vector<std::u16string>* text;
    std::string index;
    std::vector<std::string> options;
    std::string result;
    std::string expected;  // file bytes
};

const std::vector<SortedCase>& sorted_cases() {
    // Built once and shared by the disk and memory runs. With -r 3 a two-letter match leaves one
    // character of right context, as "zb" gets " ". Under --LC the left contexts "ya ", "xb " and
    // "zb " compare reversed as " ay", " bx" and " bz", so xb comes before the ya after xb, then
    // the ya after zb. With the alphabet z, y, x and --CL, zb comes first and xb last, and the ya
    // after zb precedes the ya after xb.
    static const std::vector<SortedCase> cases = {
        {"text order keeps the index order",
         &kSort,
         kEveryWord,
         {"-t", "-l", "3", "-r", "3"},
         "concord.txt",
         utf16_file(u"   \tzb\t \nzb \tya\t \nya \txb\t \nxb \tya\t\n")},
        {"left then center sorts on the reversed left context",
         &kSort,
         kEveryWord,
         {"-t", "-l", "3", "-r", "3", "--LC"},
         "concord.txt",
         utf16_file(u"   \tzb\t \nya \txb\t \nxb \tya\t\nzb \tya\t \n")},
        {"center then left",
         &kSort,
         kEveryWord,
         {"-t", "-l", "3", "-r", "3", "--CL"},
         "concord.txt",
         utf16_file(u"ya \txb\t \nxb \tya\t\nzb \tya\t \n   \tzb\t \n")},
        {"right then center puts the empty right context first",
         &kSort,
         kEveryWord,
         {"-t", "-l", "3", "-r", "3", "--RC"},
         "concord.txt",
         utf16_file(u"xb \tya\t\nya \txb\t \nzb \tya\t \n   \tzb\t \n")},
        {"sorting removes duplicate lines",
         &kSort,
         "#I\n2.0.0 2.1.0\n2.0.0 2.1.0\n",
         {"-t", "-l", "1", "--CR"},
         "concord.txt",
         utf16_file(u" \tya\t\n")},
        {"text order keeps duplicate lines",
         &kSort,
         "#I\n2.0.0 2.1.0\n2.0.0 2.1.0\n",
         {"-t", "-l", "1"},
         "concord.txt",
         utf16_file(u" \tya\t\n \tya\t\n")},
        {"a tab in a context survives sorting",
         &kTab,
         "#I\n4.0.0 4.0.0\n2.0.0 2.0.0\n",
         {"-t", "-l", "2", "--CL"},
         "concord.txt",
         utf16_file(u"a\t\tb\t\nb \tc\t\n")},
        {"the alphabet gives the order of the letters",
         &kSort,
         kEveryWord,
         {"-t", "-l", "3", "-r", "3", "--CL", "-a", "%ALPHABET%"},
         "concord.txt",
         utf16_file(u"   \tzb\t \nzb \tya\t \nxb \tya\t\nya \txb\t \n")},
        {"html escapes the match and links its position",
         &kPlain,
         "#R\n2.0.0 2.1.0 <c&d>\n",
         {"-f", "Serif", "-s", "12", "-l", "3", "-r", "8"},
         "concord.html",
         utf8_file(html_head("1 match", "Serif", "12") +
                   "<tr><td nowrap>ab&nbsp;<a href=\"3 5 1\">&lt;c&amp;d&gt;</a>&nbsp;ef&nbsp;</td></tr>\n" +
                   kHtmlTail)},
        {"html sorted",
         &kSort,
         "#I\n2.0.0 2.1.0\n4.0.0 4.1.0\n",
         {"-H", "-f", "F", "-s", "9", "-l", "1", "--CL"},
         "concord.html",
         utf8_file(html_head("2 matches", "F", "9") +
                   "<tr><td nowrap>&nbsp;<a href=\"6 8 1\">xb</a>&nbsp;</td></tr>\n" +
                   "<tr><td nowrap>&nbsp;<a href=\"3 5 1\">ya</a>&nbsp;</td></tr>\n" + kHtmlTail)},
        {"script links begin with the prefix and carry the match",
         &kPlain,
         "#R\n2.0.0 2.1.0 c&d\n",
         {"-p", "http://s/?q=", "-r", "6"},
         "concord.html",
         utf8_file(html_head("1 match", "", "0") +
                   "<tr><td nowrap><a href=\"http://s/?q=c%26d\">c&amp;d</a>&nbsp;ef</td></tr>\n" +
                   kHtmlTail)},
        {"glossanet takes the URL after the match and writes equal lines once",
         &kGlossa,
         "#I\n2.0.0 2.1.0\n2.0.0 2.1.0\n6.0.0 6.0.0\n12.0.0 12.1.0\n",
         {"-g", "http://g/s", "-f", "F", "-s", "9"},
         "concord.html",
         utf8_file(html_head("3 matches", "F", "9") +
                   "<tr><td nowrap><A HREF=\"http://g/s?rec=cd&adr=u.x\" style=\"color: rgb(0,0,128)\">cd</A>"
                   "</td></tr>\n"
                   "<tr><td nowrap><A HREF=\"http://g/s?rec=ab&adr=\" style=\"color: "
                   "rgb(0,0,128)\">ab</A></td></tr>\n" +
                   kHtmlTail)},
        {"glossanet keeps every match of a text without opening brackets",
         &kGlossaUnopened,
         "#I\n0.0.0 0.1.0\n5.0.0 5.1.0\n",
         {"-g", "http://g/s", "-f", "F", "-s", "9"},
         "concord.html",
         utf8_file(html_head("2 matches", "F", "9") +
                   "<tr><td nowrap><A HREF=\"http://g/s?rec=ab&adr=\" style=\"color: "
                   "rgb(0,0,128)\">ab</A></td></tr>\n"
                   "<tr><td nowrap><A HREF=\"http://g/s?rec=cd&adr=\" style=\"color: "
                   "rgb(0,0,128)\">cd</A></td></tr>\n" +
                   kHtmlTail)},
        {"axis gives the middle of each match",
         &kPlain,
         "#I\n0.1.0 0.1.0\n2.0.0 2.1.0\n",
         {"-A", "-l", "4", "--LC"},
         "concord.txt",
         utf16_file(u"2.5\tb\n5.0\tcd\n")},
        {"xalign gives offsets in the sentence",
         &kSentences,
         "#I\n1.1.0 1.1.0\n3.0.0 3.1.0\n",
         {"-x"},
         "concord.txt",
         utf8_file("2\t1\t2\tb\n3\t0\t2\tcd\n")},
    };
    return cases;
}

// The fixture from the shared header; its bool parameter puts the analysis folder on disk or in
// memory.
class ConcordSortedTest : public FolderTest {};

TEST_P(ConcordSortedTest, FormsAndOrdersWriteTheirFilesByteForByte) {
    // The alphabet lies in the parent of the analysis folder, so on disk it is under the temporary
    // home and in memory it has a starred name. Its rows give the order z, y, x. It is written
    // once, and only the case naming %ALPHABET% reads it.
    std::string alphabet = folder_ + "../Alphabet_sort.txt";
    write_bytes(alphabet, utf16_file(u"zZ\nyY\nxX\n"));
    for (const SortedCase& c : sorted_cases()) {
        SCOPED_TRACE(c.name);
        // Every case rewrites the text files and concord.ind, so nothing carries over from the
        // previous case but other outputs.
        write_text(folder_, *c.text);
        write_bytes(folder_ + "concord.ind", utf16_file(u16(c.index)));
        // Without this, a run that wrote no result would still be compared against the file a
        // previous case left behind.
        af_remove((folder_ + c.result).c_str());
        std::vector<std::string> args = c.options;
        // The alphabet path depends on the folder chosen by the parameter, so the case holds a
        // marker that is replaced here.
        for (std::string& a : args) {
            if (a == "%ALPHABET%") a = alphabet;
        }
        // The index path is always the last argument, after every option.
        args.push_back(folder_ + "concord.ind");
        EXPECT_EQ(run_concord(args), 0) << errors();
        EXPECT_EQ(file_bytes(folder_ + c.result), c.expected);
        // This is checked after every case, the text-order ones included.
        EXPECT_EQ(file_bytes(folder_ + "concord_.txt"), "<missing>");  // the working file is removed
    }
}

// Each case writes the text and a concord.ind whose lines carry the outputs; the merged file must
// be the whole text with each kept match replaced by its output.
TEST_P(ConcordSortedTest, MergeWritesTheTextWithTheOutputsInPlaceOfTheMatches) {
    struct MergeCase {
        const char* name;
        const std::vector<std::u16string>* text;
        std::string index;
        std::u16string expected;
    };
    // In the second case X and Y replace the two letters of "ab", " c" is kept, and Z replaces "d
    // e" (from token 2, letter 1, to token 4). W starts at token 1, before where Z's match ended,
    // and is dropped, giving "XY cZf".
    const MergeCase cases[] = {
        {"line ends come back and a match without output disappears", &kLines,
         "#M\n3.0.0 3.0.0 B\n5.0.0 5.0.0\n", u"{S}a\nB \nd{S}"},
        {"matches inside tokens; one starting before the cursor is dropped", &kPlain,
         "#M\n0.0.0 0.0.0 X\n0.1.0 0.1.0 Y\n2.1.0 4.0.0 Z\n1.0.0 1.0.0 W\n", u"XY cZf"},
        {"the rest of a token is kept when the next match is elsewhere", &kPlain,
         "#R\n0.0.0 0.0.0 X\n4.1.0 4.1.0 Y\n", u"Xb cd eY"},
        {"no match gives the text back", &kPlain, "#M\n", u"ab cd ef"},
        {"a match over a line end takes its place", &kLines, "#M\n2.0.0 2.0.0 X\n5.0.0 6.0.0 Y\n",
         u"{S}aXb Yd{S}"},
    };
    // Memory file names begin with "*"; on disk the merged file lies in the temporary home,
    // outside the analysis folder.
    std::string merged = GetParam() ? std::string("*merged.txt") : (home_.path() / "merged.txt").string();
    for (const MergeCase& c : cases) {
        SCOPED_TRACE(c.name);
        write_text(folder_, *c.text);
        write_bytes(folder_ + "concord.ind", utf16_file(u16(c.index)));
        EXPECT_EQ(run_concord({"-m", merged, folder_ + "concord.ind"}), 0) << errors();
        // The expected text goes through utf16_file, so each line end restored from enter.pos
        // compares as CR LF.
        EXPECT_EQ(file_bytes(merged), utf16_file(c.expected));
    }
}

TEST_P(ConcordSortedTest, AnUnwritableMergeFileIsFatal) {
    // A memory name never fails to open, so only the disk run can test this.
    if (GetParam()) GTEST_SKIP() << "any memory file name can be written";
    write_text(folder_, kPlain);
    write_bytes(folder_ + "concord.ind", utf16_file(u"#M\n0.0.0 0.0.0 X\n"));
    // The "no" directory is never created, so the file cannot be opened for writing.
    std::string merged = (home_.path() / "no" / "such").string();
    EXPECT_EQ(run_concord({"-m", merged, folder_ + "concord.ind"}), 1);
    EXPECT_NE(errors().find("Cannot write file"), std::string::npos);
}

// A sorted order (--LC) goes through the working file concord_.txt; when that file cannot be
// written, the run must fail before any concord.txt exists.
TEST_P(ConcordSortedTest, AWorkingFileThatCannotBeWrittenLeavesNoResult) {
    if (GetParam()) GTEST_SKIP() << "any memory file name can be written";
    write_text(folder_, kSort);
    write_bytes(folder_ + "concord.ind", utf16_file(u16(kEveryWord)));
    std::filesystem::create_directories(folder_ + "concord_.txt");  // in the way of the working file
    EXPECT_EQ(run_concord({"-t", "--LC", folder_ + "concord.ind"}), 1);
    EXPECT_NE(errors().find("Cannot write"), std::string::npos);
    EXPECT_EQ(file_bytes(folder_ + "concord.txt"), "<missing>");
}

// In a text that carries URLs, a match with none after it is reported and keeps an empty one; a text
// without URLs reports nothing.
TEST_P(ConcordSortedTest, GlossaNetReportsAMatchWithoutURL) {
    // The error stream is written as text, so the message ends in CR LF.
    const std::string message = "ERROR in GlossaNet concordance: no URL found\r\n";
    write_text(folder_, kGlossa);
    // The match "cd" is followed by the URL "u.x", but the final "ab" comes after the only URL, so
    // exactly one message is expected.
    write_bytes(folder_ + "concord.ind", utf16_file(u"#I\n2.0.0 2.1.0\n12.0.0 12.1.0\n"));
    ASSERT_EQ(run_concord({"-g", "http://g/s", "-f", "F", "-s", "9", folder_ + "concord.ind"}), 0);
    EXPECT_EQ(errors(), message);
    // The match without a URL is still written, with an empty adr value.
    EXPECT_NE(file_bytes(folder_ + "concord.html").find("rec=ab&adr=\""), std::string::npos);

    // kPlain holds no brackets at all, so the second run has no URL to look for.
    write_text(folder_, kPlain);
    write_bytes(folder_ + "concord.ind", utf16_file(u"#I\n2.0.0 2.1.0\n"));
    // The error stream is detached before its memory file is deleted and then attached afresh, so
    // errors() shows only the second run.
    engine::set_stderr_mem_file(nullptr, false);  // the messages start afresh
    engine::delete_mem_file("*concord-err");
    engine::set_stderr_mem_file("*concord-err", false);
    ASSERT_EQ(run_concord({"-g", "http://g/s", "-f", "F", "-s", "9", folder_ + "concord.ind"}), 0);
    EXPECT_EQ(errors(), "");
}

// false runs every test on disk, true in memory; the names give the suffixes of the test names.
INSTANTIATE_TEST_SUITE_P(DiskAndMemory, ConcordSortedTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Memory" : "Disk"; });

}  // namespace
