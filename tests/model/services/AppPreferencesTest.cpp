#include "model/TestBundle.h"
#include "model/services/QVAppPreferences.h"
#include "model/services/QVPreferenceTable.h"
#include "model/units/QVConversionManager.h"
#include "platform/Files.h"
#include "platform/UserDefaults.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

class AppPreferences : public testing::Test {
protected:
    void SetUp() override {
        defaults().resetForTesting();
        QVAppPreferences::registerPreferences();
    }
    void TearDown() override { defaults().resetForTesting(); }
    static platform::UserDefaults& defaults() { return platform::UserDefaults::standardUserDefaults(); }

    testsupport::TempHome home_;
};

const std::vector<QVConversionUnitType> kMenuOrder = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10,
                                                      11, 12, 13, 14, 15, 16, 17, 18, 20, 21};

TEST_F(AppPreferences, EverySettingHasItsDefault) {
    struct Setting {
        const char* key;
        long long value;
    };
    for (const Setting& s : std::vector<Setting>{{"qax.ApplicationFirstRun", 1},
                                                 {"qax.MathTrigonometryMode", 1},
                                                 {"qax.CalcUsesCustomFont", 1},
                                                 {"qax.CalcUsesGroupSeparator", 1},
                                                 {"qax.CalcTrigonometryUnit", 0},
                                                 {"qax.NumberOfDigits", 2},
                                                 {"qax.UsageCount", 0},
                                                 {"qax.RateAfterNUsage", 23},
                                                 {"qax.Sounds", 1},
                                                 {"qax.InternetUpdates", 1},
                                                 {"qax.ExtendedKeyboard", 1},
                                                 {"qax.EditorFirstLaunch", 1},
                                                 {"qax.LastLaunchMenu", 1},
                                                 {"qax.SquareChoice", 1},
                                                 {"qax.LastLaunchUnitType", 17},
                                                 {"qax.NormalizeInput", 1},
                                                 {"qax.FreshKeyboardStyle", 1},
                                                 {"qax.NewStandardUnitAlreadyUsed", 0}}) {
        ASSERT_FALSE(defaults().objectForKey(s.key).isNull()) << s.key;
        EXPECT_EQ(defaults().integerForKey(s.key), s.value) << s.key;
    }
    EXPECT_TRUE(defaults().objectForKey("qax.ApplicationFirstRun").isBool());
    EXPECT_TRUE(defaults().objectForKey("qax.NumberOfDigits").isInteger());
    for (int position = 0; position < QVAppPreferences::kMenuPositions; ++position)
        EXPECT_EQ(defaults().integerForKey(QVAppPreferences::keyForConversionIndex(position)),
                  kMenuOrder[position]);
    for (const char* name : {"angle", "currency", "temperature", "volume", "volumetricflow"})
        EXPECT_TRUE(defaults().boolForKey(name)) << name;
    // Registered defaults are not stored values.
    EXPECT_TRUE(defaults().savedDomain().empty());
}

