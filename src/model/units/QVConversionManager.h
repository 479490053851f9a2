// The shared unit model: categories and unit identifiers, the factor table and exact decimal
// conversion through each category's reference unit, unit names and lookup, normalisation and
// default units. One instance serves the process (sharedManager); its methods are grouped below by
// concern and each group lives in its own QVConversionManager<Concern>.cpp file.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/packed/QVPackedTableFile.h"
#include "model/units/QVConversionFactorTable.h"
#include "model/units/QVConversionItem.h"
#include "model/units/QVConversionUnitInfo.h"
#include "model/units/QVConversionUnitType.h"
#include "platform/Decimal.h"

// The manager is also the decimal behaviour of its arithmetic: plain rounding, no fixed scale,
// underflow gives 0, overflow and division by zero give the largest decimal number.
class QVConversionManager : public platform::DecimalBehavior {
public:
    QVConversionManager();
    ~QVConversionManager() override;
    QVConversionManager(const QVConversionManager&) = delete;
    QVConversionManager& operator=(const QVConversionManager&) = delete;

    // The one instance of the process, created exactly once on first use from any thread.
    static QVConversionManager& sharedManager();

    // ---- Categories and unit identifiers (QVConversionManagerUnits.cpp) ----
    // These read no state: they are safe on any thread.

    // Unit ids of a category in its display order, nullopt for a number without units.
    // Category 0 is a caller error (assertion "QVConversionUnitType unknown assert").
    std::optional<std::vector<int>> unitsForType(QVConversionUnitType type) const;
    // Category of a unit by its id block; 0 for ids outside every block.
    QVConversionUnitType typeForUnit(int unit) const;
    // 1 << type for the twenty categories, 1 for anything else (including 0 and 19).
    int flagForType(QVConversionUnitType type) const;
    // Category of the lowest category bit set in flags (bit 0 gives 0); 0 when none is set.
    QVConversionUnitType typeForFlag(int flags) const;
    // Category whose internal name equals the lower-cased name; 0 when none does.
    QVConversionUnitType typeForName(std::string_view name) const;
    // "unknown" for 0, "angle" ... "volumetricflow"; nullopt for 19 and unknown numbers.
    std::optional<std::string> internalNameForType(QVConversionUnitType type) const;
    // Localised label of the category from the main bundle's string table; 0, 19 and unknown
    // numbers use "CONVERSION_UNIT_TYPE_UNKNOWN".
    std::string labelForType(QVConversionUnitType type) const;
    // Upper-case identifier of a unit ("METER"), "UNKNOWN" for ids without one.
    const char* identifierFor(int unit) const;

    // ---- Factors and decimal arithmetic (QVConversionManagerFactors.cpp) ----
    // Reentrant: they read only the constant factor table.

    // The factor-table row of a unit, or null (currencies, generic units, unknown ids).
    const QVConversionFactorEntry* convertFromInfoFromUnit(int unit) const;
    // The value x in the unit as a reference value of its category; nullopt without a row.
    std::optional<platform::Decimal> SIValueFromUnit(int unit, const platform::Decimal& x) const;
    // The reference value s in the unit; nullopt without a row.
    std::optional<platform::Decimal> SIValueToUnit(int unit, const platform::Decimal& s) const;
    // Not-a-number between categories; nullopt when either unit has no row.
    std::optional<platform::Decimal> convertValue(const platform::Decimal& value, int from, int to) const;
    // Radians to degrees and back, with pi to 36 digits.
    platform::Decimal siFromRadian(const platform::Decimal& radians) const;
    platform::Decimal siToRadian(const platform::Decimal& degrees) const;
    // True for the units whose number falls as the reference value rises (distance per volume,
    // time per distance, KILOMETERPERLITER, DELISLE).
    bool isUnitInvertedFromSI(int unit) const;
    // True when exactly one of the two units runs backwards.
    bool invertedScaleBetween(int a, int b) const;

    // platform::DecimalBehavior
    platform::RoundingMode roundingMode() const override;
    short scale() const override;
    std::optional<platform::Decimal> exceptionDuringOperation(platform::DecimalOperation operation,
                                                              platform::CalculationError error,
                                                              const platform::Decimal& left,
                                                              const platform::Decimal& right) const override;

