#include "model/commands/QVCommandConvert.h"

#include "model/currency/QVCurrencyConversionManager.h"
#include "model/currency/QVCurrencyManager.h"
#include "model/services/QVTextCase.h"
#include "model/units/QVConversionManager.h"
#include "platform/UserDefaults.h"

#include <algorithm>

namespace {

using platform::Decimal;
using Items = std::vector<QVConversionItem>;
using Error = QVCommandConversionError;

constexpr int kAllCategories = 4194303;  // flags of every category, bits 0-21

// The outcome of one step: go on, stop with an error code, or stop with nothing to show.
struct Stop {
    int code = 0;  // 0 with `silent`: no resolved value
    bool silent = false;
};

// The currency a word names; 0 when none.
int currencyFor(const std::string& word) {
    return QVCurrencyManager::sharedManager().currencyCodeForString(word);
}

// The item of a unit word: a unit of the tables (several candidates leave the unit open, with the
// categories they span), else a currency. nullopt when the word is neither.
std::optional<QVConversionItem> itemForWord(std::string word, bool firstCandidateOnly, const Decimal& value) {
    const QVConversionManager& units = QVConversionManager::sharedManager();
    if (auto candidates = QVCommandConvert::mapUnitsFor(word)) {
        if (firstCandidateOnly || candidates->size() == 1) {
            const QVConversionUnitInfo& first = candidates->front();
            return QVConversionItem(units.resolveAmbiguousUnit(first.unit), units.flagForType(first.type),
                                    value, word);
        }
        int flags = 0;
        for (const QVConversionUnitInfo& candidate : *candidates) flags |= units.flagForType(candidate.type);
        return QVConversionItem(0, flags, value, word);
    }
    if (int currency = currencyFor(word); currency != 0)
        return QVConversionItem(currency, units.flagForType(QVConversionUnitTypeCurrency), value, word);
    return std::nullopt;
}

// The unit an item's word names in the category, British or US settled by the locale; 0 when none.
int unitInCategory(const QVConversionItem& item, QVConversionUnitType type) {
    if (!item.itemName() || item.itemName()->empty()) return 0;
    const QVConversionManager& units = QVConversionManager::sharedManager();
    return units.resolveAmbiguousUnit(units.conversionUnitForKey(*item.itemName(), type));
}

// Target items after the first keep no value, but a word that named several units ("oz") still gets
// its unit in the category: an item of unit 0 would be shown without a unit, and a stored conversion
// holding one would not load again.
void settleFurtherTargets(Items& targets, QVConversionUnitType type, int flag) {
    for (std::size_t i = 1; i < targets.size(); ++i) {
        QVConversionItem& item = targets[i];
        item.setItemFlag(flag);
        if (item.itemUnit() == 0) item.setItemUnit(unitInCategory(item, type));
    }
}

std::optional<QVCommandConversion> resolveCurrency(Items sources, Items targets, bool autoConversion,
                                                   int flag, int& code) {
    const QVConversionManager& units = QVConversionManager::sharedManager();
    const QVCurrencyConversionManager& rates = QVCurrencyConversionManager::sharedManager();
    constexpr QVConversionUnitType currency = QVConversionUnitTypeCurrency;

    // An amount whose word named several things is settled in the currency now known.
    for (QVConversionItem& item : sources) {
        item.setItemFlag(flag);
        if (item.itemUnit() != 0) continue;
        item.setItemUnit(unitInCategory(item, currency));
        if (item.itemUnit() == 0 && item.itemName() && !item.itemName()->empty())
            item.setItemUnit(currencyFor(*item.itemName()));
        if (item.itemUnit() == 0) {
            code = Error::FromMissingUnit;
            return std::nullopt;
        }
    }

    int target = 0;
    if (!targets.empty()) {
        QVConversionItem& first = targets.front();
        first.setItemFlag(flag);
        if (first.itemUnit() == 0) first.setItemUnit(unitInCategory(first, currency));
        target = first.itemUnit();
        settleFurtherTargets(targets, currency, flag);
    } else {
        target = units.defaultConversionUnitFor(sources.front().itemUnit());
    }
    std::optional<std::string> targetCode = QVCurrencyConversionManager::isoCodeFor(target);
    if (!targetCode) {
        code = Error::ToUnknownCurrency;
        return std::nullopt;
    }

    Decimal sourceSum, targetTotal, rate;
    std::optional<platform::Date> date;
    for (const QVConversionItem& item : sources) {
        std::optional<std::string> sourceCode = QVCurrencyConversionManager::isoCodeFor(item.itemUnit());
        auto answer = sourceCode ? rates.convertedValueFromIsoCode(Decimal::one(), *sourceCode, *targetCode)
                                 : std::nullopt;
        if (!answer) {
            code = Error::FromUnknownCurrency;
            return std::nullopt;
        }
        const Decimal value = item.itemValue().value_or(Decimal::notANumber());
        sourceSum = sourceSum + value;
        if (answer->value().isNaN() || targetTotal.isNaN())
            targetTotal = Decimal::notANumber();
        else
            targetTotal = targetTotal + answer->value() * value;
        rate = answer->value();
        date = answer->date();
    }
    if (!targets.empty())
        targets.front().setItemValue(targetTotal);
    else
        targets.push_back(QVConversionItem::initWithUnitType(target, currency, targetTotal, std::nullopt));

    return QVCommandConversion(currency, autoConversion, std::move(sources), std::move(targets), rate,
                               sourceSum, targetTotal, date);
}

std::optional<QVCommandConversion> resolveMeasure(Items sources, Items targets, QVConversionUnitType type,
                                                  int flag, int& code) {
    const QVConversionManager& units = QVConversionManager::sharedManager();
    Decimal si;
    int previous = 0;
    for (QVConversionItem& item : sources) {
        item.setItemFlag(flag);
        int unit = unitInCategory(item, type);
        // A bare number after an amount takes the next smaller unit (the inches of 5 ft 3).
        if (unit == 0 && (!item.itemName() || item.itemName()->empty()) && previous != 0)
            unit = units.impliedDescendantUnitFor(previous);
        if (unit == 0) {
            code = Error::FromMissingUnit;
            return std::nullopt;
        }
        item.setItemUnit(unit);
        if (item.itemValue())
            if (auto value = units.SIValueFromUnit(unit, *item.itemValue())) si = si + *value;
        previous = unit;
    }

    if (platform::UserDefaults::standardUserDefaults().boolForKey("qax.NormalizeInput")) {
        auto normalized = units.normalizeValueForTypeWithReferenceUnit(si, type, sources.front().itemUnit());
        if (normalized && !normalized->empty()) sources = std::move(*normalized);
    }

    bool autoConversion = targets.empty();
    if (!targets.empty()) {
        QVConversionItem& first = targets.front();
        first.setItemFlag(flag);
        first.setItemUnit(unitInCategory(first, type));
        auto value = units.SIValueToUnit(first.itemUnit(), si);
        if (!value) {
            code = Error::ToUnknownUnit;
            return std::nullopt;
        }
        first.setItemValue(*value);
        settleFurtherTargets(targets, type, flag);
    } else {
        auto normalized = units.normalizeValueForTypeWithReferenceUnit(
            si, type, units.defaultConversionUnitFor(sources.front().itemUnit()));
        if (!normalized || normalized->empty()) {
            code = Error::ToUnknownUnit;
            return std::nullopt;
        }
        targets = std::move(*normalized);
    }

    auto sourceValue = units.SIValueToUnit(sources.front().itemUnit(), si);
    auto targetValue = units.SIValueToUnit(targets.front().itemUnit(), si);
    if (!sourceValue || !targetValue) {
        code = Error::ToUnknownUnit;
        return std::nullopt;
    }
    return QVCommandConversion(type, autoConversion, std::move(sources), std::move(targets), si, *sourceValue,
                               *targetValue, std::nullopt);
}

}  // namespace

