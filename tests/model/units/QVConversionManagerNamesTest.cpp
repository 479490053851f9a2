/*
 * Checks the manager's language-dependent side: looking up unit words in a per-language table from
 * the fixture bundle, reloading that table on a language change while another thread reads it,
 * resolving generic units by the country of the current locale, and reading labels and symbols
 * from the string tables. Each test builds its own QVConversionManager on top of the English
 * fixture, so the word table and anything remembered start fresh. The locale, the preferred
 * languages and the bundle localization are global, and the tests set them themselves.
 */
#include "model/units/QVConversionManager.h"

#include "model/FixtureBundle.h"
#include "platform/Bundle.h"
#include "platform/Languages.h"
#include "platform/Locale.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// The fixture provides the bundle whose directory holds the English table, which
// MissingTableAnswersNothing deletes.
class UnitNamesTest : public modeltest::EnglishFixtureTest {};

TEST_F(UnitNamesTest, WordsGiveTheirUnitsInRowOrder) {
    QVConversionManager manager;  // the table loads in the background; the first lookup waits for it
    // "m" matches two rows, and they come back in the order the table holds them: length first,
    // then time.
    auto m = manager.conversionUnitsForKey("m");
    ASSERT_TRUE(m);
    std::vector<QVConversionUnitInfo> expected = {{QVConversionUnitTypeLength, QVUnit::METER},
                                                  {QVConversionUnitTypeTime, QVUnit::MINUTE}};
    EXPECT_EQ(*m, expected);
    // A word that is not in the table and an empty key both give no result.
    EXPECT_FALSE(manager.conversionUnitsForKey("furlongs"));
    EXPECT_FALSE(manager.conversionUnitsForKey(""));

    EXPECT_EQ(manager.conversionUnitForKey("m", QVConversionUnitTypeTime),
              QVUnit::MINUTE);  // not the first row
    EXPECT_EQ(manager.conversionUnitForKey("m", QVConversionUnitTypeLength), QVUnit::METER);
    // A type that has no row for the word gives 0 rather than a unit from another type.
    EXPECT_EQ(manager.conversionUnitForKey("m", QVConversionUnitTypeMass), 0);
    EXPECT_EQ(manager.conversionUnitForKey("°c", QVConversionUnitTypeTemperature), QVUnit::CELSIUS);
}

TEST_F(UnitNamesTest, MissingTableAnswersNothing) {
    // The file is removed before the manager is built, so the background load finds no table and
    // lookups answer empty and 0 rather than failing.
    std::filesystem::remove(bundle.dir() / "en_conversions.paf");
    QVConversionManager manager;
    EXPECT_FALSE(manager.conversionUnitsForKey("m"));
    EXPECT_EQ(manager.conversionUnitForKey("m", QVConversionUnitTypeLength), 0);
}

TEST_F(UnitNamesTest, ReloadWhileAnotherThreadLooksUp) {
    QVConversionManager manager;
    // Looked up (and remembered by this thread) in the English table; the French one must not answer it.
    ASSERT_TRUE(manager.conversionUnitsForKey("feet"));
    // stop ends the reader only once it has also done at least 200 lookups, so its reads overlap
    // the reloads even if the switching finishes first.
    std::atomic<bool> stop{false};
    std::atomic<int> lookups{0}, wrong{0};
    std::thread reader([&] {
        while (!stop.load() || lookups.load() < 200) {
            // Either language's table may be in force; "m" is METER in both, "feet" only in English.
            if (manager.conversionUnitForKey("m", QVConversionUnitTypeLength) != QVUnit::METER) ++wrong;
            auto feet = manager.conversionUnitsForKey("feet");
            // front() is read only when a result came back; in French "feet" must give nothing,
            // never another unit.
            if (feet && feet->front().unit != QVUnit::FOOT) ++wrong;
            ++lookups;
        }
    });
    // Alternates 40 times: even i chooses French, odd i English, so the loop ends with English in
    // force.
    for (int i = 0; i < 40; ++i) {
        platform::setPreferredLanguages({i % 2 ? "en" : "fr"});
        manager.languageChanged();
    }
    stop = true;
    reader.join();
    EXPECT_EQ(wrong.load(), 0);
    // Finally switches to French so the last checks run against the French table only.
    platform::setPreferredLanguages({"fr"});
    manager.languageChanged();
    EXPECT_EQ(manager.conversionUnitForKey("pieds", QVConversionUnitTypeLength), QVUnit::FOOT);
    // The English answer to "feet" that this thread looked up earlier must not survive the reload.
    EXPECT_FALSE(manager.conversionUnitsForKey("feet"));
}

