// Unit names of QVConversionManager: from words to units through the unit-name table, generic British/US
// units to the variant of the user's country, and the new-standard set of data units.
#include "model/units/QVConversionManager.h"

#include "model/services/QVAppServices.h"
#include "model/services/QVTextCase.h"
#include "platform/Bundle.h"

namespace {

// A generic unit and its British and US (or other) variants.
struct AmbiguousUnit {
    int generic;
    int british;
    int other;
};

constexpr AmbiguousUnit kAmbiguousUnits[] = {
    // density
    {721, 725, 727},
    {724, 726, 728},
    {743, 741, 742},
    {746, 744, 745},
    {749, 747, 748},
    {759, 758, 757},
    {762, 760, 761},
    {763, 764, 765},
    // fuel
    {1008, 1009, 1010},
    {1012, 1013, 1014},
    {1015, 1020, 1025},
    {1016, 1021, 1026},
    {1017, 1022, 1027},
    {1018, 1023, 1028},
    {1019, 1024, 1029},
    {1031, 1032, 1033},
    {1040, 1044, 1048},
    {1041, 1045, 1049},
    {1042, 1046, 1050},
    {1043, 1047, 1051},
    // mass
    {1322, 1305, 1316},
    {1323, 1306, 1317},
    // volume (2121-2138 follow a rule below)
    {2180, 2181, 2182},
};

bool isNewStandardDataRate(int unit) {
    constexpr int kFirsts[] = {410, 440, 460, 480, 505, 525, 545, 565};
    for (int first : kFirsts)
        if (unit >= first && unit <= first + 9) return true;
    return false;
}

}  // namespace

std::optional<std::vector<QVConversionUnitInfo>> QVConversionManager::conversionUnitsForKey(
    const std::string& key) const {
    std::shared_ptr<const QVPackedTableFile> file = internalPackedArray_.current();
    if (!file) return std::nullopt;
    const QVPackedArray& table = file->table();
    QVPackedRange rows = table.itemsForKey(key);
    if (rows.length == 0) return std::nullopt;
    std::vector<QVConversionUnitInfo> units;
    units.reserve(rows.length);
    for (uint32_t row = rows.location; row < rows.location + rows.length; ++row)
        units.emplace_back(static_cast<QVConversionUnitType>(table.unsignedInt8AtLocation(row, 1)),
                           static_cast<int>(table.unsignedInt16AtLocation(row, 2)));
    return units;
}

int QVConversionManager::conversionUnitForKey(const std::string& key, QVConversionUnitType type) const {
    std::shared_ptr<const QVPackedTableFile> file = internalPackedArray_.current();
    if (!file) return 0;
    const QVPackedArray& table = file->table();
    QVPackedRange rows = table.itemsForKey(key);
    for (uint32_t row = rows.location; row < rows.location + rows.length; ++row)
        if (static_cast<QVConversionUnitType>(table.unsignedInt8AtLocation(row, 1)) == type)
            return static_cast<int>(table.unsignedInt16AtLocation(row, 2));
    return 0;
}

int QVConversionManager::resolveAmbiguousUnit(int unit) const {
    bool volume = unit >= 2121 && unit <= 2138, flow = unit >= 2235 && unit <= 2248;
    const AmbiguousUnit* entry = nullptr;
    for (const AmbiguousUnit& candidate : kAmbiguousUnits)
        if (candidate.generic == unit) entry = &candidate;
    if (!volume && !flow && entry == nullptr) return unit;

    // A locale that names no country counts as British.
    std::string country = QVAppServices::inputCountryCode();
    bool british = country.empty() || QVEqualsIgnoringCase(country, "GB");
    if (volume) return unit + (british ? 23 : 41);
    if (flow) return unit + (british ? 14 : 28);
    return british ? entry->british : entry->other;
}

std::string QVConversionManager::labelFor(int unit) const {
    return platform::Bundle::mainBundle().localizedString(std::string("CONVERSION_UNIT_LABEL_") +
                                                          identifierFor(unit));
}

std::string QVConversionManager::symbolFor(int unit) const {
    return platform::Bundle::mainBundle().localizedString(std::string("CONVERSION_UNIT_SYMBOL_") +
                                                          identifierFor(unit));
}

std::string QVConversionManager::alternateSymbolFor(int unit) const {
    std::optional<std::string> key = unlocalizedAlternateSymbolFor(unit);
    if (!key) return symbolFor(unit);
    // A currency the string table gives no alternate symbol shows its symbol, not the key.
    std::string text = platform::Bundle::mainBundle().localizedString(*key);
    return text == *key ? symbolFor(unit) : text;
}

std::optional<std::string> QVConversionManager::unlocalizedAlternateSymbolFor(int unit) const {
    std::string identifier = identifierFor(unit);
    if (typeForUnit(unit) != QVConversionUnitTypeCurrency || identifier == "UNKNOWN") return std::nullopt;
    return "CONVERSION_UNIT_ALT_SYMBOL_" + identifier;
}

bool QVConversionManager::isUnitSubjetToNewStandard(int unit) const {
    constexpr int kDataSizes[] = {602, 603, 608, 609, 612, 613, 616, 617,
                                  621, 622, 625, 626, 629, 630, 633, 634};
    for (int size : kDataSizes)
        if (unit == size) return true;
    return isNewStandardDataRate(unit);
}

void QVConversionManager::initializeInternalPackedArray() {
    internalPackedArray_.reload();
}

void QVConversionManager::languageChanged() {
    internalPackedArray_.reload();
}
