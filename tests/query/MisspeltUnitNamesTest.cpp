// A unit's name typed with one letter wrong, read as the name: only long words, one letter from the
// names of one unit and from no other word of the table, the first letter, the prefix and the base kept;
// never a word of either language.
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

// The words of a table: a prefix's spelling and its prefix ("kilo"; "kilo*" misspelt, "kilo-" elided,
// "kilo+" misspelt elided, "*" a misspelling of two); a base and what it names; a long word and what it is:
// unit identifiers, "-" a word of a query standing for nothing, "~UNIT" an inflection of the unit's name,
// "?UNIT" a form of the unit no guess is measured against, "=" a common word of the word lists, "." a
// rare one.
using PackedWords = std::vector<std::pair<std::u16string, std::string>>;

struct PackedTable {
    std::vector<std::uint8_t> bytes;
    std::map<std::u16string, std::size_t> wordRecordAt;  // where each long word's record starts
    std::map<std::string, std::size_t> setRecordAt;      // where the record of each set of units starts
    std::map<std::string, std::size_t> setUnitsAt;       // where its units start
};

// A table packed as the build packs it (the layout of MisspeltUnitNames.h).
PackedTable packedSpellingTable(const PackedWords& prefixes, const PackedWords& bases,
                                const PackedWords& words, const std::vector<PackedLetterRun>& letters) {
    struct Entry {
        std::u16string text;
        unsigned kind, number;
    };
    const auto byLengthAndText = [](const Entry& a, const Entry& b) {
        return a.text.size() != b.text.size() ? a.text.size() < b.text.size() : a.text < b.text;
    };
    std::map<std::string, unsigned> numbers;  // one per prefix
    const auto numberOf = [&](const std::string& key) {
        return numbers.emplace(key, numbers.size()).first->second;
    };
    // One set of units per meaning ("OUNCE+FLUIDOUNCE"), its units numbered apart.
    std::map<std::string, unsigned> sets, units;
    std::vector<std::string> setMeanings;
    const auto setOf = [&](const std::string& meaning) {
        const auto [at, added] = sets.emplace(meaning, sets.size());
        if (added) setMeanings.push_back(meaning);
        return at->second;
    };
    std::vector<std::vector<Entry>> sections(3);
    for (const auto& [text, prefix] : prefixes) {
        const auto bit = [&](char mark, std::uint8_t value) {
            return prefix.find(mark) != std::string::npos ? unsigned{value} : 0u;
        };
        const unsigned kind =
            bit('*', spelling::kLoose) | bit('-', spelling::kElided) | bit('+', spelling::kLooseElided);
        const std::string name = prefix.substr(0, prefix.find_first_of("*-+"));
        sections[0].push_back(
            {text, kind, name.empty() ? spelling::kAmbiguousPrefix : numberOf("prefix " + name)});
    }
    // Every name of a unit is a base too, as the build makes it; an abbreviation is marked "(a)".
    std::map<std::u16string, std::string> allBases;
    for (const auto& [text, meaning] : words)
        if (meaning != "-" && meaning[0] != '~' && meaning[0] != '=' && meaning[0] != '.')
            allBases.emplace(text, meaning.substr(meaning[0] == '?'));
    for (const auto& [text, meaning] : bases) allBases[text] = meaning;
    for (const auto& [text, meaning] : allBases) {
        const bool abbreviation = meaning.ends_with("(a)");
        sections[1].push_back({text, abbreviation ? spelling::kAbbreviation : 0u,
                               setOf(meaning.substr(0, meaning.size() - (abbreviation ? 3 : 0)))});
    }
    for (const auto& [text, meaning] : words) {
        using spelling::Kind;
        const std::map<char, Kind> kinds = {{'-', Kind::Other},
                                            {'~', Kind::Inflection},
                                            {'?', Kind::Form},
                                            {'=', Kind::Common},
                                            {'.', Kind::Rare}};
        const auto marked = kinds.find(meaning[0]);
        const Kind kind = marked == kinds.end() ? Kind::Name : marked->second;
        const std::string unit = kind == Kind::Name ? meaning : meaning.substr(1);
        sections[2].push_back({text, static_cast<unsigned>(kind), unit.empty() ? 0u : setOf(unit)});
    }
    std::vector<std::vector<unsigned>> members;
    std::size_t memberCount = 0;
    for (const auto& meaning : setMeanings) {
        auto& of = members.emplace_back();
        for (std::size_t from = 0, to = 0; from <= meaning.size(); from = to + 1) {
            to = std::min(meaning.find('+', from), meaning.size());
            of.push_back(units.emplace(meaning.substr(from, to - from), units.size()).first->second);
        }
        std::sort(of.begin(), of.end());
        memberCount += of.size();
    }
    PackedTable table;
    auto& out = table.bytes;
    out = {'Q', 'V', 'S', 'P'};
    std::u16string text;
    for (auto& section : sections) {
        std::sort(section.begin(), section.end(), byLengthAndText);
        for (const auto& entry : section) text += entry.text;
    }
    for (const unsigned value :
         {spelling::kVersion, static_cast<unsigned>(letters.size()),
          static_cast<unsigned>(sections[0].size()), static_cast<unsigned>(sections[1].size()),
          static_cast<unsigned>(sections[2].size()), static_cast<unsigned>(members.size()),
          static_cast<unsigned>(memberCount), static_cast<unsigned>(text.size())})
        putPackedU32(out, value);
    for (const auto& run : letters) {
        for (const unsigned value : {run.first, run.last, run.lower, char16_t(0)}) putPackedU16(out, value);
    }
    unsigned start = 0;
    for (std::size_t s = 0; s < sections.size(); ++s) {
        for (const auto& entry : sections[s]) {
            if (s == 2) table.wordRecordAt[entry.text] = out.size();
            putPackedU32(out, start);
            putPackedU16(out, static_cast<unsigned>(entry.text.size()));
            out.push_back(static_cast<std::uint8_t>(entry.kind));
            out.push_back(0);
            putPackedU32(out, entry.number);
            start += static_cast<unsigned>(entry.text.size());
        }
    }
    unsigned first = 0;
    for (std::size_t i = 0; i < members.size(); ++i) {
        table.setRecordAt[setMeanings[i]] = out.size();
        putPackedU32(out, first);
        putPackedU32(out, static_cast<unsigned>(members[i].size()));
        first += static_cast<unsigned>(members[i].size());
    }
    for (std::size_t i = 0; i < members.size(); ++i) {
        table.setUnitsAt[setMeanings[i]] = out.size();
        for (const unsigned unit : members[i]) putPackedU32(out, unit);
    }
    for (const char16_t unit : text) putPackedU16(out, unit);
    return table;
}

