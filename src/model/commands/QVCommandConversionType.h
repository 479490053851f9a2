// What a query that only named a category resolves to: that category.
#pragma once

#include "model/units/QVConversionUnitType.h"

class QVCommandConversionType {
public:
    QVCommandConversionType() = default;
    explicit QVCommandConversionType(QVConversionUnitType type) : conversionType_(type) {}

    QVConversionUnitType conversionType() const { return conversionType_; }
    void setConversionType(QVConversionUnitType type) { conversionType_ = type; }

    friend bool operator==(const QVCommandConversionType&, const QVCommandConversionType&) = default;

private:
    QVConversionUnitType conversionType_ = QVConversionUnitTypeUnknown;  // 0 for a name that is no category
};