TEST_F(AppPreferences, DefaultConversionOfEveryCategory) {
    struct Conversion {
        QVConversionUnitType type;
        std::string key, value;
    };
    for (
        const Conversion& c : std::vector<Conversion>{
            {1, "qax.ConversionFor:angle",
             "1|0|2~102~90~|2~108~1.57079632679489661923132169163975144~|90|90|1."
             "57079632679489661923132169163975144|(null)|0|360|0|6.28318530717958647692528676655900576"},
            {2, "qax.ConversionFor:area",
             "2|1|4~217~1000~|4~220~92.90304~|929030.4|1000|92.90304|(null)|0|10000|0|929.0304"},
            {3, "qax.ConversionFor:currency",
             "3|1|8~3141~1~|8~3041~0.706~|0.706|1|0.706|2011-03-25T09:00:00Z|0|10|0|7.06"},
            {4, "qax.ConversionFor:datarate", "4|0|16~463~100~|16~483~0.1~|100000|100|0.1|(null)|0|1000|0|1"},
            {5, "qax.ConversionFor:datasize",
             "5|0|32~613~100~|32~612~800~|800000|100|800|(null)|0|1000|0|8000"},
            {6, "qax.ConversionFor:density",
             "6|0|64~748~100~|64~704~748.915171~|748.915171|100|748.915171|(null)|0|1000|0|7489.15171"},
            {7, "qax.ConversionFor:energy",
             "7|1|128~806~100~|128~804~73.7562175569447784986464627735~|100|100|73."
             "7562175569447784986464627735|(null)|0|1000|0|737.562175569447784986464627735"},
            {8, "qax.ConversionFor:force",
             "8|0|256~903~10~|256~904~2.2480892365533914449413720807999~|10|10|2."
             "2480892365533914449413720807999|(null)|0|100|0|22.480892365533914449413720807999"},
            {9, "qax.ConversionFor:fuel",
             "9|1|512~1010~30~|512~1001~7.8404861111111~|0.078404861111111|30|7.8404861111111|(null)|0|100|2."
             "35214583333333|"
             "34028236692093846346337460743176821145500000000000000000000000000000000000000000000000000000000"
             "00000000000000000000000000000000000000000000000000000000000000000000000"},
            {10, "qax.ConversionFor:illuminance",
             "10|0|1024~1102~1~|1024~1107~10.7639104~|10.7639104|1|10.7639104|(null)|0|10|0|107.639104"},
            {11, "qax.ConversionFor:length",
             "11|1|2048~1223~1~2048~1205~76~|2048~1210~5~2048~1213~9.2913385826771653543307086614173228346~|"
             "1760|1.76|5.774278215223097112860892388451443569|(null)|0|10|0|32."
             "808398950131233595800524934383202"},
            {12, "qax.ConversionFor:mass",
             "12|1|4096~1314~100~|4096~1303~45.359237~|45359237|100|45.359237|(null)|0|1000|0|453.59237"},
            {13, "qax.ConversionFor:power",
             "13|0|8192~1412~100~|8192~1418~74.569987~|74569.987|100|74.569987|(null)|0|1000|0|745.69987"},
            {14, "qax.ConversionFor:pressure",
             "14|0|16384~1508~10~|16384~1513~33.863887~|33863.887|10|33.863887|(null)|0|100|0|338.63887"},
            {15, "qax.ConversionFor:radioactivity",
             "15|0|32768~1601~10~|32768~1603~370000000~|370000000000|10|370000000|(null)|0|100|0|3700000000"},
            {16, "qax.ConversionFor:speed",
             "16|1|65536~1715~100~|65536~1706~160.934398712524810299801517601587859~|44.704|100|160."
             "934398712524810299801517601587859|(null)|0|1000|0|1609.34398712524810299801517601587859"},
            {17, "qax.ConversionFor:temperature",
             "17|1|131072~1802~100~|131072~1800~37.777777777777777777777777777777777777~|310."
             "927777777777777777777777777777777777|100|37.777777777777777777777777777777777777|(null)|-459."
             "67|1340.33|-273.15|726.85"},
            {18, "qax.ConversionFor:time",
             "18|1|262144~1900~1~|262144~1908~86400~|86400|1|86400|(null)|0|10|0|864000"},
            {20, "qax.ConversionFor:volume",
             "20|0|1048576~2171~1~|1048576~2115~3.785411784~|3.785411784|1|3.785411784|(null)|0|10|0|37."
             "85411784"},
            {21, "qax.ConversionFor:volumetricflow",
             "21|0|2097152~2232~1~|2097152~2225~158.987295~|0.158987295|1|158.987295|(null)|0|10|0|1589."
             "87295"},
        }) {
        EXPECT_EQ(QVAppPreferences::keyForConversionForType(c.type), c.key);
        EXPECT_EQ(defaults().stringForKey(c.key), c.value) << c.key;
    }
    EXPECT_FALSE(QVAppPreferences::keyForConversionForType(19).has_value());
}

TEST_F(AppPreferences, KeysOfTheFamilies) {
    EXPECT_EQ(QVAppPreferences::keyForConversionIndex(7), "qax.ConversionIndex:7");
    EXPECT_EQ(QVAppPreferences::keyForConversionIndex(19), "qax.ConversionIndex:19");
    EXPECT_EQ(QVAppPreferences::allUnits(), kMenuOrder);
}