// A small alphabet: ASCII letters, two accented pairs, a caseless letter and a run of caseless letters.
const std::vector<PackedLetterRun> kPackedLetters = {{u'A', u'Z', u'a'},
                                                     {u'a', u'z', u'a'},
                                                     {u'\u00C8', u'\u00C9', u'\u00E8'},
                                                     {u'\u00DF', u'\u00DF', u'\u00DF'},
                                                     {u'\u00E8', u'\u00E9', u'\u00E8'},
                                                     {u'\u3041', u'\u3096', u'\u3041'}};

const PackedWords kPackedPrefixes = {
    {u"kilo", "kilo"},    {u"killo", "kilo*"},  {u"milli", "milli"}, {u"mili", "milli*"}, {u"deci", "deci"},
    {u"deca", "deca"},    {u"deka", "deca"},    {u"dec", "deca-"},   {u"dci", "*"},       {u"hecto", "hecto"},
    {u"hect", "hecto*-"}, {u"hectt", "hecto+"}, {u"centi", "centi"}, {u"exbi", "exbi"},
};

// The names that prefixes take, one meaning each; "grays" of a unit the converter lacks.
const PackedWords kPackedBases = {
    {u"meters", "METER"},
    {u"metres", "METER"},
    {u"meter", "METER"},
    {u"bar", "BAR"},
    {u"bars", "BAR"},
    {u"grams", "GRAM"},
    {u"gram", "GRAM"},
    {u"grays", "~gray"},
    {u"gray", "~gray"},
    {u"bits", "BIT"},
    {u"bytes", "BYTE"},
    {u"are", "ARE"},
    {u"ares", "ARE"},
    {u"barrels", "BARREL"},
    {u"bels", "~bel"},
    {u"rems", "~rem"},
    {u"rad", "~rad"},
    {u"rads", "~rad"},
    // Names shorter than a long word, or not measured against, are bases all the same.
    {u"kilometer", "KILOMETER"},
    {u"kilometre", "KILOMETER"},
    {u"kilogram", "KILOGRAM"},
    {u"livres", "POUND"},
    {u"ins", "INCH(a)"},
    {u"microns", "MICROMETER"},
    {u"milligram", "MILLIGRAM"},
    {u"decare", "DECARE"},
    {u"hectare", "HECTARE"},
};

