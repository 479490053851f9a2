// A unit's name typed with one letter wrong, read as the name: only long words, one letter from the
// names of one unit and from no other word of the table, and never a word of the language.
#include "query/MisspeltUnitNames.h"

#include "platform/Files.h"
#include "query/EngineTextAnalyzer.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <barrier>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

struct PackedLetterRun {
    char16_t first, last, lower;
};

void putPackedU16(std::vector<std::uint8_t>& out, unsigned value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}
void putPackedU32(std::vector<std::uint8_t>& out, unsigned value) {
    putPackedU16(out, value & 0xFFFF);
    putPackedU16(out, value >> 16);
}

// A table packed as the build packs it (the layout of MisspeltUnitNames.h), from the words and what a
// word one letter from each stands for: unit identifiers, "-" for nothing, "=" a word of the language.
std::vector<std::uint8_t> packedSpellingTable(std::vector<std::pair<std::u16string, std::string>> words,
                                              const std::vector<PackedLetterRun>& letters) {
    std::sort(words.begin(), words.end(), [](const auto& a, const auto& b) {
        return a.first.size() != b.first.size() ? a.first.size() < b.first.size() : a.first < b.first;
    });
    std::vector<std::uint8_t> out{'Q', 'V', 'S', 'P'};
    std::u16string text;
    for (const auto& word : words) text += word.first;
    for (const unsigned value : {1u, static_cast<unsigned>(letters.size()),
                                 static_cast<unsigned>(words.size()), static_cast<unsigned>(text.size())})
        putPackedU32(out, value);
    for (const auto& run : letters) {
        for (const unsigned value : {run.first, run.last, run.lower, char16_t(0)}) putPackedU16(out, value);
    }
    std::map<std::string, unsigned> units;
    unsigned start = 0;
    for (const auto& [word, meaning] : words) {
        putPackedU32(out, start);
        putPackedU16(out, static_cast<unsigned>(word.size()));
        out.push_back(meaning == "-" ? 1 : meaning == "=" ? 2 : 0);
        out.push_back(0);
        putPackedU32(
            out, meaning == "-" || meaning == "=" ? 0 : units.emplace(meaning, units.size()).first->second);
        start += static_cast<unsigned>(word.size());
    }
    for (const char16_t unit : text) putPackedU16(out, unit);
    return out;
}

// A small alphabet: ASCII letters, two accented pairs, a caseless letter and a run of caseless letters.
const std::vector<PackedLetterRun> kPackedLetters = {{u'A', u'Z', u'a'},
                                                     {u'a', u'z', u'a'},
                                                     {u'\u00C8', u'\u00C9', u'\u00E8'},
                                                     {u'\u00DF', u'\u00DF', u'\u00DF'},
                                                     {u'\u00E8', u'\u00E9', u'\u00E8'},
                                                     {u'\u3041', u'\u3096', u'\u3041'}};

// Names of units, words that stand for none, and words of the language one letter from a name.
const std::vector<std::pair<std::u16string, std::string>> kPackedWords = {
    {u"celsius", "CELSIUS"},
    {u"decares", "DECARE"},
    {u"decades", "="},
    {u"exhibits", "="},
    {u"exbibits", "EXBIBIT"},
    {u"gibitps", "-"},
    {u"kilobits", "KILOBIT"},
    {u"kilobyte", "KILOBYTE"},
    {u"kilometers", "KILOMETER"},
    {u"kilometres", "KILOMETER"},
    {u"kilom\u00E8tres", "KILOMETER"},
    {u"meters", "-"},
    {u"millibar", "MILLIBAR"},
    {u"millibars", "MILLIBAR"},
    {u"thousand", "-"},
};

std::vector<std::uint8_t> bundleSpellingTable(const std::string& language) {
    const auto bytes = platform::readWholeFile(testsupport::bundleDir() / (language + "_spelling.pk"));
    return bytes ? std::vector<std::uint8_t>(bytes->begin(), bytes->end()) : std::vector<std::uint8_t>();
}

struct LanguageHost : QVTextAnalyzerCallbackProtocol {
    explicit LanguageHost(std::string code) : language(std::move(code)) {}
    std::string isoLanguageCode() override { return language; }
    std::string language;
};

