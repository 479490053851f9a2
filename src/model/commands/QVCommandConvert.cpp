#include "model/commands/QVCommandConvert.h"

#include "model/currency/QVCurrencyConversionManager.h"
#include "model/currency/QVCurrencyManager.h"
#include "model/services/QVAppServices.h"
#include "model/services/QVPreferenceKeys.h"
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

// The node as one kind of piece, told by its command type (each kind is a final class of its own,
// so the type settles it without a run-time cast); null for any other node.
template <typename Piece>
Piece* pieceOf(QVCommandNode& node) {
    static const int kind = Piece().commandType();
    return node.commandType() == kind ? static_cast<Piece*>(&node) : nullptr;
}

// The currency a word names; 0 when none.
int currencyFor(const std::string& word) {
    return QVCurrencyManager::sharedManager().currencyCodeForString(word);
}

// The unit candidates of the query's words, each looked up once: a word's item is made from them, and
// its unit in the category the query settles on is read from them again.
class WordUnits {
public:
    using Candidates = std::optional<std::vector<QVConversionUnitInfo>>;
    // As QVCommandConvert::mapUnitsFor (the word rewritten to the form looked up); the reference holds
    // until the next call.
    const Candidates& candidates(std::string& word) {
        Candidates found = QVCommandConvert::mapUnitsFor(word);
        words_.emplace_back(word, std::move(found));
        return words_.back().second;
    }
    // The word's first unit of the category, as QVConversionManager::conversionUnitForKey answers it.
    int unitForKey(const std::string& word, QVConversionUnitType type) const {
        for (const auto& [known, found] : words_) {
            if (known != word) continue;
            if (found)
                for (const QVConversionUnitInfo& candidate : *found)
                    if (candidate.type == type) return candidate.unit;
            return 0;
        }
        return QVConversionManager::sharedManager().conversionUnitForKey(word, type);
    }

private:
    std::vector<std::pair<std::string, Candidates>> words_;
};

