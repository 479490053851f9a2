/*
 * Keeps the one conversion the screen shows and turns each edit into a new state and a
 * notification. Edits go to the held QVCommandConversion, and applyEdit or sourceValueDidChange
 * then stores the returned error. On success they recompute the view bounds with computeAutoBounds
 * and post on the default notification center. Persistence is a pipe-separated text of twelve
 * fields, with items as tilde-separated triples, written by stringRepresentation and read back by
 * populate, which checks every field and every unit's category before changing anything. Loading
 * falls back to the category's registered default text, and for currencies reapplies the
 * registry's current rate afterwards.
 */
#include "model/commands/QVConversionDataManager.h"

#include "model/currency/QVCurrencyConversionManager.h"
#include "model/services/QVAppPreferences.h"
#include "model/services/QVDateExtensions.h"
#include "model/services/QVErrorReporter.h"
#include "model/services/QVPreferenceKeys.h"
#include "model/services/QVTextCase.h"
#include "model/units/QVConversionManager.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace {

using platform::Decimal;

// Written for a missing value or date and read back: as not-a-number for values, as absent for
// dates and bounds.
constexpr const char* kNullText = "(null)";
// The fields of stringRepresentation: type, auto flag, sources, targets, three values, date and
// four bounds.
constexpr std::size_t kFieldCount = 12;

// The arithmetic of the bounds and rate updates: plain rounding, no scale, underflow gives 0, overflow
// and division by zero the largest number. The unit model computes with the same behaviour.
const platform::DecimalBehavior& behavior() {
    return QVConversionManager::sharedManager();
}

void post(const char* name) {
    platform::NotificationCenter::defaultCenter().post(name);
}

// Keeps empty pieces and always answers at least one: "a||b" gives "a", "", "b"; "" gives one
// empty piece; "1~2~3~" ends with an empty piece.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = text.find(separator, start);
        if (end == std::string_view::npos) {
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

// from_chars accepts no leading "+" or spaces, and the end check refuses trailing text, so "12a"
// gives nullopt, as does a value beyond int's range.
std::optional<int> integerFrom(std::string_view text) {
    int value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Decimal text as this file writes it: plain notation with "." or "NaN". Anything else is damage,
// which Decimal::fromString alone would read as not-a-number without saying so.
std::optional<Decimal> decimalFrom(std::string_view text) {
    if (text == "NaN") return Decimal::notANumber();
    // An optional "-", digits, then optionally "." and more digits, with at least one digit in
    // all: "5.", ".5" and "-0.25" pass; "-", ".", "1e5" and "" do not.
    std::size_t i = 0, digits = 0;
    if (i < text.size() && text[i] == '-') ++i;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) ++digits;
    }
    if (digits == 0 || i != text.size()) return std::nullopt;
    return Decimal::fromString(text);
}

std::string textOf(const std::optional<Decimal>& value) {
    // A missing value becomes kNullText, which populate and arrayFromString read back as
    // not-a-number rather than as missing.
    return value ? value->toString() : kNullText;
}

// The two values in order, minimum first (either may be missing when a unit has no factor).
void setOrdered(std::optional<Decimal> a, std::optional<Decimal> b, std::optional<Decimal>& min,
                std::optional<Decimal>& max) {
    // With either value missing no swap happens, so each keeps its own side.
    if (a && b && *b < *a) std::swap(a, b);
    min = a;
    max = b;
}

// A bound of the angle or temperature view, kept to single precision. A bound beyond the range of a
// float (an angle of 1e50 degrees) would not convert to one at all: it keeps double precision, and
// beyond a decimal's range becomes the largest decimal, as an overflow does elsewhere.
Decimal boundFrom(double value) {
    if (std::fabs(value) <= std::numeric_limits<float>::max())
        return Decimal::fromFloat(static_cast<float>(value));
    Decimal bound = Decimal::fromDouble(value);
    if (!bound.isNaN()) return bound;
    // A not-a-number from fromDouble is taken as out of range, and the sign of the double picks
    // which end.
    return value < 0 ? Decimal::minimum() : Decimal::maximum();
}

