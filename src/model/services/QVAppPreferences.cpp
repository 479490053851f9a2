#include "model/services/QVAppPreferences.h"

#include "model/services/QVPreferenceKeys.h"
#include "model/units/QVConversionManager.h"
#include "platform/Bundle.h"
#include "platform/Files.h"
#include "platform/UserDefaults.h"
#include "platform/Value.h"

#include <algorithm>
#include <string_view>
#include <utility>

namespace {

// The current conversion of each category before the user has made one, in the stored form the
// conversion data manager reads.
const std::pair<QVConversionUnitType, const char*> kDefaultConversions[] = {
    {1,
     "1|0|2~102~90~|2~108~1.57079632679489661923132169163975144~|90|90|1.57079632679489661923132169163975144|"
     "(null)|0|360|0|6.28318530717958647692528676655900576"},
    {2, "2|1|4~217~1000~|4~220~92.90304~|929030.4|1000|92.90304|(null)|0|10000|0|929.0304"},
    {3, "3|1|8~3141~1~|8~3041~0.706~|0.706|1|0.706|2011-03-25T09:00:00Z|0|10|0|7.06"},
    {4, "4|0|16~463~100~|16~483~0.1~|100000|100|0.1|(null)|0|1000|0|1"},
    {5, "5|0|32~613~100~|32~612~800~|800000|100|800|(null)|0|1000|0|8000"},
    {6, "6|0|64~748~100~|64~704~748.915171~|748.915171|100|748.915171|(null)|0|1000|0|7489.15171"},
    {7,
     "7|1|128~806~100~|128~804~73.7562175569447784986464627735~|100|100|73.7562175569447784986464627735|("
     "null)|0|1000|0|737.562175569447784986464627735"},
    {8,
     "8|0|256~903~10~|256~904~2.2480892365533914449413720807999~|10|10|2.2480892365533914449413720807999|("
     "null)|0|100|0|22.480892365533914449413720807999"},
    {9,
     "9|1|512~1010~30~|512~1001~7.8404861111111~|0.078404861111111|30|7.8404861111111|(null)|0|100|2."
     "35214583333333|"
     "3402823669209384634633746074317682114550000000000000000000000000000000000000000000000000000000000000000"
     "000000000000000000000000000000000000000000000000000000000000000"},
    {10, "10|0|1024~1102~1~|1024~1107~10.7639104~|10.7639104|1|10.7639104|(null)|0|10|0|107.639104"},
    {11,
     "11|1|2048~1223~1~2048~1205~76~|2048~1210~5~2048~1213~9.2913385826771653543307086614173228346~|1760|1."
     "76|5.774278215223097112860892388451443569|(null)|0|10|0|32.808398950131233595800524934383202"},
    {12, "12|1|4096~1314~100~|4096~1303~45.359237~|45359237|100|45.359237|(null)|0|1000|0|453.59237"},
    {13, "13|0|8192~1412~100~|8192~1418~74.569987~|74569.987|100|74.569987|(null)|0|1000|0|745.69987"},
    {14, "14|0|16384~1508~10~|16384~1513~33.863887~|33863.887|10|33.863887|(null)|0|100|0|338.63887"},
    {15, "15|0|32768~1601~10~|32768~1603~370000000~|370000000000|10|370000000|(null)|0|100|0|3700000000"},
    {16,
     "16|1|65536~1715~100~|65536~1706~160.934398712524810299801517601587859~|44.704|100|160."
     "934398712524810299801517601587859|(null)|0|1000|0|1609.34398712524810299801517601587859"},
    {17,
     "17|1|131072~1802~100~|131072~1800~37.777777777777777777777777777777777777~|310."
     "927777777777777777777777777777777777|100|37.777777777777777777777777777777777777|(null)|-459.67|1340."
     "33|-273.15|726.85"},
    {18, "18|1|262144~1900~1~|262144~1908~86400~|86400|1|86400|(null)|0|10|0|864000"},
    {20,
     "20|0|1048576~2171~1~|1048576~2115~3.785411784~|3.785411784|1|3.785411784|(null)|0|10|0|37.85411784"},
    {21, "21|0|2097152~2232~1~|2097152~2225~158.987295~|0.158987295|1|158.987295|(null)|0|10|0|1589.87295"},
};

// The settings whose default is a plain value: true, false or a number.
struct SettingDefault {
    const char* key;
    bool isBool;
    int value;
};
constexpr SettingDefault kSettingDefaults[] = {
    {kQVApplicationFirstRunKey, true, 1},
    {kQVMathTrigonometryModeKey, false, 1},
    {kQVCalcUsesCustomFontKey, true, 1},
    {kQVCalcUsesGroupSeparatorKey, true, 1},
    {kQVCalcTrigonometryUnitKey, false, 0},
    {kQVNumberOfDigitsKey, false, 2},
    {kQVUsageCountKey, false, 0},
    {kQVRateAfterNUsageKey, false, 23},
    {kQVSoundsKey, true, 1},
    {kQVInternetUpdatesKey, true, 1},
    {kQVExtendedKeyboardKey, true, 1},
    {kQVEditorFirstLaunchKey, true, 1},
    {kQVLastLaunchMenuKey, true, 1},
    {kQVSquareChoiceKey, true, 1},
    {kQVLastLaunchUnitTypeKey, false, 17},
    {kQVNormalizeInputKey, true, 1},
    {kQVFreshKeyboardStyleKey, true, 1},
    {kQVNewStandardUnitAlreadyUsedKey, true, 0},
};

// The default of one setting, made when it is read; null for a key that has none. The families are
// matched against the keys they make, so that only those exact spellings have a default.
platform::Value defaultOf(std::string_view key) {
    for (const SettingDefault& setting : kSettingDefaults) {
        if (key != setting.key) continue;
        return setting.isBool ? platform::Value(setting.value != 0) : platform::Value(setting.value);
    }
    if (key.starts_with(kQVConversionIndexKeyPrefix)) {
        const std::vector<QVConversionUnitType> categories = QVAppPreferences::allUnits();
        for (int position = 0; position < QVAppPreferences::kMenuPositions; ++position)
            if (key == QVAppPreferences::keyForConversionIndex(position))
                return platform::Value(categories[static_cast<std::size_t>(position)]);
        return platform::Value();
    }
    if (key.starts_with(kQVConversionForKeyPrefix)) {
        for (const auto& [type, conversion] : kDefaultConversions)
            if (key == QVAppPreferences::keyForConversionForType(type)) return platform::Value(conversion);
        return platform::Value();
    }
    // A category's menu flag, under its internal name exactly.
    const QVConversionManager& manager = QVConversionManager::sharedManager();
    const QVConversionUnitType type = manager.typeForName(key);
    if (type == QVConversionUnitTypeUnknown || key != manager.internalNameForType(type))
        return platform::Value();
    const std::vector<QVConversionUnitType> categories = QVAppPreferences::allUnits();
    return std::find(categories.begin(), categories.end(), type) != categories.end() ? platform::Value(true)
                                                                                     : platform::Value();
}

}  // namespace

