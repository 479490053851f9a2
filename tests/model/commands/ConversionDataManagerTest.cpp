/*
 * Tests the conversion data manager. It covers loading a category's conversion from the
 * preferences, saving it back as pipe-separated text, edits and the notifications they post, the
 * slider bounds it computes, and currency rate updates. The fixture records every posted
 * notification whose name starts with the prefix checked in its observer. adopt installs a
 * resolved conversion, computes its bounds and clears that record, so each test sees only what its
 * own calls post.
 */
#include "model/commands/QVConversionDataManager.h"

#include "model/ConversionTestSupport.h"
#include "model/ModelNotifications.h"
#include "platform/NotificationCenter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using modeltest::day;
using platform::Decimal;

class DataManager : public modeltest::ConversionModelTest {
protected:
    void SetUp() override {
        modeltest::ConversionModelTest::SetUp();
        // Observes every name and sender and filters by prefix inside the block; TearDown removes
        // the token before the base fixture is torn down.
        token = platform::NotificationCenter::defaultCenter().addObserver(
            "", nullptr, [this](const platform::Notification& note) {
                if (note.name.rfind("tarimo.", 0) == 0) posted.push_back(note.name);
            });
    }
    void TearDown() override {
        platform::NotificationCenter::defaultCenter().removeObserver(token);
        modeltest::ConversionModelTest::TearDown();
    }
    void adopt(const std::string& pieces) {
        manager.setCommandConversion(resolved(pieces));
        manager.computeAutoBounds();
        // Cleared last so notifications posted while adopting are not counted by the test.
        posted.clear();
    }
    static std::string storedText(QVConversionUnitType type) {
        // The stored text for a category's key; it is dereferenced at once, so the key must hold a
        // string.
        return *defaults().stringForKey(*QVAppPreferences::keyForConversionForType(type));
    }
    void expectBounds(const char* sourceMin, const char* sourceMax, const char* targetMin,
                      const char* targetMax) {
        EXPECT_EQ(manager.sourceMinBound(), dec(sourceMin));
        EXPECT_EQ(manager.sourceMaxBound(), dec(sourceMax));
        EXPECT_EQ(manager.targetMinBound(), dec(targetMin));
        EXPECT_EQ(manager.targetMaxBound(), dec(targetMax));
    }

    QVConversionDataManager manager;
    std::vector<std::string> posted;
    platform::NotificationCenter::Token token = 0;
};

TEST_F(DataManager, EveryRegisteredDefaultLoadsAndSavesUnchanged) {
    // Loading then saving each category's registered default must give the same text, and saving
    // records that category as the last one launched.
    for (QVConversionUnitType type : QVAppPreferences::allUnits()) {
        std::string registered = *QVAppPreferences::defaultConversionForType(type);
        manager.loadFromPreferencesForType(type);
        ASSERT_TRUE(manager.commandConversion()) << type;
        EXPECT_EQ(manager.conversionType(), type);
        EXPECT_EQ(manager.stringRepresentation(), registered);
        manager.saveToPreferences();
        EXPECT_EQ(storedText(type), registered);
        EXPECT_EQ(defaults().integerForKey("qax.LastLaunchUnitType"), type);
    }
    // One load notification for each category loaded, twenty in all.
    EXPECT_EQ(posted, std::vector<std::string>(20, kQVDataDidLoadFromPreferencesNotification));

    // Read back from the file the store wrote.
    defaults().resetForTesting();
    for (QVConversionUnitType type : QVAppPreferences::allUnits())
        EXPECT_EQ(storedText(type), *QVAppPreferences::defaultConversionForType(type));
}

// The stored defaults carry the bounds their conversions give: every category's rule, inverted fuel
// scales (the largest number for 0 L/100 km) and the temperature and angle ranges included.
TEST_F(DataManager, BoundsOfEveryDefaultAreRecomputedAlike) {
    for (QVConversionUnitType type : QVAppPreferences::allUnits()) {
        manager.loadFromPreferencesForType(type);
        // Clearing two bounds makes computeAutoBounds derive them again; the text must then match
        // the stored default.
        manager.setSourceMinBound(std::nullopt);
        manager.setTargetMaxBound(std::nullopt);
        manager.computeAutoBounds();
        EXPECT_EQ(manager.stringRepresentation(), QVAppPreferences::defaultConversionForType(type));
    }
}

