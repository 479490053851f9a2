/*
 * Checks the shared manager's fixed catalogue of units: which type an id belongs to by its block,
 * the display list of each type, identifier strings, the bit flag of each type, type names and
 * localized type labels. kAllTypes lists the types that have units; 0 and 19 are left out, since
 * unitsForType asserts on 0 and gives nothing for 19.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "model/units/QVConversionManager.h"
#include "platform/Assert.h"
#include "platform/Bundle.h"

namespace {

const QVConversionManager& unitsManager() {
    return QVConversionManager::sharedManager();
}

// Type 19 is absent because no unit belongs to it.
const int kAllTypes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 20, 21};

TEST(QVConversionManagerUnits, TypeForUnitFollowsIdBlocks) {
    struct Case {
        int unit;
        QVConversionUnitType type;
    };
    // Ids fall into blocks, one per type; gaps such as 110, 1330 to 1339, 3149 and 3177 belong to
    // no type and give 0, as do negative ids.
    const Case cases[] = {
        {0, 0},     {99, 0},    {100, 1},   {109, 1},   {110, 0},   {229, 2},   {3001, 3}, {3148, 3},
        {3149, 0},  {3150, 3},  {3176, 3},  {3177, 0},  {400, 4},   {574, 4},   {575, 0},  {642, 5},
        {643, 0},   {1329, 12}, {1330, 0},  {1339, 0},  {1340, 12}, {1342, 12}, {1343, 0}, {1807, 17},
        {1911, 18}, {1999, 0},  {2185, 20}, {2276, 21}, {2277, 0},  {-100, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(unitsManager().typeForUnit(c.unit), c.type) << c.unit;
}

// Every listed unit must belong to its type, have a known identifier and appear in only one list;
// the lists hold 984 units in all.
TEST(QVConversionManagerUnits, DisplayOrdersCoverEachCategoryExactlyOnce) {
    std::set<int> seen;
    size_t total = 0;
    for (int type : kAllTypes) {
        auto units = unitsManager().unitsForType(type);
        ASSERT_TRUE(units) << type;
        for (int unit : *units) {
            EXPECT_EQ(unitsManager().typeForUnit(unit), type) << unit;
            EXPECT_STRNE(unitsManager().identifierFor(unit), "UNKNOWN") << unit;
            EXPECT_TRUE(seen.insert(unit).second) << "listed twice: " << unit;
        }
        total += units->size();
    }
    // The total catches a unit dropped from every list, which the per-unit checks alone would
    // miss.
    EXPECT_EQ(total, 984u);
}

// Fixed positions pin the places where the display order departs from a simple order, such as the
// data rates that run down from 493 before 494 and 495.
TEST(QVConversionManagerUnits, DisplayOrderExceptions) {
    auto volume = *unitsManager().unitsForType(QVConversionUnitTypeVolume);
    ASSERT_EQ(volume.size(), 90u);
    EXPECT_EQ(volume[32], QVUnit::PINCH);
    EXPECT_EQ(volume[33], QVUnit::PECK);
    EXPECT_EQ(volume[63], QVUnit::USBUSHEL);
    EXPECT_EQ(volume[64], QVUnit::USBUCKET);

    auto rates = *unitsManager().unitsForType(QVConversionUnitTypeDataRate);
    auto nibble = std::find(rates.begin(), rates.end(), 493);
    ASSERT_NE(nibble, rates.end());
    EXPECT_EQ(std::vector<int>(nibble, nibble + 6), (std::vector<int>{493, 492, 491, 490, 494, 495}));

    auto mass = *unitsManager().unitsForType(QVConversionUnitTypeMass);
    EXPECT_EQ(mass[3], QVUnit::HUNDREDWEIGHT);
    EXPECT_EQ(mass.back(), QVUnit::DECIGRAM);
    EXPECT_EQ(unitsManager().unitsForType(QVConversionUnitTypeDensity)->at(9),
              QVUnit::KILOGRAMPERCUBICMILLIMETER);
    EXPECT_EQ(unitsManager().unitsForType(QVConversionUnitTypeFuel)->front(), QVUnit::GALLONPER100KILOMETERS);
    EXPECT_EQ(unitsManager().unitsForType(QVConversionUnitTypeSpeed)->at(3), QVUnit::HOURPERFOOT);
}

TEST(QVConversionManagerUnits, UnitsForTypeWithoutUnits) {
    // These types give no list, but 0 fails an assertion instead.
    for (int type : {19, 22, 100, -1}) EXPECT_FALSE(unitsManager().unitsForType(type)) << type;
    EXPECT_THROW(unitsManager().unitsForType(0), platform::AssertionFailure);
    // Calls again to read the assertion's message, which the EXPECT_THROW above does not expose.
    try {
        unitsManager().unitsForType(0);
    } catch (const platform::AssertionFailure& failure) {
        EXPECT_EQ(failure.message(), "QVConversionUnitType unknown assert");
    }
}

TEST(QVConversionManagerUnits, IdentifiersByUnit) {
    struct Case {
        int unit;
        const char* identifier;
    };
    // Holes inside a block, such as 1808, 3149 and 1335, and id 0 all give "UNKNOWN".
    const Case cases[] = {
        {100, "ARCMINUTE"},
        {408, "BYTEPERSECOND"},
        {490, "NIBBLEPERSECOND"},
        {493, "NIBBLEPERDAY"},
        {495, "PEBIBITPERDAY"},
        {574, "ZETTABYTEPERWEEK"},
        {635, "CDROM_74MIN"},
        {642, "BLURAY_DL"},
        {779, "MILLIMOLEPERMILLILITER_BG"},
        {1010, "MILEPERUSGALLON"},
        {1329, "PICUL"},
        {1340, "BUTTERSTICK"},
        {1808, "UNKNOWN"},
        {2132, "PECK"},
        {2185, "BEERSTEIN"},
        {2211, "CUBICMETERPERSECOND"},
        {2276, "USGALLONPERYEAR"},
        {3001, "CURRENCY_AED"},
        {3041, "CURRENCY_EUR"},
        {3141, "CURRENCY_USD"},
        {3148, "CURRENCY_XAF"},
        {3149, "UNKNOWN"},
        {3150, "CURRENCY_XOF"},
        {3176, "CURRENCY_ADP"},
        {0, "UNKNOWN"},
        {1335, "UNKNOWN"},
    };
    for (const Case& c : cases) EXPECT_STREQ(unitsManager().identifierFor(c.unit), c.identifier) << c.unit;
}

TEST(QVConversionManagerUnits, FlagsAndTypes) {
    for (int type : kAllTypes) {
        // The flag of a type is 1 shifted left by its number, and typeForFlag turns it back into
        // the type.
        EXPECT_EQ(unitsManager().flagForType(type), 1 << type);
        EXPECT_EQ(unitsManager().typeForFlag(unitsManager().flagForType(type)), type);
    }
    // Types without units all share flag 1, which is also what type 0 would give.
    for (int type : {0, 19, 22, -3}) EXPECT_EQ(unitsManager().flagForType(type), 1) << type;
    struct Case {
        int flags;
        QVConversionUnitType type;
    };
    // The cases fit a search from the lowest bit upward that answers 0 when bit 0 is set and skips
    // bits 19 and 22: 6 gives 1, 1 | 4 gives 0, and bits 19 and 20 together give 20.
    const Case cases[] = {
        {6, 1},       {1 << 19, 0}, {1 << 21, 21}, {(1 << 19) | (1 << 20), 20},
        {1 << 22, 0}, {0, 0},       {1 | 4, 0},    {(1 << 17) | (1 << 21), 17},
        {-1, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(unitsManager().typeForFlag(c.flags), c.type) << c.flags;
}

TEST(QVConversionManagerUnits, NamesOfTypes) {
    for (int type : kAllTypes) {
        // Every type with units has a name that maps back to the same type.
        auto name = unitsManager().internalNameForType(type);
        ASSERT_TRUE(name) << type;
        EXPECT_EQ(unitsManager().typeForName(*name), type);
    }
    // Type 0 has the name "unknown", while 19 and 22 have none.
    EXPECT_EQ(unitsManager().internalNameForType(0), "unknown");
    EXPECT_EQ(unitsManager().internalNameForType(10), "illuminance");
    EXPECT_EQ(unitsManager().internalNameForType(21), "volumetricflow");
    EXPECT_FALSE(unitsManager().internalNameForType(19));
    EXPECT_FALSE(unitsManager().internalNameForType(22));

    struct Case {
        const char* name;
        QVConversionUnitType type;
    };
    // Matching ignores case but nothing else: spaces, plurals and other words give 0, and so does
    // "unknown" itself.
    const Case cases[] = {
        {"Speed", 16}, {"VOLUMETRICFLOW", 21}, {"volumetric flow", 0}, {"unknown", 0},
        {"", 0},       {" speed", 0},          {"speeds", 0},          {"illumination", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(unitsManager().typeForName(c.name), c.type) << c.name;
}

// Reads the string tables of the shipped bundle.
TEST(QVConversionManagerUnits, LabelsOfTypes) {
    // Types without units, and negative ones, fall back to the localized "Unknown" label.
    platform::Bundle& bundle = platform::Bundle::mainBundle();
    struct Case {
        const char* localization;
        QVConversionUnitType type;
        const char* label;
    };
    const Case cases[] = {
        {"en", 10, "Illuminance"}, {"fr", 10, "Éclairement"}, {"en", 21, "Flow rate"}, {"en", 0, "Unknown"},
        {"en", 19, "Unknown"},     {"fr", 22, "Inconnu"},     {"en", -1, "Unknown"},
    };
    for (const Case& c : cases) {
        bundle.setLocalizationForTesting(c.localization);
        EXPECT_EQ(unitsManager().labelForType(c.type), c.label) << c.localization << " " << c.type;
    }
    // Resets the localization so later tests do not run in French.
    bundle.setLocalizationForTesting("");
}

}  // namespace