void QVAppPreferences::registerPreferences() {
    platform::UserDefaults& store = platform::UserDefaults::standardUserDefaults();
    store.registerDefaultMaker(defaultOf);
    // The settings screen offers 0 to 15 decimals; a file saying 99 would show numbers in a tiny font.
    store.registerRange(kQVNumberOfDigitsKey, 0, kMaximumNumberOfDigits);
}

std::vector<QVConversionUnitType> QVAppPreferences::allUnits() {
    std::vector<QVConversionUnitType> units;
    for (QVConversionUnitType type = QVConversionUnitTypeAngle; type <= QVConversionUnitTypeTime; ++type)
        units.push_back(type);
    units.push_back(QVConversionUnitTypeVolume);
    units.push_back(QVConversionUnitTypeVolumetricFlow);
    return units;
}

std::vector<QVConversionUnitType> QVAppPreferences::favoriteUnits() {
    const platform::UserDefaults& defaults = platform::UserDefaults::standardUserDefaults();
    const QVConversionManager& manager = QVConversionManager::sharedManager();
    std::vector<QVConversionUnitType> favorites;
    for (int position = 0; position < kMenuPositions; ++position) {
        auto type =
            static_cast<QVConversionUnitType>(defaults.integerForKey(keyForConversionIndex(position)));
        // A stored number that names no category has no menu flag, so it is never shown.
        std::optional<std::string> name = manager.internalNameForType(type);
        if (name && defaults.boolForKey(*name)) favorites.push_back(type);
    }
    return favorites;
}

std::optional<std::string> QVAppPreferences::keyForConversionForType(QVConversionUnitType type) {
    std::optional<std::string> name = QVConversionManager::sharedManager().internalNameForType(type);
    if (!name) return std::nullopt;
    return kQVConversionForKeyPrefix + *name;
}

std::optional<std::string> QVAppPreferences::defaultConversionForType(QVConversionUnitType type) {
    for (const auto& [category, conversion] : kDefaultConversions)
        if (category == type) return std::string(conversion);
    return std::nullopt;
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
