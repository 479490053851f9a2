/*
 * Applies edits to a resolved conversion: replacing the source or target unit, swapping the two,
 * and typing a new amount. Each edit works on a copy of the conversion. It recomputes the
 * reference value (for currencies, the rate fetched for one source unit), rebuilds the source and
 * target items from it, and assigns the copy back only when every lookup succeeded. Measures
 * convert to and from the reference unit through the unit tables, while currencies multiply the
 * source amount by the rate. The input unit, which a source-unit change sets, decides which amount
 * stays fixed when units change.
 */
#include "model/commands/QVCommandConversion.h"

#include "model/currency/QVCurrencyConversionManager.h"
#include "model/services/QVPreferenceKeys.h"
#include "model/units/QVConversionManager.h"
#include "platform/UserDefaults.h"

namespace {

// The empty Result every edit answers when it made no error, whether or not it changed anything.
const QVCommandConversion::Result kNoError = std::nullopt;

QVCommandConversionError outOfBounds() {
    return QVCommandConversionError::conversionErrorWithErrorCode(QVCommandConversionError::OutOfBounds);
}

// Read afresh on each rebuild, so a changed preference takes effect at the next edit.
bool normalizesInput() {
    return platform::UserDefaults::standardUserDefaults().boolForKey(kQVNormalizeInputKey);
}

}  // namespace

bool QVCommandConversion::isSIValueValid(const platform::Decimal& value) const {
    if (conversionType_ == QVConversionUnitTypeAngle) return true;
    return !(value < platform::Decimal::zero());
}

int QVCommandConversion::inputUnit() const {
    if (sourceArray_.empty()) return 0;
    // An input unit of 0 means none was chosen, and the first source item's unit is used.
    return inputUnit_ != 0 ? inputUnit_ : sourceArray_.front().itemUnit();
}

std::optional<platform::Decimal> QVCommandConversion::inputValue() const {
    const int unit = inputUnit();
    if (unit == 0) return std::nullopt;
    // The shown unit's own value is the conversion's, not one computed back from the quantity.
    if (unit == sourceArray_.front().itemUnit() || conversionType_ == QVConversionUnitTypeCurrency)
        return sourceValue_;
    // Example: sources 3 yd 1 ft with input unit ft; the reference quantity converted into feet
    // gives 10.
    return QVConversionManager::sharedManager().SIValueToUnit(unit, siValue_);
}

platform::Decimal QVCommandConversion::rateProduct(const platform::Decimal& value) const {
    // A not-a-number rate yields not-a-number whatever the value.
    if (siValue_.isNaN()) return platform::Decimal::notANumber();
    return siValue_ * value;
}

// Targets from siValue_: the normalised breakdown from the target unit when the system chose it,
// else one item in the target unit. False when the target unit cannot express the quantity.
bool QVCommandConversion::rebuildTargets() {
    const QVConversionManager& units = QVConversionManager::sharedManager();
    // Read before targetArray_ is replaced; callers guarantee a first item through hasItems.
    int target = targetArray_.front().itemUnit();
    if (autoConversion_) {
        auto items = units.normalizeValueForTypeWithReferenceUnit(siValue_, conversionType_, target);
        // An absent or empty breakdown falls through to a single item in the target unit.
        if (items && !items->empty()) {
            // The breakdown may begin with a unit other than `target`, so targetValue_ is read in
            // its first unit.
            auto value = units.SIValueToUnit(items->front().itemUnit(), siValue_);
            if (!value) return false;
            targetArray_ = std::move(*items);
            targetValue_ = *value;
            return true;
        }
    }
    auto value = units.SIValueToUnit(target, siValue_);
    if (!value) return false;
    targetValue_ = *value;
    targetArray_ = {QVConversionItem::initWithUnitType(target, conversionType_, *value, std::nullopt)};
    return true;
}

