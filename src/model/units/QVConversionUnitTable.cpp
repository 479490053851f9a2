// The compiled-in tables of the units, generated from data/units.tsv: the unit rows, the factor rows
// and the categories. The factors of inexact definitions are stored to 15 significant digits; a few
// rounded values (FOOTPOUND, POUNDFORCE, INCHOFMERCURY, OUNCEPERUSGALLON ...) are the ones the
// registered default conversions were computed with, and must stay as they are.
#include "model/units/QVConversionUnitTable.h"

#include "model/units/QVConversionFactorTable.h"

#include <algorithm>

namespace {

using namespace QVUnit;

constexpr QVConversionUnitRow kUnitRows[] = {
#include "model/units/QVConversionUnitRows.inc"
};

// Currencies and the generic British/US units (except PECK) have no factor.
constexpr QVConversionFactorEntry kFactorRows[] = {
#include "model/units/QVConversionFactorRows.inc"
};

#include "model/units/QVConversionCategories.inc"

template <class Row, size_t N>
constexpr bool ascending(const Row (&rows)[N]) {
    for (size_t i = 1; i < N; ++i)
        if (rows[i - 1].unit >= rows[i].unit) return false;
    return true;
}
static_assert(ascending(kUnitRows), "unit rows are found by binary search");
static_assert(ascending(kFactorRows), "factor rows are found by binary search");

}  // namespace

std::span<const QVConversionUnitRow> QVConversionUnitTable() {
    return kUnitRows;
}

const QVConversionUnitRow* QVConversionUnitRowFor(int unit) {
    const auto* end = std::end(kUnitRows);
    const auto* it = std::lower_bound(std::begin(kUnitRows), end, unit,
                                      [](const QVConversionUnitRow& row, int u) { return row.unit < u; });
    return it == end || it->unit != unit ? nullptr : it;
}

std::span<const QVConversionCategoryRow> QVConversionCategoryTable() {
    return kCategoryRows;
}

std::span<const QVConversionFactorEntry> QVConversionFactorTable() {
    return kFactorRows;
}