// Names of units, words that stand for none, words of the language one letter from a name, an
// inflection and forms no guess is measured against.
const PackedWords kPackedWords = {
    {u"celsius", "CELSIUS"},
    {u"decares", "DECARE"},
    {u"decades", "-"},
    {u"decimeters", "DECIMETER"},
    {u"exhibits", "-"},
    {u"exbibits", "EXBIBIT"},
    {u"gibitps", "-"},
    {u"kilobits", "KILOBIT"},
    {u"kilobyte", "KILOBYTE"},
    {u"kilograms", "KILOGRAM"},
    {u"kilgrams", "?KILOGRAM"},
    {u"kilometers", "KILOMETER"},
    {u"kilometres", "KILOMETER"},
    {u"decameters", "-"},
    {u"kilom\u00E8tres", "KILOMETER"},
    {u"meters", "-"},
    {u"millibar", "MILLIBAR"},
    {u"millibars", "MILLIBAR"},
    {u"milligrams", "MILLIGRAM"},
    {u"horsepower", "HORSEPOWER"},
    {u"horsepowers", "~HORSEPOWER"},
    {u"barrels", "BARREL"},
    {u"barters", "-"},
    {u"hectares", "HECTARE"},
    {u"centigrade", "CELSIUS"},
    {u"thousand", "-"},
    {u"gallons", "GALLON"},
    {u"galleons", "="},
    {u"cesious", "."},
    {u"m\u00E8tres", "METER"},
    {u"m\u00E9tr\u00E9s", "="},
    {u"kilolitres", "KILOLITER"},
    {u"degrees", "DEGREE"},
    {u"degres", "?CELSIUS+DEGREE"},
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

// A slip of typing: a letter doubled or not, typed twice in place of another, or an accent.
TEST(MisspeltUnitNames, ASlipIsALetterDoubledOrAnAccent) {
    const struct {
        std::u16string_view name, typed;
        bool slip, accent;
    } cases[] = {
        {u"gallons", u"galllons", true, false},                // doubled
        {u"millimeters", u"milimeters", true, false},          // undoubled
        {u"degrees", u"degress", true, false},                 // typed twice in place of another
        {u"kilom\u00E8tres", u"kilom\u00E9tres", true, true},  // accent changed
        {u"degr\u00E9s", u"degres", true, true},               // accent dropped
        {u"barrels", u"bartels", false, false},                // the name's letter doubled, not the typed one
        {u"celsius", u"celsious", false, false},               // a letter added
        {u"gallons", u"gallens", false, false},                // changed
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MisspeltUnitNames::slipOf(c.name, c.typed), c.slip);
        EXPECT_EQ(MisspeltUnitNames::accentApart(c.name, c.typed), c.accent);
    }
}