// Generic ids resolve to a country-specific unit from the locale's country code; ids that are not
// generic come back unchanged, including 0.
TEST_F(UnitNamesTest, GenericUnitsResolveByCountry) {
    QVConversionManager manager;
    struct Case {
        const char* locale;
        int unit;
        int expected;
    } cases[] = {
        {"en_gb", QVUnit::GALLON, QVUnit::UKGALLON},  // country code in lower case
        {"en_US.UTF-8", QVUnit::GALLON, QVUnit::USGALLON},
        {"en_IE", QVUnit::GALLON, QVUnit::USGALLON},
        {"en_AU", QVUnit::GALLON, QVUnit::USGALLON},
        {"fr", QVUnit::GALLON, QVUnit::UKGALLON},  // no country counts as British
        {"en_GB", 759, 758},                       // METRICTONPERGALLON: the British id is the higher
        {"en_US", 759, 757},
        {"en_GB", 2138, 2161},  // TEASPOON
        {"en_US", 2121, 2162},  // BEERBARREL
        {"en_GB", 2180, 2181},  // HALFPINT
        {"en_US", 2248, 2276},  // volumetric flow
        {"en_GB", 2235, 2249},
        {"en_GB", 1323, 1306},  // TON: long ton
        {"en_US", 1323, 1317},
        {"en_US", 1008, 1010},  // MILEPERGALLON
        {"en_GB", 1043, 1047},
        {"en_GB", QVUnit::METER, QVUnit::METER},  // not generic: unchanged
        {"en_US", 2139, 2139},
        {"en_US", 0, 0},
    };
    for (const auto& c : cases) {
        // The locale is global and set before each case, so each lookup sees the locale of its own
        // row.
        platform::Locale::setCurrentIdentifier(c.locale);
        EXPECT_EQ(manager.resolveAmbiguousUnit(c.unit), c.expected) << c.locale << " " << c.unit;
    }
}

// Labels depend on the bundle's localization rather than on the manager's word table.
TEST_F(UnitNamesTest, LabelsAndSymbolsFromTheStringTables) {
    QVConversionManager manager;
    platform::Bundle::mainBundle().setLocalizationForTesting("en");
    EXPECT_EQ(manager.labelFor(QVUnit::METER), "meters");
    EXPECT_EQ(manager.symbolFor(QVUnit::METER), "m");
    EXPECT_EQ(manager.alternateSymbolFor(QVUnit::METER), manager.symbolFor(QVUnit::METER));
    EXPECT_EQ(manager.alternateSymbolFor(QVUnit::CURRENCY_USD), "US$");
    EXPECT_EQ(manager.alternateSymbolFor(QVUnit::CURRENCY_EUR), "€");  // no alternate: the symbol
    // An id without strings falls back to a fixed label.
    EXPECT_EQ(manager.labelFor(9999), "unknown unit");
    platform::Bundle::mainBundle().setLocalizationForTesting("fr");
    EXPECT_EQ(manager.labelFor(QVUnit::METER), "mètres");
    // Resets the localization so tests that follow are not left in French.
    platform::Bundle::mainBundle().setLocalizationForTesting("");
}

// The method name is used as the manager spells it.
TEST_F(UnitNamesTest, NewStandardAndAlternateSymbolKeys) {
    QVConversionManager manager;
    for (int unit : {613, 602, 634, 410, 419, 505, 574})
        EXPECT_TRUE(manager.isUnitSubjetToNewStandard(unit)) << unit;
    for (int unit : {611, 601, 600, 618, 420, 409, 575, 1223})
        EXPECT_FALSE(manager.isUnitSubjetToNewStandard(unit)) << unit;

    // Answers the string key itself rather than its translation, and nothing for a unit without an
    // alternate symbol.
    EXPECT_EQ(manager.unlocalizedAlternateSymbolFor(QVUnit::CURRENCY_EUR),
              "CONVERSION_UNIT_ALT_SYMBOL_CURRENCY_EUR");
    EXPECT_FALSE(manager.unlocalizedAlternateSymbolFor(QVUnit::METER));
    int currencies = 0;
    // Scans 201 ids in which 175 have an alternate-symbol key.
    for (int unit = 3000; unit <= 3200; ++unit)
        currencies += manager.unlocalizedAlternateSymbolFor(unit).has_value();
    EXPECT_EQ(currencies, 175);
}

}  // namespace
