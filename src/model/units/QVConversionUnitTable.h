// The compiled-in unit table: what data/units.tsv says of each unit besides its factor (category,
// proposed target, implied smaller unit, generic variants), and each category's units in display
// order. The build generates the rows (tools/gen_units.py); QVConversionManager answers from them.
// The factors are in QVConversionFactorTable.h.
#pragma once

#include "model/units/QVConversionUnitType.h"

#include <span>

struct QVConversionUnitRow {
    int unit;                   // unit id; rows ascend by it
    QVConversionUnitType type;  // the unit's category
    int defaultMetric;          // target proposed on a locale that measures in metric units; 0: none
    int defaultOther;           // target proposed elsewhere; 0: none
    int implied;                // the unit a bare trailing number takes (INCH after FOOT); 0: none
    int britishVariant;         // a generic unit's British variant, 0 for any other unit
    int otherVariant;           // a generic unit's variant everywhere else, 0 for any other unit
    bool newStandard;           // a data unit with a decimal prefix that binary prefixes changed
    const char* identifier;     // "METER"

    // A generic unit (GALLON) stands for one of its variants.
    bool isGeneric() const { return britishVariant != 0; }
};

struct QVConversionCategoryRow {
    QVConversionUnitType type;
    const char* internalName;           // "angle", "volumetricflow"
    std::span<const int> displayOrder;  // the category's unit ids as the interface lists them
};

// All unit rows, ascending by unit id.
std::span<const QVConversionUnitRow> QVConversionUnitTable();
// The row of a unit id; null for ids without one.
const QVConversionUnitRow* QVConversionUnitRowFor(int unit);
// Every category that has units, ascending by number (no 0, no 19).
std::span<const QVConversionCategoryRow> QVConversionCategoryTable();
