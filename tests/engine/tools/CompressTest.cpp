// Compress and the .bin automaton: the edge cases of the compiler byte for byte, every dictionary
// line read back from its .bin, the same outputs on disk and in memory, and the refusals.
#include "ToolRun.h"

#include "engine/chars/Alphabet.h"
#include "engine/dico/BinDictionary.h"
#include "engine/formats/InflectionCode.h"
#include "engine/memfiles/MemFile.h"
#include "engine/text/Ustring.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace {

using namespace engine;
using namespace enginetest;

std::u16string u16(const std::string& utf8) {
    std::string le = utf16le(utf8).substr(2);
    std::u16string out;
    for (size_t i = 0; i + 1 < le.size(); i += 2)
        out += static_cast<char16_t>(static_cast<unsigned char>(le[i]) |
                                     (static_cast<unsigned char>(le[i + 1]) << 8));
    return out;
}

std::string utf8(const std::u16string& s) {
    std::string out;
    for (char16_t c : s) {
        if (c < 0x80)
            out += static_cast<char>(c);
        else if (c < 0x800)
            out += static_cast<char>(0xC0 | (c >> 6)), out += static_cast<char>(0x80 | (c & 0x3F));
        else
            out += static_cast<char>(0xE0 | (c >> 12)), out += static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
                out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

struct Compiled {
    int result;
    std::string inf;  // UTF-8, CR LF as written
    std::string bin;
};

Compiled compress_text(const std::string& dictionary, std::vector<std::string> options = {}) {
    clear_mem_files();
    put_mem_file("*c/d.dic", dictionary);
    std::vector<std::string> words{"Compress", "-k", "utf8", "-q", "utf8"};
    words.insert(words.end(), options.begin(), options.end());
    words.push_back("*c/d.dic");
    Compiled c{run_tools(words), mem_file("*c/d.inf"), mem_file("*c/d.bin")};
    return c;
}

// Every line the .bin and .inf give back, rebuilt as DELAF lines.
std::set<std::string> read_back(const std::string& bin, const std::string& inf) {
    std::vector<std::string> inf_lines;
    size_t start = inf.find("\r\n") + 2;
    for (size_t end; (end = inf.find("\r\n", start)) != std::string::npos; start = end + 2)
        inf_lines.push_back(inf.substr(start, end - start));
    BinImage image(bin.data(), bin.size());
    EXPECT_TRUE(image.valid());
    std::vector<std::pair<std::u16string, uint32_t>> forms;
    EXPECT_TRUE(list_bin_forms(image, &forms));
    std::set<std::string> lines;
    for (auto& [form, number] : forms) {
        EXPECT_LT(number, inf_lines.size());
        if (number >= inf_lines.size()) continue;
        std::string codes = inf_lines[number];
        for (size_t p = 0, q; p <= codes.size(); p = q + 1) {
            q = codes.find(',', p);
            if (q == std::string::npos) q = codes.size();
            Ustring* out = new_Ustring_empty();
            expand_inf_code_line(form.c_str(), u16(codes.substr(p, q - p)).c_str(), out);
            lines.insert(utf8(out->str));
            free_Ustring(out);
        }
    }
    return lines;
}

class CompressTest : public ::testing::Test {
protected:
    void TearDown() override { clear_mem_files(); }
};

TEST_F(CompressTest, EdgeCasesComeOutByteExact) {
    Compiled empty = compress_text("/ only\n/ comments\n");
    EXPECT_EQ(empty.result, 0);
    EXPECT_EQ(empty.inf, "0000000000\r\n");
    EXPECT_EQ(empty.bin, std::string("\x00\x00\x00\x06\x80\x00", 6));

    // Two forms that differ in their first letter and share a code share their last four states.
    Compiled shared = compress_text("abcd,.N\nxbcd,.N\n");
    EXPECT_EQ(shared.inf, "0000000001\r\n.N\r\n");
    const char expected[] =
        "\x00\x00\x00\x2a"  // size 42
        "\x80\x02"
        "\x00\x61\x00\x00\x10"
        "\x00\x78\x00\x00\x10"  // root: a, x
        "\x80\x01"
        "\x00\x62\x00\x00\x17"  // b
        "\x80\x01"
        "\x00\x63\x00\x00\x1e"  // c
        "\x80\x01"
        "\x00\x64\x00\x00\x25"  // d
        "\x00\x00"
        "\x00\x00\x00";  // final, line 0
    EXPECT_EQ(shared.bin, std::string(expected, 42));
    EXPECT_NE(mem_file("*test-stdout").find("5 states, 5 transitions"), std::string::npos);
    EXPECT_NE(mem_file("*test-stdout").find(" 0% completed...    \r25% completed...    \r"),
              std::string::npos);
    EXPECT_NE(mem_file("*test-stdout").find("100% completed...    \rMinimization done."), std::string::npos);

    // A repeated entry adds nothing; two codes of one form join in input order.
    Compiled joined = compress_text("cat,.N:s\ncat,.V:W\ncat,.N:s\n");
    EXPECT_EQ(joined.inf, "0000000001\r\n.N:s,.V:W\r\n");

    // An unprotected equal sign gives the space and hyphen forms; a protected one a plain "=".
    Compiled equal = compress_text("sea=lion,.N\na\\=b,.N\n");
    EXPECT_EQ(read_back(equal.bin, equal.inf),
              (std::set<std::string>{"sea lion,.N", "sea-lion,.N", "a=b,.N"}));

    // With -f the lemma becomes the form.
    Compiled flipped = compress_text("cats,cat.N:p\n", {"-f"});
    EXPECT_EQ(read_back(flipped.bin, flipped.inf), (std::set<std::string>{"cat,cats.N:p"}));
}

TEST_F(CompressTest, EveryLineReadsBackFromTheBin) {
    std::string text = disk_file(testsupport::fixturesDir() / "engine/compress/units.dic");
    ASSERT_NE(text, "<missing>");
    Compiled c = compress_text(text);
    ASSERT_EQ(c.result, 0);
    std::set<std::string> expected;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line[0] != '/') expected.insert(line);
    }
    EXPECT_EQ(read_back(c.bin, c.inf), expected);
    // The default output is UTF-16 with its mark, the count first.
    clear_mem_files();
    put_mem_file("*u/d.dic", text);
    ASSERT_EQ(run_tools({"Compress", "-k", "utf8", "*u/d.dic"}), 0);
    EXPECT_EQ(mem_file("*u/d.inf"), utf16le(c.inf));
    EXPECT_EQ(c.inf.substr(0, 12), "0000000013\r\n");
}

