// Categories and unit identifiers of QVConversionManager.
#include <algorithm>
#include <array>
#include <span>

#include "model/units/QVConversionManager.h"
#include "platform/Assert.h"
#include "platform/Bundle.h"

namespace {

#include "model/units/QVConversionDisplayOrders.inc"

struct IdBlock {
    int first;  // inclusive
    int last;   // inclusive; a block with first 0 is unused
};

struct CategoryInfo {
    QVConversionUnitType type;
    const char* internalName;
    const char* labelKey;
    std::array<IdBlock, 2> blocks;  // the ids the category owns
    std::span<const int> displayOrder;
};

// Categories 1-18, 20, 21 in ascending number; 0 and 19 have no entry.
constexpr CategoryInfo kCategories[] = {
    {1, "angle", "CONVERSION_UNIT_TYPE_ANGLE", {{{100, 109}}}, kAngleDisplayOrder},
    {2, "area", "CONVERSION_UNIT_TYPE_AREA", {{{200, 229}}}, kAreaDisplayOrder},
    // 3149 was never assigned.
    {3, "currency", "CONVERSION_UNIT_TYPE_CURRENCY", {{{3001, 3148}, {3150, 3176}}}, kCurrencyDisplayOrder},
    {4, "datarate", "CONVERSION_UNIT_TYPE_DATARATE", {{{400, 574}}}, kDatarateDisplayOrder},
    {5, "datasize", "CONVERSION_UNIT_TYPE_DATASIZE", {{{600, 642}}}, kDatasizeDisplayOrder},
    {6, "density", "CONVERSION_UNIT_TYPE_DENSITY", {{{700, 779}}}, kDensityDisplayOrder},
    {7, "energy", "CONVERSION_UNIT_TYPE_ENERGY", {{{800, 814}}}, kEnergyDisplayOrder},
    {8, "force", "CONVERSION_UNIT_TYPE_FORCE", {{{900, 906}}}, kForceDisplayOrder},
    {9, "fuel", "CONVERSION_UNIT_TYPE_FUEL", {{{1000, 1051}}}, kFuelDisplayOrder},
    // The one label key that differs from the internal name.
    {10, "illuminance", "CONVERSION_UNIT_TYPE_ILLUMINATION", {{{1100, 1113}}}, kIlluminanceDisplayOrder},
    {11, "length", "CONVERSION_UNIT_TYPE_LENGTH", {{{1200, 1239}}}, kLengthDisplayOrder},
    // 1330-1339 were never assigned.
    {12, "mass", "CONVERSION_UNIT_TYPE_MASS", {{{1300, 1329}, {1340, 1342}}}, kMassDisplayOrder},
    {13, "power", "CONVERSION_UNIT_TYPE_POWER", {{{1400, 1427}}}, kPowerDisplayOrder},
    {14, "pressure", "CONVERSION_UNIT_TYPE_PRESSURE", {{{1500, 1523}}}, kPressureDisplayOrder},
    {15, "radioactivity", "CONVERSION_UNIT_TYPE_RADIOACTIVITY", {{{1600, 1608}}}, kRadioactivityDisplayOrder},
    {16, "speed", "CONVERSION_UNIT_TYPE_SPEED", {{{1700, 1760}}}, kSpeedDisplayOrder},
    {17, "temperature", "CONVERSION_UNIT_TYPE_TEMPERATURE", {{{1800, 1807}}}, kTemperatureDisplayOrder},
    {18, "time", "CONVERSION_UNIT_TYPE_TIME", {{{1900, 1911}}}, kTimeDisplayOrder},
    {20, "volume", "CONVERSION_UNIT_TYPE_VOLUME", {{{2100, 2185}}}, kVolumeDisplayOrder},
    {21,
     "volumetricflow",
     "CONVERSION_UNIT_TYPE_VOLUMETRICFLOW",
     {{{2200, 2276}}},
     kVolumetricflowDisplayOrder},
};

constexpr const char* kUnknownInternalName = "unknown";
constexpr const char* kUnknownLabelKey = "CONVERSION_UNIT_TYPE_UNKNOWN";
constexpr const char* kUnknownIdentifier = "UNKNOWN";

const CategoryInfo* categoryInfo(QVConversionUnitType type) {
    for (const CategoryInfo& info : kCategories)
        if (info.type == type) return &info;
    return nullptr;
}

struct UnitIdentifier {
    int unit;
    const char* identifier;
};

constexpr UnitIdentifier kUnitIdentifiers[] = {
#define QV_UNIT(name, id) {id, #name},
#include "model/units/QVConversionUnits.def"
};

constexpr bool ascendingIds() {
    for (size_t i = 1; i < std::size(kUnitIdentifiers); ++i)
        if (kUnitIdentifiers[i - 1].unit >= kUnitIdentifiers[i].unit) return false;
    return true;
}
static_assert(std::size(kUnitIdentifiers) == 979, "the unit vocabulary has 979 ids");
static_assert(ascendingIds(), "identifierFor searches the identifiers by ascending id");

}  // namespace

std::optional<std::vector<int>> QVConversionManager::unitsForType(QVConversionUnitType type) const {
    QV_ASSERT(type != QVConversionUnitTypeUnknown, "QVConversionUnitType unknown assert");
    const CategoryInfo* info = categoryInfo(type);
    if (!info) return std::nullopt;
    return std::vector<int>(info->displayOrder.begin(), info->displayOrder.end());
}

QVConversionUnitType QVConversionManager::typeForUnit(int unit) const {
    for (const CategoryInfo& info : kCategories)
        for (const IdBlock& block : info.blocks)
            if (block.first != 0 && unit >= block.first && unit <= block.last) return info.type;
    return QVConversionUnitTypeUnknown;
}

int QVConversionManager::flagForType(QVConversionUnitType type) const {
    if (!categoryInfo(type)) return 1;
    return 1 << type;
}

QVConversionUnitType QVConversionManager::typeForFlag(int flags) const {
    // Bit 0 (unknown) counts as a category bit, so it wins and answers 0; bit 19 is no category.
    for (int bit = 0; bit <= QVConversionUnitTypeVolumetricFlow; ++bit) {
        if (bit == 19 || !(flags & (1 << bit))) continue;
        return bit;
    }
    return QVConversionUnitTypeUnknown;
}

QVConversionUnitType QVConversionManager::typeForName(std::string_view name) const {
    // Internal names are ASCII, and no other character lower-cases to one of their letters.
    std::string lowered(name);
    for (char& c : lowered)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    for (const CategoryInfo& info : kCategories)
        if (lowered == info.internalName) return info.type;
    return QVConversionUnitTypeUnknown;
}

std::optional<std::string> QVConversionManager::internalNameForType(QVConversionUnitType type) const {
    if (type == QVConversionUnitTypeUnknown) return kUnknownInternalName;
    const CategoryInfo* info = categoryInfo(type);
    if (!info) return std::nullopt;
    return info->internalName;
}

std::string QVConversionManager::labelForType(QVConversionUnitType type) const {
    const CategoryInfo* info = categoryInfo(type);
    return platform::Bundle::mainBundle().localizedString(info ? info->labelKey : kUnknownLabelKey);
}

const char* QVConversionManager::identifierFor(int unit) const {
    const auto* end = std::end(kUnitIdentifiers);
    const auto* it = std::lower_bound(std::begin(kUnitIdentifiers), end, unit,
                                      [](const UnitIdentifier& e, int u) { return e.unit < u; });
    if (it == end || it->unit != unit) return kUnknownIdentifier;
    return it->identifier;
}