TEST(MisspeltUnitNames, LongNamesOfOneUnitAreReadAsTheName) {
    const auto table = packedSpellingTable(kPackedPrefixes, kPackedBases, kPackedWords, kPackedLetters);
    const MisspeltUnitNames names(table.bytes);
    ASSERT_TRUE(names.valid());
    const struct {
        std::string typed;
        std::optional<std::string> read;
    } cases[] = {
        // One letter from the names of one unit, at any place of the query, in any case; the closest of
        // the unit's names: the longest end in common ("kilometes" keeps its "es", the plural read before
        // a slash as after a number), then the first in UTF-16 order.
        {"5 kilometes in miles", "5 kilometres in miles"},
        {"how many KILOMETES in 5 miles?", "how many kilometres in 5 miles?"},
        {"10 kilometes/hour", "10 kilometres/hour"},
        {"5 kilometes, 3 celcius", "5 kilometres, 3 celsius"},
        {"5 kilometerz", "5 kilometers"},
        {"10 millibarz", "10 millibar"},
        {"3 kilom\u00E8trs en miles", "3 kilom\u00E8tres en miles"},
        {"3 KILOM\u00C8TRS", "3 kilom\u00E8tres"},
        // Known words stay as they are; a query with nothing to read otherwise gets no answer.
        {"5 kilometers in miles", std::nullopt},
        {"5 Kilometres", std::nullopt},
        {"", std::nullopt},
        // Words of the language, in any case, are typed right; one letter from such a word and from a
        // name ("decaees": "decades", "decares"; "bartels": "barters", "barrels") is no misspelling.
        {"2 decades in acres", std::nullopt},
        {"2 DECADES in acres", std::nullopt},
        {"1 exhibits in bytes", std::nullopt},
        {"2 decaees", std::nullopt},
        {"4 Bartels", std::nullopt},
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
        // Two letters off, or the first letter changed.
        {"5 kilomteres", std::nullopt},
        {"5 xilometers", std::nullopt},
        {"5 ilometers", std::nullopt},
        // The prefix is never changed: "decameters" is one letter from "decimeters" only; a prefix
        // misspelt with a letter doubled or dropped is still read ("killo", "mili"), one that may be
        // either of two is not ("dec": deca or deci).
        {"5 decameters", std::nullopt},
        {"5 killometers", "5 kilometers"},
        {"5 milibars", "5 millibars"},
        {"5 decmeters", std::nullopt},
        {"5 dcimeters", std::nullopt},
        // A prefix's last vowel dropped before an a ("hect" + "ares") is the prefix, the base after it the
        // name's ("decares": "dec" + "ares"): "decarels" is one letter from "deca" + "bels" or + "rems",
        // "decabes" from "deca" + "bels".
        {"5 hectarez", "5 hectares"},
        {"5 hecttares", "5 hectares"},
        {"2 decarels", std::nullopt},
        {"2 decabes", std::nullopt},
        // A name whose prefix is followed by no base ("centi" + "grade") is none of the bases one letter
        // from what the typed word's prefix is followed by ("centirade": "rad").
        {"5 centirade", std::nullopt},
        {"5 centigrada", "5 centigrade"},
        // Nor the base: a prefix and a base typed right are what they say ("milligrays" is no
        // "milligrams"), a base one letter from two is neither ("grans": "grams", "grays").
        {"5 milligrays", std::nullopt},
        {"5 milligrans", std::nullopt},
        {"5 milligramz", "5 milligrams"},
        // A form no guess is measured against: "milgrams" is one letter from "kilgrams" only; the form
        // itself is read as typed.
        {"2 milgrams", std::nullopt},
        {"2 kilgrams", std::nullopt},
        {"2 kilogramz", "2 kilograms"},
        // A word of the language inflecting a name is read as the name; one letter from it only is not.
        {"200 horsepowers", "200 horsepower"},
        {"200 horsepowerss", std::nullopt},
        // A sign or a letter outside the alphabet ends a word: "kilo-metes" is two short words, and
        // "kilometes\u00B5" a misspelt name before a sign.
        {"5 kilo-metes", std::nullopt},
        {"5 kilometes\u00B5", "5 kilometres\u00B5"},
        {"2 non-decades", std::nullopt},
        {"l'exbibitz", "l'exbibits"},
        // A rare word of the word lists is only typed right ("cesious"); a common one stands in the way of
        // a guess ("gallens": "galleons") but for a slip of the name's letters: one doubled, or an accent
        // ("m\u00E9tres" though "m\u00E9tr\u00E9s" is a word, from six letters on).
        {"20 celsious", "20 celsius"},
        {"2 cesious", std::nullopt},
        {"2 galllons", "2 gallons"},
        {"2 gallens", std::nullopt},
        {"3 m\u00E9tres", "3 m\u00E8tres"},
        {"3 m\u00E9tr\u00E9s", std::nullopt},
        {"3 metrez", std::nullopt},
        // Every unit's name is a base, the other language's ("livres") too, and an abbreviation typed
        // right ("ins"); a prefix written right is read before a base one letter off ("hect" + "res").
        {"5 kilolivres", std::nullopt},
        {"5 microins", std::nullopt},
        {"5 hectres", "5 hectares"},
        // One letter from names of more units than one, read as the units all may name: "degress" is
        // one letter from "degrees" (an angle) and "degres" (an angle or Celsius).
        {"90 degress", "90 degrees"},
        {"90 degreez", "90 degrees"},
        // Caseless letters belong to words.
        {"5 kilometer\u00DF", "5 kilometers"},
        {"5 kilometer\u3042", "5 kilometers"},
    };
    for (const auto& c : cases) EXPECT_EQ(names.corrected(c.typed), c.read) << c.typed;
}

