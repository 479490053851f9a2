/*
 * Tests the app services: pulling numbers out of text and respelling them with an ASCII point,
 * whatever the grouping and decimal separators or the script of their digits; a math evaluator per
 * thread; mapping one digit unit to ASCII; hours from an am/pm marker; and the language code.
 * `Found` and `found` flatten replacement records into values that gtest can compare and print.
 */
#include "model/services/QVAppServices.h"
#include "platform/Languages.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

// A copy of one record's range and normalised text, so whole vectors compare with the defaulted
// equality.
struct Found {
    std::size_t location, length;
    std::u16string matching;
    bool operator==(const Found&) const = default;
};

// Each UTF-16 unit is narrowed to char. That is enough here, since every expected text holds only
// ASCII digits and a point.
std::ostream& operator<<(std::ostream& os, const Found& f) {
    os << "{" << f.location << "," << f.length << ",\"";
    for (char16_t c : f.matching) os << static_cast<char>(c);
    return os << "\"}";
}

// Keeps the records' order, so an expectation also checks the order in which numbers were found.
std::vector<Found> found(const std::vector<QVReplacementSubstring>& records) {
    std::vector<Found> out;
    for (const auto& r : records)
        out.push_back({r.matchedRange().location, r.matchedRange().length, r.matchingString()});
    return out;
}

// The name becomes the test's name through the lambda closing the instantiation. Grouping and
// decimal are the separators handed to the normaliser.
struct NormaliseCase {
    const char* name;
    std::u16string text;
    char16_t grouping, decimal;
    std::vector<Found> expected;
};

class Normaliser : public testing::TestWithParam<NormaliseCase> {};

// Besides the spelling, each record's matched string must be the exact slice its range covers: for
// "1,000.25 ft" the range {0,8} gives "1,000.25".
TEST_P(Normaliser, FindsNumbersAndSpellsThemWithoutLocale) {
    const NormaliseCase& c = GetParam();
    auto records = QVAppServices::normalizeNumbersFromString(c.text, c.grouping, c.decimal);
    EXPECT_EQ(found(records), c.expected);
    for (const auto& r : records)
        EXPECT_EQ(r.matchedString(), c.text.substr(r.matchedRange().location, r.matchedRange().length));
}

constexpr char16_t kNbsp = u'\u00A0';