    // ---- Unit names, symbols and lookup (QVConversionManagerNames.cpp) ----
    // Safe on any thread, also while the table is reloaded: a lookup keeps the table it started with.
    // The table "<lang>_conversions.paf" loads in the background; the first lookup waits for it.

    // The units filed under a key of the unit-name table, in row order; nullopt without a table or rows.
    std::optional<std::vector<QVConversionUnitInfo>> conversionUnitsForKey(const std::string& key) const;
    // The first unit filed under the key in that category; 0 when none is.
    int conversionUnitForKey(const std::string& key, QVConversionUnitType type) const;
    // The British or US variant of a generic unit (GALLON ...) by the locale's country; others unchanged.
    int resolveAmbiguousUnit(int unit) const;
    // Texts of the string tables under "CONVERSION_UNIT_LABEL_<identifier>" and
    // "CONVERSION_UNIT_SYMBOL_<identifier>" ("UNKNOWN" for ids without an identifier).
    std::string labelFor(int unit) const;
    // The label said after the number 1, under "CONVERSION_UNIT_LABEL_ONE_<identifier>" ("Meter" where
    // the label is "Meters"); the label itself where the string table has none.
    std::string singularLabelFor(int unit) const;
    std::string symbolFor(int unit) const;
    // The same in a localisation read before (Bundle::localization()), for the several units of an answer.
    std::string symbolFor(int unit, const std::string& localization) const;
    // A currency's alternate symbol ("US$"); the symbol for other units and currencies without one.
    std::string alternateSymbolFor(int unit) const;
    // The "CONVERSION_UNIT_ALT_SYMBOL_<identifier>" key of a currency; nullopt for other units.
    std::optional<std::string> unlocalizedAlternateSymbolFor(int unit) const;
    // Data sizes and rates with a decimal prefix from kilo up, whose meaning binary prefixes changed.
    bool isUnitSubjetToNewStandard(int unit) const;
    // Loads the unit-name table of the language now in force, in place of the current one.
    void initializeInternalPackedArray();
    void languageChanged();

    // ---- Normalisation, default units (QVConversionManagerDefaults.cpp) ----

    // The unit proposed as target for a source unit. 0 and unresolved generic units are caller errors
    // (assertion "QVConversionUnitUnknown assert"); ids outside every category come back unchanged.
    int defaultConversionUnitFor(int unit) const;
    // The locale's currency, or USD, or EUR for USD: never the given currency, never 0.
    int defaultCurrencyConversionFor(int unit) const;
    // The unit a bare trailing number takes after an amount in this unit (1 ft 3 -> inches); 0 when none.
    // 0 is a caller error (assertion "QVConversionManager impliedDescendantUnit assert").
    int impliedDescendantUnitFor(int unit) const;
    // Whether there are several units and each is implied by the one before, directly or down a chain
    // (hours, minutes, seconds; miles, feet): units that share one quantity, as "5 ft 10 in" does.
    bool areImpliedDescendants(const std::vector<int>& units) const;

    // ---- Normalisation (QVConversionManagerNormalize.cpp) ----
    // How a reference value is shown: one amount in the unit, or for lengths and times a ladder of whole
    // units and a remainder (1 km 250 m; 2 h 5 min 30 s).

