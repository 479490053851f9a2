// The shared unit model: categories and unit identifiers, the factor table and exact decimal
// conversion through each category's reference unit, unit names and lookup, normalisation and
// default units. One instance serves the process (sharedManager); its methods are grouped below by
// concern and each group lives in its own QVConversionManager<Concern>.cpp file.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/QVConversionUnitType.h"

class QVConversionManager {
public:
    QVConversionManager();
    ~QVConversionManager();
    QVConversionManager(const QVConversionManager&) = delete;
    QVConversionManager& operator=(const QVConversionManager&) = delete;

    // The one instance of the process, created on first use from any thread, never destroyed.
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
    // Upper-case identifier of a unit ("METER"), "UNKNOWN" for ids without one.
    const char* identifierFor(int unit) const;
};
