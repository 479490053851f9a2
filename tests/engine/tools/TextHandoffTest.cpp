// Normalize, Tokenize, Dico and Locate handing each other the text, its tokens, lexicon and match count
// in memory give the very files Locate writes when every tool reads the files of the one before, and
// the lines Concord hands over are those of its file; the files handed over are not written unless
// someone watches the files opened or a tool is stood in for; a handoff that speaks for another folder
// changes nothing.
#include "ToolRun.h"

#include "engine/concord/Concord.h"
#include "engine/dico/VirtualRegistry.h"
#include "engine/files/Registries.h"
#include "engine/formats/TextHandoff.h"
#include "engine/memfiles/MemFile.h"
#include "engine/memfiles/WrittenNotes.h"
#include "locate/LocateTestUtil.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace engine;
using namespace enginetest;
using S = locate_test::GraphSpec::State;

// A number, a unit, "in", then a known word (or compound word) or an unknown one.
std::string unit_grammar() {
    const std::vector<std::string> tags = {
        "$n(",  "<NB>", "$n)", "<N+Unit>", "in", "<DIC>", "<!DIC>", "<E>/<q n=\"$n$\"/>", "<E>/<unknown/>",
        "<N:s>"};
    locate_test::GraphSpec g{"Units", {}};
    g.states = {S{false, {{0, 1}}}, S{false, {{1, 2}}}, S{false, {{2, 3}}},
                S{false, {{3, 4}}}, S{false, {{4, 5}}}, S{false, {{5, 6}, {6, 8}, {9, 6}}},
                S{false, {{7, 7}}}, S{true, {}},        S{false, {{8, 7}}}};
    return locate_test::fst2_text({g}, tags);
}

class TextHandoffTest : public ::testing::Test {
protected:
    void SetUp() override {
        clear_mem_files();
        put_mem_file("*h/alph.txt", utf16le("#AZ\n#az\n"));
        put_mem_file("*h/norm.txt", utf16le(""));
        put_mem_file("*h/units.fst2", utf16le(unit_grammar()));
        put_mem_file("*h/units-.dic", "meters,meter.N+Unit:p\nfeet,foot.N+Unit:p\n");
        put_mem_file("*h/more.dic", "sea lion,.N:s\nmiles,mile.N+Unit:p\nfeet,foot.N+Body:p\n");
        ASSERT_EQ(run_tools({"Compress", "-k", "utf8", "*h/units-.dic"}), 0);
        ASSERT_EQ(run_tools({"Compress", "-k", "utf8", "*h/more.dic"}), 0);
    }
    void TearDown() override {
        unload_virtual_dictionary("**more.bin");
        clear_mem_files();
    }

    // The query road's tools over "<folder>/q.txt", with `handoff` set while they run.
    static void analyse(const std::string& folder, const std::string& query, TextHandoff* handoff,
                        const std::string& more = "*h/more.bin") {
        const std::string corpus = "{S}" + query + "{S}";  // ASCII
        // Handed over as the query road does when the handoff speaks for the folder, else written.
        if (handoff != nullptr && handoff->snt_dir == folder + "/q_snt/" && handoff_replaces_files()) {
            handoff->corpus.assign(corpus.begin(), corpus.end());
            handoff->corpus_name = folder + "/q.txt";
            handoff->has_corpus = true;
        } else {
            put_mem_file(folder + "/q.txt", utf16le(corpus));
        }
        {
            const TextHandoffScope scope(handoff);
            ASSERT_EQ(run_tools({"Normalize", "-r", "*h/norm.txt", folder + "/q.txt"}), 0);
            const std::string text = folder + "/q.snt";
            ASSERT_EQ(run_tools({"Tokenize", "-a", "*h/alph.txt", "--no_statistics", text}), 0);
            ASSERT_EQ(
                run_tools({"Dico", "-t", text, "-a", "*h/alph.txt", "--lexical_only", more, "*h/units-.bin"}),
                0);
            ASSERT_EQ(run_tools({"Locate", "-t", text, "-a", "*h/alph.txt", "--longest_matches", "--replace",
                                 "--negation_operator=tilde", "-n", "200", "*h/units.fst2"}),
                      0)
                << mem_file("*test-stderr");
            ASSERT_EQ(run_tools({"Concord", "--uima", folder + "/q_snt/concord.ind"}), 0);
        }
    }