TEST_F(CompressTest, MemoryAndDiskGiveTheSameBytes) {
    testsupport::TempHome home;
    std::string text = disk_file(testsupport::fixturesDir() / "engine/compress/units.dic");
    std::string disk = (home.path() / "units.dic").string();
    put_disk_file(disk, text);
    put_mem_file("*m/units.dic", text);
    ASSERT_EQ(run_tools({"{", "Compress", "-k", "utf8", disk, "}", "{", "Compress", "-k", "utf8",
                         "*m/units.dic", "-o", "*m/out.x", "}"}),
              0);
    std::string folder = (home.path() / "dump").string();
    set_stdout_mem_file("*dump-log", true);
    ASSERT_TRUE(dump_mem_files_to_folder(folder.c_str()));
    set_stdout_mem_file(nullptr, false);
    EXPECT_EQ(disk_file(folder + "/m/out.bin"), disk_file((home.path() / "units.bin").string()));
    EXPECT_EQ(disk_file(folder + "/m/out.inf"), disk_file((home.path() / "units.inf").string()));
}

TEST_F(CompressTest, RefusesWhatTheFormatCannotHoldAndKeepsItsInput) {
    // A dictionary named .inf would be its own .inf output.
    put_mem_file("*r/d.inf", "cat,.N\n");
    EXPECT_EQ(run_tools({"Compress", "*r/d.inf"}), 1);
    EXPECT_EQ(mem_file("*r/d.inf"), "cat,.N\n");

    // A joined INF line longer than 2999 characters.
    std::string many;
    for (int i = 0; i < 400; i++) many += "cat,.N+Code" + std::to_string(i) + "\n";
    Compiled c = compress_text(many);
    EXPECT_EQ(c.result, 1);
    EXPECT_EQ(c.inf, "<missing>");
    EXPECT_EQ(c.bin, "<missing>");

    // One state with 32,768 transitions.
    std::string wide;
    for (unsigned letter = 0x4E00; letter < 0x4E00 + 32768; letter++)
        wide += utf8(std::u16string(1, static_cast<char16_t>(letter))) + ",.N\n";
    c = compress_text(wide);
    EXPECT_EQ(c.result, 1);
    EXPECT_EQ(c.bin, "<missing>");
    EXPECT_NE(mem_file("*test-stderr").find("32767"), std::string::npos);
}

TEST(BinImageTest, DamagedImagesAreRefused) {
    const std::string bin("\x00\x00\x00\x10\x80\x01\x00\x61\x00\x00\x04\x00\x00\x00\x00\x00", 16);
    BinImage loop(bin.data(), bin.size());  // "a" leads back to the root
    std::vector<std::pair<std::u16string, uint32_t>> forms;
    EXPECT_FALSE(list_bin_forms(loop, &forms));
    EXPECT_FALSE(BinImage(bin.data(), 10).valid());  // claims more than it has
    const std::string outside("\x00\x00\x00\x0b\x80\x01\x00\x61\x00\x01\x00", 11);
    BinImage out(outside.data(), outside.size());
    EXPECT_FALSE(list_bin_forms(out, &forms));
}

