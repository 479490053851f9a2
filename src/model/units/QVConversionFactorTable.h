// The compiled-in factor table, generated from data/units.tsv (QVConversionUnitTable.cpp): one row per
// unit that converts by arithmetic, saying how a value in the unit becomes its category's reference
// value. QVConversionManager searches and applies it.
#pragma once

#include <cstdint>
#include <span>

// Factor kinds: x is the value in the unit, s the reference value, f1 and f2 the row's constants.
enum QVConversionFactorKind : uint32_t {
    QVFactorReference = 1,       // s = x (the unit is the reference unit or equal to it)
    QVFactorMultiply = 2,        // s = x * f1
    QVFactorDivide = 3,          // s = x / f1
    QVFactorMultiplyDivide = 4,  // s = (x * f1) / f2 (data rates per period: bits, seconds)
    QVFactorReciprocal = 5,      // s = f1 / x (distance per volume, time per distance)
    QVFactorInverse = 6,         // s = 1 / x
    QVFactorRadian = 7,          // s = degrees of x radians
    QVFactorDividedRadian = 8,   // s = degrees of x / f1 radians
    // 9 is not assigned.
    QVFactorOffset = 10,      // s = x + f1
    QVFactorDelisle = 11,     // s = f1 - x / f2
    QVFactorFahrenheit = 12,  // s = (x + f1) / f2
    QVFactorNewton = 13,      // s = x / f1 + f2
    QVFactorReaumur = 14,     // s = x * 1.25 + 273.15
    QVFactorRomer = 15,       // s = (x - 7.5) / 0.525 + 273.15
};

struct QVConversionFactorEntry {
    uint32_t unit;        // unit id; rows ascend by it
    uint32_t kind;        // a QVConversionFactorKind
    const char* factor1;  // decimal text ("0.9", "1.0E-42"), or null when the kind needs none
    const char* factor2;  // second constant of kinds 4, 11, 12, 13, else null
};

// All rows, ascending by unit id.
std::span<const QVConversionFactorEntry> QVConversionFactorTable();