TEST_F(AppPreferences, FavoriteUnitsFollowMenuOrderAndFlags) {
    EXPECT_EQ(QVAppPreferences::favoriteUnits(), kMenuOrder);

    defaults().setBool(false, "volume");
    std::vector<QVConversionUnitType> withoutVolume = kMenuOrder;
    withoutVolume.erase(withoutVolume.begin() + 18);
    EXPECT_EQ(QVAppPreferences::favoriteUnits(), withoutVolume);

    // Swapping two menu positions moves them; a stored number that names no category reads as the
    // position's own category, which stays in the menu.
    defaults().setInteger(2, QVAppPreferences::keyForConversionIndex(0));
    defaults().setInteger(1, QVAppPreferences::keyForConversionIndex(1));
    defaults().setInteger(19, QVAppPreferences::keyForConversionIndex(2));
    std::vector<QVConversionUnitType> favorites = QVAppPreferences::favoriteUnits();
    ASSERT_GE(favorites.size(), 3u);
    EXPECT_EQ(favorites[0], 2);
    EXPECT_EQ(favorites[1], 1);
    EXPECT_EQ(favorites[2], 3);
}

// A menu order that is not every category once (one twice, another missing) is damage: the menu and the
// settings' list take the default order, whole, rather than losing a category for good.
TEST_F(AppPreferences, AMenuOrderThatIsNotEveryCategoryOnceIsTheDefaultOrder) {
    std::vector<QVConversionUnitType> swapped = kMenuOrder;
    std::swap(swapped[0], swapped[10]);
    const struct {
        const char* what;
        std::vector<std::pair<int, platform::Value>> stored;  // position, value
        std::vector<QVConversionUnitType> order;
    } cases[] = {
        {"two positions exchanged", {{0, 11}, {10, 1}}, swapped},
        {"one category twice", {{0, 11}, {1, 11}}, kMenuOrder},
        {"a category at two places of a reordered menu", {{0, 11}, {10, 1}, {5, 1}}, kMenuOrder},
        {"a number beyond every category", {{2, 999}}, kMenuOrder},
        {"the number that is no category", {{0, 19}}, kMenuOrder},
        {"a text", {{4, "length"}}, kMenuOrder},
        {"a number elsewhere that moves nothing", {{2, 999}, {0, 11}, {10, 1}}, swapped},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& [position, value] : c.stored)
            defaults().setObject(value, QVAppPreferences::keyForConversionIndex(position));
        EXPECT_EQ(QVAppPreferences::menuOrder(), c.order);
        EXPECT_EQ(QVAppPreferences::favoriteUnits(), c.order);
        for (const auto& [position, value] : c.stored)
            defaults().removeObjectForKey(QVAppPreferences::keyForConversionIndex(position));
    }
}