// A name of several units is read where every name near the typed word may name them all, and is no
// guess where another near it names fewer: the guess never picks among the units for the reader.
TEST(MisspeltUnitNames, ANameOfSeveralUnitsIsReadOnlyWhereAllNearMayNameThem) {
    const PackedWords words = {{u"degres", "CELSIUS+DEGREE"},
                               {u"degrees", "?DEGREE"},
                               {u"hundredweights", "LONGHUNDREDWEIGHT+SHORTHUNDREDWEIGHT"}};
    const auto table = packedSpellingTable({}, {}, words, kPackedLetters);
    const MisspeltUnitNames names(table.bytes);
    ASSERT_TRUE(names.valid());
    const struct {
        std::string typed;
        std::optional<std::string> read;
    } cases[] = {
        {"20 d\u00E9gres", "20 degres"},  // near "degres" alone
        {"2 hundredweighs", "2 hundredweights"},
        {"90 degress", std::nullopt},  // near "degrees" too, an angle only
    };
    for (const auto& c : cases) EXPECT_EQ(names.corrected(c.typed), c.read) << c.typed;
}

// Whether a query needs the table at all: a word of seven letters or more, counting any character beyond
// ASCII as a letter.
TEST(MisspeltUnitNames, OnlyAQueryWithALongWordNeedsTheTable) {
    const struct {
        std::string_view query;
        bool needs;
    } cases[] = {
        {"2*3", false},
        {"", false},
        {"5 km in miles", false},
        {"123456789", false},
        {"kilo-metes", false},
        {"bonjour", true},
        {"5 kilometes", true},
        {"3 d\u00E9cades", true},
        {"\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9", true},
        {"\u00E9\u00E9\u00E9 \u00E9\u00E9\u00E9\u00E9", false},
        {"abcdef", true},
        {"abcde", false},
    };
    for (const auto& c : cases) EXPECT_EQ(MisspeltUnitNames::mayCorrect(c.query), c.needs) << c.query;
}

