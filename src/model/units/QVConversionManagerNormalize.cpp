// Normalisation of QVConversionManager: how a reference value becomes the amounts shown, one amount in the
// unit asked for, or a ladder of whole units and a remainder for lengths and times.
#include "model/units/QVConversionManager.h"

#include "platform/Assert.h"

#include <initializer_list>

using platform::Decimal;

namespace {

// mantissa x 10^exponent: the constants below are made without reading text.
Decimal number(platform::DecimalMantissa mantissa, int exponent = 0) {
    // Every constant of the ladders is made this way: number(27432, -1) is 2743.2 and number(1,
    // -3) is 0.001.
    return Decimal::fromMantissa(mantissa, exponent, false);
}

// The flag is flagForType's bit for the category, or 1 for a type with no category row. A value
// the conversion could not produce stays std::nullopt here, while the ladder passes NaN.
QVConversionItem item(const QVConversionManager& manager, int unit, QVConversionUnitType type,
                      std::optional<Decimal> value) {
    return QVConversionItem(unit, manager.flagForType(type), std::move(value), std::nullopt);
}

// This is the path with no ladder: s is converted from the reference unit to `unit` and becomes a
// single item, even when the conversion gives no value.
std::vector<QVConversionItem> oneItem(const QVConversionManager& manager, const Decimal& s,
                                      QVConversionUnitType type, int unit) {
    return {item(manager, unit, type, manager.SIValueToUnit(unit, s))};
}

// s to its first `digits` significant digits. An amount reaches a ladder with the tail of a fraction
// that never ends (1/3 h is 1199.999... s) or of a binary one (7/3 typed as a decimal number):
// whole units are counted from what a person could have meant, never "19 min 59 s 1,000 ms".
Decimal significant(const Decimal& s, int digits) {
    // Zero and NaN are returned as they are. Zero has no digits to count, and NaN has no
    // meaningful mantissa.
    if (s.isNaN() || s.isZero()) return s;
    int length = 0;
    // This counts the decimal digits of the mantissa. For example, 1199.99999999999999 held as an
    // 18-digit mantissa with exponent -14 gives length 18.
    for (platform::DecimalMantissa m = s.mantissa(); m != 0; m /= 10) ++length;
    if (length <= digits) return s;
    // The argument is the number of places to keep after the decimal point: digits minus the count
    // of integer digits (length + exponent). For the example above, 15 - (18 - 14) = 11 places,
    // and plain rounding gives 1200.00000000000. A large value with a positive exponent gets a
    // negative count and is rounded to tens or more.
    return s.rounded(static_cast<short>(digits - (length + s.exponent())), platform::RoundingMode::Plain);
}

// This is a linear scan, fine for the short lists it is given.
bool isOneOf(int unit, std::initializer_list<int> units) {
    for (int candidate : units)
        if (candidate == unit) return true;
    return false;
}

}  // namespace

std::optional<std::vector<QVConversionItem>> QVConversionManager::normalizeValueForTypeWithReferenceUnit(
    const Decimal& s, QVConversionUnitType type, int unit) const {
    // A zero reference value is zero in any unit converted by a plain factor, so it skips
    // conversion and every ladder. A ladder would push nothing for zero and trip the "array is
    // empty" assert. Temperature scales have offsets, so their zero still goes through conversion.
    if (s.isZero() && type != QVConversionUnitTypeTemperature)
        return std::vector<QVConversionItem>{item(*this, unit, type, s)};
    // Each category has its own method, even where several only build one item, so a ladder can be
    // added to one category here.
    switch (type) {
        case QVConversionUnitTypeAngle:
            return normalizeValueForAngleWithReferenceUnit(s, unit);
        case QVConversionUnitTypeArea:
            return normalizeValueForAreaWithReferenceUnit(s, unit);
        case QVConversionUnitTypeCurrency:
            return normalizeValueForCurrencyWithReferenceUnit(s, unit);
        case QVConversionUnitTypeDataRate:
            return normalizeValueForDataRateWithReferenceUnit(s, unit);
        case QVConversionUnitTypeDataSize:
            return normalizeValueForDataSizeWithReferenceUnit(s, unit);
        case QVConversionUnitTypeDensity:
            return normalizeValueForDensityWithReferenceUnit(s, unit);
        case QVConversionUnitTypeEnergy:
            return normalizeValueForEnergyWithReferenceUnit(s, unit);
        case QVConversionUnitTypeForce:
            return normalizeValueForForceWithReferenceUnit(s, unit);
        case QVConversionUnitTypeFuel:
            return normalizeValueForFuelWithReferenceUnit(s, unit);
        case QVConversionUnitTypeIlluminance:
            return normalizeValueForIlluminanceWithReferenceUnit(s, unit);
        case QVConversionUnitTypeLength:
            return normalizeValueForLengthWithReferenceUnit(s, unit);
        case QVConversionUnitTypeMass:
            return normalizeValueForMassWithReferenceUnit(s, unit);
        case QVConversionUnitTypePower:
            return normalizeValueForPowerWithReferenceUnit(s, unit);
        case QVConversionUnitTypePressure:
            return normalizeValueForPressureWithReferenceUnit(s, unit);
        case QVConversionUnitTypeRadioactivity:
            return normalizeValueForRadioactivityWithReferenceUnit(s, unit);
        case QVConversionUnitTypeSpeed:
            return normalizeValueForSpeedWithReferenceUnit(s, unit);
        case QVConversionUnitTypeTemperature:
            return normalizeValueForTemperatureWithReferenceUnit(s, unit);
        case QVConversionUnitTypeTime:
            return normalizeValueForTimeWithReferenceUnit(s, unit);
        case QVConversionUnitTypeVolume:
            return normalizeValueForVolumeWithReferenceUnit(s, unit);
        case QVConversionUnitTypeVolumetricFlow:
            return normalizeValueForVolumetricFlowWithReferenceUnit(s, unit);
        // QVConversionUnitTypeUnknown and any type not listed get no items; this is the only
        // std::nullopt this method returns.
        default:
            return std::nullopt;
    }
}

