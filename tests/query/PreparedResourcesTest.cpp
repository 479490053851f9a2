// The engine's prepared resources (a grammar prepared once per registration, alphabets shared) change
// no result: every golden query gives byte for byte the concordance it gives when each run prepares
// its own. A grammar registered anew is what the next query uses.
#include "engine/runtime/Prepared.h"
#include "platform/Text.h"
#include "query/EngineQuery.h"
#include "query/EngineTextAnalyzer.h"
#include "query/JQEngine.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

class PreparedHost : public QVTextAnalyzerCallbackProtocol {
public:
    explicit PreparedHost(std::string language) : language_(std::move(language)) {}
    std::string isoLanguageCode() override { return language_; }

private:
    std::string language_;
};

std::vector<std::string> goldenQueries(const std::string& language) {
    std::ifstream in(testsupport::fixturesDir().parent_path() / "query" / "golden" / (language + ".tsv"));
    std::vector<std::string> queries;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line[0] != '#' && line.find('\t') != std::string::npos)
            queries.push_back(line.substr(0, line.find('\t')));
    }
    return queries;
}

// The match count and the concordance of one query, as the engine analyzer runs it.
std::string analysis(const std::string& language, const std::string& text) {
    static std::uint64_t number = 0x9000;
    EngineQuery query(number++);
    if (!query.writeCorpus(text)) return "(no corpus)";
    query.normalize("*Norm.txt");
    query.tokenize("*Alphabet.txt");
    query.applyDictionaries("*Alphabet.txt", {"**Dela/" + language + "_conversions.bin",
                                              "**Dela/" + language + "_currencies.bin"});
    const auto found = query.locate("**" + language + "_Conversions.fst2", "*Alphabet.txt");
    if (found != EngineLocateResult::Matched)
        return found == EngineLocateResult::NoMatch ? "(no match)" : "(none)";
    const auto lines = query.concordance();
    return lines ? platform::utf8FromUtf16(*lines) : "(no concordance)";
}

struct PreparedOn {
    ~PreparedOn() { engine::set_prepared_resources_enabled(true); }
};

}  // namespace

TEST(PreparedResources, GoldenQueriesGiveTheSameConcordancesWithAndWithout) {
    PreparedOn restore;
    for (const std::string language : {"en", "fr"}) {
        PreparedHost host(language);
        EngineTextAnalyzer analyzer(&host);
        ASSERT_EQ(analyzer.resourcesLanguage(), language);
        const auto queries = goldenQueries(language);
        ASSERT_GE(queries.size(), 100u);
        size_t matched = 0;
        for (const auto& text : queries) {
            engine::set_prepared_resources_enabled(true);
            const std::string first = analysis(language, text);   // prepares
            const std::string second = analysis(language, text);  // reuses
            engine::set_prepared_resources_enabled(false);
            const std::string own = analysis(language, text);
            EXPECT_EQ(first, own) << language << ": " << text;
            EXPECT_EQ(second, own) << language << ": " << text;
            matched += own.front() != '(';
        }
        EXPECT_GT(matched, queries.size() / 2) << language;
    }
}

TEST(PreparedResources, AGrammarRegisteredAnewIsUsedByTheNextQuery) {
    PreparedOn restore;
    PreparedHost host("en");
    EngineTextAnalyzer analyzer(&host);
    ASSERT_NE(analysis("en", "10 km in miles").front(), '(');
    // A grammar of one path, over a word no query has.
    const std::string grammar =
        "\xEF\xBB\xBF"
        "0000000001\n-1 Main\n: 1 1 \nt \nf \n%<E>\n%zzyzx\nf\n";
    ASSERT_TRUE(JQEVirtualFile::buildMemFileFromData(
        "*Other.fst2", std::span(reinterpret_cast<const std::uint8_t*>(grammar.data()), grammar.size()),
        false));
    ASSERT_TRUE(JQEVirtualFile::loadVirtualFst2("**en_Conversions.fst2", "*Other.fst2"));
    EXPECT_EQ(analysis("en", "10 km in miles"), "(no match)");
    EXPECT_NE(analysis("en", "a zzyzx").front(), '(');
    // The analyzer's own grammar again, as a reload registers it.
    analyzer.notify(QVTextAnalyzerLanguageChanged);
    EXPECT_NE(analysis("en", "10 km in miles").front(), '(');
    JQEVirtualFile::deleteMemFile("*Other.fst2");
}
