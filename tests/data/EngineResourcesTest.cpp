// The engine resources the build writes into the bundle: they load with the engine's own readers,
// and the dictionaries hold the words people type with the codes the grammars test.
#include "engine/Engine.h"
#include "engine/chars/Alphabet.h"
#include "engine/dico/BinDictionary.h"
#include "engine/dico/VirtualDictionary.h"
#include "engine/formats/DelaEntry.h"
#include "engine/formats/Fst2.h"
#include "engine/memfiles/MemFile.h"
#include "engine/text/UnicodeString.h"
#include "engine/tools/ToolDispatcher.h"
#include "support/FileContents.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// With QV_BUILD_DIR unset, the path is resolved from the current directory. The dictionary sources
// live in the build tree, not in the bundle.
fs::path delaDir() {
    const char* dir = std::getenv("QV_BUILD_DIR");
    return fs::path(dir ? dir : ".") / "data" / "dela";
}

// The lines of a UTF-16 little-endian text with its byte-order mark.
std::vector<std::u16string> utf16Lines(const fs::path& path) {
    // Bytes are paired little-endian, and an odd trailing byte is dropped. A missing or empty file
    // gives empty text and fails the expectation below.
    std::vector<uint8_t> bytes = testsupport::readBytes(path);
    std::u16string text;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) text += char16_t(bytes[i] | (bytes[i + 1] << 8));
    EXPECT_FALSE(text.empty()) << path;
    if (!text.empty() && text[0] == u'\ufeff') text.erase(0, 1);
    std::vector<std::u16string> lines;
    size_t start = 0;
    // The split is on '\n' only, so a '\r' stays at the end of its line. A trailing newline adds
    // no empty line, and a last line without one is kept by the check after the loop.
    for (size_t end; (end = text.find(u'\n', start)) != std::u16string::npos; start = end + 1) {
        lines.push_back(text.substr(start, end - start));
    }
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
    // The top byte is widened to uint32_t before the shift by 24, so it never shifts into the sign
    // bit of int. Example: bytes 01 00 00 80 give 0x80000001.
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t(b[at + 3]) << 24);
}

const char* const kLanguages[] = {"en", "fr"};

TEST(EngineResources, GrammarsArePlainAndLoadWithTheEngineLoader) {
    for (const char* lang : kLanguages) {
        fs::path path = testsupport::bundleDir() / (std::string(lang) + "_Conversions.fst2");
        std::vector<uint8_t> bytes = testsupport::readBytes(path);
        // The analyzer registers a grammar as it stands only when it starts like a text grammar.
        const uint8_t plain[] = {0xFF, 0xFE, '0', 0, '0', 0, '0'};
        // The size is checked before memcmp so a short file is not read past its end.
        ASSERT_GE(bytes.size(), sizeof plain) << path;
        EXPECT_EQ(0, std::memcmp(bytes.data(), plain, sizeof plain)) << path;

        engine::Fst2* grammar = engine::load_fst2_all_graphs(path.c_str(), 1);
        ASSERT_NE(grammar, nullptr) << path;
        EXPECT_EQ(grammar->number_of_graphs, 1);
        // Graph names are indexed from 1, so index 1 names the single graph.
        EXPECT_EQ(engine::u_strcmp_ascii(grammar->graph_names[1], "Conversions"), 0);
        std::set<std::string> inputs, outputs;
        for (int t = 0; t < grammar->number_of_tags; ++t) {
            std::string in, out;
            // Non-ASCII characters become '?', so only the all-ASCII tags listed below can match.
            // A tag with no output adds an empty string to outputs.
            for (const engine::unichar* p = grammar->tags[t]->input; *p; ++p) in += char(*p < 128 ? *p : '?');
            if (grammar->tags[t]->output)
                for (const engine::unichar* p = grammar->tags[t]->output; *p; ++p)
                    out += char(*p < 128 ? *p : '?');
            inputs.insert(in);
            outputs.insert(out);
        }
        for (const char* tag : {"<NB>", "<.UNIT>", "<.CUR>", "$u(", "$u)", "$v(", "$v)"})
            EXPECT_TRUE(inputs.count(tag)) << lang << " lacks " << tag;
        for (const char* out : {"<note><conversion>", "</conversion></note>", "<convert-from value=\"",
                                "\" unit=\"", "\"/>", "<convert-to unit=\"", "<convert-unit unit=\"",
                                "<convert-category category=\"speed\"/>", "$u$", "$v$"})
            EXPECT_TRUE(outputs.count(out)) << lang << " lacks the output " << out;
        engine::free_fst2(grammar);
    }
}