// The item of a unit word: a unit of the tables (several candidates leave the unit open, with the
// categories they span), else a currency. nullopt when the word is neither.
std::optional<QVConversionItem> itemForWord(WordUnits& words, std::string word, bool firstCandidateOnly,
                                            const Decimal& value) {
    const QVConversionManager& units = QVConversionManager::sharedManager();
    if (const auto& candidates = words.candidates(word)) {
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
int unitInCategory(const WordUnits& words, const QVConversionItem& item, QVConversionUnitType type) {
    if (!item.itemName() || item.itemName()->empty()) return 0;
    const QVConversionManager& units = QVConversionManager::sharedManager();
    return units.resolveAmbiguousUnit(words.unitForKey(*item.itemName(), type));
}

// The whole units of a value, towards zero. Division leaves the last of its digits inexact, so a value
// is settled first: 5.99...9 ft are 6 ft.
Decimal wholePart(const Decimal& value) {
    const Decimal settled = value.rounded(20, platform::RoundingMode::Plain);
    const Decimal whole = settled.isNegative()
                              ? settled.negated().rounded(0, platform::RoundingMode::Down).negated()
                              : settled.rounded(0, platform::RoundingMode::Down);
    return whole.isZero() ? Decimal::zero() : whole;
}

// Each target of a measure gets its amount. Units that share one quantity (feet and inches; hours,
// minutes and seconds) split it: whole numbers in all but the last, which keeps the remainder. Any
// other targets (mph and m/s) each show all of it. False when a target has no unit in the category.
bool valueTargets(Items& targets, const Decimal& si) {
    const QVConversionManager& units = QVConversionManager::sharedManager();
    std::vector<int> ids;
    for (const QVConversionItem& item : targets) ids.push_back(item.itemUnit());
    const bool split = units.areImpliedDescendants(ids);
    Decimal remaining = si;
    for (std::size_t i = 0; i < targets.size(); ++i) {
        const int unit = targets[i].itemUnit();
        auto value = units.SIValueToUnit(unit, split ? remaining : si);
        if (unit == 0 || !value) return false;
        if (split && i + 1 < targets.size()) {
            *value = wholePart(*value);
            auto used = units.SIValueFromUnit(unit, *value);
            if (!used) return false;
            remaining = remaining - *used;
        }
        targets[i].setItemValue(*value);
    }
    return true;
}

// The categories every source and every target can still belong to; 0 when they share none.
int categoriesInCommon(const Items& sources, const Items& targets) {
    int s = kAllCategories, t = kAllCategories;
    for (const QVConversionItem& item : sources) s &= item.itemFlag();
    for (const QVConversionItem& item : targets) t &= item.itemFlag();
    return s & t;
}

// Items whose word is also a currency's become that currency; answers whether any did.
bool readAsCurrencies(Items& items) {
    const QVConversionManager& units = QVConversionManager::sharedManager();
    const int money = units.flagForType(QVConversionUnitTypeCurrency);
    bool reread = false;
    for (QVConversionItem& item : items) {
        if ((item.itemFlag() & money) != 0 || !item.itemName() || item.itemName()->empty()) continue;
        if (int currency = currencyFor(*item.itemName()); currency != 0) {
            item = QVConversionItem(currency, money, item.itemValue(), item.itemName());
            reread = true;
        }
    }
    return reread;
}

std::optional<QVCommandConversion> resolveCurrency(const WordUnits& words, Items sources, Items targets,
                                                   bool autoConversion, int flag, int& code) {
    const QVConversionManager& units = QVConversionManager::sharedManager();
    const QVCurrencyConversionManager& rates = QVCurrencyConversionManager::sharedManager();
    constexpr QVConversionUnitType currency = QVConversionUnitTypeCurrency;

    // An amount whose word named several things is settled in the currency now known.
    for (QVConversionItem& item : sources) {
        item.setItemFlag(flag);
        if (item.itemUnit() != 0) continue;
        item.setItemUnit(unitInCategory(words, item, currency));
        if (item.itemUnit() == 0 && item.itemName() && !item.itemName()->empty())
            item.setItemUnit(currencyFor(*item.itemName()));
        if (item.itemUnit() == 0) {
            code = Error::FromMissingUnit;
            return std::nullopt;
        }
    }

    int target = 0;
    if (!targets.empty()) {
        for (QVConversionItem& item : targets) {
            item.setItemFlag(flag);
            if (item.itemUnit() == 0) item.setItemUnit(unitInCategory(words, item, currency));
        }
        target = targets.front().itemUnit();
    } else {
        target = units.defaultConversionUnitFor(sources.front().itemUnit());
    }

    // The sources' total in one target currency, with the last rate used and its date.
    struct Total {
        Decimal value, rate;
        std::optional<platform::Date> date;
    };
    auto totalIn = [&](int unit) -> std::optional<Total> {
        std::optional<std::string> targetCode = QVCurrencyConversionManager::isoCodeFor(unit);
        if (!targetCode) {
            code = Error::ToUnknownCurrency;
            return std::nullopt;
        }
        Total total;
        for (const QVConversionItem& item : sources) {
            std::optional<std::string> sourceCode = QVCurrencyConversionManager::isoCodeFor(item.itemUnit());
            auto answer = sourceCode
                              ? rates.convertedValueFromIsoCode(Decimal::one(), *sourceCode, *targetCode)
                              : std::nullopt;
            if (!answer) {
                code = Error::FromUnknownCurrency;
                return std::nullopt;
            }
            const Decimal value = item.itemValue().value_or(Decimal::notANumber());
            if (answer->value().isNaN() || total.value.isNaN() || value.isNaN()) {
                total.value = Decimal::notANumber();
            } else {
                // Beyond what a decimal holds the arithmetic leaves not-a-number: too large, not unknown.
                total.value = total.value + answer->value() * value;
                if (total.value.isNaN()) {
                    code = Error::NumberTooLarge;
                    return std::nullopt;
                }
            }
            total.rate = answer->value();
            total.date = answer->date();
        }
        return total;
    };

    const auto first = totalIn(target);
    if (!first) return std::nullopt;
    // Further targets each show the whole sum in their own currency; the conversion keeps the first's rate.
    for (std::size_t i = 1; i < targets.size(); ++i) {
        const auto total = totalIn(targets[i].itemUnit());
        if (!total) return std::nullopt;
        targets[i].setItemValue(total->value);
    }
    if (!targets.empty())
        targets.front().setItemValue(first->value);
    else
        targets.push_back(QVConversionItem::initWithUnitType(target, currency, first->value, std::nullopt));

    Decimal sourceSum;
    for (const QVConversionItem& item : sources)
        sourceSum = sourceSum + item.itemValue().value_or(Decimal::notANumber());
    return QVCommandConversion(currency, autoConversion, std::move(sources), std::move(targets), first->rate,
                               sourceSum, first->value, first->date);
}

// Whether a value other than zero became 0 in another unit: it went below the smallest decimal. Only
// where units are multiples of each other: temperatures reach 0 by their offsets.
bool losesEveryDigit(const Decimal& from, const Decimal& to, QVConversionUnitType type) {
    return type != QVConversionUnitTypeTemperature && to.isZero() && !from.isZero() && !from.isNaN();
}

std::optional<QVCommandConversion> resolveMeasure(const WordUnits& words, Items sources, Items targets,
                                                  QVConversionUnitType type, int flag, int& code) {
    const QVConversionManager& units = QVConversionManager::sharedManager();
    Decimal si;
    int previous = 0;
    for (QVConversionItem& item : sources) {
        item.setItemFlag(flag);
        int unit = unitInCategory(words, item, type);
        // A bare number after an amount takes the next smaller unit (the inches of 5 ft 3).
        if (unit == 0 && (!item.itemName() || item.itemName()->empty()) && previous != 0)
            unit = units.impliedDescendantUnitFor(previous);
        if (unit == 0) {
            code = Error::FromMissingUnit;
            return std::nullopt;
        }
        item.setItemUnit(unit);
        if (item.itemValue()) {
            if (auto value = units.SIValueFromUnit(unit, *item.itemValue())) {
                if (losesEveryDigit(*item.itemValue(), *value, type)) {
                    code = Error::NumberTooSmall;
                    return std::nullopt;
                }
                si = si + *value;
            }
        }
        previous = unit;
    }

    const int typedUnit = sources.front().itemUnit();
    if (platform::UserDefaults::standardUserDefaults().boolForKey(kQVNormalizeInputKey)) {
        auto normalized = units.normalizeValueForTypeWithReferenceUnit(si, type, typedUnit);
        if (normalized && !normalized->empty()) sources = std::move(*normalized);
    }

    bool autoConversion = targets.empty();
    if (!targets.empty()) {
        for (QVConversionItem& item : targets) {
            item.setItemFlag(flag);
            item.setItemUnit(unitInCategory(words, item, type));
        }
        if (!valueTargets(targets, si)) {
            code = Error::ToUnknownUnit;
            return std::nullopt;
        }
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
    QVCommandConversion conversion(type, autoConversion, std::move(sources), std::move(targets), si,
                                   *sourceValue, *targetValue, std::nullopt);
    conversion.setInputUnit(typedUnit);
    return conversion;
}

// False when a value of the conversion went beyond what a decimal holds on the way: the conversion
// factors then leave the largest number, which would read as an answer.
bool holdsEveryValue(const QVCommandConversion& conversion) {
    auto holds = [](const std::optional<Decimal>& value) {
        return !value || !QVAppServices::isBeyondDisplayRange(*value);
    };
    for (const auto* items : {&conversion.sourceArray(), &conversion.targetArray()}) {
        for (const QVConversionItem& item : *items)
            if (!holds(item.itemValue())) return false;
    }
    return holds(conversion.siValue()) && holds(conversion.sourceValue()) && holds(conversion.targetValue());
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
    std::string lower = QVLowercase(word);
    if (lower == word) return std::nullopt;  // looked up just above
    word = std::move(lower);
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
    WordUnits words;
    bool targetNamed = false;
    if (children()) {
        for (const auto& child : *children()) {
            if (auto* category = pieceOf<QVCommandConvertCategory>(*child)) {
                setResolvedValue(QVCommandConversionType(category->unitType()));
                return;
            }
            if (auto* bare = pieceOf<QVCommandConvertUnit>(*child)) {
                if (!bare->convertUnit()) return resolveToError(Error::FromMissingUnit);
                auto item = itemForWord(words, *bare->convertUnit(), true, Decimal::one());
                if (!item) return;  // neither a unit nor a currency: nothing to show
                sources.push_back(std::move(*item));
            } else if (auto* amount = pieceOf<QVCommandConvertFrom>(*child)) {
                // An amount that did not evaluate (or has none) is refused before any lookup.
                if (!amount->convertFromValue() || amount->convertFromValue()->isNaN())
                    return resolveToError(Error::InvalidValue);
                const Decimal& value = *amount->convertFromValue();
                if (QVAppServices::isBeyondDisplayRange(value)) return resolveToError(Error::NumberTooLarge);
                if (amount->amountTooSmall()) return resolveToError(Error::NumberTooSmall);
                if (!amount->convertFromUnit()) return resolveToError(Error::FromMissingUnit);
                if (amount->convertFromUnit()->empty()) {
                    // A bare number continues the amount before it (5 ft 3); it cannot come first.
                    if (sources.empty()) return resolveToError(Error::FromMissingUnit);
                    sources.push_back(
                        QVConversionItem(0, kAllCategories, value, std::optional<std::string>()));
                    continue;
                }
                auto item = itemForWord(words, *amount->convertFromUnit(), false, value);
                if (!item) return resolveToError(Error::FromUnknownCurrency);
                sources.push_back(std::move(*item));
            } else if (auto* target = pieceOf<QVCommandConvertTo>(*child)) {
                if (!target->convertToUnit() || target->convertToUnit()->empty()) continue;
                auto item = itemForWord(words, *target->convertToUnit(), false, Decimal::zero());
                if (!item) return resolveToError(Error::ToUnknownCurrency);
                targets.push_back(std::move(*item));
                targetNamed = true;
            }
        }
    }
    removeChildren();

    if (sources.empty()) return resolveToError(Error::FromMissingUnit);

    // The category: what every source word and every target word have in common. A word that names
    // both a unit and a currency ("pounds", "livres") is the currency when only that reading fits
    // the rest of the query ("$20 in pounds"); it stays the unit otherwise.
    int common = categoriesInCommon(sources, targets);
    if (common == 0) {
        Items moneySources = sources, moneyTargets = targets;
        const bool reread = readAsCurrencies(moneySources) | readAsCurrencies(moneyTargets);
        if (!reread || (common = categoriesInCommon(moneySources, moneyTargets)) == 0)
            return resolveToError(Error::UnitTypeMismatch);
        sources = std::move(moneySources);
        targets = std::move(moneyTargets);
    }
    QVConversionUnitType type = units.typeForFlag(common);
    int flag = units.flagForType(type);

    int code = 0;
    std::optional<QVCommandConversion> conversion =
        type == QVConversionUnitTypeCurrency
            ? resolveCurrency(words, std::move(sources), std::move(targets), !targetNamed, flag, code)
            : resolveMeasure(words, std::move(sources), std::move(targets), type, flag, code);
    if (!conversion) return resolveToError(code);
    if (!holdsEveryValue(*conversion)) return resolveToError(Error::NumberTooLarge);

    const Decimal& total =
        type == QVConversionUnitTypeCurrency ? conversion->sourceValue() : conversion->siValue();
    if (losesEveryDigit(total, conversion->targetValue(), type) ||
        losesEveryDigit(total, conversion->sourceValue(), type))
        return resolveToError(Error::NumberTooSmall);
    if (!conversion->isSIValueValid(total)) return resolveToError(Error::OutOfBounds);
    setResolvedValue(std::make_shared<QVCommandConversion>(std::move(*conversion)));
}