// A saved value that is not one of the setting's values reads as the default in the store's typed
// getters: a category that does not exist, a count below zero, a conversion of another category or
// naming another category's unit.
TEST_F(AppPreferences, ValuesOutsideTheirSettingsValuesReadAsTheDefault) {
    const std::string length = *QVAppPreferences::defaultConversionForType(11);
    // A length conversion of its own, and two damaged ones: a mass unit among the length units, and the
    // mass category's conversion under the length key.
    const std::string ownLength =
        "11|0|2048~1214~3~|2048~1225~1.86411357671~|3000|3|1.86411357671|(null)|0|10|0|6.21";
    const std::string massUnit =
        "11|0|2048~1314~3~|2048~1225~1.86411357671~|3000|3|1.86411357671|(null)|0|10|0|6.21";
    const std::string mass = *QVAppPreferences::defaultConversionForType(12);
    const struct {
        const char* key;
        platform::Value stored;
        platform::Value read;
    } cases[] = {
        {"qax.LastLaunchUnitType", 20, 20},
        {"qax.LastLaunchUnitType", 99, 17},
        {"qax.LastLaunchUnitType", 19, 17},
        {"qax.LastLaunchUnitType", 0, 17},
        {"qax.LastLaunchUnitType", -3, 17},
        {"qax.LastLaunchUnitType", "3", 3},
        {"qax.MathTrigonometryMode", 2, 2},
        {"qax.MathTrigonometryMode", 7, 1},
        {"qax.UsageCount", 12, 12},
        {"qax.UsageCount", -4, 0},
        {"qax.RateAfterNUsage", -1, 23},
        {"qax.Sounds", "maybe", true},
        {"qax.ConversionFor:length", ownLength, ownLength},
        {"qax.ConversionFor:length", massUnit, length},
        {"qax.ConversionFor:length", mass, length},
        {"qax.ConversionFor:length", "11|0|2048~x~3~|||||||||", length},
        {"qax.ConversionFor:length", 11, length},
        {"length", false, false},
        {"length", 5, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + c.stored.description());
        defaults().setObject(c.stored, c.key);
        if (c.read.isString()) {
            EXPECT_EQ(defaults().stringForKey(c.key), c.read.toString());
        } else if (c.read.isBool()) {
            EXPECT_EQ(defaults().boolForKey(c.key), *c.read.readBool());
        } else {
            EXPECT_EQ(defaults().integerForKey(c.key), *c.read.readInteger());
        }
        // The file keeps what it holds.
        EXPECT_EQ(defaults().objectForKey(c.key), c.stored);
    }
}

// The table declares every setting once, and each key it makes has its default.
TEST_F(AppPreferences, EveryKeyOfTheTableHasItsDefaultAndItsDefaultIsValid) {
    std::set<std::string> keys;
    for (const QVPreference& row : QVPreferenceTable::rows()) {
        if (row.family == QVPreference::Family::Single) {
            EXPECT_TRUE(keys.insert(row.key).second) << row.key;
        }
    }
    for (QVConversionUnitType type : kMenuOrder) {
        keys.insert(*QVAppPreferences::keyForConversionForType(type));
        keys.insert(*QVConversionManager::sharedManager().internalNameForType(type));
    }
    for (int position = 0; position < QVAppPreferences::kMenuPositions; ++position)
        keys.insert(QVAppPreferences::keyForConversionIndex(position));
    EXPECT_EQ(keys.size(), 20u + 3 * 20);
    for (const std::string& key : keys) {
        const platform::Value fallback = QVPreferenceTable::defaultValue(key);
        EXPECT_EQ(fallback.isNull(), key == "qax.PersonPicture" || key == "qax.PersonPictureFile") << key;
        if (!fallback.isNull()) {
            EXPECT_TRUE(QVPreferenceTable::isValid(key, fallback)) << key;
        }
    }
    // Only the exact spellings of the families are settings.
    for (const char* key : {"qax.ConversionIndex:20", "qax.ConversionIndex:07", "qax.ConversionFor:Length",
                            "Length", "qax.Unknown"}) {
        EXPECT_FALSE(QVPreferenceTable::find(key)) << key;
        EXPECT_TRUE(QVPreferenceTable::defaultValue(key).isNull()) << key;
    }
}