TEST_F(DataManager, AWrittenConversionReadsBack) {
    // The rate is dated 700 ms past day 4, a fraction the text cannot keep.
    web->setRate("USD", "EUR", "0.8", day(4) + std::chrono::milliseconds(700));
    adopt(R"(<convert-from value="5" unit="dollars"/><convert-to unit="eur"/>)");
    std::string text = *manager.stringRepresentation();
    // Dates are written in RFC 3339 to the second, so day 4 appears as midnight UTC followed by
    // the field separator.
    EXPECT_NE(text.find("T00:00:00Z|"), std::string::npos) << text;
    QVConversionDataManager other;
    ASSERT_TRUE(other.populateFromString(text));
    const QVCommandConversion& a = *manager.commandConversion();
    const QVCommandConversion& b = *other.commandConversion();
    EXPECT_EQ(b.conversionType(), a.conversionType());
    EXPECT_EQ(b.siValue(), a.siValue());
    EXPECT_EQ(b.targetValue(), a.targetValue());
    EXPECT_EQ(b.date(), day(4));  // to the second
    EXPECT_EQ(b.sourceArray().front().itemUnit(), a.sourceArray().front().itemUnit());
    EXPECT_EQ(b.sourceArray().front().itemFlag(), a.sourceArray().front().itemFlag());
    EXPECT_EQ(b.sourceArray().front().itemValue(), a.sourceArray().front().itemValue());
    EXPECT_FALSE(b.sourceArray().front().itemName());  // names are not kept
    EXPECT_EQ(other.sourceMaxBound(), manager.sourceMaxBound());
    // Writing what was read gives the same text back.
    EXPECT_EQ(other.stringRepresentation(), text);

    // No date: "(null)" and back.
    adopt(R"(<convert-from value="5" unit="ft"/><convert-to unit="m"/>)");
    text = *manager.stringRepresentation();
    // A conversion without a date writes (null) in the date field, and reading it back gives no
    // date.
    EXPECT_NE(text.find("|(null)|"), std::string::npos);
    ASSERT_TRUE(other.populateFromString(text));
    EXPECT_FALSE(other.commandConversion()->date());
}

TEST_F(DataManager, AStoredTextThatDoesNotReadLeavesTheRegisteredDefault) {
    std::string good = *QVAppPreferences::defaultConversionForType(QVConversionUnitTypeLength);
    const std::string key = *QVAppPreferences::keyForConversionForType(QVConversionUnitTypeLength);
    // Each text is damaged in one way: wrong field count, empty, an unreadable value, a unit of
    // another category, another category's whole text, or an unreadable date.
    const std::string damaged[] = {
        good.substr(0, good.rfind('|')),  // 11 fields
        good + "|0",                      // 13 fields
        "",
        "11|1|2048~1223~1~|2048~1205~abc~|1760|1.76|5.77|(null)|0|10|0|32",     // a value that is no number
        "11|1|2048~1223~1~|2048~1303~1~|1760|1.76|5.77|(null)|0|10|0|32",       // a mass unit among lengths
        *QVAppPreferences::defaultConversionForType(QVConversionUnitTypeMass),  // another category's text
        "11|1|2048~1223~1~|2048~1205~2~|1760|1.76|5.77|yesterday|0|10|0|32",
    };
    for (const std::string& text : damaged) {
        // Showing mass first proves the fallback is the length default, not whatever was loaded
        // before.
        manager.loadFromPreferencesForType(QVConversionUnitTypeMass);  // another category shown before
        defaults().setString(text, key);
        posted.clear();
        manager.loadFromPreferencesForType(QVConversionUnitTypeLength);
        EXPECT_EQ(manager.stringRepresentation(), good) << text;
        // A failed read still posts exactly one load notification.
        EXPECT_EQ(posted, std::vector<std::string>{kQVDataDidLoadFromPreferencesNotification});
    }
    EXPECT_FALSE(manager.populateFromString("1|2|3"));
    // Type 0 loads nothing, so the last loaded category, length, stays.
    manager.loadFromPreferencesForType(0);  // nothing
    EXPECT_EQ(manager.conversionType(), QVConversionUnitTypeLength);
}

