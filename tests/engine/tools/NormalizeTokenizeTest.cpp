// Normalize and Tokenize on memory files: separator folding, braces and tags, rules, the token
// files and their statistics, and the input kept when the output cannot be made.
#include "EngineFormatsTestUtil.h"
#include "ToolRun.h"

#include "engine/chars/CharClass.h"
#include "engine/containers/StringHash.h"
#include "engine/formats/TextTokens.h"
#include "engine/memfiles/MemFile.h"
#include "engine/memfiles/WrittenNotes.h"
#include "engine/text/UnicodeFile.h"

#include <gtest/gtest.h>

namespace {

using namespace engine;
using namespace enginetest;

class NormalizeTest : public ::testing::Test {
protected:
    void TearDown() override { clear_mem_files(); }

    static std::string normalize(const std::string& text, std::vector<std::string> options = {}) {
        clear_mem_files();
        put_mem_file("*n/t.txt", text);
        std::vector<std::string> words{"Normalize", "-k", "utf8", "-q", "utf8"};
        words.insert(words.end(), options.begin(), options.end());
        words.push_back("*n/t.txt");
        EXPECT_EQ(run_tools(words), 0);
        return mem_file("*n/t.snt");
    }
};

TEST_F(NormalizeTest, SeparatorsBracesAndTags) {
    struct Case {
        std::string text;
        std::vector<std::string> options;
        std::string snt;
    };
    const Case cases[] = {
        {"one \t two", {}, "one two"},
        {"one  \r\n\r\n  two", {}, "one\r\ntwo"},
        {"one  \r\n\r\n  two", {"-n"}, "one two"},
        {"{S}a{STOP}b{S}", {}, "{S}a{STOP}b{S}"},
        {"a {word} b } c", {}, "a [word] b ] c"},
        {"{cats,cat.N:p} x", {}, "{cats,cat.N:p} x"},
        {"{de\nla,.N} x", {}, "[de\r\nla,.N] x"},  // a tag never spans lines
        // nor runs longer than the later tools read a tag
        {"{" + std::string(4000, 'x') + ",.N} y", {}, "[" + std::string(4000, 'x') + ",.N] y"},
    };
    for (const Case& c : cases) EXPECT_EQ(normalize(c.text, c.options), c.snt) << c.text;
    EXPECT_EQ(normalize(std::string("a\0b", 3)), "ab");
    EXPECT_NE(mem_file("*test-stderr").find("NULL characters"), std::string::npos);
}

TEST_F(NormalizeTest, RulesApplyBeforeFoldingAndTheLongestWins) {
    put_mem_file("*rules.txt", "ab\tX\nabc\tY\n  \t_\n");
    clear_mem_files();
    put_mem_file("*rules.txt", "ab\tX\nabc\tY\n  \t_\n");
    put_mem_file("*n/t.txt", "abcab  d");
    ASSERT_EQ(run_tools({"Normalize", "-k", "utf8", "-q", "utf8", "-r", "*rules.txt", "*n/t.txt"}), 0);
    EXPECT_EQ(mem_file("*n/t.snt"), "YX_d");
}

// A missing rules file is reported by every run, which applies only the rules every text needs; a rules
// file put there later is read.
TEST_F(NormalizeTest, AMissingRulesFileIsReportedByEveryRun) {
    const std::vector<std::string> words{"Normalize", "-k", "utf8",         "-q",
                                         "utf8",      "-r", "*n/rules.txt", "*n/t.txt"};
    for (int run = 0; run < 2; run++) {
        put_mem_file("*test-stderr", "");
        put_mem_file("*n/t.txt", "ab {c");
        ASSERT_EQ(run_tools(words), 0);
        EXPECT_NE(mem_file("*test-stderr").find("Cannot load replacement rules file *n/rules.txt"),
                  std::string::npos)
            << run;
        EXPECT_EQ(mem_file("*n/t.snt"), "ab [c");
    }
    put_mem_file("*n/rules.txt", "ab\tX\n");
    ASSERT_EQ(run_tools(words), 0);
    EXPECT_EQ(mem_file("*n/t.snt"), "X [c");
}

// A text written with its note is normalised from the note as from its bytes, NUL characters
// included; a text with a CR gets no note and is read from its bytes.
TEST_F(NormalizeTest, ATextLeftInMemoryNormalisesAsItsBytes) {
    struct Case {
        std::u16string text;
        bool noted;
    };
    const Case cases[] = {
        {u"{S}hello,\n  world{S}\thello lf {x}{S}", true},
        {std::u16string(u"a\0b  c\0", 8), true},
        {u"a\r\nb", false},
    };
    for (const Case& c : cases) {
        std::vector<std::string> outputs;
        for (const bool from_note : {true, false}) {
            clear_mem_files();
            put_mem_file("*rules.txt", utf16le("lf\tb\n"));
            ASSERT_TRUE(write_noted_text("*n/t.txt", c.text));
            ASSERT_EQ(written_text_note("*n/t.txt") != nullptr, c.noted);
            if (!from_note) put_mem_file("*n/t.txt", mem_file("*n/t.txt"));  // the same bytes, no note
            ASSERT_EQ(run_tools({"Normalize", "-r", "*rules.txt", "*n/t.txt"}), 0)
                << mem_file("*test-stderr");
            outputs.push_back(mem_file("*n/t.snt"));
        }
        EXPECT_EQ(outputs[0], outputs[1]);
    }
}

// A text is read and worked a piece at a time (65,536 characters); what may run on from one piece into
// the next normalises as if the text were read whole, as from its note: a run of separators with a line
// end in it, a CR LF pair, a tag, a brace that opens none, a rule's key and a NUL, each set at and
// around the end of a piece.
TEST_F(NormalizeTest, ATextReadInPiecesNormalisesAsReadWhole) {
    const std::u16string across[] = {u"  \t \r\n  ", u"\r\n", u"{cats,cat.N:p}",
                                     u"{no tag",     u"lf",   std::u16string(u"a\0b", 3)};
    const std::u16string words = u"a word ";
    for (std::size_t kind = 0; kind < std::size(across); ++kind) {
        const std::u16string& middle = across[kind];
        for (const std::size_t before : {65531, 65533, 65534, 65535, 65536, 65537}) {
            std::u16string text;
            while (text.size() < before) text += words;
            text.resize(before);
            text += middle + u" the end\n";
            std::vector<std::string> outputs;
            for (const bool from_note : {true, false}) {
                clear_mem_files();
                put_mem_file("*rules.txt", utf16le("lf\tb\n"));
                ASSERT_TRUE(write_noted_text("*n/t.txt", text));
                if (!from_note) put_mem_file("*n/t.txt", mem_file("*n/t.txt"));  // the same bytes, no note
                ASSERT_EQ(run_tools({"Normalize", "-r", "*rules.txt", "*n/t.txt"}), 0)
                    << mem_file("*test-stderr");
                outputs.push_back(mem_file("*n/t.snt"));
            }
            EXPECT_TRUE(outputs[0] == outputs[1]) << "case " << kind << " after " << before << " characters";
        }
    }
}

TEST_F(NormalizeTest, TheResultIsNamedAfterTheTextsStem) {
    const struct {
        const char* text;
        const char* result;
    } cases[] = {
        {"*n/t.txt", "*n/t.snt"},           {"*n/t", "*n/t.snt"},
        {"*n/x.y/t", "*n/x.y/t.snt"},    // the dot of a folder is no extension
        {"*n/x.y\\t", "*n/x.y\\t.snt"},  // nor behind a backslash
        {"*n/x.y/t.a.b", "*n/x.y/t.a.snt"},
    };
    for (const auto& c : cases) {
        put_mem_file(c.text, "a  b");
        ASSERT_EQ(run_tools({"Normalize", "-k", "utf8", "-q", "utf8", c.text}), 0) << c.text;
        EXPECT_EQ(mem_file(c.result), "a b") << c.text;
    }
}

TEST_F(NormalizeTest, ASntTextIsNormalisedInPlaceAndKeptOnFailure) {
    put_mem_file("*n/t.snt", "a  b");
    ASSERT_EQ(run_tools({"Normalize", "-k", "utf8", "-q", "utf8", "*n/t.snt"}), 0);
    EXPECT_EQ(mem_file("*n/t.snt"), "a b");
    EXPECT_EQ(mem_file("*n/t.snt.normalizing"), "<missing>");
    // A text whose output cannot be created keeps its input.
    const std::string disk = "/nonexistent-folder/t.snt";
    EXPECT_EQ(run_tools({"Normalize", disk}), 1);
    for (const char* tool : {"Normalize", "Tokenize"}) {  // the usage text lists every option
        put_mem_file("*test-stdout", "");
        EXPECT_EQ(run_tools({tool}), 0);
        for (const char* option : {"--input_encoding", "--output_encoding", "--help"})
            EXPECT_NE(mem_file("*test-stdout").find(option), std::string::npos) << tool << option;
    }
}

class TokenizeTest : public ::testing::Test {
protected:
    void SetUp() override {
        clear_mem_files();
        put_mem_file("*alph.txt",
                     "\xEF\xBB\xBF"
                     "Aa\nBb\nCc\nDd\nEe\nHh\nLl\nOo\nRr\nTt\nWw\n");
    }
    void TearDown() override { clear_mem_files(); }