// The power of ten above a non-negative value: 10 for 0 to 9.99, 100 for 10 to 99.9 ...
int exponentAbove(double x) {
    // Adding 1 below 1 avoids the log of zero and keeps 0 to 1 at exponent 1: 0 gives log10(1) =
    // 0, so 1 and a bound of 10; 250 gives floor(2.39) + 1 = 3, so 1000; exactly 10 gives 2, so
    // 100, a bound above the value.
    return static_cast<int>(std::floor(std::log10(x < 1 ? x + 1 : x))) + 1;
}

}  // namespace

QVConversionDataManager& QVConversionDataManager::sharedManager() {
    // Built on first call as a function-local static and kept until exit; copying is deleted, so
    // every caller shares this one state.
    static QVConversionDataManager manager;
    return manager;
}

int QVConversionDataManager::sourceUnit() const {
    // The first item stands for the list; an empty list or no conversion gives unit 0.
    if (!commandConversion_ || commandConversion_->sourceArray().empty()) return 0;
    return commandConversion_->sourceArray().front().itemUnit();
}

int QVConversionDataManager::targetUnit() const {
    if (!commandConversion_ || commandConversion_->targetArray().empty()) return 0;
    return commandConversion_->targetArray().front().itemUnit();
}

QVConversionUnitType QVConversionDataManager::conversionType() const {
    return commandConversion_ ? commandConversion_->conversionType() : QVConversionUnitTypeUnknown;
}

std::optional<Decimal> QVConversionDataManager::sourceValue() const {
    // An empty source list answers nullopt even when the conversion holds a value.
    if (!commandConversion_ || commandConversion_->sourceArray().empty()) return std::nullopt;
    return commandConversion_->sourceValue();
}

int QVConversionDataManager::inputUnit() const {
    return commandConversion_ ? commandConversion_->inputUnit() : 0;
}

std::optional<Decimal> QVConversionDataManager::inputValue() const {
    return commandConversion_ ? commandConversion_->inputValue() : std::nullopt;
}

std::optional<Decimal> QVConversionDataManager::targetValue() const {
    if (!commandConversion_ || commandConversion_->targetArray().empty()) return std::nullopt;
    return commandConversion_->targetValue();
}

void QVConversionDataManager::saveToPreferences() {
    // While an edit error is held nothing is written, so the stored text stays the last one saved
    // without an error.
    if (!commandConversion_ || commandConversionError_) return;
    if (commandConversion_->conversionType() == QVConversionUnitTypeUnknown) return;
    std::optional<std::string> key =
        QVAppPreferences::keyForConversionForType(commandConversion_->conversionType());
    if (!key) return;
    platform::UserDefaults& defaults = platform::UserDefaults::standardUserDefaults();
    // stringRepresentation answers nullopt only without a conversion, which the first check
    // excludes.
    defaults.setString(*stringRepresentation(), *key);
    // The last-launch category is written after the conversion text, and synchronize then writes
    // both to the store.
    defaults.setInteger(commandConversion_->conversionType(), kQVLastLaunchUnitTypeKey);
    defaults.synchronize();
}

void QVConversionDataManager::loadFromPreferencesForType(QVConversionUnitType type) {
    if (type == QVConversionUnitTypeUnknown) return;
    std::optional<std::string> key = QVAppPreferences::keyForConversionForType(type);
    if (!key) return;
    std::optional<std::string> stored = platform::UserDefaults::standardUserDefaults().stringForKey(*key);
    // Another category's text under this key would show the wrong category: damage like any other.
    auto loads = [&](const std::optional<std::string>& text) { return text && populate(*text, type); };
    // populate with the expected type refuses another category's text; a missing key fails the
    // same way and is reported too.
    if (!loads(stored)) {
        QVErrorReporter::sharedErrorReporter().reportErrorWithString("unreadable stored conversion under " +
                                                                     *key);
        // If the registered default does not read either, conversion, error and bounds are all
        // cleared, so nothing of the previous category is left in place under this one.
        if (!loads(QVAppPreferences::defaultConversionForType(type))) {
            commandConversion_.reset();
            commandConversionError_.reset();
            sourceMinBound_ = sourceMaxBound_ = targetMinBound_ = targetMaxBound_ = std::nullopt;
        }
    }
    // Posted whether the stored text, the default or nothing was loaded.
    post(kQVDataDidLoadFromPreferencesNotification);

    if (type != QVConversionUnitTypeCurrency || !commandConversion_) return;
    // The registry is asked for one unit of the source in the target; its codes, rate and date go
    // through updateCurrencyForSourceIso, which applies them only when they name the current pair.
    auto answer = QVCurrencyConversionManager::sharedManager().convertedValueFromUnit(
        Decimal::one(), sourceUnit(), targetUnit());
    if (answer)
        updateCurrencyForSourceIso(answer->sourceIsoCode(), answer->targetIsoCode(), answer->value(),
                                   answer->date());
}

