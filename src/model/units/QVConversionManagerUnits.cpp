// Categories and unit identifiers of QVConversionManager, from the generated unit table.
#include "model/units/QVConversionManager.h"

#include "model/units/QVConversionUnitTable.h"
#include "platform/Assert.h"
#include "platform/Bundle.h"

namespace {

// internalNameForType answers this for QVConversionUnitTypeUnknown without looking at the category
// table.
constexpr const char* kUnknownInternalName = "unknown";
constexpr const char* kUnknownLabelKey = "CONVERSION_UNIT_TYPE_UNKNOWN";
constexpr const char* kUnknownIdentifier = "UNKNOWN";

// This is a linear search of the category table. A type with no row gives nullptr, and each caller
// picks its own fallback.
const QVConversionCategoryRow* categoryInfo(QVConversionUnitType type) {
    for (const QVConversionCategoryRow& info : QVConversionCategoryTable())
        if (info.type == type) return &info;
    return nullptr;
}

// "CONVERSION_UNIT_TYPE_" and the upper-case internal name.
std::string labelKey(const QVConversionCategoryRow& info) {
    // The one label key that differs from the internal name.
    if (info.type == QVConversionUnitTypeIlluminance) return "CONVERSION_UNIT_TYPE_ILLUMINATION";
    std::string key = "CONVERSION_UNIT_TYPE_";
    // The arithmetic upper-cases lower-case ASCII letters; a name such as "speed" becomes
    // CONVERSION_UNIT_TYPE_SPEED.
    for (const char* c = info.internalName; *c; ++c) key.push_back(static_cast<char>(*c - 'a' + 'A'));
    return key;
}

}  // namespace

std::optional<std::vector<int>> QVConversionManager::unitsForType(QVConversionUnitType type) const {
    // The assert covers Unknown only. Any other type without a row returns std::nullopt.
    QV_ASSERT(type != QVConversionUnitTypeUnknown, "QVConversionUnitType unknown assert");
    const QVConversionCategoryRow* info = categoryInfo(type);
    if (!info) return std::nullopt;
    // The units are copied in display order, so the caller owns the list.
    return std::vector<int>(info->displayOrder.begin(), info->displayOrder.end());
}

QVConversionUnitType QVConversionManager::typeForUnit(int unit) const {
    const QVConversionUnitRow* row = QVConversionUnitRowFor(unit);
    // A unit id absent from the unit table counts as Unknown.
    return row ? row->type : QVConversionUnitTypeUnknown;
}

int QVConversionManager::flagForType(QVConversionUnitType type) const {
    // A type without a category row gets bit 0, which typeForFlag reads back as Unknown.
    if (!categoryInfo(type)) return 1;
    return 1 << type;
}

QVConversionUnitType QVConversionManager::typeForFlag(int flags) const {
    // Bit 0 (unknown) counts as a category bit, so it wins and answers 0; bit 19 is no category.
    for (int bit = 0; bit <= QVConversionUnitTypeVolumetricFlow; ++bit) {
        if (bit == 19 || !(flags & (1 << bit))) continue;
        // The lowest set bit decides, so flags holding bits 4 and 9 answer 4. Bits above
        // VolumetricFlow are ignored.
        return bit;
    }
    return QVConversionUnitTypeUnknown;
}

QVConversionUnitType QVConversionManager::typeForName(std::string_view name) const {
    // Internal names are ASCII, and no other character lower-cases to one of their letters.
    std::string lowered(name);
    for (char& c : lowered)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    for (const QVConversionCategoryRow& info : QVConversionCategoryTable())
        if (lowered == info.internalName) return info.type;
    // A name that matches no category, after lower-casing, gives Unknown.
    return QVConversionUnitTypeUnknown;
}

std::optional<std::string> QVConversionManager::internalNameForType(QVConversionUnitType type) const {
    if (type == QVConversionUnitTypeUnknown) return kUnknownInternalName;
    const QVConversionCategoryRow* info = categoryInfo(type);
    if (!info) return std::nullopt;
    return info->internalName;
}

std::string QVConversionManager::labelForType(QVConversionUnitType type) const {
    const QVConversionCategoryRow* info = categoryInfo(type);
    // A type without a row, Unknown included, shows the label of the unknown category.
    return platform::Bundle::mainBundle().localizedString(info ? labelKey(*info) : kUnknownLabelKey);
}

const char* QVConversionManager::identifierFor(int unit) const {
    const QVConversionUnitRow* row = QVConversionUnitRowFor(unit);
    // unlocalizedAlternateSymbolFor compares against this "UNKNOWN", so a missing unit gets no
    // alternate-symbol key.
    return row ? row->identifier : kUnknownIdentifier;
}
