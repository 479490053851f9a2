#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "EngineFormatsTestUtil.h"
#include "ToolRun.h"
#include "engine/Engine.h"
#include "engine/base/FileNames.h"
#include "engine/memfiles/MemFile.h"
#include "engine/tools/ToolDispatcher.h"
#include "engine/tools/Tools.h"

using namespace engine;
using namespace engine_test;
using enginetest::mem_file;

namespace {

// A one-graph grammar: every path goes from the initial state to one shared final state through
// its tag lines ("%input/output", or "@..." for a case-respecting tag).
std::u16string grammar(const std::vector<std::vector<std::u16string>>& paths) {
    std::vector<std::u16string> tags{u"%<E>"};
    std::vector<std::vector<std::pair<int, int>>> states(2);
    for (const auto& path : paths) {
        int current = 0;
        for (size_t i = 0; i < path.size(); i++) {
            tags.push_back(path[i]);
            int target = 1;
            if (i + 1 < path.size()) {
                target = static_cast<int>(states.size());
                states.emplace_back();
            }
            states[current].emplace_back(static_cast<int>(tags.size()) - 1, target);
            current = target;
        }
    }
    std::u16string g = u"0000000001\n-1 main\n";
    for (size_t s = 0; s < states.size(); s++) {
        g += s == 1 ? u"t " : u": ";
        for (auto [tag, target] : states[s]) {
            for (char c : std::to_string(tag) + " " + std::to_string(target) + " ")
                g += static_cast<char16_t>(c);
        }
        g += u"\n";
    }
    g += u"f \n";
    for (const auto& t : tags) g += t + u"\n";
    return g + u"f\n";
}

std::u16string decode_utf16(const std::string& bytes) {
    std::u16string s;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        s += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                   (static_cast<unsigned char>(bytes[i + 1]) << 8));
    }
    if (!s.empty() && s[0] == 0xFEFF) s.erase(0, 1);
    std::u16string folded;
    for (size_t i = 0; i < s.size(); i++) {
        if (s[i] == u'\r' && i + 1 < s.size() && s[i + 1] == u'\n') continue;
        folded += s[i];
    }
    return folded;
}

class Fst2TxtTest : public ::testing::Test {
protected:
    void SetUp() override {
        initialize_engine();
        set_stdout_mem_file("*fst2txt-out", false);
        set_stderr_mem_file("*fst2txt-err", false);
    }
    void TearDown() override {
        set_stdout_mem_file(nullptr, false);
        set_stderr_mem_file(nullptr, false);
        remove_mem_file("*fst2txt*");
    }

