// One query through the whole engine as the query analyzer drives it: the corpus in a memory file,
// then Normalize, Tokenize, Dico with in-memory dictionaries, Locate with an in-memory grammar and
// Concord in its uima form, each with the analyzer's own argument vector. concord.txt then gives
// "start end<TAB>markup" with the offsets in the query text, and deleting the query's files by
// prefix leaves none of them in memory.
#include "ToolRun.h"
#include "locate/LocateTestUtil.h"

#include "engine/dico/VirtualDictionary.h"
#include "engine/dico/VirtualRegistry.h"
#include "engine/memfiles/MemFile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

using namespace engine;
using namespace enginetest;
using St = locate_test::GraphSpec::State;

// A number, then either a unit that is no currency, a preposition and another such unit, or a
// currency, a preposition and a currency: one element of markup either way.
std::string conversion_grammar() {
    const std::vector<std::string> tags = {"$n(",        "<NB>",
                                           "$n)",        "$u(",
                                           "<UNIT~CUR>", "$u)",
                                           "<PREP>",     "$t(",
                                           "$t)",        "<E>/<q n=\"$n$\" from=\"$u$\" to=\"$t$\"/>",
                                           "<CUR>",      "<E>/<m n=\"$n$\" from=\"$u$\" to=\"$t$\"/>"};
    const std::vector<St> states = {
        {false, {{0, 1}}},           {false, {{1, 2}}},   {false, {{2, 3}}},  {false, {{3, 4}}},
        {false, {{4, 5}, {10, 11}}},  // the unit or the currency
        {false, {{5, 6}}},           {false, {{6, 7}}},   {false, {{7, 8}}},  {false, {{4, 9}}},
        {false, {{8, 10}}},          {false, {{9, 16}}},  {false, {{5, 12}}}, {false, {{6, 13}}},
        {false, {{7, 14}}},          {false, {{10, 15}}}, {false, {{8, 17}}}, {true, {}},
        {false, {{11, 16}}},
    };
    return locate_test::fst2_text({locate_test::GraphSpec{"Conversions", states}}, tags);
}

class ConcordQueryPipelineTest : public ::testing::Test {
protected:
    void SetUp() override {
        clear_mem_files();
        put_mem_file("*Alphabet.txt", utf16le("#AZ\n#az\n\xC3\x88\xC3\xA8\n"));
        put_mem_file("*Norm.txt", utf16le(""));
        compile_and_register("conversions",
                             "ft,foot.UNIT\ncm,centimetre.UNIT\nin,.PREP\nin,inch.UNIT\n"
                             "m\xC3\xA8tres,m\xC3\xA8tre.UNIT\nen,.PREP\npieds,pied.UNIT\n");
        compile_and_register("currencies", "usd,.UNIT+CUR\neur,.UNIT+CUR\n");
        put_mem_file("*Grammar/en_Conversions.fst2", utf16le(conversion_grammar()));
        ASSERT_TRUE(load_virtual_fst2("*Grammar/en_Conversions.fst2", "**en_Conversions.fst2", 1));
    }
    void TearDown() override {
        unload_virtual_dictionary("**Dela/en_conversions.bin");
        unload_virtual_dictionary("**Dela/en_currencies.bin");
        unload_virtual_fst2("**en_Conversions.fst2", 1);
        clear_mem_files();
    }

    static void compile_and_register(const std::string& name, const std::string& dic) {
        std::string source = "*Dela/en_" + name;
        put_mem_file(source + ".dic", dic);
        ASSERT_EQ(run_tools({"Compress", "-k", "utf8", source + ".dic"}), 0) << mem_file("*test-stderr");
        ASSERT_TRUE(load_virtual_dictionary((source + ".bin").c_str(), ("**Dela/en_" + name + ".bin").c_str(),
                                            false));
    }
};

struct AnalyzedQueryCase {
    std::string query;    // UTF-8
    std::string concord;  // concord.txt after its byte-order mark (ASCII); empty: nothing matched
};

TEST_F(ConcordQueryPipelineTest, TheAnalyzersVectorsGiveOneUimaLinePerMatch) {
    const AnalyzedQueryCase cases[] = {
        {"3 ft in cm", "0 10\t<q n=\"3\" from=\"ft\" to=\"cm\"/>\r\n"},
        {"convert 3 ft in cm now", "8 18\t<q n=\"3\" from=\"ft\" to=\"cm\"/>\r\n"},
        {"12 ft in in", "0 11\t<q n=\"12\" from=\"ft\" to=\"in\"/>\r\n"},
        {"3 ft in cm or 2 cm in in",
         "0 10\t<q n=\"3\" from=\"ft\" to=\"cm\"/>\r\n14 24\t<q n=\"2\" from=\"cm\" to=\"in\"/>\r\n"},
        {"5 m\xC3\xA8tres en pieds", "0 17\t<q n=\"5\" from=\"m?tres\" to=\"pieds\"/>\r\n"},
        {"5 usd in eur", "0 12\t<m n=\"5\" from=\"usd\" to=\"eur\"/>\r\n"},
        {"5 usd in cm", ""},
        {"hello", ""},
    };
    unsigned long long id = 0x7f3a10;
    for (const AnalyzedQueryCase& c : cases) {
        SCOPED_TRACE(c.query);
        char prefix[40];
        std::snprintf(prefix, sizeof prefix, "*Corpus_%llx", id++);
        const std::string p = prefix;
        const std::string corpus = p + "/qax.txt", text = p + "/qax.snt";
        const std::string stats = p + "/qax_snt/concord.n", index = p + "/qax_snt/concord.ind";
        put_mem_file(corpus, utf16le("{S}" + c.query + "{S}"));

        run_tools({"Normalize", "-r", "*Norm.txt", corpus});
        run_tools({"Tokenize", "-a", "*Alphabet.txt", text});
        run_tools({"Dico", "-t", text, "-a", "*Alphabet.txt", "**Dela/en_conversions.bin",
                   "**Dela/en_currencies.bin"});
        run_tools({"Locate", "-t", text, "-a", "*Alphabet.txt", "--longest_matches", "--replace",
                   "--negation_operator=tilde", "-n", "200", "**en_Conversions.fst2"});
        std::string n = mem_file(stats);
        ASSERT_GE(n.size(), 4u) << mem_file("*test-stderr");
        EXPECT_EQ(n[2] == '0', c.concord.empty());
        if (n[2] != '0') {
            run_tools({"Concord", "-l", "0", "-r", "0", "--uima", index});
            EXPECT_EQ(ascii_of_utf16le(mem_file(p + "/qax_snt/concord.txt")), c.concord);
        }

        remove_mem_file((p + "*").c_str());
        EXPECT_FALSE(any_mem_file_begins_with(p));
    }
}

}  // namespace
