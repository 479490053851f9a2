#include "model/services/QVAppPreferences.h"

#include "model/services/QVPreferenceKeys.h"
#include "model/services/QVPreferenceTable.h"
#include "model/units/QVConversionManager.h"
#include "platform/Bundle.h"
#include "platform/Files.h"
#include "platform/UserDefaults.h"
#include "platform/Value.h"

#include <algorithm>

void QVAppPreferences::registerPreferences() {
    platform::UserDefaults& store = platform::UserDefaults::standardUserDefaults();
    store.registerDefaultMaker(QVPreferenceTable::defaultValue);
    store.registerValueCheck(QVPreferenceTable::isValid);
}

std::vector<QVConversionUnitType> QVAppPreferences::allUnits() {
    std::vector<QVConversionUnitType> units;
    for (QVConversionUnitType type = QVConversionUnitTypeAngle; type <= QVConversionUnitTypeTime; ++type)
        units.push_back(type);
    units.push_back(QVConversionUnitTypeVolume);
    units.push_back(QVConversionUnitTypeVolumetricFlow);
    return units;
}

std::vector<QVConversionUnitType> QVAppPreferences::menuOrder() {
    const platform::UserDefaults& defaults = platform::UserDefaults::standardUserDefaults();
    std::vector<QVConversionUnitType> order;
    for (int position = 0; position < kMenuPositions; ++position)
        order.push_back(
            static_cast<QVConversionUnitType>(defaults.integerForKey(keyForConversionIndex(position))));
    // A category twice would leave another out of the menu and of the settings' list for good.
    std::vector<QVConversionUnitType> all = allUnits();
    if (!std::is_permutation(order.begin(), order.end(), all.begin(), all.end())) return all;
    return order;
}

std::vector<QVConversionUnitType> QVAppPreferences::favoriteUnits() {
    const platform::UserDefaults& defaults = platform::UserDefaults::standardUserDefaults();
    const QVConversionManager& manager = QVConversionManager::sharedManager();
    const std::vector<QVConversionUnitType> order = menuOrder();
    std::vector<bool> shown(order.size());
    int count = 0;
    for (size_t i = 0; i < order.size(); ++i) {
        shown[i] = defaults.boolForKey(*manager.internalNameForType(order[i]));
        count += shown[i];
    }
    // The settings never leave fewer than the wheel's slices shown; a store that does (damaged, or
    // written by hand) shows the first hidden ones too, rather than repeat categories on the wheel.
    for (size_t i = 0; i < order.size() && count < kMinimumMenuCategories; ++i) {
        if (!shown[i]) shown[i] = true, ++count;
    }
    std::vector<QVConversionUnitType> favorites;
    for (size_t i = 0; i < order.size(); ++i)
        if (shown[i]) favorites.push_back(order[i]);
    return favorites;
}

std::optional<std::string> QVAppPreferences::keyForConversionForType(QVConversionUnitType type) {
    std::optional<std::string> name = QVConversionManager::sharedManager().internalNameForType(type);
    if (!name) return std::nullopt;
    return kQVConversionForKeyPrefix + *name;
}

std::optional<std::string> QVAppPreferences::defaultConversionForType(QVConversionUnitType type) {
    return QVPreferenceTable::defaultConversionForType(type);
}

std::string QVAppPreferences::keyForConversionIndex(int position) {
    return kQVConversionIndexKeyPrefix + std::to_string(position);
}

std::optional<std::vector<std::uint8_t>> QVAppPreferences::personImage() {
    std::optional<platform::Value::Data> stored =
        platform::UserDefaults::standardUserDefaults().dataForKey(kQVPersonPictureKey);
    if (stored) return stored;
    std::optional<std::filesystem::path> unknown =
        platform::Bundle::mainBundle().pathForResource("contact-unknown", "png");
    if (!unknown) return std::nullopt;
    std::optional<std::string> bytes = platform::readWholeFile(*unknown);
    if (!bytes) return std::nullopt;
    return std::vector<std::uint8_t>(bytes->begin(), bytes->end());
}

void QVAppPreferences::setPersonImageData(const std::optional<std::vector<std::uint8_t>>& data) {
    platform::UserDefaults& defaults = platform::UserDefaults::standardUserDefaults();
    if (data)
        defaults.setObject(platform::Value(*data), kQVPersonPictureKey);
    else
        defaults.removeObjectForKey(kQVPersonPictureKey);
    defaults.synchronize();
}