void QVConversionDataManager::applyEdit(QVCommandConversion::Result result) {
    // Assigned in every case, so a success clears the error of an earlier edit.
    commandConversionError_ = result;
    // On an error the previous bounds stay.
    if (!result) computeAutoBounds();
    post(kQVDataDidChangeNotification);
}

void QVConversionDataManager::swapSourceAndTargetUnits() {
    if (commandConversion_) applyEdit(commandConversion_->swapSourceAndTargetUnits());
}

void QVConversionDataManager::changeSourceUnit(int unit) {
    if (commandConversion_) applyEdit(commandConversion_->replaceSourceUnitWith(unit));
}

void QVConversionDataManager::changeTargetUnit(int unit) {
    if (commandConversion_) applyEdit(commandConversion_->replaceTargetUnitWith(unit));
}

void QVConversionDataManager::changeSourceValue(const Decimal& value, bool withinBounds) {
    if (!commandConversion_) return;
    commandConversionError_ = commandConversion_->replaceSourceValueWith(value);
    sourceValueDidChange(withinBounds);
}

void QVConversionDataManager::changeInputValue(const Decimal& value) {
    if (!commandConversion_) return;
    commandConversionError_ = commandConversion_->replaceInputValueWith(value);
    // Passes false, so the bounds are always recomputed and kQVDataDidChangeNotification posted.
    sourceValueDidChange(false);
}

void QVConversionDataManager::sourceValueDidChange(bool withinBounds) {
    // On an error neither the bounds change nor any notification is posted.
    if (commandConversionError_) return;
    if (withinBounds) {
        post(kQVDataSourceValueDidChangeNotification);
        return;
    }
    computeAutoBounds();
    post(kQVDataDidChangeNotification);
}

void QVConversionDataManager::updateCurrencyForSourceIso(const std::string& sourceIso,
                                                         const std::string& targetIso, const Decimal& factor,
                                                         std::optional<platform::Date> date) {
    if (!commandConversion_ || commandConversion_->conversionType() != QVConversionUnitTypeCurrency) return;
    std::optional<std::string> source = QVCurrencyConversionManager::isoCodeFor(sourceUnit());
    std::optional<std::string> target = QVCurrencyConversionManager::isoCodeFor(targetUnit());
    // Matching ignores case: "usd" matches a current source of "USD". A rate for any other pair is
    // dropped.
    if (!source || !target || !QVEqualsIgnoringCase(*source, sourceIso) ||
        !QVEqualsIgnoringCase(*target, targetIso))
        return;
    QVCommandConversion& conversion = *commandConversion_;
    const std::optional<Decimal>& amount = conversion.sourceArray().front().itemValue();
    // Without a first source amount nothing changes.
    if (!amount) return;
    // Not-a-number times anything would count as an overflow and show the largest number.
    Decimal total =
        factor.isNaN() || amount->isNaN() ? Decimal::notANumber() : amount->multiply(factor, behavior());
    // Works on a copy of the target list and sets the changed copy back.
    std::vector<QVConversionItem> targets = conversion.targetArray();
    targets.front().setItemValue(total);
    conversion.setTargetArray(std::move(targets));
    conversion.setTargetValue(total);
    // siValue keeps the rate, which computeAutoBounds multiplies into the target maximum for
    // currencies.
    conversion.setSiValue(factor);
    conversion.setDate(date);
    computeAutoBounds();
    post(kQVDataDidChangeNotification);
}