// Currency amounts are not reference values: they are shown as they are.
std::vector<QVConversionItem> QVConversionManager::normalizeValueForCurrencyWithReferenceUnit(
    const Decimal& s, int unit) const {
    // Nothing is converted, so s must already be in `unit`.
    return {item(*this, unit, QVConversionUnitTypeCurrency, s)};
}

// s is in millimetres. The lines are read once: every answer without a target unit
// passes here.
std::vector<QVConversionItem> QVConversionManager::normalizeValueForLengthWithReferenceUnit(const Decimal& s,
                                                                                            int unit) const {
    using namespace QVUnit;
    constexpr QVConversionUnitType type = QVConversionUnitTypeLength;
    // Any metric target unit selects the metric ladders, and the size of s chooses among them.
    // Asking for NANOMETER with 5000 mm still gives "5 m". For 1234567 mm the kilometre line gives
    // 1 km, and the rest, 234567 mm, ends as 234.567 m.
    if (isOneOf(unit, {ANGSTROM, CENTIMETER, DECIMETER, KILOMETER, METER, MICRON, MILLIMETER, NANOMETER})) {
        // A ladder's units, largest first: whole amounts of each but the last, which keeps the rest.
        static constexpr int fromKilometres[] = {KILOMETER, METER};
        static constexpr int fromMetres[] = {METER, CENTIMETER};
        static constexpr int fromCentimetres[] = {CENTIMETER, MILLIMETER};
        static constexpr int fromMillimetres[] = {MILLIMETER, MICRON, NANOMETER, ANGSTROM};
        static const struct {
            // The thresholds are 1 km, 1 m and 1 cm expressed in millimetres. A function-local
            // static is built once, on first use.
            Decimal kilometres = number(1000000), metres = number(1000), centimetres = number(10);
        } metric;
        if (s >= metric.kilometres) return normalizeValueWithUnitArrayForType(s, fromKilometres, type);
        if (s >= metric.metres) return normalizeValueWithUnitArrayForType(s, fromMetres, type);
        if (s >= metric.centimetres) return normalizeValueWithUnitArrayForType(s, fromCentimetres, type);
        // Below 1 cm, whole units may come out deep in the ladder. For 0.0005 mm, the millimetre
        // and micron steps are 0 and are skipped, nanometres give 500, and the ångström step has
        // nothing left to show.
        return normalizeValueWithUnitArrayForType(s, fromMillimetres, type);
    }
    // Imperial targets get imperial ladders, whichever of the four was asked for.
    if (isOneOf(unit, {FOOT, INCH, MILE, YARD})) {
        static constexpr int fromMiles[] = {MILE, YARD, FOOT, INCH};
        static constexpr int fromYards[] = {YARD, FOOT, INCH};
        static constexpr int fromFeet[] = {FOOT, INCH};
        // The thresholds are 1609344 mm (one international mile) and 2743.2 mm, which is three
        // yards of 914.4 mm. So 1828.8 mm, two yards, comes out as 6 ft.
        static const struct { Decimal miles = number(1609344), yards = number(27432, -1); } imperial;
        if (s >= imperial.miles) return normalizeValueWithUnitArrayForType(s, fromMiles, type);
        if (s >= imperial.yards) return normalizeValueWithUnitArrayForType(s, fromYards, type);
        return normalizeValueWithUnitArrayForType(s, fromFeet, type);
    }
    // Every other length unit gets one amount in that unit.
    return oneItem(*this, s, type, unit);
}