// The picture is a file of its own beside the settings, which hold only its name: choosing another
// replaces the file, the default removes it, and a picture an earlier version kept inside the settings
// still shows until it is moved out. A name that is not one of ours, a file that is no regular file or
// too large, is no picture.
TEST_F(AppPreferences, PersonPictureIsAFileBesideTheSettingsThatHoldOnlyItsName) {
    TestBundle bundle;
    EXPECT_FALSE(QVAppPreferences::personImage().has_value());
    bundle.add("contact-unknown.png", std::string_view("\x89PNG\0unknown", 12));
    const std::vector<std::uint8_t> unknown = {0x89, 'P', 'N', 'G', 0, 'u', 'n', 'k', 'n', 'o', 'w', 'n'};
    EXPECT_EQ(QVAppPreferences::personImage(), unknown);
    const std::filesystem::path folder = defaults().filePath().parent_path();
    auto storedName = [] {
        return platform::UserDefaults(defaults().filePath()).stringForKey("qax.PersonPictureFile");
    };

    const std::vector<std::uint8_t> picture = {0x89, 'P', 'N', 'G', 0, 1, 2};
    ASSERT_TRUE(QVAppPreferences::setPersonImageData(picture));
    EXPECT_EQ(QVAppPreferences::personImage(), picture);
    const auto first = storedName();  // written out
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->ends_with(".png")) << *first;
    EXPECT_EQ(platform::readWholeFile(folder / *first), std::string("\x89PNG\0\1\2", 7));
    EXPECT_FALSE(defaults().dataForKey("qax.PersonPicture"));

    const std::vector<std::uint8_t> jpeg = {0xff, 0xd8, 0xff, 0xe0, 9};
    ASSERT_TRUE(QVAppPreferences::setPersonImageData(jpeg));
    EXPECT_EQ(QVAppPreferences::personImage(), jpeg);
    const auto second = storedName();
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->ends_with(".jpg")) << *second;
    EXPECT_FALSE(std::filesystem::exists(folder / *first)) << "the picture replaced goes";

    EXPECT_FALSE(QVAppPreferences::setPersonImageData(
        std::vector<std::uint8_t>(QVAppPreferences::kLongestPersonPicture + 1, 0)));
    EXPECT_EQ(QVAppPreferences::personImage(), jpeg) << "too large: nothing changes";

    // An earlier version's picture inside the settings shows while no file is named.
    QVAppPreferences::setPersonImageData(std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(folder / *second));
    EXPECT_EQ(QVAppPreferences::personImage(), unknown);
    defaults().setObject(platform::Value(picture), "qax.PersonPicture");
    EXPECT_EQ(QVAppPreferences::inlinePersonImageData(), picture);
    EXPECT_EQ(QVAppPreferences::personImage(), picture);
    ASSERT_TRUE(QVAppPreferences::setPersonImageData(jpeg));
    EXPECT_FALSE(QVAppPreferences::inlinePersonImageData()) << "moved out";

    std::filesystem::create_directories(folder / "person-picture-dir");
    std::ofstream(folder / "person-picture-big.png")
        << std::string(QVAppPreferences::kLongestPersonPicture + 1, 'x');
    for (const char* name : {"../preferences.plist", "preferences.plist", "/etc/hostname",
                             "person-picture-dir", "person-picture-big.png", "person-picture-missing.png"}) {
        SCOPED_TRACE(name);
        defaults().setObject(platform::Value(std::string(name)), "qax.PersonPictureFile");
        EXPECT_EQ(QVAppPreferences::personImage(), unknown);
    }
    QVAppPreferences::setPersonImageData(std::nullopt);
    EXPECT_TRUE(defaults().savedDomain().empty());
}

