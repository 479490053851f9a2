// Default units of QVConversionManager: the target proposed for a source unit, the currency proposed for
// a currency, and the smaller unit that a bare trailing number takes (1 ft 3 is 1 ft 3 in).
#include "model/units/QVConversionManager.h"

#include "model/currency/QVCurrencyManager.h"
#include "model/services/QVAppServices.h"
#include "model/services/QVTextCase.h"
#include "platform/Assert.h"
#include "platform/Locale.h"

#include <array>
#include <string_view>
#include <unordered_map>

namespace {

struct DefaultRule {
    int first;
    int last;
    int metric;  // target on a locale that measures in metric units
    int other;   // target otherwise
};

struct ImpliedRule {
    int unit;
    int implied;
};

#include "model/units/QVConversionDefaultUnits.inc"

constexpr std::array<std::string_view, 8> kDecimalPrefixes = {"KILO", "MEGA", "GIGA",  "TERA",
                                                              "PETA", "EXA",  "ZETTA", "YOTTA"};
constexpr std::array<std::string_view, 8> kBinaryPrefixes = {"KIBI", "MEBI", "GIBI", "TEBI",
                                                             "PEBI", "EXBI", "ZEBI", "YOBI"};

// A data unit's identifier taken apart: "KIBIBYTEPERSECOND" is binary prefix 0, "BYTE", "PERSECOND".
struct DataUnitName {
    bool binary = false;
    int prefix = -1;        // index in the prefix lists, -1 for none
    std::string_view base;  // "BIT", "BYTE" or "NIBBLE"
    std::string_view period;
};

std::optional<DataUnitName> dataUnitName(std::string_view identifier) {
    DataUnitName name;
    for (size_t i = 0; i < kDecimalPrefixes.size() && name.prefix < 0; ++i) {
        for (bool binary : {false, true}) {
            std::string_view prefix = binary ? kBinaryPrefixes[i] : kDecimalPrefixes[i];
            if (identifier.starts_with(prefix)) {
                name.prefix = static_cast<int>(i);
                name.binary = binary;
                identifier.remove_prefix(prefix.size());
                break;
            }
        }
    }
    for (std::string_view base : {"NIBBLE", "BYTE", "BIT"}) {
        if (identifier.starts_with(base)) {
            name.base = base;
            name.period = identifier.substr(base.size());
            return name;
        }
    }
    return std::nullopt;  // media units
}

int unitNamed(const DataUnitName& name) {
    static const std::unordered_map<std::string, int> ids = [] {
        std::unordered_map<std::string, int> map;
#define QV_UNIT(identifier, id) map.emplace(#identifier, id);
#include "model/units/QVConversionUnits.def"
#undef QV_UNIT
        return map;
    }();
    std::string identifier;
    if (name.prefix >= 0)
        identifier = (name.binary ? kBinaryPrefixes : kDecimalPrefixes)[static_cast<size_t>(name.prefix)];
    identifier.append(name.base).append(name.period);
    auto found = ids.find(identifier);
    return found == ids.end() ? 0 : found->second;
}

bool isDataUnit(int unit) {
    return (unit >= 400 && unit <= 574) || (unit >= 600 && unit <= 642);
}

int defaultDataUnitFor(int unit, const char* identifier) {
    if (unit >= 635 && unit <= 636) return QVUnit::MEGABYTE;
    if (unit >= 637 && unit <= 642) return QVUnit::GIGABYTE;
    std::optional<DataUnitName> name = dataUnitName(identifier);
    if (!name) return unit;
    if (name->prefix >= 0) {
        name->binary = !name->binary;
    } else {
        name->base = name->base == "BIT" ? "BYTE" : "BIT";
    }
    return unitNamed(*name);
}

int impliedDataUnitFor(const char* identifier) {
    std::optional<DataUnitName> name = dataUnitName(identifier);
    if (!name) return 0;
    if (name->prefix < 0) {
        if (name->base != "NIBBLE") return 0;
        name->base = "BIT";
    } else {
        --name->prefix;  // KILO and KIBI step down to the plain unit
    }
    return unitNamed(*name);
}

bool isGenericWithoutDefault(int unit) {
    if (unit == 1031 || (unit >= 1040 && unit <= 1043)) return false;
    return unit == 721 || unit == 724 || unit == 743 || unit == 746 || unit == 749 || unit == 759 ||
           unit == 762 || unit == 763 || unit == 1008 || unit == 1012 || (unit >= 1015 && unit <= 1019) ||
           unit == 1322 || unit == 1323 || (unit >= 2121 && unit <= 2138) || unit == 2180 ||
           (unit >= 2235 && unit <= 2248);
}

}  // namespace

int QVConversionManager::defaultConversionUnitFor(int unit) const {
    QV_ASSERT(unit != 0 && !isGenericWithoutDefault(unit), "QVConversionUnitUnknown assert");
    QVConversionUnitType type = typeForUnit(unit);
    if (type == QVConversionUnitTypeCurrency) return defaultCurrencyConversionFor(unit);
    if (type == QVConversionUnitTypeUnknown) return unit;
    if (isDataUnit(unit)) return defaultDataUnitFor(unit, identifierFor(unit));
    for (const DefaultRule& rule : kDefaultRules)
        if (unit >= rule.first && unit <= rule.last)
            return rule.metric == rule.other || QVAppServices::inputIsMetric() ? rule.metric : rule.other;
    return unit;
}

int QVConversionManager::defaultCurrencyConversionFor(int unit) const {
    std::string code = platform::Locale::current().currencyCode();
    int localeCurrency =
        code.empty() ? 0 : QVCurrencyManager::sharedManager().currencyCodeForString(QVUppercase(code));
    // Without a currency of its own (the C locale) the locale proposes what it would for US dollars.
    if (localeCurrency == 0) localeCurrency = QVUnit::CURRENCY_USD;
    if (localeCurrency != unit) return localeCurrency;
    return localeCurrency == QVUnit::CURRENCY_USD ? QVUnit::CURRENCY_EUR : QVUnit::CURRENCY_USD;
}

int QVConversionManager::impliedDescendantUnitFor(int unit) const {
    QV_ASSERT(unit != 0, "QVConversionManager impliedDescendantUnit assert");
    if (typeForUnit(unit) == QVConversionUnitTypeUnknown) return unit;
    if (isDataUnit(unit)) return impliedDataUnitFor(identifierFor(unit));
    for (const ImpliedRule& rule : kImpliedRules)
        if (rule.unit == unit) return rule.implied;
    return 0;
}
