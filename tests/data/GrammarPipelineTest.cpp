// The golden queries through the engine's real query road, as the query analyzer runs it: the bundle's
// resources registered in memory, then Normalize, Tokenize, Dico, Locate and Concord on the query's
// memory files with the analyzer's argument vectors, and the first concordance line read back.
// Skipped while the engine lacks one of these tools.
#include "engine/Engine.h"
#include "engine/dico/VirtualDictionary.h"
#include "engine/dico/VirtualRegistry.h"
#include "engine/memfiles/MemFile.h"
#include "engine/tools/ToolDispatcher.h"
#include "support/FileContents.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <list>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The table lives in a data folder beside the fixtures folder; without QV_FIXTURES_DIR the
// relative "tests/fixtures" is resolved against the working directory.
fs::path queriesFile() {
    const char* dir = std::getenv("QV_FIXTURES_DIR");
    return fs::path(dir ? dir : "tests/fixtures") / ".." / "data" / "grammar_queries.tsv";
}

// The lead byte sets the sequence length: below 0x80 one byte, below 0xE0 two, below 0xF0 three,
// else four; each continuation byte adds six bits, and each code point becomes one UTF-16 unit.
// Example: "é" is C3 A9, so cp starts at 0x03 and becomes (0x03 << 6) | 0x29 = 0xE9.
std::u16string fromUtf8(const std::string& s) {
    std::u16string out;
    for (size_t i = 0; i < s.size();) {
        unsigned char c = s[i];
        int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        char32_t cp = n == 1 ? c : n == 2 ? c & 0x1F : n == 3 ? c & 0x0F : c & 0x07;
        // The bound on i + k stops a sequence cut by the end of the string without reading past
        // it.
        for (int k = 1; k < n && i + k < s.size(); ++k) cp = (cp << 6) | (s[i + k] & 0x3F);
        out += char16_t(cp);
        i += n;
    }
    return out;
}

