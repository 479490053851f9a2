// Locate between the real Normalize and Tokenize and the real Concord, with the argument vector the
// query analyzer uses (longest matches, replace mode, tilde negation, 200 matches), on memory files.
// The dictionaries that Dico would write for each query are written by hand here.
#include "LocateTestUtil.h"
#include "ToolRun.h"

#include "engine/memfiles/MemFile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using namespace engine;
using namespace enginetest;
using S = locate_test::GraphSpec::State;

// Skips the two-byte mark and keeps the low byte of each UTF-16LE unit. This is only faithful for
// ASCII text; a trailing odd byte is dropped.
std::string ascii_of_utf16(const std::string& bytes) {
    std::string s;
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) s += bytes[i];
    return s;
}

// No early exit, so end_mem_file_enumeration always runs after the whole list is walked.
bool any_mem_file_begins_with(const std::string& prefix) {
    MemFileEnumeration e;
    begin_mem_file_enumeration(&e);
    bool found = false;
    while (next_enumerated_mem_file(&e))
        found = found || std::strncmp(e.name, prefix.c_str(), prefix.size()) == 0;
    end_mem_file_enumeration(&e);
    return found;
}

// A number, a unit that is not a currency, a preposition and a unit, as one XML element.
std::string conversion_grammar() {
    std::vector<std::string> tags = {"$n(",
                                     "<NB>",
                                     "$n)",
                                     "$u(",
                                     "<UNIT~CUR>",
                                     "$u)",
                                     "<PREP>",
                                     "$t(",
                                     "<UNIT>",
                                     "$t)",
                                     "<E>/<q n=\"$n$\" from=\"$u$\" to=\"$t$\"/>"};
    locate_test::GraphSpec g{"Conversions", {}};
    // Tag i labels the transition from state i to i+1: one straight path of eleven tags, ending in
    // the final state pushed next.
    for (int i = 0; i < static_cast<int>(tags.size()); i++) g.states.push_back(S{false, {{i, i + 1}}});
    g.states.push_back(S{true, {}});
    return locate_test::fst2_text({g}, tags);
}

struct QueryCase {
    std::string query;
    std::string concord;  // concord.txt without its byte-order mark; empty: no match
};

TEST(LocatePipelineTest, QueriesGiveUimaLines) {
    put_mem_file("*Alphabet.txt", utf16le("#AZ\n#az\n"));
    put_mem_file("*Norm.txt", utf16le(""));
    put_mem_file("*Conversions.fst2", utf16le(conversion_grammar()));
    // "in" is both a PREP and a UNIT, so in "12 ft in in" the first "in" can be the preposition
    // and the second the target unit. "usd" carries CUR, so <UNIT~CUR> rejects it and "5 usd in
    // cm" has no match.
    const std::string dlf = "ft,foot.UNIT\ncm,centimetre.UNIT\nin,.PREP\nin,inch.UNIT\nusd,.UNIT+CUR\n";
    const QueryCase cases[] = {
        {"3 ft in cm", "0 10\t<q n=\"3\" from=\"ft\" to=\"cm\"/>\r\n"},
        {"12 ft in in", "0 11\t<q n=\"12\" from=\"ft\" to=\"in\"/>\r\n"},
        {"convert 3 ft in cm now", "8 18\t<q n=\"3\" from=\"ft\" to=\"cm\"/>\r\n"},
        {"5 usd in cm", ""},
    };
    int n = 0;
    for (const QueryCase& c : cases) {
        SCOPED_TRACE(c.query);
        char prefix[32];
        // Each query gets its own prefix (*LocQuery_10c0, then _10c1 and so on), so no case reads
        // files left by another.
        std::snprintf(prefix, sizeof prefix, "*LocQuery_%x", 0x10c0 + n++);
        std::string p = prefix;
        put_mem_file(p + "/qax.txt", utf16le("{S}" + c.query + "{S}"));
        ASSERT_EQ(run_tools({"Normalize", "-r", "*Norm.txt", p + "/qax.txt"}), 0);
        ASSERT_EQ(run_tools({"Tokenize", "-a", "*Alphabet.txt", p + "/qax.snt"}), 0);
        put_mem_file(p + "/qax_snt/dlf", utf16le(dlf));
        put_mem_file(p + "/qax_snt/dlc", utf16le(""));
        ASSERT_EQ(run_tools({"Locate", "-t", p + "/qax.snt", "-a", "*Alphabet.txt", "--longest_matches",
                             "--replace", "--negation_operator=tilde", "-n", "200", "*Conversions.fst2"}),
                  0)
            << mem_file("*test-stderr");
        std::string stats = mem_file(p + "/qax_snt/concord.n");
        ASSERT_GE(stats.size(), 4u);
        // The byte after the two-byte mark is the first character of concord.n, '1' for one match
        // or '0' for none.
        EXPECT_EQ(stats[2], c.concord.empty() ? '0' : '1');
        if (!c.concord.empty()) {
            ASSERT_EQ(run_tools({"Concord", "--uima", p + "/qax_snt/concord.ind"}), 0)
                << mem_file("*test-stderr");
            // Offsets count characters: in "convert 3 ft in cm now", "convert " is 8 long and "3
            // ft in cm" 10, giving 8 18.
            EXPECT_EQ(ascii_of_utf16(mem_file(p + "/qax_snt/concord.txt")), c.concord);
        }
        // The trailing * removes every file under the prefix; the next line checks that none is
        // left.
        remove_mem_file((p + "*").c_str());
        EXPECT_FALSE(any_mem_file_begins_with(p));
    }
    remove_mem_file("*Conversions.fst2");
}

}  // namespace