// The text a query was answered as, or "(none)" when the answer does not cover it.
std::string answeredAs(EngineTextAnalyzer& analyzer, const std::string& query) {
    const auto info = analyzer.processText(query);
    return info && QVCommandInfoCoversQuery(*info) ? info->inputString : "(none)";
}

}  // namespace

TEST(MisspeltUnitNames, OneLetterApart) {
    const struct {
        std::u16string_view a, b;
        bool apart;
    } cases[] = {
        {u"kilometes", u"kilometers", true},    // dropped
        {u"kilomettres", u"kilometres", true},  // doubled
        {u"kilometerz", u"kilometers", true},   // changed, last letter
        {u"xilometers", u"kilometers", true},   // changed, first letter
        {u"akilometers", u"kilometers", true},  // added in front
        {u"kilometers", u"kilometers", false},
        {u"kilomteres", u"kilometres", false},  // two letters swapped: two changes
        {u"kilomets", u"kilometers", false},    // two dropped
        {u"a", u"", true},
        {u"", u"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MisspeltUnitNames::oneLetterApart(c.a, c.b), c.apart);
        EXPECT_EQ(MisspeltUnitNames::oneLetterApart(c.b, c.a), c.apart);
    }
}

TEST(MisspeltUnitNames, LongNamesOfOneUnitAreReadAsTheName) {
    const auto image = packedSpellingTable(kPackedWords, kPackedLetters);
    const MisspeltUnitNames names(image);
    ASSERT_TRUE(names.valid());
    const struct {
        std::string typed;
        std::optional<std::string> read;
    } cases[] = {
        // One letter from the names of one unit, at any place of the query, in any case; the first of
        // the unit's names in alphabetical order.
        {"5 kilometes in miles", "5 kilometers in miles"},
        {"how many KILOMETES in 5 miles?", "how many kilometers in 5 miles?"},
        {"5 kilometes, 3 celcius", "5 kilometers, 3 celsius"},
        {"10 milibar", "10 millibar"},
        {"10 millibarz", "10 millibar"},
        {"3 kilom\u00E8trs en miles", "3 kilom\u00E8tres en miles"},
        {"3 KILOM\u00C8TRS", "3 kilom\u00E8tres"},
        // Known words stay as they are; a query with nothing to read otherwise gets no answer.
        {"5 kilometers in miles", std::nullopt},
        {"5 Kilometres", std::nullopt},
        {"", std::nullopt},
        // Words of the language one letter from a name, in any case, are typed right; one letter from
        // such a word and from a name is a misspelling of the name.
        {"2 decades in acres", std::nullopt},
        {"2 DECADES in acres", std::nullopt},
        {"1 exhibits in bytes", std::nullopt},
        {"2 decaees", "2 decares"},
        {"2 decarez", "2 decares"},
        // Short words, typed or known: "celsus" is one letter from a name, but has six letters;
        // "meteres" is one letter from a short word only.
        {"5 celsus", std::nullopt},
        {"5 meteres", std::nullopt},
        // One letter from two units' names, or from a word that stands for none (a symbol, a word of
        // the grammar).
        {"5 kilobite", std::nullopt},
        {"5 gibitpss", std::nullopt},
        {"5 thousandd kilometers", std::nullopt},
        // Two letters off.
        {"5 kilomteres", std::nullopt},
        // A sign or a letter outside the alphabet ends a word: "kilo-metes" is two short words, and
        // "kilometes\u00B5" a misspelt name before a sign.
        {"5 kilo-metes", std::nullopt},
        {"5 kilometes\u00B5", "5 kilometers\u00B5"},
        {"2 non-decades", std::nullopt},
        {"l'exbibitz", "l'exbibits"},
        // Caseless letters belong to words.
        {"5 kilometer\u00DF", "5 kilometers"},
        {"5 kilometer\u3042", "5 kilometers"},
    };
    for (const auto& c : cases) EXPECT_EQ(names.corrected(c.typed), c.read) << c.typed;
}

TEST(MisspeltUnitNames, ADamagedTableReadsNothing) {
    const auto good = packedSpellingTable(kPackedWords, kPackedLetters);
    ASSERT_EQ(MisspeltUnitNames(good).corrected("5 kilometes"), "5 kilometers");
    auto unsorted = kPackedWords;
    unsorted.push_back({u"celsius", "CELSIUS"});  // the same word twice
    std::vector<std::vector<std::uint8_t>> damaged = {
        {}, packedSpellingTable(unsorted, kPackedLetters), packedSpellingTable(kPackedWords, {})};
    const struct {
        std::size_t at;
        std::uint8_t value;
    } changes[] = {
        {0, 'X'},                // magic
        {4, 2},                  // version
        {8, 7},                  // more letter runs than the file holds
        {12, 0},                 // fewer words than it holds
        {16, 0xFF},              // more text
        {20, 0},                 // a letter run starting at 0
        {22, 0x40},              // a letter run ending before it starts
        {28, 0x41},              // letter runs overlapping
        {20 + 6 * 8 + 4, 0},     // a word of no letters
        {20 + 6 * 8 + 6, 3},     // an unknown kind
        {20 + 6 * 8 + 7, 1},     // a byte that must be 0
        {20 + 6 * 8 + 3, 0x7F},  // a word's text beyond the text
    };
    for (const auto& change : changes) {
        damaged.push_back(good);
        damaged.back()[change.at] = change.value;
    }
    damaged.push_back(std::vector<std::uint8_t>(good.begin(), good.end() - 2));  // cut short
    damaged.push_back(good);
    damaged.back().push_back(0);  // longer than it says
    for (size_t i = 0; i < damaged.size(); ++i) {
        const MisspeltUnitNames names(damaged[i]);
        EXPECT_FALSE(names.valid()) << i;
        EXPECT_EQ(names.corrected("5 kilometes"), std::nullopt) << i;
    }
}

// The build's tables: words of the language one letter from a name (from the language's word list,
// plurals, accents and capitals) stay as typed, and misspellings stay misspellings, those whose
// singular is a name the word list holds too ("kilometress", "kilometres" being a British word).
TEST(MisspeltUnitNames, TheBuildsTablesKeepWordsOfTheLanguage) {
    const struct {
        const char* language;
        std::string typed;
        std::optional<std::string> read;
    } cases[] = {
        {"en", "2 decades in acres", std::nullopt},
        {"en", "1 resolution in degrees", std::nullopt},
        {"en", "2 Resolutions in degrees", std::nullopt},
        {"en", "3 pitches in teaspoons", std::nullopt},
        {"en", "300 ranking in celsius", std::nullopt},
        {"en", "1 exhibits in bytes", std::nullopt},
        {"en", "1 EXHIBIT in bytes", std::nullopt},
        {"en", "1 evolution in degrees", std::nullopt},
        {"en", "3 gallows in litres", std::nullopt},
        {"en", "2 declares in acres", std::nullopt},
        {"en", "2 smidgeons in teaspoons", std::nullopt},
        {"en", "4 porches in metres", std::nullopt},
        {"en", "2 radiant in degrees", std::nullopt},
        // Names of units the converter does not know, one letter from one it knows: the words of the
        // larger lists ("decameter", a word of ten metres, is no "decimeter").
        {"en", "1 decameter in feet", std::nullopt},
        {"en", "3 Decametres in metres", std::nullopt},
        {"en", "5 deciares in square meters", std::nullopt},
        {"en", "2 megabar in pascals", std::nullopt},
        {"en", "3 microbars in pascals", std::nullopt},
        {"en", "1 kilogray in grams", std::nullopt},
        {"en", "2 manometers in meters", std::nullopt},
        {"en", "5 kilometes in miles", "5 kilometer in miles"},
        {"en", "3 kilometress in miles", "3 kilometres in miles"},
        {"en", "100 fahrenheet in celcius", "100 fahrenheit in celsius"},
        {"en", "2 decaress in acres", "2 decares in acres"},
        {"en", "300 rankines in celsius", "300 rankine in celsius"},
        {"en", "10 gallonss in litres", "10 gallons in litres"},
        {"fr", "3 d\u00E9cades en hectares", std::nullopt},
        {"fr", "3 decades en hectares", std::nullopt},
        {"fr", "1 \u00E9volution en degr\u00E9s", std::nullopt},
        {"fr", "1 \u00C9VOLUTION en degr\u00E9s", std::nullopt},
        {"fr", "1 evolution en degr\u00E9s", std::nullopt},
        {"fr", "1 r\u00E9solution en degr\u00E9s", std::nullopt},
        {"fr", "3 gallois en litres", std::nullopt},
        {"fr", "3 Gallois en litres", std::nullopt},
        {"fr", "1 d\u00E9cam\u00E8tre en m\u00E8tres", std::nullopt},
        {"fr", "2 manom\u00E8tres en m\u00E8tres", std::nullopt},
        {"fr", "combien de secondes dans l'\u00E9volution", std::nullopt},
        {"fr", "3 tourn\u00E9es en heures", std::nullopt},
        // Hunspell's words: the metric prefixes its units take, and words the plain list lacks.
        {"fr", "2 kilograys en grammes", std::nullopt},
        {"fr", "1 Kilogray en grammes", std::nullopt},
        {"fr", "3 millimes en dinars", std::nullopt},
        {"fr", "5 kilometes en miles", "5 kilometres en miles"},
        {"fr", "3 kilom\u00E8tress en miles", "3 kilom\u00E8tres en miles"},
        {"fr", "3 kilometrex en miles", "3 kilometre en miles"},
        {"fr", "20 degr\u00E9s celcius", "20 degr\u00E9s celsius"},
        {"fr", "combien d'hectarex dans 5 acres", "combien d'hectare dans 5 acres"},
        // A word of the language that is a name is the name, and one letter from it a misspelling.
        {"fr", "3 enc\u00E2blures en m\u00E8tres", std::nullopt},
        {"fr", "3 enc\u00E2blurs en m\u00E8tres", "3 enc\u00E2blure en m\u00E8tres"},
    };
    std::map<std::string, MisspeltUnitNames> tables;
    for (const char* language : {"en", "fr"}) {
        tables.emplace(language, MisspeltUnitNames(bundleSpellingTable(language)));
        ASSERT_TRUE(tables.at(language).valid()) << language;
    }
    for (const auto& c : cases) EXPECT_EQ(tables.at(c.language).corrected(c.typed), c.read) << c.typed;
}

// The table is read when a query first needs it, by whichever of several queries at once comes first.
TEST(MisspeltUnitNames, TheAnalyzerReadsTheTableForQueriesOnSeveralThreads) {
    testsupport::TempHome home;
    LanguageHost host("en");
    EngineTextAnalyzer analyzer(&host);
    constexpr int kThreads = 4;
    std::barrier start(kThreads);
    std::vector<std::optional<QVCommandInfo>> answers(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            answers[i] = analyzer.processText(i % 2 ? "5 kilometes in miles" : "2 decades in acres");
        });
    }
    for (auto& thread : threads) thread.join();
    for (int i = 0; i < kThreads; ++i) {
        if (i % 2 == 0) {
            EXPECT_FALSE(answers[i] && QVCommandInfoCoversQuery(*answers[i])) << i;
            continue;
        }
        ASSERT_TRUE(answers[i]) << i;
        EXPECT_EQ(answers[i]->inputString, "5 kilometer in miles");
        EXPECT_NE(answers[i]->debugString.find("unit=\"kilometer\""), std::string::npos)
            << answers[i]->debugString;
    }
}

// A language read anew brings its own table.
TEST(MisspeltUnitNames, TheAnalyzerReadsTheTableOfTheLanguageInForce) {
    testsupport::TempHome home;
    LanguageHost host("en");
    EngineTextAnalyzer analyzer(&host);
    EXPECT_EQ(answeredAs(analyzer, "5 kilometes in miles"), "5 kilometer in miles");
    EXPECT_EQ(answeredAs(analyzer, "3 gallois in litres"), "3 gallons in litres");
    host.language = "fr";
    analyzer.notify(QVTextAnalyzerLanguageChanged);
    ASSERT_EQ(analyzer.resourcesLanguage(), "fr");
    EXPECT_EQ(answeredAs(analyzer, "5 kilometes en miles"), "5 kilometres en miles");
    EXPECT_EQ(answeredAs(analyzer, "3 gallois en litres"), "(none)");
    EXPECT_EQ(answeredAs(analyzer, "3 d\u00E9cades en hectares"), "(none)");
}
