// Unit categories and unit ids of the conversion model. A category is a small int with a flag bit
// (1 << category); a unit is an int of its category's block of numbers. Both are stored in
// preferences and conversion strings, so every number here is a stored format. The units are listed
// in data/units.tsv, from which the build generates QVConversionUnits.def (tools/gen_units.py). The
// operations on them are methods of QVConversionManager.
#pragma once

using QVConversionUnitType = int;

enum : QVConversionUnitType {
    QVConversionUnitTypeUnknown = 0,
    QVConversionUnitTypeAngle = 1,
    QVConversionUnitTypeArea = 2,
    QVConversionUnitTypeCurrency = 3,
    QVConversionUnitTypeDataRate = 4,
    QVConversionUnitTypeDataSize = 5,
    QVConversionUnitTypeDensity = 6,
    QVConversionUnitTypeEnergy = 7,
    QVConversionUnitTypeForce = 8,
    QVConversionUnitTypeFuel = 9,
    QVConversionUnitTypeIlluminance = 10,
    QVConversionUnitTypeLength = 11,
    QVConversionUnitTypeMass = 12,
    QVConversionUnitTypePower = 13,
    QVConversionUnitTypePressure = 14,
    QVConversionUnitTypeRadioactivity = 15,
    QVConversionUnitTypeSpeed = 16,
    QVConversionUnitTypeTemperature = 17,
    QVConversionUnitTypeTime = 18,
    // 19 is not assigned.
    QVConversionUnitTypeVolume = 20,
    QVConversionUnitTypeVolumetricFlow = 21,
};

// Unit ids by identifier: QVUnit::METER, QVUnit::CURRENCY_EUR ...
namespace QVUnit {
enum : int {
#define QV_UNIT(name, id) name = id,
#include "model/units/QVConversionUnits.def"
};
}  // namespace QVUnit