// The letters cover both cases, accents, ligatures, µ and ß. Digits, space, punctuation and the
// currency, degree and superscript signs must not count as letters.
TEST(EngineResources, AlphabetKnowsTheLettersOfBothLanguages) {
    engine::Alphabet* alphabet =
        engine::load_alphabet_file((testsupport::bundleDir() / "Alphabet.txt").c_str());
    ASSERT_NE(alphabet, nullptr);
    for (char16_t c : std::u16string(u"aZéÈçœŒµß"))
        EXPECT_TRUE(engine::is_alphabet_letter(c, alphabet)) << int(c);
    for (char16_t c : std::u16string(u"0 ./$€°²'"))
        EXPECT_FALSE(engine::is_alphabet_letter(c, alphabet)) << int(c);
    EXPECT_TRUE(engine::is_same_or_upper_of(u'é', u'É', alphabet));
    EXPECT_TRUE(engine::is_same_or_upper_of(u'k', u'K', alphabet));
    engine::free_alphabet(alphabet);
    // The sort and normalisation files are only checked to hold at least one line.
    for (const char* name : {"Alphabet_sort.txt", "Norm.txt"})
        EXPECT_FALSE(utf16Lines(testsupport::bundleDir() / name).empty()) << name;
}

// The query road's first two tools with the bundle's rules and alphabet, on memory files as the
// analyzer names them: separators fold into one space token, accented words stay whole.
TEST(EngineResources, NormalizeAndTokenizeCutQueriesAsTheGrammarExpects) {
    // The engine is initialised before any memory file is created. Names starting with '*' are the
    // memory-file names the tools open.
    engine::initialize_engine();
    auto load = [](const char* file, const char* name) {
        std::vector<uint8_t> bytes = testsupport::readBytes(testsupport::bundleDir() / file);
        ASSERT_TRUE(engine::create_mem_file_from_buffer(name, bytes.data(), bytes.size(), false));
    };
    load("Norm.txt", "*Norm.txt");
    load("Alphabet.txt", "*Alphabet.txt");
    // The corpus holds a byte-order mark, two {S} markers, a non-breaking space, a double space
    // and a narrow no-break space. Its byte size is size()*2 because each char16_t is two bytes.
    std::u16string corpus = u"\ufeff{S}5\u00a0ft 3  in en m\u00e8tres, 1,5\u202f\u20ac{S}";
    ASSERT_TRUE(
        engine::create_mem_file_from_buffer("*Corpus_t/qax.txt", corpus.data(), corpus.size() * 2, false));
    // The argv pointers point into the lambda's own copy of words, which lives until
    // run_engine_tool returns. The array ends with a null pointer that argc does not count.
    auto run = [](std::vector<std::string> words) {
        std::vector<char*> argv;
        for (std::string& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        return engine::run_engine_tool(int(words.size()), argv.data());
    };
    // Tool output goes to memory only around the two runs and is restored afterwards.
    engine::set_stdout_mem_file(nullptr, true);
    // Normalize must run first: it turns qax.txt into the qax.snt that Tokenize reads. Tokenize
    // then writes its token list under qax_snt.
    EXPECT_EQ(run({"RavodoVuve", "Normalize", "-r", "*Norm.txt", "*Corpus_t/qax.txt"}), 0);
    EXPECT_EQ(run({"RavodoVuve", "Tokenize", "-a", "*Alphabet.txt", "*Corpus_t/qax.snt"}), 0);
    engine::set_stdout_mem_file(nullptr, false);
    const void* buffer = nullptr;
    size_t size = 0;
    ASSERT_TRUE(engine::get_mem_file_buffer("*Corpus_t/qax_snt/tokens.txt", &buffer, &size));
    std::u16string text(static_cast<const char16_t*>(buffer), size / 2);
    std::vector<std::u16string> tokens;
    // The first line of the file is skipped, and a trailing '\r' is cut from each token. A line
    // "ft\r\n" gives "ft".
    for (size_t start = text.find(u'\n') + 1, end; (end = text.find(u'\n', start)) != std::u16string::npos;
         start = end + 1)
        tokens.push_back(text.substr(start, end - start - (end > start && text[end - 1] == u'\r')));
    // Each distinct token appears once, in order of first appearance. {S} and the comma occur
    // twice in the corpus, and every kind of space becomes the single " " token after 5.
    const std::vector<std::u16string> expected = {u"{S}", u"5",           u" ", u"ft", u"3",     u"in",
                                                  u"en",  u"m\u00e8tres", u",", u"1",  u"\u20ac"};
    EXPECT_EQ(tokens, expected);
    // The memory files are cleared so later tests start without them.
    engine::clear_mem_files();
}

// Every line of the generated dictionary parses; the compiled .bin holds exactly its forms; the .inp
// is a well-formed code table with one line per .inf line.
TEST(EngineResources, DictionariesCompileEveryEntryWithItsCodes) {
    // For each dictionary stem, forms that must be present in its compiled .bin. Note that "mB"
    // and "mb" are both expected, and "°c" in lower case.
    const std::map<std::string, std::vector<std::string>> expected = {
        {"en_conversions", {"km", "feet", "ft", "miles per hour", "mph", "km/h", "m²", "°c", "mB", "mb"}},
        {"fr_conversions", {"km", "pieds", "mètres", "metres", "km/h", "litres", "kilomètres à l'heure"}},
        {"en_currencies", {"usd", "eur", "$", "€", "dollars", "euros", "£"}},
        {"fr_currencies", {"usd", "eur", "$", "€", "dollars", "euros", "livres sterling"}},
    };
    for (const auto& [name, words] : expected) {
        std::vector<std::u16string> lines = utf16Lines(delaDir() / (name + ".dic"));
        // More than 100 lines guards against a generated dictionary that is nearly empty.
        ASSERT_GT(lines.size(), 100u) << name;
        std::set<std::u16string> forms;
        // Conversion dictionaries must tag every entry UNIT, and currency dictionaries CUR.
        const char* code = name.find("conversions") != std::string::npos ? "UNIT" : "CUR";
        for (const std::u16string& line : lines) {
            int error = 0;
            // Each line must parse. Its first semantic code must be the expected tag, with at
            // least one more code after it.
            engine::dela_entry* entry = engine::tokenize_DELAF_line(line.c_str(), 0, 0, &error, 1);
            ASSERT_NE(entry, nullptr) << name << ": error " << error;
            EXPECT_EQ(engine::u_strcmp_ascii(entry->semantic_codes[0], code), 0);
            EXPECT_GE(entry->n_semantic_codes, 2);
            forms.insert(entry->inflected);
            engine::free_dela_entry(entry);
        }

        fs::path stem = testsupport::bundleDir() / name;
        std::vector<uint8_t> bin = testsupport::readBytes(stem.string() + ".bin");
        engine::BinImage image(bin.data(), bin.size());
        ASSERT_TRUE(image.valid()) << name;
        std::vector<std::pair<std::u16string, uint32_t>> compiled;
        ASSERT_TRUE(engine::list_bin_forms(image, &compiled)) << name;
        std::set<std::u16string> compiledForms;
        uint32_t highestLine = 0;
        // The compiled forms must equal the .dic forms exactly, as sets. highestLine records the
        // largest .inf line index any form refers to.
        for (const auto& [form, line] : compiled) {
            compiledForms.insert(form);
            highestLine = std::max(highestLine, line);
        }
        EXPECT_EQ(compiledForms, forms) << name;
        for (const std::string& word : words) {
            std::u16string w;
            // Decodes UTF-8 sequences of 1 to 3 bytes, which covers these words. Example: "€" is
            // E2 82 AC: cp starts at 0x2, then becomes 0x82, then 0x20AC.
            for (size_t i = 0; i < word.size();) {  // UTF-8 to UTF-16, enough for these words
                unsigned char c = word[i];
                int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : 3;
                char32_t cp = n == 1 ? c : n == 2 ? c & 0x1F : c & 0x0F;
                for (int k = 1; k < n; ++k) cp = (cp << 6) | (word[i + k] & 0x3F);
                w += char16_t(cp);
                i += n;
            }
            EXPECT_TRUE(compiledForms.count(w)) << name << " lacks " << word;
        }

        std::vector<std::u16string> inf = utf16Lines(stem.string() + ".inf");
        ASSERT_FALSE(inf.empty());
        // The first .inf line holds its line count, and every index in the .bin must be below it.
        uint32_t infLines = uint32_t(std::stoul(std::string(inf[0].begin(), inf[0].end())));
        EXPECT_LT(highestLine, infLines) << name;
        std::vector<uint8_t> inp = testsupport::readBytes(stem.string() + ".inp");
        // The header is 32 bytes: a magic string, a fixed 16-bit value, the .inf line count at 8,
        // the string count at 12, the value 2 at 16, then the offsets of the bitmap and the string
        // area.
        ASSERT_GE(inp.size(), 32u) << name;
        EXPECT_EQ(std::string(inp.begin(), inp.begin() + 4), "INPF");
        EXPECT_EQ(inp[4] | (inp[5] << 8), 0x0169);
        EXPECT_EQ(le32(inp, 8), infLines) << name;
        EXPECT_EQ(le32(inp, 16), 2u);
        uint32_t strings = le32(inp, 12), bitmap = le32(inp, 20), begin = le32(inp, 24), end = le32(inp, 28);
        // Both ranges are bounds-checked before the bitmap or the string area is read.
        ASSERT_LE(end, inp.size());
        ASSERT_LE(bitmap + (strings + 7) / 8, inp.size());
        uint32_t lastBits = 0, nuls = 0;
        // The bitmap holds one bit per string, and its set bits must equal the .inf line count.
        // The string area is scanned in aligned 16-bit units, and its zero units must equal the
        // string count.
        for (uint32_t i = 0; i < strings; ++i) lastBits += (inp[bitmap + i / 8] >> (i % 8)) & 1;
        for (uint32_t at = begin; at + 1 < end; at += 2) nuls += inp[at] == 0 && inp[at + 1] == 0;
        EXPECT_EQ(lastBits, infLines) << name;
        EXPECT_EQ(nuls, strings) << name;

        // The engine reads the packed table exactly as the text one.
        std::vector<uint8_t> infBytes = testsupport::readBytes(stem.string() + ".inf");
        // Both parsed tables must have the same number of lines. Each line's code list must match
        // element by element and end at the same point.
        engine::inf_codes* packed = engine::parse_inp(inp.data(), inp.size());
        engine::inf_codes* text = engine::parse_inf_text(infBytes.data(), infBytes.size());
        ASSERT_NE(packed, nullptr) << name;
        ASSERT_NE(text, nullptr) << name;
        ASSERT_EQ(packed->N, text->N) << name;
        for (int i = 0; i < text->N; ++i) {
            const engine::list_ustring* a = packed->codes[i];
            const engine::list_ustring* b = text->codes[i];
            for (; a && b; a = a->next, b = b->next)
                ASSERT_EQ(engine::u_strcmp(a->string, b->string), 0) << name << " line " << i;
            ASSERT_TRUE(!a && !b) << name << " line " << i;
        }
        // Both tables come from the engine's parsers and are released with its own free function.
        engine::free_inf_codes(packed);
        engine::free_inf_codes(text);
    }
}

}  // namespace
