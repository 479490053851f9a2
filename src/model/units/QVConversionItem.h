// One amount of a conversion: a unit, its category flag, the amount (which may be absent) and a
// free-text name. Normalisation (QVConversionManager) and the resolved conversions pass these
// around by value.
#pragma once

#include <optional>
#include <string>

#include "model/units/QVConversionUnitType.h"
#include "platform/Decimal.h"
#include "platform/Value.h"

class QVConversionItem {
public:
    QVConversionItem() = default;
    QVConversionItem(int unit, int flag, std::optional<platform::Decimal> value,
                     std::optional<std::string> name)
        : itemUnit_(unit), itemFlag_(flag), itemValue_(std::move(value)), itemName_(std::move(name)) {}

    // From a unit and its category flag (1 << category).
    static QVConversionItem initWithUnitFlag(int unit, int flag, std::optional<platform::Decimal> value,
                                             std::optional<std::string> name);
    // From a unit and its category number; the flag is the manager's flagForType of it.
    static QVConversionItem initWithUnitType(int unit, QVConversionUnitType type,
                                             std::optional<platform::Decimal> value,
                                             std::optional<std::string> name);

    int itemUnit() const { return itemUnit_; }
    void setItemUnit(int unit) { itemUnit_ = unit; }
    int itemFlag() const { return itemFlag_; }
    void setItemFlag(int flag) { itemFlag_ = flag; }
    const std::optional<platform::Decimal>& itemValue() const { return itemValue_; }
    void setItemValue(std::optional<platform::Decimal> value) { itemValue_ = std::move(value); }
    const std::optional<std::string>& itemName() const { return itemName_; }
    void setItemName(std::optional<std::string> name) { itemName_ = std::move(name); }

    // Keyed archive: a dictionary with "unit" and "flag" as integers, "value" as the decimal's
    // plain text and "name" as text; an absent value or name has no entry.
    platform::Value archive() const;
    // Reads an archive: missing or mistyped entries give 0 or nothing; value text that is no number
    // (as "NaN" written for not-a-number) reads as not-a-number.
    static QVConversionItem unarchive(const platform::Value& archive);

    // "unit: 1223 typeFlag: 2048 value: 1.5 name: (null)"
    std::string description() const;

    friend bool operator==(const QVConversionItem&, const QVConversionItem&) = default;

private:
    int itemUnit_ = 0;
    int itemFlag_ = 0;                            // 1 << category of itemUnit_
    std::optional<platform::Decimal> itemValue_;  // nullopt: no amount
    std::optional<std::string> itemName_;         // nullopt when the model built the item
};