// The settings file is anyone's to edit: whatever it names as the picture, only a regular file of
// ours beside it is read, and only such a file is ever removed when the picture is replaced or taken
// away. A path, a name with a folder or a NUL, a link to a picture elsewhere, a FIFO, a folder: no
// picture (read without waiting), and each is still there afterwards, whole (what stands at a name of
// ours is set aside as "NAME.damaged"), as is what a link leads to.
TEST_F(AppPreferences, APictureNamedByTheSettingsIsAPlainFileOfOursAndNothingElseIsEverRemoved) {
    TestBundle bundle;
    bundle.add("contact-unknown.png", std::string_view("\x89PNG\0unknown", 12));
    const auto unknown = QVAppPreferences::personImage();
    ASSERT_TRUE(unknown);
    const std::filesystem::path folder = defaults().filePath().parent_path();
    std::filesystem::create_directories(folder);
    const std::filesystem::path outside = home_.path() / "elsewhere";
    std::filesystem::create_directories(outside);
    const std::string precious("\x89PNG\0precious", 13);
    std::ofstream(outside / "precious.png", std::ios::binary) << precious;
    std::filesystem::create_symlink(outside / "precious.png", folder / "person-picture-link.png");
    std::filesystem::create_directory_symlink(outside, folder / "person-picture-linked-folder");
    std::filesystem::create_directories(folder / "person-picture-folder");
    ASSERT_EQ(mkfifo((folder / "person-picture-fifo").c_str(), 0600), 0);
    const std::vector<std::uint8_t> picture = {0x89, 'P', 'N', 'G', 0, 1, 2};
    auto kept = [&](const std::string& name) {
        auto at = folder / name;
        if (!std::filesystem::exists(std::filesystem::symlink_status(at))) at += ".damaged";
        return std::filesystem::symlink_status(at).type();
    };

    for (const std::string& name :
         {(outside / "precious.png").string(), std::string("../../elsewhere/precious.png"),
          std::string("person-picture-linked-folder/precious.png"), std::string("person-picture-link.png"),
          std::string("person-picture-\0/../../elsewhere/precious.png", 44),
          std::string("person-picture-folder"), std::string("person-picture-fifo")}) {
        SCOPED_TRACE(name);
        defaults().setObject(platform::Value(name), "qax.PersonPictureFile");
        // (A NUL is no text an XML file holds: that name is in memory alone.)
        EXPECT_EQ(defaults().synchronize(), name.find('\0') == std::string::npos);
        EXPECT_EQ(QVAppPreferences::personImage(), unknown) << "read elsewhere";
        // Replaced, then taken away: the name was none of ours, so nothing it names goes.
        ASSERT_TRUE(QVAppPreferences::setPersonImageData(picture));
        EXPECT_EQ(QVAppPreferences::personImage(), picture);
        ASSERT_TRUE(QVAppPreferences::setPersonImageData(std::nullopt));
        defaults().setObject(platform::Value(name), "qax.PersonPictureFile");
        ASSERT_TRUE(QVAppPreferences::setPersonImageData(std::nullopt));
        EXPECT_EQ(platform::readWholeFile(outside / "precious.png"), precious);
        EXPECT_EQ(kept("person-picture-link.png"), std::filesystem::file_type::symlink);
        EXPECT_TRUE(std::filesystem::is_symlink(folder / "person-picture-linked-folder"));
        EXPECT_EQ(kept("person-picture-folder"), std::filesystem::file_type::directory);
        EXPECT_EQ(kept("person-picture-fifo"), std::filesystem::file_type::fifo);
    }
    // The pictures qax wrote meanwhile went with their names.
    std::set<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        left.insert(entry.path().filename().string());
    EXPECT_EQ(left, (std::set<std::string>{"preferences.plist", "person-picture-link.png.damaged",
                                           "person-picture-linked-folder", "person-picture-folder.damaged",
                                           "person-picture-fifo.damaged"}));
}

// What picture writes killed midway left beside the settings ("person-picture-….tmp-XXXXXX") goes at the
// launch that finds the settings folder free, and nothing else does; a launch finding it held waits for
// nothing. A picture is written holding it, so that no launch sweeps a write on its way.
TEST_F(AppPreferences, WhatKilledPictureWritesLeftGoesOnceTheSettingsFolderIsFree) {
    const std::filesystem::path folder = defaults().filePath().parent_path();
    std::filesystem::create_directories(folder);
    const std::vector<std::string> stale = {"person-picture-1a2b3c4d.png.tmp-a1B2c3",
                                            "person-picture-earlier-1a2b3c4d.bin.tmp-Zz9Yy8"};
    const std::vector<std::string> kept = {"notes.txt.tmp-a1B2c3", "person-picture-1a2b3c4d.png",
                                           "person-picture-1a2b3c4d.png.tmp-toolong"};
    for (const auto& name : stale) std::ofstream(folder / name) << "half";
    for (const auto& name : kept) std::ofstream(folder / name) << "kept";
    auto present = [&](const std::vector<std::string>& names) {
        return std::count_if(names.begin(), names.end(),
                             [&](const auto& name) { return std::filesystem::exists(folder / name); });
    };
    const std::vector<std::uint8_t> picture = {0x89, 'P', 'N', 'G', 0, 1, 2};
    {
        const int holder = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_EQ(flock(holder, LOCK_EX), 0);
        platform::FolderLock::setWaitForTesting(std::chrono::milliseconds(0));
        QVAppPreferences::sweepPersonPictureFiles();
        EXPECT_EQ(present(stale), 2);
        EXPECT_FALSE(QVAppPreferences::setPersonImageData(picture));
        platform::FolderLock::setWaitForTesting(std::nullopt);
        close(holder);
    }
    QVAppPreferences::sweepPersonPictureFiles();
    EXPECT_EQ(present(stale), 0);
    EXPECT_EQ(present(kept), 3);
    ASSERT_TRUE(QVAppPreferences::setPersonImageData(picture));
    EXPECT_EQ(QVAppPreferences::personImage(), picture);
}