    int fst2txt(std::vector<std::string> words) {
        words.insert(words.begin(), "Fst2Txt");
        std::vector<char*> argv;
        for (auto& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        return run_tool_main(main_Fst2Txt, static_cast<int>(words.size()), argv.data());
    }

    // Runs the tool on disk files; the rewritten text, or "<status N>" when it failed.
    std::u16string apply(const std::u16string& g, const std::u16string& text,
                         std::vector<std::string> options = {}) {
        write_utf16_file(dir.file("g.fst2"), g);
        write_utf16_file(dir.file("text.snt"), text);
        options.insert(options.begin(), {"-t", dir.file("text.snt")});
        options.push_back(dir.file("g.fst2"));
        const int status = fst2txt(options);
        if (status != 0) return u"<status " + std::u16string(1, static_cast<char16_t>('0' + status)) + u">";
        return decode_utf16(read_bytes_file(dir.file("text.snt")));
    }

    // What the tool reported, with its CR LF line ends folded.
    std::string errors() {
        std::string text = mem_file("*fst2txt-err");
        std::erase(text, '\r');
        return text;
    }

    // A memory file holding `text` as the engine's UTF-16 text file form.
    void put_mem_file(const std::string& name, const std::u16string& text) {
        write_utf16_file(dir.file("staging"), text);
        ASSERT_EQ(duplicate_file(dir.file("staging").c_str(), name.c_str()), 0);
    }

    TempDir dir;
};

struct Case {
    std::vector<std::vector<std::u16string>> paths;
    std::u16string text;
    std::u16string replaced;
    std::u16string merged;
};

TEST_F(Fst2TxtTest, MatchesAndOutputsTable) {
    const Case cases[] = {
        // a word tag: the output replaces the word, or comes before it
        {{{u"%chat/[A]"}}, u"le chat dort", u"le [A] dort", u"le [A]chat dort"},
        // a lower-case tag matches the capitalised word; an upper-case tag not the lower-case one
        {{{u"%chat/X"}}, u"Chat CHAT chats", u"X X chats", u"XChat XCHAT chats"},
        {{{u"%Paris/X"}}, u"paris Paris", u"paris X", u"paris XParis"},
        // braces protect what they hold
        {{{u"%chat/X"}, {u"%S/Y"}}, u"chat{S} {chat}chat", u"X{S} {chat}X", u"Xchat{S} {chat}Xchat"},
        // the longest match wins; one space before an item is skipped (kept in merge mode)
        {{{u"%chat/A"}, {u"%chat", u"%noir/B"}}, u"chat noir, chat", u"B, A", u"chat Bnoir, Achat"},
        // of two matches of equal length the one found last (<MOT>, after the word tags) is written
        {{{u"%chat/W"}, {u"%<MOT>/M"}}, u"chat", u"M", u"Mchat"},
        {{{u"%<NB>/N"}}, u"a 123 b4", u"a N bN", u"a N123 bN4"},
        {{{u"%<MIN>/m"}}, u"abc Def", u"m Def", u"mabc Def"},
        {{{u"%<MAJ>/M"}}, u"ABC Def", u"M Def", u"MABC Def"},
        {{{u"%<PRE>/P"}}, u"abc Def", u"abc P", u"abc PDef"},
        {{{u"%<MOT>/W"}}, u"ab 12", u"W 12", u"Wab 12"},
        {{{u"%<L>/l"}}, u"ab", u"ll", u"lalb"},
        {{{u"%<PNC>/p"}}, u"a... b!", u"ap bp", u"ap... bp!"},
        {{{u"%<^>/NL"}}, u"a\nb", u"aNLb", u"aNL\nb"},
        // a case-respecting literal matches exactly, and not inside a longer word
        {{{u"@Ab/x"}}, u"ab Ab AB Abc", u"ab x AB Abc", u"ab xAb AB Abc"},
        // "#": no space follows
        {{{u"%chat", u"%#/X"}}, u"chat! chat .", u"X! chat .", u"chatX! chat ."},
        // variables: "$a$" is the text between the marks, "$$" a dollar sign
        {{{u"%$a(", u"%<MOT>", u"%$a)", u"%<E>/<$a$$$>"}},
         u"le chat",
         u"<le$> <chat$>",
         u"le<le$> chat<chat$>"},
    };
    for (const Case& c : cases) {
        const std::u16string g = grammar(c.paths);
        EXPECT_EQ(apply(g, c.text, {"-R"}), c.replaced)
            << "text: " << std::string(c.text.begin(), c.text.end());
        EXPECT_EQ(apply(g, c.text, {"-M"}), c.merged)
            << "text: " << std::string(c.text.begin(), c.text.end());
    }
}

TEST_F(Fst2TxtTest, OutputProblemsAreReportedAndTheRestIsWritten) {
    struct Row {
        std::vector<std::u16string> path;
        std::u16string replaced;
        std::string message;
    };
    const Row rows[] = {
        {{u"%$a(", u"%<MOT>", u"%$a)", u"%<E>/[$b$]"}, u"[]", "Error: undefined variable $b\n"},
        {{u"%<MOT>", u"%$a)", u"%<E>/[$a$]"}, u"[]", "Error: starting position of variable $a undefined\n"},
        {{u"%$a(", u"%<MOT>", u"%<E>/[$a$]"}, u"[]", "Error: end position of variable $a undefined\n"},
        {{u"%$a)", u"%<MOT>", u"%$a(", u"%<E>/[$a$]"},
         u"[]",
         "Error: end position before starting position for variable $a\n"},
        // a name is letters, digits and "_": what follows a name that is not "$" is written as usual
        {{u"%$a(", u"%<MOT>", u"%$a)", u"%<E>/[$a]"}, u"[]", "Error: missing closing $ after $a\n"},
        {{u"%$a(", u"%<MOT>", u"%$a)", u"%<E>/$a, $a$"}, u", le", "Error: missing closing $ after $a\n"},
    };
    for (const Row& row : rows) {
        remove_mem_file("*fst2txt-err");
        set_stderr_mem_file("*fst2txt-err", false);
        EXPECT_EQ(apply(grammar({row.path}), u"le", {"-R"}), row.replaced) << row.message;
        EXPECT_NE(errors().find(row.message), std::string::npos) << row.message << errors();
    }
}

TEST_F(Fst2TxtTest, ModesAndGraphCalls) {
    // Start on space: a grammar matching a space only applies with -s.
    const std::u16string space = grammar({{u"% /_"}});
    EXPECT_EQ(apply(space, u"a b", {"-R"}), u"a b");
    EXPECT_EQ(apply(space, u"a b", {"-R", "-s"}), u"a_b");
    // Char by char: a word tag reads one letter, and words need not start at a word boundary.
    const std::u16string letter = grammar({{u"%h/H"}});
    EXPECT_EQ(apply(letter, u"chat h", {"-R"}), u"chat H");
    EXPECT_EQ(apply(letter, u"chat h", {"-R", "-c"}), u"cHat H");
    // A called graph's results continue in the caller.
    const std::u16string calls =
        u"0000000002\n-1 main\n: -2 1 \n: 1 2 \nt \nf \n-2 animal\n: 2 1 \nt \nf "
        u"\n%<E>\n%noir/N\n%chat/A\nf\n";
    EXPECT_EQ(apply(calls, u"un chat noir", {"-R"}), u"un AN");
    // The output encoding.
    write_utf16_file(dir.file("text.snt"), u"un chat noir\n");
    EXPECT_EQ(fst2txt({"-R", "-q", "utf8", "-t", dir.file("text.snt"), dir.file("g.fst2")}), 0);
    EXPECT_EQ(read_bytes_file(dir.file("text.snt")), "un AN\r\n");
    // An empty match writes its output and still moves on.
    EXPECT_EQ(apply(grammar({{u"%<E>/|"}}), u"ab c", {"-R"}), u"|a|b |c");
}

TEST_F(Fst2TxtTest, AlphabetDecidesWhatALetterIs) {
    write_utf16_file(dir.file("Alphabet.txt"), u"Aa\nBb\nCc\nHh\nTt\n");
    const std::u16string g = grammar({{u"%<MOT>/W"}});
    // Without the alphabet "é" is a letter of the word; with it, the word stops there.
    EXPECT_EQ(apply(g, u"chaté", {"-R"}), u"W");
    EXPECT_EQ(apply(g, u"chaté", {"-R", "-a", dir.file("Alphabet.txt")}), u"Wé");
}

TEST_F(Fst2TxtTest, LongTextsSlideTheWindow) {
    std::u16string text;
    std::u16string expected;
    for (int i = 0; i < 5000; i++) {
        text += u"chat ";
        expected += u"X ";
    }
    EXPECT_EQ(apply(grammar({{u"%chat/X"}}), text, {"-R"}), expected);
    EXPECT_EQ(mem_file("*fst2txt-out"), "Applying " + dir.file("g.fst2") +
                                            " in replace mode...\r\nBlock 0\rBlock 1        "
                                            "\r                           \r\nDone.\r\n");
}

TEST_F(Fst2TxtTest, MemoryFilesAndTheTextIsReplacedAtomically) {
    put_mem_file("*fst2txt/g.fst2", grammar({{u"%chat/X"}}));
    put_mem_file("*fst2txt/text.snt", u"le chat");
    EXPECT_EQ(fst2txt({"-R", "-t", "*fst2txt/text.snt", "*fst2txt/g.fst2"}), 0);
    EXPECT_EQ(decode_utf16(mem_file("*fst2txt/text.snt")), u"le X");
    // Nothing else is left behind.
    std::vector<std::string> names;
    MemFileEnumeration e;
    begin_mem_file_enumeration(&e);
    while (next_enumerated_mem_file(&e)) {
        if (std::string(e.name).rfind("*fst2txt/", 0) == 0) names.push_back(e.name);
    }
    end_mem_file_enumeration(&e);
    EXPECT_EQ(names, (std::vector<std::string>{"*fst2txt/g.fst2", "*fst2txt/text.snt"}));
    // A text whose name ends in ".tmp" is rewritten, not truncated by its own temporary file.
    put_mem_file("*fst2txt/corpus.tmp", u"le chat");
    EXPECT_EQ(fst2txt({"-M", "-t", "*fst2txt/corpus.tmp", "*fst2txt/g.fst2"}), 0);
    EXPECT_EQ(decode_utf16(mem_file("*fst2txt/corpus.tmp")), u"le Xchat");
}

TEST_F(Fst2TxtTest, RunsOnSeveralThreadsAtOnce) {
    put_mem_file("*fst2txt/g.fst2", grammar({{u"%chat/X"}, {u"%<NB>/N"}}));
    std::u16string text;
    for (int i = 0; i < 400; i++) text += u"un chat 12 ";
    std::vector<std::string> names;
    for (int i = 0; i < 4; i++) {
        names.push_back("*fst2txt/t" + std::to_string(i) + ".snt");
        put_mem_file(names.back(), text);
    }
    std::vector<int> results(names.size(), -1);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < names.size(); i++) {
        threads.emplace_back([&, i] { results[i] = fst2txt({"-R", "-t", names[i], "*fst2txt/g.fst2"}); });
    }
    for (auto& t : threads) t.join();
    std::u16string expected;
    for (int i = 0; i < 400; i++) expected += u"un X N ";
    for (size_t i = 0; i < names.size(); i++) {
        EXPECT_EQ(results[i], 0);
        EXPECT_EQ(decode_utf16(mem_file(names[i].c_str())), expected) << names[i];
    }
}