    // Items for a reference value s in a category, shown from the unit; nullopt for a category without a
    // normaliser. A value of zero (but for temperatures) gives one item with s itself.
    std::optional<std::vector<QVConversionItem>> normalizeValueForTypeWithReferenceUnit(
        const platform::Decimal& s, QVConversionUnitType type, int unit) const;
    // The per-category normalisers.
    std::vector<QVConversionItem> normalizeValueForAngleWithReferenceUnit(const platform::Decimal& s,
                                                                          int unit) const;
    std::vector<QVConversionItem> normalizeValueForAreaWithReferenceUnit(const platform::Decimal& s,
                                                                         int unit) const;
    std::vector<QVConversionItem> normalizeValueForCurrencyWithReferenceUnit(const platform::Decimal& s,
                                                                             int unit) const;
    std::vector<QVConversionItem> normalizeValueForDataRateWithReferenceUnit(const platform::Decimal& s,
                                                                             int unit) const;
    std::vector<QVConversionItem> normalizeValueForDataSizeWithReferenceUnit(const platform::Decimal& s,
                                                                             int unit) const;
    std::vector<QVConversionItem> normalizeValueForDensityWithReferenceUnit(const platform::Decimal& s,
                                                                            int unit) const;
    std::vector<QVConversionItem> normalizeValueForEnergyWithReferenceUnit(const platform::Decimal& s,
                                                                           int unit) const;
    std::vector<QVConversionItem> normalizeValueForForceWithReferenceUnit(const platform::Decimal& s,
                                                                          int unit) const;
    std::vector<QVConversionItem> normalizeValueForFuelWithReferenceUnit(const platform::Decimal& s,
                                                                         int unit) const;
    std::vector<QVConversionItem> normalizeValueForIlluminanceWithReferenceUnit(const platform::Decimal& s,
                                                                                int unit) const;
    std::vector<QVConversionItem> normalizeValueForLengthWithReferenceUnit(const platform::Decimal& s,
                                                                           int unit) const;
    std::vector<QVConversionItem> normalizeValueForMassWithReferenceUnit(const platform::Decimal& s,
                                                                         int unit) const;
    std::vector<QVConversionItem> normalizeValueForPowerWithReferenceUnit(const platform::Decimal& s,
                                                                          int unit) const;
    std::vector<QVConversionItem> normalizeValueForPressureWithReferenceUnit(const platform::Decimal& s,
                                                                             int unit) const;
    std::vector<QVConversionItem> normalizeValueForRadioactivityWithReferenceUnit(const platform::Decimal& s,
                                                                                  int unit) const;
    std::vector<QVConversionItem> normalizeValueForSpeedWithReferenceUnit(const platform::Decimal& s,
                                                                          int unit) const;
    std::vector<QVConversionItem> normalizeValueForTemperatureWithReferenceUnit(const platform::Decimal& s,
                                                                                int unit) const;
    std::vector<QVConversionItem> normalizeValueForTimeWithReferenceUnit(const platform::Decimal& s,
                                                                         int unit) const;
    std::vector<QVConversionItem> normalizeValueForVolumeWithReferenceUnit(const platform::Decimal& s,
                                                                           int unit) const;
    std::vector<QVConversionItem> normalizeValueForVolumetricFlowWithReferenceUnit(const platform::Decimal& s,
                                                                                   int unit) const;
    // The ladder of units, largest first: whole amounts of each unit but the last, which keeps the
    // remainder. An empty ladder or an empty result are caller errors (assertions).
    std::vector<QVConversionItem> normalizeValueWithUnitArrayForType(const platform::Decimal& s,
                                                                     std::span<const int> units,
                                                                     QVConversionUnitType type) const;

    // Beyond these the main screen shows numbers in scientific form.
    const platform::Decimal& scientificModeLowPositiveThreshold() const {
        return scientificModeLowPositiveThreshold_;
    }
    const platform::Decimal& scientificModeLowNegativeThreshold() const {
        return scientificModeLowNegativeThreshold_;
    }
    const platform::Decimal& scientificModeHighPositiveThreshold() const {
        return scientificModeHighPositiveThreshold_;
    }
    const platform::Decimal& scientificModeHighNegativeThreshold() const {
        return scientificModeHighNegativeThreshold_;
    }

private:
    // SIValueToUnit without the thread's recent results.
    std::optional<platform::Decimal> SIValueToUnitOnce(int unit, const platform::Decimal& s) const;
    QVLanguageTable internalPackedArray_{"_conversions", false};
    platform::Decimal scientificModeLowPositiveThreshold_ = platform::Decimal::fromMantissa(1, -9, false);
    platform::Decimal scientificModeLowNegativeThreshold_ = platform::Decimal::fromMantissa(1, -9, true);
    platform::Decimal scientificModeHighPositiveThreshold_ = platform::Decimal::fromMantissa(1, 9, false);
    platform::Decimal scientificModeHighNegativeThreshold_ = platform::Decimal::fromMantissa(1, 9, true);
};
