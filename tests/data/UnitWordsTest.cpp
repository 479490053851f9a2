// The unit model answers typed words from the shipped unit-name table, in the category asked for.
#include "model/units/QVConversionManager.h"
#include "model/units/QVConversionUnitType.h"
#include "platform/Languages.h"

#include <gtest/gtest.h>

namespace {

struct UnitWordCase {
    const char* word;
    QVConversionUnitType type;
    // 0 expects no unit for the word in that category.
    int expected;
};

class UnitWords : public ::testing::Test {
protected:
    // The preferred languages are reset so that a later test does not inherit this one's language.
    void TearDown() override { platform::setPreferredLanguages({}); }
    // The language is set before the manager is built, and each failure names the language and the
    // word.
    void expectWords(const char* language, std::initializer_list<UnitWordCase> cases) {
        platform::setPreferredLanguages({language});
        QVConversionManager manager;
        for (const auto& c : cases)
            EXPECT_EQ(manager.conversionUnitForKey(c.word, c.type), c.expected) << language << " " << c.word;
    }
};

TEST_F(UnitWords, EnglishWordsInTheirCategory) {
    // The same word can give different units in different categories, and case counts: "mb" and
    // "Mb" differ. "oz" asked in category 11 gives no unit.
    expectWords("en", {
                          {"mph", 16, QVUnit::MILEPERHOUR},
                          {"oz", 12, QVUnit::OUNCE},
                          {"oz", 20, QVUnit::FLUIDOUNCE},  // the same word asked as a volume
                          {"oz", 11, 0},
                          {"mb", 14, QVUnit::MILLIBAR},
                          {"mb", 5, QVUnit::MEGABYTE},
                          {"Mb", 5, QVUnit::MEGABIT},
                          {"gallons", 20, QVUnit::GALLON},
                          {"square feet", 2, QVUnit::SQUAREFOOT},
                      });
}

TEST_F(UnitWords, FrenchWordsInTheirCategory) {
    // "go" answers a byte unit in category 5 and a volume unit in category 20.
    expectWords("fr", {
                          {"km/h", 16, QVUnit::KILOMETERPERHOUR},
                          {"livres", 12, QVUnit::POUND},
                          {"go", 5, QVUnit::GIGABYTE},
                          {"go", 20, QVUnit::GO},
                          {"pintes", 20, QVUnit::PINT},
                      });
}

}  // namespace