// Each UTF-16 unit is written as one, two or three bytes by its value, so 0xE9 gives C3 A9.
std::string toUtf8(const std::u16string& s) {
    std::string out;
    for (char16_t c : s) {
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// The argv pointers point into `words`, which is taken by value so the strings live through the
// call; argc leaves out the closing null pointer. The tool's status is returned.
int runTool(std::vector<std::string> words) {
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    return engine::run_engine_tool(int(words.size()), argv.data());
}

// The compact form of check_grammar.py: "10:km|>miles", "@mph", "#speed".
using Markup = std::vector<std::pair<std::string, std::map<std::string, std::string>>>;

// Items are split on '|' and told apart by their first character. For example, "10:km|>miles"
// gives convert-from with value 10 and unit km, then convert-to with unit miles.
Markup expectedMarkup(const std::string& compact) {
    Markup items;
    std::stringstream in(compact);
    for (std::string item; std::getline(in, item, '|');) {
        if (item[0] == '>')
            items.push_back({"convert-to", {{"unit", item.substr(1)}}});
        else if (item[0] == '@')
            items.push_back({"convert-unit", {{"unit", item.substr(1)}}});
        else if (item[0] == '#')
            items.push_back({"convert-category", {{"category", item.substr(1)}}});
        else {
            // Without a colon, find gives npos, so the value is the whole item; colon + 1 wraps to
            // 0, so the unit is the whole item too.
            size_t colon = item.find(':');
            items.push_back(
                {"convert-from", {{"value", item.substr(0, colon)}, {"unit", item.substr(colon + 1)}}});
        }
    }
    return items;
}

// The empty elements inside <note><conversion> ... </conversion></note>, attributes unescaped; the
// markup the grammar writes has no other shape.
bool parseMarkup(const std::string& xml, Markup* out) {
    const std::string head = "<note><conversion>", tail = "</conversion></note>";
    // A string shorter than the head fails the first compare. The size check comes before the tail
    // compare so that xml.size() - tail.size() cannot wrap.
    if (xml.compare(0, head.size(), head) != 0 || xml.size() < head.size() + tail.size() ||
        xml.compare(xml.size() - tail.size(), tail.size(), tail) != 0)
        return false;
    std::string body = xml.substr(head.size(), xml.size() - head.size() - tail.size());
    size_t at = 0;
    // Each element must open with '<', close at the next "/>" and have a space before that, so an
    // element without attributes is refused. For example, <convert-to unit="miles"/> gives the
    // name convert-to.
    while (at < body.size()) {
        if (body[at] != '<') return false;
        size_t end = body.find("/>", at);
        size_t space = body.find(' ', at);
        if (end == std::string::npos || space == std::string::npos || space > end) return false;
        std::pair<std::string, std::map<std::string, std::string>> element{
            body.substr(at + 1, space - at - 1), {}};
        size_t p = space;
        // Attributes are read in turn: spaces are skipped, the name runs up to '="' and the value
        // up to the next quote, which must lie before "/>".
        while (p < end) {
            while (body[p] == ' ') ++p;
            if (p >= end) break;
            size_t eq = body.find("=\"", p);
            size_t close = body.find('"', eq + 2);
            if (eq == std::string::npos || close == std::string::npos || close > end) return false;
            std::string value = body.substr(eq + 2, close - eq - 2);
            for (size_t q; (q = value.find("&quot;")) != std::string::npos;) value.replace(q, 6, "\"");
            // &amp; is undone last, so "&amp;quot;" becomes the text "&quot;" rather than a quote.
            for (size_t q; (q = value.find("&amp;")) != std::string::npos;) value.replace(q, 5, "&");
            // A repeated attribute name keeps its last value.
            element.second[body.substr(p, eq - p)] = value;
            p = close + 1;
        }
        out->push_back(element);
        at = end + 2;
    }
    return true;
}

class GrammarPipeline : public ::testing::Test {
protected:
    // The engine is initialized once for the whole suite.
    static void SetUpTestSuite() { engine::initialize_engine(); }
    // All memory files are dropped after each test.
    void TearDown() override { engine::clear_mem_files(); }

    // What the analyzer loads for a language (resources mapped and registered in memory).
    void loadLanguage(const std::string& lang) {
        // These buffers are local to the loop, unlike the images_ kept for the registrations below
        // that pass true.
        for (const char* name : {"Alphabet", "Alphabet_sort", "Norm"}) {
            std::vector<uint8_t> bytes =
                testsupport::readBytes(testsupport::bundleDir() / (std::string(name) + ".txt"));
            // An ASSERT failing in this helper only returns from loadLanguage; the test goes on
            // with the next query.
            ASSERT_TRUE(engine::create_mem_file_from_buffer(("*" + std::string(name) + ".txt").c_str(),
                                                            bytes.data(), bytes.size(), false));
        }
        // The grammar is registered under a single-star name, then loaded as a virtual grammar
        // under the double-star name that Locate is given. The single-star memory file is then
        // deleted.
        images_.push_back(testsupport::readBytes(testsupport::bundleDir() / (lang + "_Conversions.fst2")));
        std::string grammarFile = "*" + lang + "_Conversions.fst2";
        ASSERT_TRUE(engine::create_mem_file_from_buffer(grammarFile.c_str(), images_.back().data(),
                                                        images_.back().size(), true));
        ASSERT_TRUE(
            engine::load_virtual_fst2(grammarFile.c_str(), ("**" + lang + "_Conversions.fst2").c_str(), 1));
        engine::delete_mem_file(grammarFile.c_str());
        for (const char* dic : {"conversions", "currencies"}) {
            std::string base = lang + "_" + dic;
            images_.push_back(testsupport::readBytes(testsupport::bundleDir() / (base + ".bin")));
            const auto& bin = images_.back();
            // images_ is a std::list, so this push_back leaves the `bin` reference valid.
            images_.push_back(testsupport::readBytes(testsupport::bundleDir() / (base + ".inp")));
            const auto& inp = images_.back();
            std::string binFile = "*Dela/" + base + ".bin", inpFile = "*Dela/" + base + ".inp";
            ASSERT_TRUE(engine::create_mem_file_from_buffer(binFile.c_str(), bin.data(), bin.size(), true));
            ASSERT_TRUE(engine::create_mem_file_from_buffer(inpFile.c_str(), inp.data(), inp.size(), true));
            ASSERT_TRUE(
                engine::load_virtual_dictionary(binFile.c_str(), ("**Dela/" + base + ".bin").c_str(), true));
            engine::delete_mem_file(binFile.c_str());
            engine::delete_mem_file(inpFile.c_str());
        }
    }

    // The first concordance line of a query ("start end\tmarkup"), or "" when nothing matched.
    std::string analyse(const std::string& lang, const std::u16string& query, int serial) {
        // Each query gets its own "*Corpus_N" folder, because memory files are only cleared when
        // the test ends.
        std::string prefix = "*Corpus_" + std::to_string(serial);
        // The corpus is a byte-order mark and the query between {S} delimiters; its byte size is
        // twice its unit count.
        std::u16string corpus = u"\ufeff{S}" + query + u"{S}";
        EXPECT_TRUE(engine::create_mem_file_from_buffer((prefix + "/qax.txt").c_str(), corpus.data(),
                                                        corpus.size() * 2, false));
        std::string text = prefix + "/qax.snt";
        // The tools' statuses are not checked; a failed step shows up as a missing concord file
        // below.
        runTool({"RavodoVuve", "Normalize", "-r", "*Norm.txt", prefix + "/qax.txt"});
        runTool({"RavodoVuve", "Tokenize", "-a", "*Alphabet.txt", text});
        runTool({"RavodoVuve", "Dico", "-t", text, "-a", "*Alphabet.txt",
                 "**Dela/" + lang + "_conversions.bin", "**Dela/" + lang + "_currencies.bin"});
        // Longest matches in replace mode, with at most 200 matches.
        runTool({"RavodoVuve", "Locate", "-t", text, "-a", "*Alphabet.txt", "--longest_matches", "--replace",
                 "--negation_operator=tilde", "-n", "200", "**" + lang + "_Conversions.fst2"});
        const void* buffer = nullptr;
        size_t size = 0;
        // Fewer than two UTF-16 units, or a '0' as the unit after the first, counts as no match,
        // and Concord is not run.
        if (!engine::get_mem_file_buffer((prefix + "/qax_snt/concord.n").c_str(), &buffer, &size) ||
            size < 4 || static_cast<const char16_t*>(buffer)[1] == u'0')
            return "";
        // Concord runs with no left or right context, and --uima makes each line start with
        // offsets.
        runTool({"RavodoVuve", "Concord", "-l", "0", "-r", "0", "--uima", prefix + "/qax_snt/concord.ind"});
        if (!engine::get_mem_file_buffer((prefix + "/qax_snt/concord.txt").c_str(), &buffer, &size))
            return "";
        // The byte size is halved to give UTF-16 units; a leading byte-order mark is dropped.
        std::u16string lines(static_cast<const char16_t*>(buffer), size / 2);
        if (!lines.empty() && lines[0] == u'\ufeff') lines.erase(0, 1);
        // With no newline, find gives npos and the whole text is the first line.
        std::u16string first = lines.substr(0, lines.find(u'\n'));
        if (!first.empty() && first.back() == u'\r') first.pop_back();
        return toUtf8(first);
    }

    std::list<std::vector<uint8_t>> images_;  // registered in place: they outlive the registrations
};

TEST_F(GrammarPipeline, GoldenQueriesGiveTheirMarkup) {
    // Tool output goes to memory so that the probes and queries print nothing. Running a tool with
    // no arguments and getting status 0 is taken to mean it exists.
    engine::set_stdout_mem_file(nullptr, true);
    engine::set_stderr_mem_file(nullptr, true);
    bool available = runTool({"RavodoVuve", "Dico"}) == 0 && runTool({"RavodoVuve", "Locate"}) == 0 &&
                     runTool({"RavodoVuve", "Concord"}) == 0;
    if (!available) {
        // The redirection is undone before GTEST_SKIP, which returns from the test.
        engine::set_stdout_mem_file(nullptr, false);
        engine::set_stderr_mem_file(nullptr, false);
        GTEST_SKIP() << "the engine has no Dico, Locate or Concord yet";
    }
    std::ifstream in(queriesFile());
    ASSERT_TRUE(in) << queriesFile();
    std::string loaded;
    int count = 0;
    // Each line holds a language, a query and the expected markup, separated by tabs. Empty lines
    // and lines starting with '#' are skipped.
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        size_t tab1 = line.find('\t'), tab2 = line.find('\t', tab1 + 1);
        std::string lang = line.substr(0, tab1), query = line.substr(tab1 + 1, tab2 - tab1 - 1);
        // A language is loaded again only when it differs from the previous line's.
        if (lang != loaded) {
            loadLanguage(lang);
            loaded = lang;
        }
        std::u16string query16 = fromUtf8(query);
        std::string first = analyse(lang, query16, ++count);
        SCOPED_TRACE(lang + " " + query + " -> " + first);
        // "-" expects no match at all.
        if (line.substr(tab2 + 1) == "-") {  // left to the calculator
            EXPECT_EQ(first, "");
            continue;
        }
        size_t space = first.find(' '), tab = first.find('\t');
        ASSERT_NE(tab, std::string::npos) << "no match";
        // atoi stops at the space, giving the start; the end follows the space. For example, "10
        // km to miles?" has 15 units, so the end may be 14 or 15.
        int start = std::atoi(first.c_str()), end = std::atoi(first.c_str() + space + 1);
        EXPECT_EQ(start, 0);
        EXPECT_GE(end, int(query16.size()) - 1);  // a final "?" may stay out
        EXPECT_LE(end, int(query16.size()));
        Markup got;
        ASSERT_TRUE(parseMarkup(first.substr(tab + 1), &got)) << "markup";
        EXPECT_EQ(got, expectedMarkup(line.substr(tab2 + 1)));
    }
    engine::set_stdout_mem_file(nullptr, false);
    engine::set_stderr_mem_file(nullptr, false);
    // Lines expecting "-" count too. At least 200 queries must run, so a cut or empty table fails.
    EXPECT_GE(count, 200);
}

}  // namespace