    static std::vector<int> ints(const std::string& bytes) {
        std::vector<int> out;
        for (size_t i = 0; i + 3 < bytes.size(); i += 4)
            out.push_back(static_cast<unsigned char>(bytes[i]) |
                          (static_cast<unsigned char>(bytes[i + 1]) << 8));
        return out;
    }
    static int tokenize(const std::string& text, std::vector<std::string> options = {}) {
        put_mem_file("*t/x.snt", text);
        std::vector<std::string> words{"Tokenize", "-k", "utf8", "-q", "utf8", "-a", "*alph.txt"};
        words.insert(words.end(), options.begin(), options.end());
        words.push_back("*t/x.snt");
        return run_tools(words);
    }
};

TEST_F(TokenizeTest, TokensCodesAndLineEnds) {
    ASSERT_EQ(tokenize("{S}hello, world{S}"), 0);
    EXPECT_EQ(mem_file("*t/x_snt/tokens.txt"), "0000000005\r\n{S}\r\nhello\r\n,\r\n \r\nworld\r\n");
    EXPECT_EQ(ints(mem_file("*t/x_snt/text.cod")), (std::vector<int>{0, 1, 2, 3, 4, 0}));
    EXPECT_EQ(mem_file("*t/x_snt/stats.n"),
              "2 sentence delimiters, 6 (5 diff) tokens, 2 (2) simple forms, 0 (0) digit\r\n");
    EXPECT_EQ(mem_file("*t/x_snt/tok_by_freq.txt").substr(0, 7), "2\t{S}\r\n");

    ASSERT_EQ(tokenize("a\r\nb"), 0);
    EXPECT_EQ(ints(mem_file("*t/x_snt/enter.pos")), (std::vector<int>{1}));

    ASSERT_EQ(tokenize("ab cd", {"-c"}), 0);
    EXPECT_EQ(mem_file("*t/x_snt/tokens.txt"), "0000000005\r\na\r\nb\r\n \r\nc\r\nd\r\n");

    std::string twelve = "abc d e h l o r t w 1 2";  // 12 different tokens
    ASSERT_EQ(tokenize(twelve), 0);
    EXPECT_EQ(mem_file("*t/x_snt/tokens.txt").substr(0, 10), "0000000012");

    // More different tokens than a table finds by scanning, each seen again after all of them.
    const std::string many = "0123456789!#$%&()*+,-./:;<=>?@[]^_`|~'\"";
    ASSERT_EQ(tokenize(many + many), 0);
    std::vector<int> numbers;
    for (int round = 0; round < 2; round++)
        for (size_t i = 0; i < many.size(); i++) numbers.push_back(static_cast<int>(i));
    EXPECT_EQ(ints(mem_file("*t/x_snt/text.cod")), numbers);
    EXPECT_EQ(mem_file("*t/x_snt/tokens.txt").substr(0, 12), "0000000039\r\n");
}

TEST_F(TokenizeTest, WithoutStatisticsTheTokenFilesAreTheSame) {
    ASSERT_EQ(tokenize("{S}hello, world{S}\nhello{S}"), 0);
    const std::string files[] = {"tokens.txt", "text.cod", "enter.pos"};
    std::vector<std::string> with;
    for (const auto& name : files) with.push_back(mem_file("*t/x_snt/" + name));
    clear_mem_files();
    SetUp();
    ASSERT_EQ(tokenize("{S}hello, world{S}\nhello{S}", {"--no_statistics"}), 0);
    for (size_t i = 0; i < std::size(files); ++i)
        EXPECT_EQ(mem_file("*t/x_snt/" + files[i]), with[i]) << files[i];
    for (const char* name : {"stats.n", "tok_by_freq.txt", "tok_by_alph.txt"})
        EXPECT_EQ(mem_file(std::string("*t/x_snt/") + name), "<missing>") << name;
}

// A token list written in UTF-16 stays with the file as the file reads back; one with a token that
// would not read back as written (a NUL, which ends its line) is left to the file alone.
TEST_F(TokenizeTest, TheListLeftInMemoryReadsAsTheFile) {
    const struct {
        std::string text;
        bool noted;
    } cases[] = {{"{S}hello, world{S}\nhello{S}", true}, {std::string("a\0b", 3), false}};
    for (const auto& c : cases) {
        put_mem_file("*t/y.snt", utf16le(c.text));
        ASSERT_EQ(run_tools({"Tokenize", "-a", "*alph.txt", "*t/y.snt"}), 0) << mem_file("*test-stderr");
        const auto note = written_tokens_note("*t/y_snt/tokens.txt");
        ASSERT_EQ(note != nullptr, c.noted) << c.text;
        auto tokens = load_text_tokens("*t/y_snt/tokens.txt", USE_BOM_MASK);
        ASSERT_NE(tokens, nullptr);
        if (note != nullptr) {
            EXPECT_EQ(note->tokens, tokens->token);
        }
    }
    // Utf-8 output, or a change of the file, leaves no note.
    ASSERT_EQ(tokenize("{S}hello{S}"), 0);
    EXPECT_EQ(written_tokens_note("*t/x_snt/tokens.txt"), nullptr);
    put_mem_file("*t/y.snt", utf16le("hello"));
    ASSERT_EQ(run_tools({"Tokenize", "-a", "*alph.txt", "*t/y.snt"}), 0);
    put_mem_file("*t/y_snt/tokens.txt", mem_file("*t/y_snt/tokens.txt"));
    EXPECT_EQ(written_tokens_note("*t/y_snt/tokens.txt"), nullptr);
}

// The normalized text stays with its file for Tokenize, which then cuts the same tokens as from the
// file. A text with a CR, which would read back as a line end, is left to the file alone.
TEST_F(TokenizeTest, TheTextNormalizeLeftInMemoryTokenizesAsTheFile) {
    put_mem_file("*rules.txt", utf16le("lf\tb\n"));
    for (const char* text : {"{S}hello,\r\n  world{S}\thello lf{S}", "a\r\rb"}) {
        put_mem_file("*t/z.txt", utf16le(text));
        ASSERT_EQ(run_tools({"Normalize", "-r", "*rules.txt", "*t/z.txt"}), 0) << mem_file("*test-stderr");
        ASSERT_NE(written_text_note("*t/z.snt"), nullptr) << text;
        std::vector<std::string> files;
        for (const bool from_note : {true, false}) {
            if (!from_note) put_mem_file("*t/z.snt", mem_file("*t/z.snt"));  // the same bytes, no note
            ASSERT_EQ(run_tools({"Tokenize", "-a", "*alph.txt", "*t/z.snt"}), 0) << mem_file("*test-stderr");
            for (const char* name : {"tokens.txt", "text.cod", "enter.pos"})
                files.push_back(mem_file(std::string("*t/z_snt/") + name));
        }
        EXPECT_EQ(std::vector<std::string>(files.begin(), files.begin() + 3),
                  std::vector<std::string>(files.begin() + 3, files.end()))
            << text;
    }
    UnicodeFile* out = u_fopen(UTF16_LE, BOM, "*t/cr.snt", U_WRITE, 0);
    ASSERT_NE(out, nullptr);
    u_fputs_n(u"a\rb", 3, out);
    note_written_text(out, 2, u"a\rb");
    u_fclose(out);
    EXPECT_EQ(written_text_note("*t/cr.snt"), nullptr);
}

TEST_F(TokenizeTest, ProgressLineOfEachMode) {
    const std::string block(524288, ' ');
    ASSERT_EQ(tokenize(block), 0);
    EXPECT_NE(mem_file("*test-stdout").find("1 megabyte read...       \r"), std::string::npos);
    ASSERT_EQ(tokenize(block, {"-c"}), 0);
    EXPECT_NE(mem_file("*test-stdout").find("1 megabytes read...         \r"), std::string::npos);
}

TEST_F(TokenizeTest, PreloadedTokensKeepTheirNumbersAndBadTagsStopTheRun) {
    put_mem_file("*given.txt", "0000000003\nzz\nyy\nxx\n");
    ASSERT_EQ(tokenize("hello", {"-t", "*given.txt"}), 0);
    auto tokens = load_text_tokens("*t/x_snt/tokens.txt", USE_UTF8_NO_BOM);
    ASSERT_NE(tokens, nullptr);
    EXPECT_EQ(tokens->N, 4);
    EXPECT_EQ(tokens->token[3], u"hello");
    EXPECT_EQ(find_text_token(u"yy", *tokens), 1);
    EXPECT_NE(mem_file("*t/x_snt/tok_by_freq.txt").find("0\tzz"), std::string::npos);

    EXPECT_EQ(tokenize("a {x"), 1);
    EXPECT_NE(mem_file("*test-stderr").find("a tag without ending }"), std::string::npos);
    EXPECT_EQ(tokenize("a {x}"), 1);
    EXPECT_EQ(mem_file("*t/x_snt/tokens.txt"), "0000000000\r\n");     // a failed run leaves no count
    for (const char* split : {"a {de\nla,.N}", "a {de\\\nla,.N}"}) {  // its line would break tokens.txt
        EXPECT_EQ(tokenize(split), 1) << split;
        EXPECT_NE(mem_file("*test-stderr").find("a tag containing a new-line"), std::string::npos);
    }
    EXPECT_EQ(load_text_tokens("*missing", USE_UTF8_NO_BOM), nullptr);
}

}  // namespace