TEST_F(DataManager, EditsPostTheirNotifications) {
    adopt(R"(<convert-from value="100" unit="°F"/><convert-to unit="°C"/>)");
    // 100 °F swapped becomes 100 °C, so the target is 212 °F.
    manager.swapSourceAndTargetUnits();
    EXPECT_EQ(manager.sourceUnit(), QVUnit::CELSIUS);
    EXPECT_EQ(manager.targetUnit(), QVUnit::FAHRENHEIT);
    EXPECT_EQ(manager.targetValue(), dec("212"));
    // 100 °C is 373.15 K.
    manager.changeTargetUnit(QVUnit::KELVIN);
    EXPECT_EQ(manager.targetValue(), dec("373.15"));
    // Changing the source unit keeps the amount 100, now read in °F; with the two edits before,
    // that makes three change notifications.
    manager.changeSourceUnit(QVUnit::FAHRENHEIT);
    EXPECT_EQ(manager.sourceValue(), dec("100"));
    EXPECT_EQ(posted, std::vector<std::string>(3, kQVDataDidChangeNotification));
    EXPECT_FALSE(manager.commandConversionError());

    // A failed edit is held (and posted); while it is held nothing is saved.
    posted.clear();
    manager.changeSourceUnit(QVUnit::KELVIN);
    // With kelvin as the source, -5 is refused with code 10, and the error stays on the manager.
    manager.changeSourceValue(dec("-5"), false);  // -5 K
    ASSERT_TRUE(manager.commandConversionError());
    EXPECT_EQ(manager.commandConversionError()->errorCode(), 10);
    // While an error is held the save writes nothing, so the stored text stays the registered
    // default; the two edits together leave one change notification.
    manager.saveToPreferences();
    EXPECT_EQ(storedText(QVConversionUnitTypeTemperature),
              *QVAppPreferences::defaultConversionForType(QVConversionUnitTypeTemperature));
    EXPECT_EQ(posted, std::vector<std::string>{kQVDataDidChangeNotification});

    // A conversion of no category is never stored.
    QVConversionDataManager unknown;
    unknown.setCommandConversion(std::make_shared<QVCommandConversion>());
    // A conversion with no category is not saved under the unknown key.
    unknown.saveToPreferences();
    EXPECT_FALSE(defaults().stringForKey("qax.ConversionFor:unknown"));

    QVConversionDataManager none;
    // A manager with no conversion ignores edits and posts nothing, so the count stays one.
    none.swapSourceAndTargetUnits();
    none.changeSourceValue(dec("1"), false);
    EXPECT_EQ(posted.size(), 1u);
}

TEST_F(DataManager, DraggingWithinTheBoundsKeepsThem) {
    adopt(R"(<convert-from value="5" unit="m"/><convert-to unit="cm"/>)");
    // 5 m gives a 0 to 10 m slider and 0 to 1000 cm.
    expectBounds("0", "10", "0", "1000");
    // While dragging (true), the bounds stay put even though 250 is past them, and only the
    // source-value notification is posted; 250 m is 25000 cm.
    manager.changeSourceValue(dec("250"), true);
    expectBounds("0", "10", "0", "1000");
    EXPECT_EQ(manager.targetValue(), dec("25000"));
    EXPECT_EQ(posted, std::vector<std::string>{kQVDataSourceValueDidChangeNotification});
    // Ending the drag recomputes: 250 m widens the range to 0 to 1000 m and 0 to 100000 cm, and a
    // change is posted.
    manager.changeSourceValue(dec("250"), false);
    expectBounds("0", "1000", "0", "100000");
    EXPECT_EQ(posted.back(), kQVDataDidChangeNotification);
}