// The initial state's transitions a text character takes, as the index gives them, are those that
// trying every transition finds, in order, each once: for low and high characters, characters
// several letters list (one of them a later letter listing an earlier character), and without an
// alphabet.
TEST_F(CompressTest, RootIndexGivesEveryTransitionACharacterTakes) {
    Compiled c = compress_text("abc,.N\nÀb,.N\nàb,.N\nσα,.N\nΣ,.N\nœuf,.N\nŒ,.N\nzz,.N\nжук,.N\n");
    ASSERT_EQ(c.result, 0);
    put_mem_file("*c/alph-root.txt", utf16le("Aa\nÀa\nÀà\nΣσ\nŒœ\nŒz\nŒж\n"));
    AlphabetPtr alphabet(load_alphabet_file("*c/alph-root.txt"));
    ASSERT_NE(alphabet, nullptr);
    BinImage image(c.bin.data(), c.bin.size());
    for (const Alphabet* a :
         {static_cast<const Alphabet*>(alphabet.get()), static_cast<const Alphabet*>(nullptr)}) {
        BinRootIndex root(image, a);
        ASSERT_TRUE(root.valid());
        for (char16_t ch : std::u16string(u"aAàÀbBzZσΣœŒжЖxé\u0000\uffff")) {
            std::vector<int> every;
            for (int k = 0; k < root.root().transitions; k++) {
                unichar letter;
                uint32_t destination;
                image.transition(root.root(), k, &letter, &destination);
                if (is_same_or_upper_of(letter, ch, a)) every.push_back(k);
            }
            std::vector<int> indexed;
            root.for_each(ch, [&](int k) { indexed.push_back(k); });
            EXPECT_EQ(indexed, every) << int(ch) << (a == nullptr ? " without alphabet" : "");
        }
    }
}

// A text character no alphabet list holds is taken by its own letter alone: the look-up that finds
// its transition by that letter finds what trying every transition would, in every state, and a
// character some list holds (or any, without an alphabet) is left to the full walk.
TEST_F(CompressTest, ACharacterTakenByItselfOnlyIsFoundByItsLetter) {
    Compiled c = compress_text("abc,.N\nabC,.N\nAbé,.N\nèa,.N\néé,.N\nb,.N\nzzz,.N\n");
    ASSERT_EQ(c.result, 0);
    // "é" is listed as a form of "è" (an alphabet may list any character), "A" of "a".
    put_mem_file("*c/alph.txt",
                 "\xEF\xBB\xBF"
                 "Aa\nBb\nCc\n\xC3\xA9\xC3\xA8\n");
    AlphabetPtr alphabet(load_alphabet_file("*c/alph.txt"));
    ASSERT_NE(alphabet, nullptr);
    BinImage image(c.bin.data(), c.bin.size());
    BinRootIndex root(image, alphabet.get());
    BinRootIndex bare(image, nullptr);
    const std::u16string tried = u"aAbBcCzZ\u00e8\u00e9\u00c8\u00c9x";
    for (char16_t ch : tried) EXPECT_FALSE(bare.taken_by_itself_only(ch));
    for (char16_t ch : std::u16string(u"AB\u00e9")) EXPECT_FALSE(root.taken_by_itself_only(ch));
    // Characters no list holds, below and far above the highest listed form.
    for (char16_t ch : std::u16string(u"xZ\u0153\uffff")) EXPECT_TRUE(root.taken_by_itself_only(ch));
    int fast = 0;
    std::vector<uint32_t> pending{BinImage::ROOT};
    std::set<uint32_t> seen;
    while (!pending.empty()) {
        const uint32_t offset = pending.back();
        pending.pop_back();
        if (!seen.insert(offset).second) continue;
        BinState s;
        ASSERT_TRUE(image.state(offset, &s));
        for (char16_t ch : tried) {
            std::vector<int> every;
            for (int k = 0; k < s.transitions; k++) {
                unichar letter;
                uint32_t destination;
                image.transition(s, k, &letter, &destination);
                if (is_same_or_upper_of(letter, ch, alphabet.get())) every.push_back(k);
            }
            if (!root.taken_by_itself_only(ch)) continue;
            fast++;
            const int k = image.find_transition(s, ch);
            EXPECT_EQ(every, k < 0 ? std::vector<int>{} : std::vector<int>{k}) << offset << " " << int(ch);
        }
        for (int k = 0; k < s.transitions; k++) {
            unichar letter;
            uint32_t destination;
            image.transition(s, k, &letter, &destination);
            pending.push_back(destination);
        }
    }
    EXPECT_GT(fast, 20);
}

}  // namespace
