/*
 * Maps each unit type to a function that makes its view, in one table built on first use. create()
 * scans the table in order and calls the matching row's factory, and builtTypes() lists the types
 * whose row has one. In the table as it stands each of the twenty rows has a factory, so
 * builtTypes() returns all twenty types in the menu's order.
 */
#include "views/QVCategoryViews.h"

#include "views/QVAngleView.h"
#include "views/QVAreaView.h"
#include "views/QVCurrencyView.h"
#include "views/QVDataRateView.h"
#include "views/QVDataSizeView.h"
#include "views/QVDensityView.h"
#include "views/QVEnergyView.h"
#include "views/QVForceView.h"
#include "views/QVFuelView.h"
#include "views/QVIlluminanceView.h"
#include "views/QVLengthView.h"
#include "views/QVMassView.h"
#include "views/QVPowerView.h"
#include "views/QVPressureView.h"
#include "views/QVRadioActivityView.h"
#include "views/QVSpeedView.h"
#include "views/QVTemperatureView.h"
#include "views/QVTimeView.h"
#include "views/QVVolumeView.h"
#include "views/QVVolumetricflowView.h"

namespace {

// Each instantiation is an argument-free function that fits the Factory pointer type; the view
// gets an empty frame, so whoever shows it must set its frame.
template <class View>
std::shared_ptr<QVBaseConversionView> make() {
    return std::make_shared<View>(platform::ui::Rect{});
}

}  // namespace

// The function-local static is built once, on the first call, and lives to the program's end, so
// the returned reference stays valid.
const std::vector<QVCategoryViews::Row>& QVCategoryViews::rows() {
    // One row per category, in the menu's order; a view is added by filling in its row's factory.
    static const std::vector<Row> table = {
        {QVConversionUnitTypeAngle, make<QVAngleView>},
        {QVConversionUnitTypeArea, make<QVAreaView>},
        {QVConversionUnitTypeCurrency, make<QVCurrencyView>},
        {QVConversionUnitTypeDataRate, make<QVDataRateView>},
        {QVConversionUnitTypeDataSize, make<QVDataSizeView>},
        {QVConversionUnitTypeDensity, make<QVDensityView>},
        {QVConversionUnitTypeEnergy, make<QVEnergyView>},
        {QVConversionUnitTypeForce, make<QVForceView>},
        {QVConversionUnitTypeFuel, make<QVFuelView>},
        {QVConversionUnitTypeIlluminance, make<QVIlluminanceView>},
        {QVConversionUnitTypeLength, make<QVLengthView>},
        {QVConversionUnitTypeMass, make<QVMassView>},
        {QVConversionUnitTypePower, make<QVPowerView>},
        {QVConversionUnitTypePressure, make<QVPressureView>},
        {QVConversionUnitTypeRadioactivity, make<QVRadioActivityView>},
        {QVConversionUnitTypeSpeed, make<QVSpeedView>},
        {QVConversionUnitTypeTemperature, make<QVTemperatureView>},
        {QVConversionUnitTypeTime, make<QVTimeView>},
        {QVConversionUnitTypeVolume, make<QVVolumeView>},
        {QVConversionUnitTypeVolumetricFlow, make<QVVolumetricflowView>},
    };
    return table;
}

std::shared_ptr<QVBaseConversionView> QVCategoryViews::create(QVConversionUnitType type) {
    for (const Row& row : rows()) {
        // The first row with the type decides: a row without a factory gives null at once instead
        // of the search going on.
        if (row.type == type) return row.make != nullptr ? row.make() : nullptr;
    }
    // A value that matches no row, such as an integer cast to the enum, also gives null.
    return nullptr;
}

std::vector<QVConversionUnitType> QVCategoryViews::builtTypes() {
    std::vector<QVConversionUnitType> types;
    for (const Row& row : rows()) {
        if (row.make != nullptr) types.push_back(row.type);
    }
    return types;
}
