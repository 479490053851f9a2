// A resolved conversion: a category, the source amounts and the target units with their amounts, the
// quantity in the category's reference unit (for currencies: the rate of one source unit), and for
// currencies the date of the rate. It is what a conversion request resolves to and, once the screen
// adopts it, the current conversion of its category. The edits below keep the values consistent
// through the reference value (or the rate); an edit either applies fully or leaves the conversion
// exactly as it was.
#pragma once

#include "model/commands/QVCommandConversionError.h"
#include "model/units/QVConversionItem.h"
#include "model/units/QVConversionUnitType.h"
#include "platform/DateFormatter.h"
#include "platform/Decimal.h"

#include <optional>
#include <vector>

class QVCommandConversion {
public:
    using Items = std::vector<QVConversionItem>;
    using Result = std::optional<QVCommandConversionError>;  // nullopt: no error

    QVCommandConversion() = default;
    QVCommandConversion(QVConversionUnitType type, bool autoConversion, Items sources, Items targets,
                        platform::Decimal siValue, platform::Decimal sourceValue,
                        platform::Decimal targetValue, std::optional<platform::Date> date)
        : conversionType_(type),
          autoConversion_(autoConversion),
          sourceArray_(std::move(sources)),
          targetArray_(std::move(targets)),
          siValue_(siValue),
          sourceValue_(sourceValue),
          targetValue_(targetValue),
          date_(date) {}

    QVConversionUnitType conversionType() const { return conversionType_; }
    void setConversionType(QVConversionUnitType type) { conversionType_ = type; }
    bool autoConversion() const { return autoConversion_; }
    void setAutoConversion(bool value) { autoConversion_ = value; }
    const Items& sourceArray() const { return sourceArray_; }
    void setSourceArray(Items items) { sourceArray_ = std::move(items); }
    const Items& targetArray() const { return targetArray_; }
    void setTargetArray(Items items) { targetArray_ = std::move(items); }
    const platform::Decimal& siValue() const { return siValue_; }
    void setSiValue(platform::Decimal value) { siValue_ = value; }
    const platform::Decimal& sourceValue() const { return sourceValue_; }
    void setSourceValue(platform::Decimal value) { sourceValue_ = value; }
    const platform::Decimal& targetValue() const { return targetValue_; }
    void setTargetValue(platform::Decimal value) { targetValue_ = value; }
    const std::optional<platform::Date>& date() const { return date_; }
    void setDate(std::optional<platform::Date> date) { date_ = date; }

    // The unit the person gave the amount in: the query's first source unit, or the one last chosen for
    // the source, when the split of the amounts ("3 yd 1 ft" for 10 ft) begins with another; else the
    // first source item's. The units table shows and edits the amount in it.
    int inputUnit() const;
    void setInputUnit(int unit) { inputUnit_ = unit; }
    // The whole quantity in the input unit (10 for "3 yd 1 ft" typed as 10 ft); nullopt without sources or
    // when the unit cannot express it.
    std::optional<platform::Decimal> inputValue() const;

    // Every value is valid for angles; elsewhere exactly the values not below zero.
    bool isSIValueValid(const platform::Decimal& value) const;

    // Each edit needs a source and a target item; without them it answers nullopt and changes nothing.
    // A missing currency rate is no error: the answer is nullopt and nothing changes. The one error
    // made is OutOfBounds, for a quantity that fails isSIValueValid.

    // The source value stays, now in the former target unit, converted into the former source unit;
    // autoConversion becomes false.
    Result swapSourceAndTargetUnits();
    // The amount shown in the input unit stays, now in the new unit, which becomes the input unit: the
    // quantity changes.
    Result replaceSourceUnitWith(int unit);
    // The quantity stays, shown in the new unit; autoConversion becomes false.
    Result replaceTargetUnitWith(int unit);
    // A new source value in the same units.
    Result replaceSourceValueWith(const platform::Decimal& value);
    // A new amount in the input unit (the units table's field), split again from that unit.
    Result replaceInputValueWith(const platform::Decimal& value);

    // siValue (the rate, for currencies) times the value; not-a-number when siValue is not-a-number.
    platform::Decimal rateProduct(const platform::Decimal& value) const;

private:
    bool hasItems() const { return !sourceArray_.empty() && !targetArray_.empty(); }
    // The edits proper; `applied` tells whether the conversion changed.
    Result replaceSourceUnit(int unit, bool& applied);
    Result replaceSourceValue(int unit, const platform::Decimal& value);
    void replaceTargetUnit(int unit, bool& applied);
    bool rebuildTargets();
    bool rebuildSources(int unit, const std::optional<platform::Decimal>& typedValue);

    QVConversionUnitType conversionType_ = QVConversionUnitTypeUnknown;
    bool autoConversion_ = false;  // true: the system chose the target unit(s)
    Items sourceArray_;            // empty: none; the first item's unit is the source unit
    Items targetArray_;            // empty: none; the first item's unit is the target unit
    platform::Decimal siValue_;    // reference value, or for currencies one source unit in the target
    platform::Decimal sourceValue_;
    platform::Decimal targetValue_;
    std::optional<platform::Date> date_;  // the rate's date; nullopt outside currencies
    int inputUnit_ = 0;                   // a unit of the category; 0: the first source item's
};