// s is in seconds. The year line starts at 31556926 s, below the YEAR factor: a value between the two
// starts with days.
std::vector<QVConversionItem> QVConversionManager::normalizeValueForTimeWithReferenceUnit(const Decimal& s,
                                                                                          int unit) const {
    using namespace QVUnit;
    constexpr QVConversionUnitType type = QVConversionUnitTypeTime;
    // Only SECOND is shown as one amount. Any other time target gets the ladder for the size of s,
    // so 90 s asked in minutes gives 1 min 30 s.
    if (unit == SECOND) return oneItem(*this, s, type, unit);
    // From the longest line down: the first the value reaches gives the ladder.
    struct Line {
        Decimal from;
        std::span<const int> units;
    };
    // The year ladder has no SECOND, so whatever is left after the hours is shown as a fraction of
    // a minute.
    static constexpr int fromYears[] = {YEAR, DAY, HOUR, MINUTE};  // a year of 365.25 days
    static constexpr int fromWeeks[] = {WEEK, DAY, HOUR, MINUTE, SECOND};
    static constexpr int fromDays[] = {DAY, HOUR, MINUTE, SECOND};
    static constexpr int fromHours[] = {HOUR, MINUTE, SECOND, MILLISECOND};
    static constexpr int fromMinutes[] = {MINUTE, SECOND, MILLISECOND};
    static constexpr int fromSeconds[] = {SECOND, MILLISECOND};
    static constexpr int fromMilliseconds[] = {MILLISECOND, MICROSECOND};
    static constexpr int shortest[] = {MICROSECOND, NANOSECOND, PICOSECOND};
    // The lines must stay in descending order, because the loop takes the first one reached. The
    // week line starts at 604800 s, which is 7 days.
    static const Line lines[] = {
        {number(31556926), fromYears},     {number(604800), fromWeeks}, {number(86400), fromDays},
        {number(3600), fromHours},         {number(60), fromMinutes},   {number(1), fromSeconds},
        {number(1, -3), fromMilliseconds},
    };
    // For example, 700000 s passes the week line and gives 1 wk, 1 d, 2 h, 33 min and 20 s, each
    // step subtracting its whole amount before the next.
    for (const Line& line : lines)
        if (s >= line.from) return normalizeValueWithUnitArrayForType(s, line.units, type);
    // Values below 1 ms, including negative ones, which are below every line, end in microseconds,
    // nanoseconds and picoseconds.
    return normalizeValueWithUnitArrayForType(s, shortest, type);
}

std::vector<QVConversionItem> QVConversionManager::normalizeValueWithUnitArrayForType(
    const Decimal& s, std::span<const int> units, QVConversionUnitType type) const {
    QV_ASSERT(!units.empty(), "error normalizing... unit array needs to be specified");
    // Rounding happens once, before any whole unit is counted. The subtractions afterwards work on
    // the rounded value.
    Decimal remaining = significant(s, 15);
    std::vector<QVConversionItem> items;
    for (size_t i = 0; i < units.size(); ++i) {
        const int unit = units[i];
        // A step whose conversion gives no value carries NaN on through the ladder instead of
        // stopping it.
        Decimal v = SIValueToUnit(unit, remaining).value_or(Decimal::notANumber());
        if (i + 1 == units.size()) {
            // The last step keeps the remainder as it is, fraction and all.
            if (!v.isZero()) items.push_back(item(*this, unit, type, v));
            break;
        }
        // Truncating to a whole number makes this step an integer count, and everything below it
        // moves on as the remainder.
        Decimal whole = v.rounded(0, platform::RoundingMode::Down);
        // A unit with no whole amount is left out, not shown as 0. For 3601 s the result is 1 h 1
        // s, with the minutes skipped.
        if (whole.isZero()) continue;
        items.push_back(item(*this, unit, type, whole));
        // The remainder stays in the reference unit, so each later step converts from the
        // reference value and not from a fraction of this unit.
        remaining = remaining - SIValueFromUnit(unit, whole).value_or(Decimal::notANumber());
    }
    // This holds for any nonzero s, because zero is returned before any ladder is reached.
    QV_ASSERT(!items.empty(), "array is empty");
    return items;
}

