// Construction and description of conversion items.
#include "model/QVConversionItem.h"

#include "model/QVConversionManager.h"

// Passes the unit and flag straight to the constructor; nothing here checks that the flag matches
// the unit's category.
QVConversionItem QVConversionItem::initWithUnitFlag(int unit, int flag, std::optional<platform::Decimal> value,
                                                    std::optional<std::string> name) {
    return QVConversionItem(unit, flag, std::move(value), std::move(name));
}

// Derives the flag from the category through the shared manager's flagForType.
QVConversionItem QVConversionItem::initWithUnitType(int unit, QVConversionUnitType type,
                                                    std::optional<platform::Decimal> value,
                                                    std::optional<std::string> name) {
    return QVConversionItem(unit, QVConversionManager::sharedManager().flagForType(type), std::move(value),
                            std::move(name));
}

// Example output: "unit: 3 typeFlag: 8 value: (null) name: (null)".
std::string QVConversionItem::description() const {
    // Absent value or name print as "(null)", unit and flag as unsigned numbers.
    return "unit: " + std::to_string(static_cast<unsigned>(itemUnit_)) +
           " typeFlag: " + std::to_string(static_cast<unsigned>(itemFlag_)) +
           " value: " + (itemValue_ ? itemValue_->toString() : "(null)") +
           " name: " + (itemName_ ? *itemName_ : "(null)");
}
