// Creation and the shared instance of QVConversionManager.
#include "model/units/QVConversionManager.h"

QVConversionManager::QVConversionManager() = default;

QVConversionManager::~QVConversionManager() = default;

QVConversionManager& QVConversionManager::sharedManager() {
    static QVConversionManager shared;  // created once, even on concurrent first calls
    return shared;
}
