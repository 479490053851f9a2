// Construction and description of conversion items.
#include "model/units/QVConversionItem.h"

#include "model/units/QVConversionManager.h"

QVConversionItem QVConversionItem::initWithUnitFlag(int unit, int flag,
                                                    std::optional<platform::Decimal> value,
                                                    std::optional<std::string> name) {
    return QVConversionItem(unit, flag, std::move(value), std::move(name));
}

// The flag is not passed in but taken from the shared manager's flagForType, so this depends on
// the process-wide instance; the header gives flagForType as 1 << type, so a type of 3 gives flag
// 8.
QVConversionItem QVConversionItem::initWithUnitType(int unit, QVConversionUnitType type,
                                                    std::optional<platform::Decimal> value,
                                                    std::optional<std::string> name) {
    return QVConversionItem(unit, QVConversionManager::sharedManager().flagForType(type), std::move(value),
                            std::move(name));
}

// Keys for an absent value or name are left out rather than stored empty, so unarchive restores
// them as nullopt and a round trip compares equal.
platform::Value QVConversionItem::archive() const {
    platform::Value::Dictionary entries{{"unit", itemUnit_}, {"flag", itemFlag_}};
    // The decimal is stored as its text, so it comes back through fromString without passing
    // through a binary floating type.
    if (itemValue_) entries["value"] = itemValue_->toString();
    if (itemName_) entries["name"] = *itemName_;
    return entries;
}

QVConversionItem QVConversionItem::unarchive(const platform::Value& archive) {
    // Each field starts from the default item, so a key that is missing or has the wrong type
    // leaves 0 or nullopt instead of failing.
    QVConversionItem item;
    if (const platform::Value* unit = archive.find("unit"); unit && unit->isInteger())
        item.itemUnit_ = static_cast<int>(unit->integer());
    if (const platform::Value* flag = archive.find("flag"); flag && flag->isInteger())
        item.itemFlag_ = static_cast<int>(flag->integer());
    if (const platform::Value* value = archive.find("value"); value && value->isString())
        item.itemValue_ = platform::Decimal::fromString(value->string());
    if (const platform::Value* name = archive.find("name"); name && name->isString())
        item.itemName_ = name->string();
    return item;
}

std::string QVConversionItem::description() const {
    // Absent value or name print as "(null)", unit and flag as unsigned numbers.
    return "unit: " + std::to_string(static_cast<unsigned>(itemUnit_)) +
           " typeFlag: " + std::to_string(static_cast<unsigned>(itemFlag_)) +
           " value: " + (itemValue_ ? itemValue_->toString() : "(null)") +
           " name: " + (itemName_ ? *itemName_ : "(null)");
}
