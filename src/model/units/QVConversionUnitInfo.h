// One answer of the unit-name lookup: a category and a unit id of it.
#pragma once

#include "model/units/QVConversionUnitType.h"

struct QVConversionUnitInfo {
    QVConversionUnitInfo() = default;
    QVConversionUnitInfo(QVConversionUnitType type, int unit) : type(type), unit(unit) {}
    static QVConversionUnitInfo initWithUnitType(QVConversionUnitType type, int unit) { return {type, unit}; }

    friend bool operator==(const QVConversionUnitInfo&, const QVConversionUnitInfo&) = default;

    QVConversionUnitType type = QVConversionUnitTypeUnknown;
    int unit = 0;
};