namespace {

using namespace engine;
using namespace enginetest;

TEST(TokenHashTest, TheCountLineIsReadAsAScanForANumberThenALineEnd) {
    clear_mem_files();
    const struct {
        const char* file;
        std::vector<std::u16string> tokens;
    } cases[] = {
        {"0000000002\r\nab\r\ncd\r\n", {u"ab", u"cd"}},
        {"2", {}},
        {"  2\nab\ncd\n", {u"ab", u"cd"}},  // blanks before the number
        {"\n2\nab\n", {u"ab"}},
        {"2 \nab\ncd\n", {u"ab", u"cd"}},  // blanks before the line end
        {"2x\nab\n", {u"x", u"ab"}},       // the scan stops at the x, which begins the first token
        {"none\nab\n", {}},
    };
    for (const auto& c : cases) {
        put_mem_file("*h/tokens.txt", c.file);
        auto tokens = load_text_tokens("*h/tokens.txt", USE_UTF8_NO_BOM);
        ASSERT_NE(tokens, nullptr) << c.file;
        EXPECT_EQ(tokens->token, c.tokens) << c.file;
    }
    clear_mem_files();
}

TEST(TokenHashTest, CaseVariantsAndCodesOfTagsAndCodeLines) {
    clear_mem_files();
    put_mem_file("*h/tokens.txt", "0000000006\n{S}\nMeter\nmeter\nMETER\nmeters\n{feet,foot.N+Unit:p}\n");
    int sentence = 0, stop = 0, count = 0;
    string_hash* tokens = load_token_hash("*h/tokens.txt", USE_UTF8_NO_BOM, &sentence, &stop, &count);
    ASSERT_NE(tokens, nullptr);
    EXPECT_EQ(sentence, 0);
    EXPECT_EQ(stop, -1);
    EXPECT_EQ(count, 6);
    EXPECT_EQ(find_case_variant_tokens(u"meter", nullptr, tokens), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(find_case_variant_tokens(u"Meter", nullptr, tokens), (std::vector<int>{1, 3}));
    EXPECT_TRUE(find_case_variant_tokens(u"METERS", nullptr, tokens).empty());
    string_hash* codes = new_string_hash_default();
    collect_tag_codes(tokens, codes);
    EXPECT_NE(get_value_index(u"Unit", 0, codes->root, codes, SH_DONT_INSERT, nullptr), -1);
    EXPECT_NE(get_value_index(u"N", 0, codes->root, codes, SH_DONT_INSERT, nullptr), -1);
    free_string_hash(codes);
    free_string_hash(tokens);
    clear_mem_files();
}

}  // namespace

namespace {

using namespace engine;

TEST(StringTokensTest, WordsCharactersAndThaiLength) {
    using Tokens = std::vector<std::u16string>;
    EXPECT_EQ(tokenize_string(u"3 ft, élan", 0, nullptr), (Tokens{u"3", u" ", u"ft", u",", u" ", u"élan"}));
    EXPECT_EQ(tokenize_string(u"ab c", 1, nullptr), (Tokens{u"a", u"b", u" ", u"c"}));
    EXPECT_TRUE(tokenize_string(u"", 0, nullptr).empty());
    engine_test::expect_fatal([] { tokenize_string(std::u16string(4095, u'a').c_str(), 0, nullptr); },
                              "Word too long in tokenize_word_by_word\n");
    engine_test::expect_fatal([] { tokenize_string(nullptr, 1, nullptr); },
                              "NULL text in tokenize_char_by_char\n");

    struct Case {
        const char16_t* s;
        int char_by_char, word, token;
    };
    for (Case c : {Case{u"ft", 0, 1, 1}, Case{u"ft", 1, 0, 0}, Case{u"f", 1, 1, 1}, Case{u",", 0, 0, 1},
                   Case{u"f3", 0, 0, 0}, Case{u"", 0, 0, 0}}) {
        EXPECT_EQ(is_token_word(c.s, c.char_by_char, nullptr), c.word) << engine_test::S(c.s).size();
        EXPECT_EQ(is_token(c.s, c.char_by_char, nullptr), c.token) << engine_test::S(c.s).size();
    }
    // Thai: U+0E01 is a consonant, U+0E31 and U+0E48 combine with it, U+0E40 is a leading vowel.
    EXPECT_EQ(thai_display_length(u"\u0E40\u0E01\u0E48\u0E01\u0E31"), 3);
    EXPECT_TRUE(is_thai_tone_mark(0x0E48));
    EXPECT_TRUE(is_thai_leading_vowel(0x0E40));
    EXPECT_FALSE(is_thai_combining(0x0E32));
}

}  // namespace