    // The handoff's lines as concord.txt would hold them.
    static std::string concordance_file(const TextHandoff& handoff) {
        std::u16string lines(1, u'\uFEFF');
        for (size_t i = 0; i < handoff.concordance_lines; ++i) {
            const auto& line = handoff.concordance[i];
            append_uima_line(line.start, line.end, line.match, lines);
            lines += u"\r\n";
        }
        std::string bytes;
        for (const char16_t unit : lines) {
            bytes += static_cast<char>(unit & 0xFF);
            bytes += static_cast<char>(unit >> 8);
        }
        return bytes;
    }
};

TEST_F(TextHandoffTest, HandedOverTheToolsFindWhatTheFilesHold) {
    const struct {
        const char* query;
        const char* concord;  // Concord's line, to show the case reaches the part it is about
    } cases[] = {
        {"3 meters in feet", "0 16\t<q n=\"3\"/>\n"},       // simple words of both dictionaries
        {"3 feet in blorps", "0 16\t<unknown/>\n"},         // an unknown word, in err
        {"12 miles in sea lion", "0 20\t<q n=\"12\"/>\n"},  // a compound word, in dlc
        {"nothing to see", ""},                             // no match
        {"3 meters\nin feet", ""},                          // a line end, in enter.pos
    };
    TextHandoff elsewhere, handoff;
    elsewhere.reset("*other/q_snt/");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        handoff.reset("*b/q_snt/");
        analyse("*a", c.query, &elsewhere);
        analyse("*b", c.query, &handoff);
        EXPECT_TRUE(handoff.has_tokens);
        EXPECT_TRUE(handoff.has_lexicon);
        EXPECT_FALSE(elsewhere.has_tokens);
        EXPECT_EQ(elsewhere.statistics, TextHandoff::Statistics::None);
        ASSERT_EQ(handoff.statistics, TextHandoff::Statistics::Counted);
        const std::string statistics = locate_test::read_mem_text("*a/q_snt/concord.n");
        EXPECT_EQ(statistics.substr(0, statistics.find(' ')), std::to_string(handoff.matches));
        EXPECT_EQ(mem_file("*b/q_snt/concord.ind"), mem_file("*a/q_snt/concord.ind"));
        if (c.concord[0] != 0) {
            EXPECT_EQ(locate_test::read_mem_text("*a/q_snt/concord.txt"), c.concord);
        }
        ASSERT_TRUE(handoff.has_concordance);
        EXPECT_EQ(concordance_file(handoff), mem_file("*a/q_snt/concord.txt"));
        // The tools wrote the files only when no handoff stood for them.
        for (const char* name : {"q.txt", "q.snt"}) {
            EXPECT_NE(mem_file(std::string("*a/") + name), "<missing>") << name;
            EXPECT_EQ(mem_file(std::string("*b/") + name), "<missing>") << name;
        }
        EXPECT_FALSE(handoff.has_corpus);  // taken
        EXPECT_TRUE(handoff.token_files_unwritten);
        for (const char* name :
             {"dlf", "dlc", "err", "concord.n", "tokens.txt", "text.cod", "enter.pos", "concord.txt"}) {
            EXPECT_NE(mem_file(std::string("*a/q_snt/") + name), "<missing>") << name;
            EXPECT_EQ(mem_file(std::string("*b/q_snt/") + name), "<missing>") << name;
        }
        // Concord, run with the handoff set, hands over the lines that concord.txt holds and writes none.
        delete_mem_file("*b/q_snt/concord.txt");
        handoff.concordance_lines = 0;
        {
            const TextHandoffScope scope(&handoff);
            ASSERT_EQ(run_tools({"Concord", "--uima", "*b/q_snt/concord.ind"}), 0);
        }
        ASSERT_TRUE(handoff.has_concordance);
        EXPECT_EQ(mem_file("*b/q_snt/concord.txt"), "<missing>");
        EXPECT_EQ(concordance_file(handoff), mem_file("*a/q_snt/concord.txt"));
        clear_mem_files();
        SetUp();
    }
}