TEST_F(Fst2TxtTest, TmpTextOnDisk) {
    write_utf16_file(dir.file("g.fst2"), grammar({{u"%chat/X"}}));
    write_utf16_file(dir.file("corpus.tmp"), u"un chat");
    EXPECT_EQ(fst2txt({"-R", "-t", dir.file("corpus.tmp"), dir.file("g.fst2")}), 0);
    EXPECT_EQ(decode_utf16(read_bytes_file(dir.file("corpus.tmp"))), u"un X");
}

TEST_F(Fst2TxtTest, FailuresLeaveTheTextAndNoTemporaryFile) {
    write_utf16_file(dir.file("text.snt"), u"le chat");
    const std::string before = read_bytes_file(dir.file("text.snt"));
    auto only_the_text_is_left = [&] {
        EXPECT_EQ(read_bytes_file(dir.file("text.snt")), before);
        int count = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.file(""))) count++;
        EXPECT_EQ(count, 2);  // the text and the grammar
    };
    // Fatal grammar tags.
    write_utf16_file(dir.file("g.fst2"), grammar({{u"%$|a(", u"%chat"}}));
    EXPECT_EQ(fst2txt({"-t", dir.file("text.snt"), dir.file("g.fst2")}), 1);
    EXPECT_NE(errors().find("Unsupported $|XXX( tags in Fst2Txt"), std::string::npos);
    only_the_text_is_left();
    // A missing grammar or alphabet.
    EXPECT_EQ(fst2txt({"-t", dir.file("text.snt"), dir.file("none.fst2")}), 1);
    EXPECT_NE(errors().find("Cannot load grammar"), std::string::npos);
    only_the_text_is_left();
    EXPECT_EQ(fst2txt({"-a", dir.file("none.txt"), "-t", dir.file("text.snt"), dir.file("g.fst2")}), 1);
    EXPECT_NE(errors().find("Cannot load alphabet file"), std::string::npos);
    only_the_text_is_left();
    EXPECT_EQ(fst2txt({"-t", dir.file("none.snt"), dir.file("g.fst2")}), 1);
    EXPECT_NE(errors().find("Cannot open file"), std::string::npos);
}