// Sources from siValue_ in `unit`: the breakdown when input is normalised, else one item holding the
// typed value (or, when only the unit changed, the previous source value).
bool QVCommandConversion::rebuildSources(int unit, const std::optional<platform::Decimal>& typedValue) {
    const QVConversionManager& units = QVConversionManager::sharedManager();
    Items items;
    if (normalizesInput()) {
        if (auto normalized = units.normalizeValueForTypeWithReferenceUnit(siValue_, conversionType_, unit))
            items = std::move(*normalized);
    }
    if (items.empty()) {
        platform::Decimal value = sourceValue_;
        // With a typed value, the amount is recomputed from siValue_ in `unit`. Without one,
        // sourceValue_ stays as the caller set it, which is how replaceSourceUnit keeps the amount
        // given.
        if (typedValue) {
            auto back = units.SIValueToUnit(unit, siValue_);
            if (!back) return false;
            value = *back;
        }
        items = {QVConversionItem::initWithUnitType(unit, conversionType_, value, std::nullopt)};
    }
    // After normalisation the first item's unit may differ from `unit`, so sourceValue_ follows
    // that unit.
    auto value = units.SIValueToUnit(items.front().itemUnit(), siValue_);
    if (!value) return false;
    // Members change only after every lookup succeeded, so a false return leaves the object as it
    // was.
    sourceArray_ = std::move(items);
    sourceValue_ = *value;
    return true;
}

QVCommandConversion::Result QVCommandConversion::replaceSourceUnitWith(int unit) {
    bool applied = false;
    return replaceSourceUnit(unit, applied);
}

QVCommandConversion::Result QVCommandConversion::replaceTargetUnitWith(int unit) {
    bool applied = false;
    // Both the applied flag and any failed lookup are dropped, so this always answers no error.
    replaceTargetUnit(unit, applied);
    return kNoError;
}

QVCommandConversion::Result QVCommandConversion::replaceSourceUnit(int unit, bool& applied) {
    applied = false;
    if (!hasItems()) return kNoError;
    // Work happens on a copy that is assigned back at the end, so every early return leaves *this
    // unchanged.
    QVCommandConversion next = *this;
    // The new unit becomes the input unit, and later edits keep their amount in it.
    next.inputUnit_ = unit;
    int target = targetArray_.front().itemUnit();
    if (conversionType_ == QVConversionUnitTypeCurrency) {
        // Fetches the rate of one unit of the new currency in the target currency. Example:
        // sourceValue_ 10 at rate 2 gives a target of 20.
        auto answer = QVCurrencyConversionManager::sharedManager().convertedValueFromUnit(
            platform::Decimal::one(), unit, target);
        if (!answer) return kNoError;
        next.siValue_ = answer->value();
        platform::Decimal amount = next.rateProduct(sourceValue_);
        // For currencies, validity is checked on the converted amount.
        if (!next.isSIValueValid(amount)) return outOfBounds();
        next.sourceArray_ = {
            QVConversionItem::initWithUnitType(unit, conversionType_, sourceValue_, std::nullopt)};
        next.targetArray_ = {
            QVConversionItem::initWithUnitType(target, conversionType_, amount, std::nullopt)};
        next.targetValue_ = amount;
        next.date_ = answer->date();
    } else {
        // The amount the person gave (the split's whole in its unit) is the one that stays.
        const std::optional<platform::Decimal> amount = inputValue();
        // Example: 10 ft in cm with new unit m; 10 is read as 10 m, so the target becomes 1000 cm.
        if (!amount) return kNoError;
        auto si = QVConversionManager::sharedManager().SIValueFromUnit(unit, *amount);
        if (!si) return kNoError;
        // Checking on *this is equivalent to checking on next, because the category does not
        // change.
        if (!isSIValueValid(*si)) return outOfBounds();
        next.siValue_ = *si;
        next.sourceValue_ = *amount;
        // Without a typed value, rebuildSources keeps sourceValue_ (the amount just set) as the
        // single source item unless normalisation splits it.
        if (!next.rebuildSources(unit, std::nullopt) || !next.rebuildTargets()) return kNoError;
    }
    *this = std::move(next);
    applied = true;
    return kNoError;
}