// A picture chosen while the settings cannot be saved (a full disk, say) changes nothing: false, the
// picture shown before still shown and still in its file, and no file of the new one left beside the
// settings, which at every launch would add another that nothing names. The same for taking the
// picture away, and for a picture an earlier version kept inside the settings, which stays there.
TEST_F(AppPreferences, APictureTheSettingsCannotSaveChangesNothingAndLeavesNoFileBehind) {
    const std::filesystem::path file = defaults().filePath();
    const std::filesystem::path folder = file.parent_path();
    const std::vector<std::uint8_t> first = {0x89, 'P', 'N', 'G', 0, 1};
    const std::vector<std::uint8_t> second = {0xff, 0xd8, 0xff, 0xe0, 2};
    ASSERT_TRUE(QVAppPreferences::setPersonImageData(first));
    auto files = [&] {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            names.insert(entry.path().filename().string());
        return names;
    };
    const std::set<std::string> before = files();
    ASSERT_EQ(before.size(), 2u);
    // The settings file now leads into a folder that does not exist: it reads as empty, and no write
    // lands, while the folder beside it still takes files.
    std::filesystem::remove(file);
    std::filesystem::create_symlink(home_.path() / "gone" / "preferences.plist", file);
    std::set<std::string> expected = before;

    EXPECT_FALSE(QVAppPreferences::setPersonImageData(second));
    EXPECT_EQ(QVAppPreferences::personImage(), first);
    EXPECT_EQ(files(), expected);
    EXPECT_FALSE(QVAppPreferences::setPersonImageData(std::nullopt));
    EXPECT_EQ(QVAppPreferences::personImage(), first);
    EXPECT_EQ(files(), expected);

    defaults().removeObjectForKey("qax.PersonPictureFile");
    defaults().setObject(platform::Value(second), "qax.PersonPicture");
    for (int launch = 0; launch < 3; ++launch) {
        EXPECT_FALSE(QVAppPreferences::setPersonImageData(second));
        EXPECT_EQ(QVAppPreferences::inlinePersonImageData(), second);
        EXPECT_EQ(QVAppPreferences::personImage(), second);
        EXPECT_EQ(files(), expected);
    }
    // Too large to be the picture's file, it would be kept beside the settings: not while they cannot
    // drop it.
    const std::vector<std::uint8_t> large(QVAppPreferences::kLongestPersonPicture + 1, 'x');
    defaults().setObject(platform::Value(large), "qax.PersonPicture");
    EXPECT_FALSE(QVAppPreferences::setInlinePersonImageAside());
    EXPECT_EQ(QVAppPreferences::inlinePersonImageData(), large);
    EXPECT_EQ(files(), expected);
}

}  // namespace

// The settings screen stores 0 to 15 decimals: anything else in the file, a text included, reads as
// the default 2 rather than 99 decimals in a tiny font or none at all.
TEST_F(AppPreferences, NumberOfDigitsOutsideItsRangeOrNotANumberIsTheDefault) {
    const std::pair<platform::Value, long long> cases[] = {
        {99, 2}, {-1, 2}, {16, 2}, {"abc", 2}, {platform::Value::Array{4}, 2}, {0, 0}, {15, 15}, {"4", 4},
    };
    for (const auto& [stored, digits] : cases) {
        defaults().setObject(stored, "qax.NumberOfDigits");
        EXPECT_EQ(defaults().integerForKey("qax.NumberOfDigits"), digits) << stored.description();
    }
}
