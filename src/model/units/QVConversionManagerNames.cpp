// Unit names of QVConversionManager: from words to units through the unit-name table, generic British/US
// units to the variant of the user's country, and the new-standard set of data units.
#include "model/units/QVConversionManager.h"

#include "model/services/QVAppServices.h"
#include "model/services/QVTextCase.h"
#include "model/units/QVConversionUnitTable.h"
#include "platform/Bundle.h"

#include <cstring>

namespace {

// A row of the unit-name table: 0 word (the key), 1 category, 2 unit id.
QVConversionUnitType typeIn(const QVPackedRow& row) {
    return static_cast<QVConversionUnitType>(row.numberAt(1, PACKED_FIELD_UINT8));
}
int unitIn(const QVPackedRow& row) {
    return static_cast<int>(row.numberAt(2, PACKED_FIELD_UINT16));
}

}  // namespace

std::optional<std::vector<QVConversionUnitInfo>> QVConversionManager::conversionUnitsForKey(
    const std::string& key) const {
    std::shared_ptr<const QVPackedTableFile> file = internalPackedArray_.current();
    if (!file) return std::nullopt;
    const QVPackedArray& table = file->table();
    QVPackedRange rows = file->rowsForKey(key);
    if (rows.length == 0) return std::nullopt;
    std::vector<QVConversionUnitInfo> units;
    units.reserve(rows.length);
    for (uint32_t row = rows.location; row < rows.location + rows.length; ++row) {
        const QVPackedRow fields = table.rowAtLocation(row);
        units.emplace_back(typeIn(fields), unitIn(fields));
    }
    return units;
}

int QVConversionManager::conversionUnitForKey(const std::string& key, QVConversionUnitType type) const {
    std::shared_ptr<const QVPackedTableFile> file = internalPackedArray_.current();
    if (!file) return 0;
    const QVPackedArray& table = file->table();
    QVPackedRange rows = file->rowsForKey(key);
    for (uint32_t row = rows.location; row < rows.location + rows.length; ++row) {
        const QVPackedRow fields = table.rowAtLocation(row);
        if (typeIn(fields) == type) return unitIn(fields);
    }
    return 0;
}

int QVConversionManager::resolveAmbiguousUnit(int unit) const {
    const QVConversionUnitRow* row = QVConversionUnitRowFor(unit);
    if (!row || !row->isGeneric()) return unit;
    // A locale that names no country counts as British.
    std::string country = QVAppServices::inputCountryCode();
    bool british = country.empty() || QVEqualsIgnoringCase(country, "GB");
    return british ? row->britishVariant : row->otherVariant;
}

namespace {

// The string table's text under prefix and a unit identifier, the key put together on the stack: every
// answer asks for its units' symbols.
std::string unitStringsText(std::string_view prefix, const char* identifier,
                            const std::string* localization) {
    const platform::Bundle& bundle = platform::Bundle::mainBundle();
    auto text = [&](std::string_view key) {
        return localization ? bundle.localizedStringIn(*localization, key) : bundle.localizedString(key);
    };
    const std::string_view name(identifier);
    char key[96];
    if (prefix.size() + name.size() > sizeof key) return text(std::string(prefix).append(name));
    std::memcpy(key, prefix.data(), prefix.size());
    std::memcpy(key + prefix.size(), name.data(), name.size());
    return text(std::string_view(key, prefix.size() + name.size()));
}

}  // namespace

std::string QVConversionManager::labelFor(int unit) const {
    return unitStringsText("CONVERSION_UNIT_LABEL_", identifierFor(unit), nullptr);
}

std::string QVConversionManager::singularLabelFor(int unit) const {
    static constexpr std::string_view kPrefix = "CONVERSION_UNIT_LABEL_ONE_";
    const char* identifier = identifierFor(unit);
    std::string text = unitStringsText(kPrefix, identifier, nullptr);
    // A table without the key answers the key.
    if (text.size() == kPrefix.size() + std::strlen(identifier) && text.starts_with(kPrefix))
        return labelFor(unit);
    return text;
}

std::string QVConversionManager::symbolFor(int unit) const {
    return unitStringsText("CONVERSION_UNIT_SYMBOL_", identifierFor(unit), nullptr);
}

std::string QVConversionManager::symbolFor(int unit, const std::string& localization) const {
    return unitStringsText("CONVERSION_UNIT_SYMBOL_", identifierFor(unit), &localization);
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
    const QVConversionUnitRow* row = QVConversionUnitRowFor(unit);
    return row && row->newStandard;
}

void QVConversionManager::initializeInternalPackedArray() {
    internalPackedArray_.reload();
}

void QVConversionManager::languageChanged() {
    internalPackedArray_.reload();
}