std::optional<std::vector<QVConversionUnitInfo>> QVCommandConvert::mapUnitsFor(std::string& word) {
    const QVConversionManager& units = QVConversionManager::sharedManager();
    if (auto found = units.conversionUnitsForKey(word)) return found;
    if (word.find('B') != std::string::npos) {
        std::string retry = QVLowercase(word);
        std::replace(retry.begin(), retry.end(), 'b', 'B');
        word = retry;
        if (auto found = units.conversionUnitsForKey(word)) return found;
    }
    word = QVLowercase(word);
    return units.conversionUnitsForKey(word);
}

void QVCommandConvert::resolveToError(int code) {
    if (code == 0) return;
    setResolvedValue(QVCommandConversionError::conversionErrorWithErrorCode(code));
}

void QVCommandConvert::autoResolve() {
    if (isResolved()) return;
    const QVConversionManager& units = QVConversionManager::sharedManager();

    // Gathering: each piece makes its item, or stops resolution with the children left in place.
    Items sources, targets;
    bool targetNamed = false;
    if (children()) {
        for (const auto& child : *children()) {
            if (auto* category = dynamic_cast<QVCommandConvertCategory*>(child.get())) {
                setResolvedValue(QVCommandConversionType(category->unitType()));
                return;
            }
            if (auto* bare = dynamic_cast<QVCommandConvertUnit*>(child.get())) {
                if (!bare->convertUnit()) return resolveToError(Error::FromMissingUnit);
                auto item = itemForWord(*bare->convertUnit(), true, Decimal::one());
                if (!item) return;  // neither a unit nor a currency: nothing to show
                sources.push_back(std::move(*item));
            } else if (auto* amount = dynamic_cast<QVCommandConvertFrom*>(child.get())) {
                // An amount that did not evaluate (or has none) is refused before any lookup.
                if (!amount->convertFromValue() || amount->convertFromValue()->isNaN())
                    return resolveToError(Error::InvalidValue);
                const Decimal& value = *amount->convertFromValue();
                if (!amount->convertFromUnit()) return resolveToError(Error::FromMissingUnit);
                if (amount->convertFromUnit()->empty()) {
                    // A bare number continues the amount before it (5 ft 3); it cannot come first.
                    if (sources.empty()) return resolveToError(Error::FromMissingUnit);
                    sources.push_back(
                        QVConversionItem(0, kAllCategories, value, std::optional<std::string>()));
                    continue;
                }
                auto item = itemForWord(*amount->convertFromUnit(), false, value);
                if (!item) return resolveToError(Error::FromUnknownCurrency);
                sources.push_back(std::move(*item));
            } else if (auto* target = dynamic_cast<QVCommandConvertTo*>(child.get())) {
                if (!target->convertToUnit() || target->convertToUnit()->empty()) continue;
                auto item = itemForWord(*target->convertToUnit(), false, Decimal::zero());
                if (!item) return resolveToError(Error::ToUnknownCurrency);
                targets.push_back(std::move(*item));
                targetNamed = true;
            }
        }
    }
    removeChildren();

    if (sources.empty()) return resolveToError(Error::FromMissingUnit);

    // The category: what every source word and every target word have in common.
    int s = kAllCategories, t = kAllCategories;
    for (const QVConversionItem& item : sources) s &= item.itemFlag();
    for (const QVConversionItem& item : targets) t &= item.itemFlag();
    if (s == 0 || t == 0 || (s & t) == 0) return resolveToError(Error::UnitTypeMismatch);
    QVConversionUnitType type = units.typeForFlag(s & t);
    int flag = units.flagForType(type);

    int code = 0;
    std::optional<QVCommandConversion> conversion =
        type == QVConversionUnitTypeCurrency
            ? resolveCurrency(std::move(sources), std::move(targets), !targetNamed, flag, code)
            : resolveMeasure(std::move(sources), std::move(targets), type, flag, code);
    if (!conversion) return resolveToError(code);

    const Decimal& total =
        type == QVConversionUnitTypeCurrency ? conversion->sourceValue() : conversion->siValue();
    if (!conversion->isSIValueValid(total)) return resolveToError(Error::OutOfBounds);
    setResolvedValue(std::make_shared<QVCommandConversion>(std::move(*conversion)));
}
