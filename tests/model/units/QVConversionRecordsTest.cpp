#include <gtest/gtest.h>

#include "model/units/QVConversionFactor.h"
#include "model/units/QVConversionItem.h"
#include "model/units/QVConversionUnitInfo.h"

namespace {

using platform::Decimal;
using platform::Value;

TEST(QVConversionItem, BuildsFromFlagOrType) {
    QVConversionItem byType = QVConversionItem::initWithUnitType(QVUnit::METER, QVConversionUnitTypeLength,
                                                                 Decimal::fromString("1.5"), std::nullopt);
    EXPECT_EQ(byType.itemFlag(), 2048);
    EXPECT_EQ(byType,
              QVConversionItem::initWithUnitFlag(1223, 2048, Decimal::fromString("1.50"), std::nullopt));
    // An unknown category gets the flag of category 0.
    EXPECT_EQ(QVConversionItem::initWithUnitType(5, 19, std::nullopt, std::nullopt).itemFlag(), 1);
    EXPECT_EQ(byType.description(), "unit: 1223 typeFlag: 2048 value: 1.5 name: (null)");
    EXPECT_EQ(QVConversionItem(-1, 4, std::nullopt, "foot").description(),
              "unit: 4294967295 typeFlag: 4 value: (null) name: foot");
}

TEST(QVConversionItem, ArchivesAndReadsBack) {
    const QVConversionItem items[] = {
        {QVUnit::FAHRENHEIT, 1 << 17, Decimal::fromString("-459.67"), "zero"},
        {QVUnit::MILE, 2048, std::nullopt, std::nullopt},
        {QVUnit::LITERPERKILOMETER, 512, Decimal::maximum(), ""},
        {QVUnit::METER, 2048, Decimal::notANumber(), std::nullopt},
    };
    for (const QVConversionItem& item : items) {
        QVConversionItem back = QVConversionItem::unarchive(item.archive());
        EXPECT_EQ(back.description(), item.description());
        EXPECT_EQ(back.itemValue().has_value(), item.itemValue().has_value());
    }
    EXPECT_EQ(items[0].archive()["value"], Value("-459.67"));
    EXPECT_EQ(items[1].archive().find("value"), nullptr);

    // Missing and mistyped entries.
    QVConversionItem empty = QVConversionItem::unarchive(Value::dictionary());
    EXPECT_EQ(empty, QVConversionItem());
    Value::Dictionary odd{{"unit", "1223"}, {"flag", 2048}, {"value", 3}, {"name", 4}};
    QVConversionItem partial = QVConversionItem::unarchive(Value(odd));
    EXPECT_EQ(partial, QVConversionItem(0, 2048, std::nullopt, std::nullopt));
    EXPECT_EQ(QVConversionItem::unarchive(Value("not a dictionary")), QVConversionItem());
}

TEST(QVConversionRecords, UnitInfoAndFactor) {
    QVConversionUnitInfo info =
        QVConversionUnitInfo::initWithUnitType(QVConversionUnitTypeLength, QVUnit::YARD);
    EXPECT_EQ(info.type, 11);
    EXPECT_EQ(info.unit, 1237);
    QVConversionFactor factor = QVConversionFactor::factorWithUnit(QVUnit::YARD, Decimal::fromInteger(1760));
    EXPECT_EQ(factor.factorUnit(), 1237);
    EXPECT_EQ(factor.factorMultiplier(), Decimal::fromInteger(1760));
}

}  // namespace