void QVCommandConversion::replaceTargetUnit(int unit, bool& applied) {
    applied = false;
    if (!hasItems()) return;
    QVCommandConversion next = *this;
    // Choosing a target unit ends automatic choice, so later rebuildTargets calls no longer split
    // the target.
    next.autoConversion_ = false;
    if (conversionType_ == QVConversionUnitTypeCurrency) {
        int source = sourceArray_.front().itemUnit();
        // The rate runs from the current source currency to the new one, and the date follows this
        // rate.
        auto answer = QVCurrencyConversionManager::sharedManager().convertedValueFromUnit(
            platform::Decimal::one(), source, unit);
        if (!answer) return;
        next.siValue_ = answer->value();
        next.targetValue_ = next.rateProduct(sourceValue_);
        next.date_ = answer->date();
    } else {
        auto value = QVConversionManager::sharedManager().SIValueToUnit(unit, siValue_);
        if (!value) return;
        next.targetValue_ = *value;
    }
    // A single item replaces any breakdown the target had.
    next.targetArray_ = {
        QVConversionItem::initWithUnitType(unit, conversionType_, next.targetValue_, std::nullopt)};
    *this = std::move(next);
    applied = true;
}

QVCommandConversion::Result QVCommandConversion::replaceSourceValueWith(const platform::Decimal& value) {
    if (!hasItems()) return kNoError;
    // With normalised sources such as 3 yd 1 ft, the value is read in the first item's unit,
    // yards.
    return replaceSourceValue(sourceArray_.front().itemUnit(), value);
}

QVCommandConversion::Result QVCommandConversion::replaceInputValueWith(const platform::Decimal& value) {
    if (!hasItems()) return kNoError;
    return replaceSourceValue(inputUnit(), value);
}

// The value is in `source`, the first source item's unit or the input unit; for currencies they are one.
QVCommandConversion::Result QVCommandConversion::replaceSourceValue(int source,
                                                                    const platform::Decimal& value) {
    // There is no hasItems check here; both public callers make it first.
    QVCommandConversion next = *this;
    if (conversionType_ == QVConversionUnitTypeCurrency) {
        // Uses the rate already held, with no new lookup, so date_ is kept.
        platform::Decimal amount = rateProduct(value);
        if (!isSIValueValid(amount)) return outOfBounds();
        int target = targetArray_.front().itemUnit();
        next.sourceArray_ = {
            QVConversionItem::initWithUnitType(source, conversionType_, value, std::nullopt)};
        next.targetArray_ = {
            QVConversionItem::initWithUnitType(target, conversionType_, amount, std::nullopt)};
        next.sourceValue_ = value;
        next.targetValue_ = amount;
    } else {
        auto si = QVConversionManager::sharedManager().SIValueFromUnit(source, value);
        if (!si) return kNoError;
        if (!isSIValueValid(*si)) return outOfBounds();
        next.siValue_ = *si;
        // Passing the typed value makes the source item's amount be recomputed from the new
        // siValue_ in `source`.
        if (!next.rebuildSources(source, value) || !next.rebuildTargets()) return kNoError;
    }
    *this = std::move(next);
    return kNoError;
}

QVCommandConversion::Result QVCommandConversion::swapSourceAndTargetUnits() {
    if (!hasItems()) return kNoError;
    // Both halves go on a copy, so that a rate missing for the second half leaves nothing half-swapped.
    QVCommandConversion next = *this;
    // The unit the person gave swaps, not the first of its split: 10 ft in cm becomes 10 cm in ft.
    int source = inputUnit();
    int target = targetArray_.front().itemUnit();
    bool applied = false;
    // A Result tests true only when it holds an error, so OutOfBounds is passed on and nothing is
    // swapped.
    if (Result error = next.replaceSourceUnit(target, applied)) return error;
    if (!applied) return kNoError;
    // Example: 10 ft in cm becomes 10 cm in cm after the first step, then 10 cm in ft, about 0.328
    // ft. replaceTargetUnit makes no error, so only applied is checked.
    next.replaceTargetUnit(source, applied);
    if (!applied) return kNoError;
    *this = std::move(next);
    return kNoError;
}