TEST_F(Fst2TxtTest, OptionErrorsAndUsage) {
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"g.fst2"}, "You must specify the text file"},
        {{"-t", "", "g.fst2"}, "You must specify a non empty text file name"},
        {{"-a", "", "-t", "x", "g.fst2"}, "You must specify a non empty alphabet file name"},
        {{"-t", "x"}, "Invalid arguments: rerun with --help"},
        {{"-t", "x", "a.fst2", "b.fst2"}, "Invalid arguments: rerun with --help"},
        {{"-z", "-t", "x", "g.fst2"}, "Invalid option -z"},
        {{"-t"}, "Missing argument for option -t"},
        {{"--bogus", "g.fst2"}, "Invalid option --bogus"},
        {{"-k", "", "-t", "x", "g.fst2"}, "Empty input_encoding argument"},
    };
    for (const auto& [words, message] : cases) {
        remove_mem_file("*fst2txt-err");
        set_stderr_mem_file("*fst2txt-err", false);
        EXPECT_EQ(fst2txt(words), 1) << message;
        EXPECT_NE(errors().find(message), std::string::npos) << errors();
    }
    EXPECT_EQ(fst2txt({}), 0);
    EXPECT_EQ(fst2txt({"--help"}), 0);
    EXPECT_NE(mem_file("*fst2txt-out").find("Usage: Fst2Txt [OPTIONS] <fst2>"), std::string::npos);
    EXPECT_NE(find_tool("Fst2Txt"), nullptr);
}

TEST_F(Fst2TxtTest, EpsilonLoopIsCutAtTheDepthLimit) {
    // State 0 loops on <E>: the exploration stops at the depth limit instead of recursing forever.
    const std::u16string g = u"0000000001\n-1 main\n: 0 0 1 1 \nt \nf \n%<E>\n%chat/X\nf\n";
    EXPECT_EQ(apply(g, u"chat", {"-R"}), u"chat");
    EXPECT_NE(errors().find("Maximal stack size reached in graph 1!"), std::string::npos);
}

}  // namespace