// A grouping separator after the decimal ends the number: "1.5,000" gives "1.5" at 0 to 3 and
// "000" from 4. Under a no-break or narrow grouping, a plain space or any other of these spaces
// still groups.
INSTANTIATE_TEST_SUITE_P(
    Cases, Normaliser,
    testing::Values(
        NormaliseCase{"plain", u"42", u',', u'.', {{0, 2, u"42"}}},
        NormaliseCase{"enGrouping", u"1,000.25 ft", u',', u'.', {{0, 8, u"1000.25"}}},
        NormaliseCase{"enMillions", u"1,000,000", u',', u'.', {{0, 9, u"1000000"}}},
        NormaliseCase{"enPointAtEnd", u"3.", u',', u'.', {{0, 1, u"3"}}},
        NormaliseCase{"enLeadingPoint", u"x .5", u',', u'.', {{2, 2, u"0.5"}}},
        NormaliseCase{"enGroupAfterDecimalCloses", u"1.5,000", u',', u'.', {{0, 3, u"1.5"}, {4, 3, u"000"}}},
        NormaliseCase{"enGroupNotBeforeDigit", u"1, 2", u',', u'.', {{0, 1, u"1"}, {3, 1, u"2"}}},
        NormaliseCase{"frPlainSpaceGroups", u"1 234,5 kg", kNbsp, u',', {{0, 7, u"1234.5"}}},
        NormaliseCase{"frNoBreakSpaceGroups", u"1\u00A0234,5", kNbsp, u',', {{0, 7, u"1234.5"}}},
        NormaliseCase{"frNarrowNoBreakSpaceGroups", u"1 234,5", u'\u202F', u',', {{0, 7, u"1234.5"}}},
        NormaliseCase{
            "frAnySpaceUnderNarrowGrouping", u"1\u00A0234 567,5", u'\u202F', u',', {{0, 11, u"1234567.5"}}},
        NormaliseCase{"frLeadingComma", u",5", kNbsp, u',', {{0, 2, u"0.5"}}},
        NormaliseCase{"frSecondCommaCloses", u"1,2,3", kNbsp, u',', {{0, 3, u"1.2"}, {4, 1, u"3"}}},
        NormaliseCase{"frPointIsNotDecimal", u"3.5", kNbsp, u',', {{0, 1, u"3"}, {2, 1, u"5"}}},
        NormaliseCase{"arabicIndic", u"\u0661\u0662\u066B\u0663 m", u',', u'\u066B', {{0, 4, u"12.3"}}},
        NormaliseCase{"arabicIndicWithAsciiPoint", u"\u0661\u0660.\u0665", u',', u'.', {{0, 4, u"10.5"}}},
        NormaliseCase{
            "otherScripts", u"\u0967\u0A68\u0AE9\u0E54\u0F25\u1816", u',', u'.', {{0, 6, u"123456"}}},
        NormaliseCase{"words", u"3 ft 4 in", u',', u'.', {{0, 1, u"3"}, {5, 1, u"4"}}},
        NormaliseCase{"noNumbers", u"feet", u',', u'.', {}}, NormaliseCase{"empty", u"", u',', u'.', {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Same address twice on one thread, another on the worker. The worker's evaluator starts in the
// default mode, and its parse error leaves this thread's evaluator at NoError. The mode is
// restored at the end because this thread's evaluator outlives the test.
TEST(AppServices, EachThreadHasItsOwnEvaluator) {
    MathEvaluator& mine = QVAppServices::mathEvaluator();
    EXPECT_EQ(&mine, &QVAppServices::mathEvaluator());
    EXPECT_EQ(mine.evaluateExpression("2^10"), 1024.0);
    mine.setTrigonometryMode(MathEvaluator::Grads);
    MathEvaluator* other = nullptr;
    int otherMode = -1;
    std::thread worker([&] {
        other = &QVAppServices::mathEvaluator();
        otherMode = other->trigonometryMode();
        other->evaluateExpression("(");  // leaves an error behind on that thread only
    });
    worker.join();
    EXPECT_NE(other, &mine);
    EXPECT_EQ(otherMode, MathEvaluator().trigonometryMode());
    EXPECT_EQ(mine.error(), MathEvaluator::NoError);
    mine.setTrigonometryMode(MathEvaluator().trigonometryMode());
}

// The unit is taken by reference. A mapped digit is rewritten to its ASCII digit, while an
// unmapped unit is returned false and untouched.
TEST(AppServices, InternalIsDigitRewritesInPlace) {
    char16_t unit = u'\u0669';
    EXPECT_TRUE(QVAppServices::internalIsDigit(unit));
    EXPECT_EQ(unit, u'9');
    unit = u'\u1810';
    EXPECT_TRUE(QVAppServices::internalIsDigit(unit));
    EXPECT_EQ(unit, u'0');
    unit = u'\u06F5';  // Extended Arabic-Indic is not among the mapped scripts
    EXPECT_FALSE(QVAppServices::internalIsDigit(unit));
    EXPECT_EQ(unit, u'\u06F5');
    unit = u'a';
    EXPECT_FALSE(QVAppServices::internalIsDigit(unit));
}

// 12 am gives 0 and 12 pm stays 12; any other pm hour gains 12. Case and dots in the marker do not
// matter, and no marker returns the hour as given.
TEST(AppServices, HourFromAmPmFormat) {
    EXPECT_EQ(QVAppServices::hourFromAmPmFormat(12, "am"), 0);
    EXPECT_EQ(QVAppServices::hourFromAmPmFormat(12, "PM"), 12);
    EXPECT_EQ(QVAppServices::hourFromAmPmFormat(3, "p.m."), 15);
    EXPECT_EQ(QVAppServices::hourFromAmPmFormat(3, "P.M."), 15);
    EXPECT_EQ(QVAppServices::hourFromAmPmFormat(11, "a.m."), 11);
    EXPECT_EQ(QVAppServices::hourFromAmPmFormat(15, std::nullopt), 15);
}

// Only a first language of plain "fr", in any case, gives "fr". A regional variant, or French in
// second place, gives "en". The list is emptied afterwards so later tests do not inherit it.
TEST(AppServices, LanguageIsoCodeIsFrenchOnlyForPlainFrench) {
    struct Case {
        std::vector<std::string> languages;
        std::string expected;
    };
    for (const Case& c : std::vector<Case>{
             {{"fr"}, "fr"}, {{"FR", "en"}, "fr"}, {{"fr-CA"}, "en"}, {{"en", "fr"}, "en"}, {{"de"}, "en"}}) {
        platform::setPreferredLanguages(c.languages);
        EXPECT_EQ(QVAppServices::languageIsoCode(), c.expected) << c.languages.front();
    }
    platform::setPreferredLanguages({});
}

}  // namespace