TEST(MisspeltUnitNames, ADamagedTableReadsNothing) {
    const auto good = packedSpellingTable(kPackedPrefixes, kPackedBases, kPackedWords, kPackedLetters).bytes;
    ASSERT_EQ(MisspeltUnitNames(good).corrected("5 kilometes"), "5 kilometres");
    std::vector<std::vector<std::uint8_t>> damaged = {
        {}, packedSpellingTable(kPackedPrefixes, kPackedBases, kPackedWords, {}).bytes};
    const struct {
        std::size_t at;
        std::uint8_t value;
    } changes[] = {
        {0, 'X'},    // magic
        {4, 1},      // version
        {8, 7},      // more letter runs than the file holds
        {12, 0},     // fewer prefixes than it holds
        {16, 0xFF},  // more bases
        {20, 0},     // fewer words
        {24, 0xFF},  // more sets of units
        {28, 0xFF},  // more units in them
        {32, 0xFF},  // more text
        {36, 0},     // a letter run starting at 0
        {38, 0x40},  // a letter run ending before it starts
        {44, 0x41},  // letter runs overlapping
        {42, 1},     // a byte that must be 0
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

// The table is read in place, a record when a query reaches it: a damaged record reads as no word and
// nothing beyond the image, and the rest of the table answers as before.
TEST(MisspeltUnitNames, ADamagedRecordReadsAsNoWord) {
    const auto table = packedSpellingTable(kPackedPrefixes, kPackedBases, kPackedWords, kPackedLetters);
    const std::size_t celsius = table.wordRecordAt.at(u"celsius");
    const struct {
        std::size_t at;  // from the start of the record of "celsius"
        std::uint8_t value;
    } changes[] = {
        {4, 0},                        // a word of no letters
        {5, 0x7F},                     // longer than the text
        {3, 0x7F},                     // its text beyond the text
        {6, spelling::kLastKind + 1},  // an unknown kind
        {7, 1},                        // a byte that must be 0
    };
    for (const auto& change : changes) {
        auto bytes = table.bytes;
        bytes[celsius + change.at] = change.value;
        const MisspeltUnitNames names(bytes);
        ASSERT_TRUE(names.valid()) << change.at;
        EXPECT_EQ(names.corrected("20 celcius"), std::nullopt) << change.at;
        EXPECT_EQ(names.corrected("5 kilometes"), "5 kilometres") << change.at;
    }
}

// A set of units that breaks the layout names no units: a word near a name of it is read as nothing,
// and the rest of the table answers as before.
TEST(MisspeltUnitNames, ADamagedSetOfUnitsReadsAsNoUnits) {
    const auto table = packedSpellingTable(kPackedPrefixes, kPackedBases, kPackedWords, kPackedLetters);
    const std::size_t celsius = table.setRecordAt.at("CELSIUS");
    const std::size_t degrees = table.setUnitsAt.at("CELSIUS+DEGREE");
    const struct {
        std::size_t at;
        std::uint8_t value;
        const char* typed;
    } changes[] = {
        {celsius + 4, 0, "20 celcius"},                     // no units
        {celsius + 4, 0x7F, "20 celcius"},                  // more units than there are
        {celsius + 3, 0x7F, "20 celcius"},                  // units beyond them
        {degrees + 4, table.bytes[degrees], "90 degress"},  // a unit twice: not ascending
    };
    for (const auto& change : changes) {
        auto bytes = table.bytes;
        bytes[change.at] = change.value;
        const MisspeltUnitNames names(bytes);
        ASSERT_TRUE(names.valid()) << change.typed;
        EXPECT_EQ(names.corrected(change.typed), std::nullopt) << change.typed;
        EXPECT_EQ(names.corrected("5 kilometes"), "5 kilometres") << change.typed;
    }
    EXPECT_EQ(MisspeltUnitNames(table.bytes).corrected("90 degress"), "90 degrees");
}

// The build's tables: words of either language's word lists one letter from a name (accents and
// capitals too) stay as typed and make a word one letter from them no misspelling, and misspellings stay
// misspellings, those whose singular is a name the word list holds too ("kilometress", "kilometres"
// being a British word). A guess keeps the prefix and the base: units the converter lacks stay unread.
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
        {"en", "5 milligrays in grams", std::nullopt},
        {"en", "5 micrograys in grams", std::nullopt},
        {"en", "5 decigrays in grams", std::nullopt},
        {"en", "5 decagrays in grams", std::nullopt},
        {"en", "5 megagrays in grams", std::nullopt},
        {"en", "5 millisieverts in grams", std::nullopt},
        {"en", "2 milgrams in mg", std::nullopt},
        {"en", "4 Bartels in litres", std::nullopt},
        {"en", "5 gallois in litres", std::nullopt},
        {"en", "5 kilometes in miles", "5 kilometres in miles"},
        {"en", "10 kilometes/hour in mph", "10 kilometres/hour in mph"},
        {"en", "5 killometers in miles", "5 kilometers in miles"},
        {"en", "2 kilogams in pounds", "2 kilograms in pounds"},
        // Inflections of names, words of the language, are read as the names.
        {"en", "200 horsepowers in kw", "200 horsepower in kw"},
        {"en", "50 fahrenheits in celsius", "50 fahrenheit in celsius"},
        {"en", "2 tablespoonsful in ml", "2 tablespoonful in ml"},
        {"en", "3 kilometress in miles", "3 kilometres in miles"},
        {"en", "100 fahrenheet in celcius", "100 fahrenheit in celsius"},
        // "decaress" is "deca" and one letter from "rems" too.
        {"en", "2 decaress in acres", std::nullopt},
        {"en", "2 hectarez in acres", "2 hectare in acres"},
        // "rankines" is one letter from "rankine" and from "rankings".
        {"en", "300 rankines in celsius", std::nullopt},
        {"en", "300 rankinne in celsius", "300 rankine in celsius"},
        {"en", "10 gallonss in litres", "10 gallons in litres"},
        // A prefix followed by any unit's name, of either language, or a unit's abbreviation, is no other
        // unit; misspellings people make are read.
        {"en", "3 milligradians in degrees", std::nullopt},
        {"en", "32 microins in micrometers", std::nullopt},
        {"en", "3 kilodrams in g", std::nullopt},
        {"en", "3 kilonits in bytes", std::nullopt},
        {"en", "5 kilolivres", std::nullopt},
        {"en", "2 centiacres in m2", std::nullopt},
        {"en", "25 celsious in fahrenheit", "25 celsius in fahrenheit"},
        {"en", "250 milimeters in inches", "250 millimeters in inches"},
        {"en", "2 galllons in litres", "2 gallons in litres"},
        {"en", "3 hectres in acres", "3 hectares in acres"},
        // One letter from "degrees", an angle, and from the French "degres", an angle or Celsius: read as
        // what both may name. In French, where "degres" is the name, "degrees" names fewer units.
        {"en", "90 degress in radians", "90 degrees in radians"},
        {"en", "90 degr\u00E9es in radians", "90 degrees in radians"},
        {"fr", "90 degress en radians", std::nullopt},
        {"fr", "20 d\u00E9gres celsius", "20 degres celsius"},
        // "centi" + "grad" is one letter off too, a hundredth of a grad: a unit the converter lacks.
        {"en", "5 centigrada in fahrenheit", std::nullopt},
        {"fr", "5 centigrada en fahrenheit", std::nullopt},
        {"fr", "3 centilivres en ml", std::nullopt},
        {"fr", "3 kilopounds en newtons", std::nullopt},
        {"fr", "3 kilom\u00E9tres en miles", "3 kilometres en miles"},
        {"fr", "3 m\u00E9tres en pieds", "3 metres en pieds"},
        {"fr", "20 d\u00E9gr\u00E9s celsius", "20 degr\u00E9s celsius"},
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
        // "kilometrex" is one letter from "kilometre" and from "kilométrez", a word of the language.
        {"fr", "3 kilometrex en miles", std::nullopt},
        {"fr", "3 kilomtres en miles", "3 kilometres en miles"},
        {"fr", "5 ranking en celsius", std::nullopt},
        {"fr", "5 milligrays en grammes", std::nullopt},
        {"fr", "5 fahrenheits en celsius", "5 fahrenheit en celsius"},
        {"fr", "20 degr\u00E9s celcius", "20 degr\u00E9s celsius"},
        {"fr", "combien d'hectarex dans 5 acres", "combien d'hectare dans 5 acres"},
        // A word of the language that is a name is the name, and one letter from it a misspelling.
        {"fr", "3 enc\u00E2blures en m\u00E8tres", std::nullopt},
        {"fr", "3 enc\u00E2blurs en m\u00E8tres", "3 enc\u00E2blures en m\u00E8tres"},
    };
    std::map<std::string, std::vector<std::uint8_t>> images;  // read in place by the tables
    std::map<std::string, MisspeltUnitNames> tables;
    for (const char* language : {"en", "fr"}) {
        tables.emplace(language, MisspeltUnitNames(images[language] = bundleSpellingTable(language)));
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
        EXPECT_EQ(answers[i]->inputString, "5 kilometres in miles");
        EXPECT_NE(answers[i]->debugString.find("unit=\"kilometres\""), std::string::npos)
            << answers[i]->debugString;
    }
}

// A language read anew brings its own table.
TEST(MisspeltUnitNames, TheAnalyzerReadsTheTableOfTheLanguageInForce) {
    testsupport::TempHome home;
    LanguageHost host("en");
    EngineTextAnalyzer analyzer(&host);
    EXPECT_EQ(answeredAs(analyzer, "5 kilometes in miles"), "5 kilometres in miles");
    EXPECT_EQ(answeredAs(analyzer, "5 kilom\u00E8trs in miles"), "(none)");
    host.language = "fr";
    analyzer.notify(QVTextAnalyzerLanguageChanged);
    ASSERT_EQ(analyzer.resourcesLanguage(), "fr");
    EXPECT_EQ(answeredAs(analyzer, "5 kilometes en miles"), "5 kilometres en miles");
    EXPECT_EQ(answeredAs(analyzer, "5 kilom\u00E8trs en miles"), "5 kilom\u00E8tres en miles");
    EXPECT_EQ(answeredAs(analyzer, "3 gallois en litres"), "(none)");
    EXPECT_EQ(answeredAs(analyzer, "3 d\u00E9cades en hectares"), "(none)");
}