TEST_F(DataManager, BoundsByCategory) {
    struct Case {
        const char* pieces;
        const char* sourceMin;
        const char* sourceMax;
        const char* targetMin;
        const char* targetMax;
    };
    defaults().setBool(false, "qax.NormalizeInput");  // 1000 m stays 1000 m
    // 1.76 m tops out at 10, 1000 m at 10000, and 0 m still at 10 (0.01 km). Temperatures span
    // 1000 K from absolute zero, shown as -273.15 to 726.85 °C or -459.67 to 1340.33 °F. A
    // negative angle runs -360 to 0 and a positive one 0 to 360, while 1e50 degrees collapses
    // every bound onto the amount.
    const Case cases[] = {
        {R"(<convert-from value="1.76" unit="m"/><convert-to unit="cm"/>)", "0", "10", "0", "1000"},
        {R"(<convert-from value="1000" unit="m"/><convert-to unit="km"/>)", "0", "10000", "0", "10"},
        {R"(<convert-from value="0" unit="m"/><convert-to unit="km"/>)", "0", "10", "0", "0.01"},
        {R"(<convert-from value="-10" unit="°C"/><convert-to unit="K"/>)", "-273.15", "726.85", "0", "1000"},
        {R"(<convert-from value="100" unit="°F"/><convert-to unit="°C"/>)", "-459.67", "1340.33", "-273.15",
         "726.85"},
        {R"(<convert-from value="-30" unit="°"/><convert-to unit="°"/>)", "-360", "0", "-360", "0"},
        {R"(<convert-from value="90" unit="°"/><convert-to unit="°"/>)", "0", "360", "0", "360"},
        // Beyond the range of a float the bounds keep double precision.
        {R"(<convert-from value="1e40" unit="K"/><convert-to unit="K"/>)", "0", "1E41", "0", "1E41"},
        {R"(<convert-from value="1e50" unit="°"/><convert-to unit="°"/>)", "1E50", "1E50", "1E50", "1E50"},
    };
    for (const Case& c : cases) {
        adopt(c.pieces);
        SCOPED_TRACE(c.pieces);
        expectBounds(c.sourceMin, c.sourceMax, c.targetMin, c.targetMax);
    }

    web->setRate("USD", "EUR", "0.8", day(1));
    // 50 USD at 0.8 gives a source range of 0 to 100 and a target range of 0 to 80.
    adopt(R"(<convert-from value="50" unit="usd"/><convert-to unit="eur"/>)");
    expectBounds("0", "100", "0", "80");
}

TEST_F(DataManager, RateUpdatesApplyToTheirOwnPairOnly) {
    web->setRate("USD", "EUR", "0.8", day(1));
    adopt(R"(<convert-from value="50" unit="usd"/><convert-to unit="eur"/>)");
    // A pair other than USD to EUR changes nothing and posts nothing, so 50 × 0.8 stays 40.
    manager.updateCurrencyForSourceIso("USD", "GBP", dec("0.5"), day(2));
    EXPECT_EQ(manager.targetValue(), dec("40"));
    EXPECT_TRUE(posted.empty());

    // Lower-case codes still match the pair. The new rate 0.9 gives 45, becomes the si value with
    // its day, keeps the 50, and moves the target maximum to 100 × 0.9 = 90.
    manager.updateCurrencyForSourceIso("usd", "eur", dec("0.9"), day(2));
    EXPECT_EQ(manager.targetValue(), dec("45"));
    EXPECT_EQ(manager.commandConversion()->targetArray().front().itemValue(), dec("45"));
    EXPECT_EQ(manager.commandConversion()->siValue(), dec("0.9"));
    EXPECT_EQ(manager.commandConversion()->date(), day(2));
    EXPECT_EQ(manager.sourceValue(), dec("50"));
    EXPECT_EQ(manager.targetMaxBound(), dec("90"));
    EXPECT_EQ(posted, std::vector<std::string>{kQVDataDidChangeNotification});

    // A NaN rate is applied as given, leaving a NaN target.
    manager.updateCurrencyForSourceIso("USD", "EUR", Decimal::notANumber(), day(3));
    EXPECT_TRUE(manager.targetValue()->isNaN());
}

TEST_F(DataManager, LoadingCurrenciesAppliesTheRateOfNow) {
    web->setRate("USD", "EUR", "0.9", day(5));
    // On load the stored rate is replaced by the service's current one and its date, posting the
    // load notification and then a change.
    manager.loadFromPreferencesForType(QVConversionUnitTypeCurrency);  // 1 USD to EUR at 0.706
    EXPECT_EQ(manager.targetValue(), dec("0.9"));
    EXPECT_EQ(manager.commandConversion()->date(), day(5));
    EXPECT_EQ(posted, (std::vector<std::string>{kQVDataDidLoadFromPreferencesNotification,
                                                kQVDataDidChangeNotification}));
}

}  // namespace