void QVConversionDataManager::computeAutoBounds() {
    if (!commandConversion_) return;
    const QVCommandConversion& conversion = *commandConversion_;
    const QVConversionManager& units = QVConversionManager::sharedManager();
    const int source = sourceUnit(), target = targetUnit();

    switch (conversion.conversionType()) {
        case QVConversionUnitTypeAngle: {
            // The angle is read as degrees, as the bounds are converted from QVUnit::DEGREE; a
            // not-a-number leaves the old bounds.
            double x = conversion.siValue().toDouble();
            if (std::isnan(x)) return;
            // floor rounds toward minus infinity, so the range is the turn holding x: 370 gives
            // 360 to 720, and -10 gives -360 to 0.
            double turn = std::floor(x / 360) * 360;
            Decimal lower = boundFrom(turn);
            Decimal upper = boundFrom(turn + 360);
            sourceMinBound_ = units.convertValue(lower, QVUnit::DEGREE, source);
            sourceMaxBound_ = units.convertValue(upper, QVUnit::DEGREE, source);
            targetMinBound_ = units.convertValue(lower, QVUnit::DEGREE, target);
            targetMaxBound_ = units.convertValue(upper, QVUnit::DEGREE, target);
            return;
        }
        case QVConversionUnitTypeTemperature: {
            double x = conversion.siValue().toDouble();
            // A negative or not-a-number value leaves the old bounds; otherwise the upper bound is
            // a power of ten above x in kelvin, so 300 gives 1000.
            if (std::isnan(x) || x < 0) return;
            Decimal upper = boundFrom(std::pow(10.0, exponentAbove(x)));
            Decimal lower;
            // setOrdered puts the smaller converted value first, whatever order the unit
            // conversion gives.
            setOrdered(units.convertValue(lower, QVUnit::KELVIN, source),
                       units.convertValue(upper, QVUnit::KELVIN, source), sourceMinBound_, sourceMaxBound_);
            setOrdered(units.convertValue(lower, QVUnit::KELVIN, target),
                       units.convertValue(upper, QVUnit::KELVIN, target), targetMinBound_, targetMaxBound_);
            return;
        }
        default:
            break;
    }

    // Other categories scale from the source value: 42 gives 0 to 100 in the source unit.
    std::optional<Decimal> value = sourceValue();
    if (!value) return;
    double x = value->toDouble();
    if (std::isnan(x) || x < 0) return;
    // A finite double has an exponent of at most a few hundred, so the cast to short keeps it.
    Decimal upper = Decimal::one().multiplyByPowerOf10(static_cast<short>(exponentAbove(x)), behavior());
    sourceMinBound_ = Decimal::zero();
    sourceMaxBound_ = upper;
    // Currency target bounds use the rate in siValue rather than the units table: an upper of 100
    // at a rate of 0.9 gives 0 to 90.
    if (conversion.conversionType() == QVConversionUnitTypeCurrency) {
        targetMinBound_ = Decimal::zero();
        targetMaxBound_ = conversion.siValue().isNaN() ? Decimal::notANumber()
                                                       : upper.multiply(conversion.siValue(), behavior());
        return;
    }
    // Other categories convert both ends from the source to the target unit, ordered by
    // setOrdered.
    setOrdered(units.convertValue(Decimal::zero(), source, target), units.convertValue(upper, source, target),
               targetMinBound_, targetMaxBound_);
}

std::string QVConversionDataManager::stringForArray(const std::vector<QVConversionItem>& items) {
    std::string text;
    // Each item ends with "~", so two items give "f~u~v~f~u~v~" and none gives "".
    for (const QVConversionItem& item : items)
        text += std::to_string(item.itemFlag()) + "~" + std::to_string(item.itemUnit()) + "~" +
                textOf(item.itemValue()) + "~";
    return text;
}

std::optional<std::vector<QVConversionItem>> QVConversionDataManager::arrayFromString(std::string_view text) {
    std::vector<QVConversionItem> items;
    std::vector<std::string_view> pieces = split(text, '~');
    // Splitting "f~u~v~" gives four pieces, the last one empty; the loop stops once fewer than
    // three remain, so that piece and any incomplete group are ignored.
    for (std::size_t i = 0; i + 3 <= pieces.size(); i += 3) {
        std::optional<int> flag = integerFrom(pieces[i]), unit = integerFrom(pieces[i + 1]);
        // A value of kNullText reads as not-a-number; any other text must pass decimalFrom.
        std::optional<Decimal> value =
            pieces[i + 2] == kNullText ? std::optional(Decimal::notANumber()) : decimalFrom(pieces[i + 2]);
        if (!flag || !unit || !value) return std::nullopt;
        items.push_back(QVConversionItem::initWithUnitFlag(*unit, *flag, *value, std::nullopt));
    }
    return items;
}