// Watched or beside a stand-in, a tool given a handoff still writes every file as a run without one
// does, byte for byte (Concord, which hands its lines over to anyone unwatched, only when watched).
TEST_F(TextHandoffTest, WatchedOrStoodInTheToolsWriteTheirFiles) {
    FileObserver watcher{};
    watcher.size = sizeof watcher;
    const char* const names[] = {"tokens.txt", "text.cod", "enter.pos", "concord.ind", "concord.txt"};
    for (const int setting : {0, 1}) {
        SCOPED_TRACE(setting);
        if (setting == 0) {
            ASSERT_EQ(add_file_observer(&watcher, nullptr), 1);
        }
        if (setting == 1) tools_stood_in = true;
        TextHandoff elsewhere, handoff;
        elsewhere.reset("*other/q_snt/");
        handoff.reset("*b/q_snt/");
        {
            const struct Restore {
                FileObserver* watcher;
                ~Restore() {
                    remove_file_observer(watcher, nullptr);
                    tools_stood_in = false;
                }
            } restore{&watcher};
            analyse("*a", "3 meters in feet\nand 2 feet", &elsewhere);
            analyse("*b", "3 meters in feet\nand 2 feet", &handoff);
        }
        EXPECT_TRUE(handoff.has_tokens);
        EXPECT_FALSE(handoff.token_files_unwritten);
        for (const char* name : {"q.txt", "q.snt"})
            EXPECT_EQ(mem_file(std::string("*b/") + name), mem_file(std::string("*a/") + name)) << name;
        EXPECT_NE(mem_file("*b/q_snt/enter.pos"), "");  // the line end is there
        for (const char* name : names) {
            if (setting == 1 && std::string(name) == "concord.txt") continue;
            EXPECT_NE(mem_file(std::string("*a/q_snt/") + name), "<missing>") << name;
            EXPECT_EQ(mem_file(std::string("*b/q_snt/") + name), mem_file(std::string("*a/q_snt/") + name))
                << name;
        }
        clear_mem_files();
        SetUp();
    }
}

// The lines and entries a registered dictionary remembers from one run equal those parsed afresh, and
// a dictionary registered again under the same name serves its own.
TEST_F(TextHandoffTest, RegisteredDictionaryServesWhatItsLinesParseTo) {
    const auto text_of = [](const std::vector<DelaEntryPtr>& entries) {
        std::u16string all;
        for (const DelaEntryPtr& e : entries) {
            all += e == nullptr ? u"-" : std::u16string(e->inflected) + u"," + e->lemma;
            for (int i = 0; e != nullptr && i < e->n_semantic_codes; i++)
                all += u"." + std::u16string(e->semantic_codes[i]);
            for (int i = 0; e != nullptr && i < e->n_inflectional_codes; i++)
                all += u":" + std::u16string(e->inflectional_codes[i]);
            all += u"\n";
        }
        return all;
    };
    const std::string query = "12 miles in sea lion feet";
    TextHandoff fresh, handoff;
    fresh.reset("*f/q_snt/");
    analyse("*f", query, &fresh);
    ASSERT_TRUE(load_virtual_dictionary("*h/more.bin", "**more.bin", false));
    // The later runs are served from what the first kept.
    for (int run = 0; run < 3; run++) {
        SCOPED_TRACE(run);
        handoff.reset("*r/q_snt/");
        analyse("*r", query, &handoff, "**more.bin");
        ASSERT_TRUE(handoff.has_lexicon);
        EXPECT_EQ(handoff.dlf_text, fresh.dlf_text);
        EXPECT_EQ(handoff.dlc_text, fresh.dlc_text);
        EXPECT_EQ(text_of(handoff.dlf), text_of(fresh.dlf));
        EXPECT_EQ(text_of(handoff.dlc), text_of(fresh.dlc));
    }
    EXPECT_NE(text_of(fresh.dlf).find(u"miles,mile.N.Unit:p\n"), std::u16string::npos);

    put_mem_file("*h/more.dic", "sea lion,.N+Animal:s\nmiles,mile.N+Length:p\n");
    ASSERT_EQ(run_tools({"Compress", "-k", "utf8", "*h/more.dic"}), 0);
    ASSERT_TRUE(load_virtual_dictionary("*h/more.bin", "**more.bin", false));
    handoff.reset("*r/q_snt/");
    analyse("*r", query, &handoff, "**more.bin");
    const std::u16string replaced = text_of(handoff.dlf) + text_of(handoff.dlc);
    EXPECT_NE(replaced.find(u"miles,mile.N.Length:p\n"), std::u16string::npos);
    EXPECT_NE(replaced.find(u"sea lion,sea lion.N.Animal:s\n"), std::u16string::npos);
    EXPECT_EQ(replaced.find(u"mile.N.Unit"), std::u16string::npos);
}

}  // namespace
