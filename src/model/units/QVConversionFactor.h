// One step of a unit ladder used by normalisation (1 km 250 m): a unit and how many of it make one
// of the preceding step's unit (1 for the first step; YARD 1760 after MILE).
#pragma once

#include "platform/Decimal.h"

class QVConversionFactor {
public:
    QVConversionFactor(int unit, platform::Decimal multiplier)
        : factorUnit_(unit), factorMultiplier_(multiplier) {}
    static QVConversionFactor factorWithUnit(int unit, platform::Decimal multiplier) {
        return {unit, multiplier};
    }

    int factorUnit() const { return factorUnit_; }
    void setFactorUnit(int unit) { factorUnit_ = unit; }
    const platform::Decimal& factorMultiplier() const { return factorMultiplier_; }
    void setFactorMultiplier(platform::Decimal multiplier) { factorMultiplier_ = multiplier; }

private:
    int factorUnit_;
    platform::Decimal factorMultiplier_;  // informative: normalisation reads only the unit
};