std::optional<std::string> QVConversionDataManager::stringRepresentation() const {
    if (!commandConversion_) return std::nullopt;
    const QVCommandConversion& c = *commandConversion_;
    // The date is written as RFC 3339 text, or as kNullText without one.
    std::string date = c.date() ? QVDateExtensions::rfc3339String(*c.date()) : kNullText;
    // The field order must match the indexes populate reads, 0 to 11.
    return std::to_string(c.conversionType()) + "|" + (c.autoConversion() ? "1" : "0") + "|" +
           stringForArray(c.sourceArray()) + "|" + stringForArray(c.targetArray()) + "|" +
           textOf(c.siValue()) + "|" + textOf(c.sourceValue()) + "|" + textOf(c.targetValue()) + "|" + date +
           "|" + textOf(sourceMinBound_) + "|" + textOf(sourceMaxBound_) + "|" + textOf(targetMinBound_) +
           "|" + textOf(targetMaxBound_);
}

bool QVConversionDataManager::populateFromString(std::string_view text) {
    return populate(text, QVConversionUnitTypeUnknown);
}

bool QVConversionDataManager::populate(std::string_view text, QVConversionUnitType expected) {
    std::vector<std::string_view> fields = split(text, '|');
    // split never answers an empty list, so empty text needs its own check.
    if (text.empty() || fields.size() != kFieldCount) return false;

    std::optional<int> type = integerFrom(fields[0]), automatic = integerFrom(fields[1]);
    std::optional<std::vector<QVConversionItem>> sources = arrayFromString(fields[2]);
    std::optional<std::vector<QVConversionItem>> targets = arrayFromString(fields[3]);
    if (!type || !automatic || !sources || !targets) return false;
    // Units outside the category would be converted with another category's factors.
    const QVConversionManager& units = QVConversionManager::sharedManager();
    // The type must be one the units table names and not the unknown category, and every item's
    // unit must belong to it.
    if (!units.internalNameForType(*type) || *type == QVConversionUnitTypeUnknown) return false;
    if (expected != QVConversionUnitTypeUnknown && *type != expected) return false;
    for (const auto* items : {&*sources, &*targets})
        for (const QVConversionItem& item : *items)
            if (units.typeForUnit(item.itemUnit()) != *type) return false;

    // A value the writer had not ("(null)") reads as not-a-number; any other text must be a number.
    auto value = [](std::string_view field) {
        return field == kNullText ? std::optional(Decimal::notANumber()) : decimalFrom(field);
    };
    // Values read kNullText as not-a-number, while the bounds below keep it as missing.
    std::optional<Decimal> si = value(fields[4]), source = value(fields[5]), target = value(fields[6]);
    std::optional<platform::Date> date;
    if (fields[7] != kNullText) {
        date = QVDateExtensions::dateWithRFC3339String(fields[7]);
        if (!date) return false;
    }
    // Indexed as source minimum, source maximum, target minimum, target maximum.
    std::optional<Decimal> bounds[4];
    for (int i = 0; i < 4; ++i) {
        std::string_view field = fields[8 + static_cast<std::size_t>(i)];
        if (field == kNullText) continue;
        bounds[i] = decimalFrom(field);
        if (!bounds[i]) return false;
    }
    if (!si || !source || !target) return false;

    // Every field is checked before this point, so a refused text leaves the held conversion,
    // error and bounds untouched.
    commandConversion_ = std::make_shared<QVCommandConversion>(
        *type, *automatic != 0, std::move(*sources), std::move(*targets), *si, *source, *target, date);
    // The loaded conversion starts with no edit error.
    commandConversionError_.reset();
    sourceMinBound_ = bounds[0];
    sourceMaxBound_ = bounds[1];
    targetMinBound_ = bounds[2];
    targetMaxBound_ = bounds[3];
    return true;
}