// Angle, and every category below it, gets a single amount in the unit asked for.
std::vector<QVConversionItem> QVConversionManager::normalizeValueForAngleWithReferenceUnit(const Decimal& s,
                                                                                           int unit) const {
    return oneItem(*this, s, QVConversionUnitTypeAngle, unit);
}

std::vector<QVConversionItem> QVConversionManager::normalizeValueForAreaWithReferenceUnit(const Decimal& s,
                                                                                          int unit) const {
    return oneItem(*this, s, QVConversionUnitTypeArea, unit);
}

std::vector<QVConversionItem> QVConversionManager::normalizeValueForDataRateWithReferenceUnit(
    const Decimal& s, int unit) const {
    return oneItem(*this, s, QVConversionUnitTypeDataRate, unit);
}

std::vector<QVConversionItem> QVConversionManager::normalizeValueForDataSizeWithReferenceUnit(
    const Decimal& s, int unit) const {
    return oneItem(*this, s, QVConversionUnitTypeDataSize, unit);
}

std::vector<QVConversionItem> QVConversionManager::normalizeValueForDensityWithReferenceUnit(const Decimal& s,
                                                                                             int unit) const {
    return oneItem(*this, s, QVConversionUnitTypeDensity, unit);
}

std::vector<QVConversionItem> QVConversionManager::normalizeValueForEnergyWithReferenceUnit(const Decimal& s,
                                                                                            int unit) const {
    return oneItem(*this, s, QVConversionUnitTypeEnergy, unit);
}

std::vector<QVConversionItem> QVConversionManager::normalizeValueForForceWithReferenceUnit(const Decimal& s,
                                                                                           int unit) const {
    return oneItem(*this, s, QVConversionUnitTypeForce, unit);
}

std::vector<QVConversionItem> QVConversionManager::normalizeValueForFuelWithReferenceUnit(const Decimal& s,
                                                                                          int unit) const {
    return oneItem(*this, s, QVConversionUnitTypeFuel, unit);
}

std::vector<QVConversionItem> QVConversionManager::normalizeValueForIlluminanceWithReferenceUnit(
    const Decimal& s, int unit) const {
    return oneItem(*this, s, QVConversionUnitTypeIlluminance, unit);
}

std::vector<QVConversionItem> QVConversionManager::normalizeValueForMassWithReferenceUnit(const Decimal& s,
                                                                                          int unit) const {
    return oneItem(*this, s, QVConversionUnitTypeMass, unit);
}

std::vector<QVConversionItem> QVConversionManager::normalizeValueForPowerWithReferenceUnit(const Decimal& s,
                                                                                           int unit) const {
    return oneItem(*this, s, QVConversionUnitTypePower, unit);
}

std::vector<QVConversionItem> QVConversionManager::normalizeValueForPressureWithReferenceUnit(
    const Decimal& s, int unit) const {
    return oneItem(*this, s, QVConversionUnitTypePressure, unit);
}

std::vector<QVConversionItem> QVConversionManager::normalizeValueForRadioactivityWithReferenceUnit(
    const Decimal& s, int unit) const {
    return oneItem(*this, s, QVConversionUnitTypeRadioactivity, unit);
}

std::vector<QVConversionItem> QVConversionManager::normalizeValueForSpeedWithReferenceUnit(const Decimal& s,
                                                                                           int unit) const {
    return oneItem(*this, s, QVConversionUnitTypeSpeed, unit);
}

std::vector<QVConversionItem> QVConversionManager::normalizeValueForTemperatureWithReferenceUnit(
    const Decimal& s, int unit) const {
    // Zero reaches here as well, so that its offset conversion applies.
    return oneItem(*this, s, QVConversionUnitTypeTemperature, unit);
}

std::vector<QVConversionItem> QVConversionManager::normalizeValueForVolumeWithReferenceUnit(const Decimal& s,
                                                                                            int unit) const {
    return oneItem(*this, s, QVConversionUnitTypeVolume, unit);
}

std::vector<QVConversionItem> QVConversionManager::normalizeValueForVolumetricFlowWithReferenceUnit(
    const Decimal& s, int unit) const {
    return oneItem(*this, s, QVConversionUnitTypeVolumetricFlow, unit);
}
