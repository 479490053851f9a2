// A unit's name typed with one letter wrong, read as the name: only long words, one letter from the
// names of one unit and from no other word of the language.
#include "query/MisspeltUnitNames.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The engine's alphabet as the bundle writes it: ASCII letters in pairs, two accented pairs, a caseless
// letter and a run of caseless letters.
std::u16string alphabet() {
    std::u16string text = u"\uFEFF";
    for (char16_t c = u'A'; c <= u'Z'; ++c) text += std::u16string{c, static_cast<char16_t>(c + 32), u'\n'};
    return text + u"\u00C8\u00E8\n\u00C9\u00E9\r\n\u00DF\n#\u3041\u3096\n";
}

// Words as the build writes them: names of units, and words that stand for none.
constexpr std::string_view kWords =
    "# the long words of a small language\n"
    "celsius\tCELSIUS\n"
    "gibitps\t-\n"
    "kilobits\tKILOBIT\n"
    "kilobyte\tKILOBYTE\n"
    "kilometers\tKILOMETER\n"
    "kilometres\tKILOMETER\n"
    "kilom\u00E8tres\tKILOMETER\n"
    "meters\t-\n"
    "millibar\tMILLIBAR\n"
    "millibars\tMILLIBAR\n"
    "thousand\t-\n";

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
    const MisspeltUnitNames names(kWords, alphabet());
    const struct {
        std::string typed;
        std::optional<std::string> read;
    } cases[] = {
        // One letter from the names of one unit, at any place of the query, in any case.
        {"5 kilometes in miles", "5 kilometers in miles"},
        {"how many KILOMETES in 5 miles?", "how many kilometers in 5 miles?"},
        {"5 kilometes, 3 celcius", "5 kilometers, 3 celsius"},
        {"10 milibar", "10 millibar"},
        {"3 kilom\u00E8trs en miles", "3 kilom\u00E8tres en miles"},
        {"3 KILOM\u00C8TRS", "3 kilom\u00E8tres"},
        // Known words stay as they are; a query with nothing to read otherwise gets no answer.
        {"5 kilometers in miles", std::nullopt},
        {"5 Kilometres", std::nullopt},
        {"", std::nullopt},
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
        // Caseless letters belong to words.
        {"5 kilometer\u00DF", "5 kilometers"},
        {"5 kilometer\u3042", "5 kilometers"},
    };
    for (const auto& c : cases) EXPECT_EQ(names.corrected(c.typed), c.read) << c.typed;
}

TEST(MisspeltUnitNames, WithoutWordsNothingIsRead) {
    EXPECT_EQ(MisspeltUnitNames("", alphabet()).corrected("5 kilometes"), std::nullopt);
    EXPECT_EQ(MisspeltUnitNames(kWords, u"").corrected("5 kilometes"), std::nullopt);
    // Lines that do not parse are left out.
    EXPECT_EQ(MisspeltUnitNames("kilometers\n\tKILOMETER\nkilometers KILOMETER\n", alphabet())
                  .corrected("5 kilometes"),
              std::nullopt);
}
