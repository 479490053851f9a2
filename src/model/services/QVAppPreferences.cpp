#include "model/services/QVAppPreferences.h"

#include "model/services/QVPreferenceKeys.h"
#include "model/services/QVPreferenceTable.h"
#include "model/units/QVConversionManager.h"
#include "platform/Bundle.h"
#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/Random.h"
#include "platform/UserDefaults.h"
#include "platform/Value.h"

#include <algorithm>
#include <cctype>
#include <string_view>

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

namespace {

constexpr std::string_view kPersonPicturePrefix = platform::UserDefaults::kKeptFilePrefix;

// Whether name is one of a picture file this class writes: a plain name, never a path.
bool isPersonPictureName(std::string_view name) {
    return name.starts_with(kPersonPicturePrefix) && name.size() <= 64 &&
           std::all_of(name.begin(), name.end(),
                       [](unsigned char c) { return std::isalnum(c) || c == '-' || c == '.'; });
}

platform::OwnFolder settingsFolder() {
    return platform::UserDefaults::settingsFolder(platform::UserDefaults::standardUserDefaults().filePath());
}

std::optional<std::vector<std::uint8_t>> bytesOf(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return std::vector<std::uint8_t>(text->begin(), text->end());
}

// The extension its first bytes call for, so that the file opens as what it is.
std::string_view extensionOf(const std::vector<std::uint8_t>& bytes) {
    if (bytes.size() >= 4 && bytes[0] == 0x89 && bytes[1] == 'P' && bytes[2] == 'N' && bytes[3] == 'G')
        return ".png";
    if (bytes.size() >= 3 && bytes[0] == 0xff && bytes[1] == 0xd8 && bytes[2] == 0xff) return ".jpg";
    return ".bin";
}

// Writes the bytes as a new file beside the settings, "person-picture-" + tag + a fresh name: a new
// name each time, so that the settings never name a file half written, and never through a link that
// stands at that name. Its path, or nullopt (logged).
std::optional<std::filesystem::path> writePersonPictureFile(const std::vector<std::uint8_t>& bytes,
                                                            std::string_view tag) {
    const std::string name = std::string(kPersonPicturePrefix) + std::string(tag) +
                             platform::uuidString().substr(0, 8) + std::string(extensionOf(bytes));
    const platform::OwnFolder folder = settingsFolder();
    std::string why;
    // Written under the settings folder's lock, as the settings are, so that a sweep of what writes
    // killed midway left never takes one on its way.
    if (!folder.make(&why)) {
        platform::log(platform::LogLevel::Error, "settings: the person's picture cannot be written: " + why);
        return std::nullopt;
    }
    const platform::FolderLock lock = folder.lock();
    if (!lock.failure().empty()) {
        platform::log(platform::LogLevel::Error,
                      "settings: the person's picture cannot be written: " + lock.failure());
        return std::nullopt;
    }
    if (!folder.write(name, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                      &why)) {
        platform::log(platform::LogLevel::Error, "settings: the person's picture cannot be written: " + why);
        return std::nullopt;
    }
    const std::filesystem::path file = folder.file(name);
    return file;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> QVAppPreferences::personImage() {
    platform::UserDefaults& defaults = platform::UserDefaults::standardUserDefaults();
    if (const auto name = defaults.stringForKey(kQVPersonPictureFileKey)) {
        // A link in its place may lead anywhere: it is no file of ours, and is set aside (said).
        const auto read = isPersonPictureName(*name) ? settingsFolder().read(*name, kLongestPersonPicture)
                                                     : platform::OwnFolder::Read{};
        if (read.found == platform::OwnFolder::Found::File)
            return std::vector<std::uint8_t>(read.bytes.begin(), read.bytes.end());
        if (read.found != platform::OwnFolder::Found::SetAside)
            platform::log(platform::LogLevel::Warning,
                          "settings: the person's picture cannot be read: " +
                              (!isPersonPictureName(*name) ? "\"" + *name + "\" is no picture of ours"
                               : read.found == platform::OwnFolder::Found::Missing
                                   ? settingsFolder().file(*name).string() + " is missing"
                                   : read.why));
    }
    if (auto stored = inlinePersonImageData()) return stored;
    std::optional<std::filesystem::path> unknown =
        platform::Bundle::mainBundle().pathForResource("contact-unknown", "png");
    if (!unknown) return std::nullopt;
    return bytesOf(platform::readWholeFile(*unknown));
}

void QVAppPreferences::sweepPersonPictureFiles() {
    settingsFolder().sweepOnce();
}

std::optional<std::vector<std::uint8_t>> QVAppPreferences::inlinePersonImageData() {
    return platform::UserDefaults::standardUserDefaults().dataForKey(kQVPersonPictureKey);
}

bool QVAppPreferences::setInlinePersonImageAside() {
    platform::UserDefaults& defaults = platform::UserDefaults::standardUserDefaults();
    const auto inlined = inlinePersonImageData();
    if (!inlined || inlined->size() <= kLongestPersonPicture) return false;
    const auto file = writePersonPictureFile(*inlined, "earlier-");
    if (!file) return false;
    defaults.removeObjectForKey(kQVPersonPictureKey);
    if (!defaults.synchronize()) {
        // The settings still hold the bytes: the copy would only add a file at each try.
        defaults.setObject(platform::Value(*inlined), kQVPersonPictureKey);
        settingsFolder().remove(file->filename().string());
        return false;
    }
    platform::log(
        platform::LogLevel::Info,
        "settings: a picture no screen shows, kept by an earlier version, is now kept in " + file->string());
    return true;
}

bool QVAppPreferences::setPersonImageData(const std::optional<std::vector<std::uint8_t>>& data) {
    platform::UserDefaults& defaults = platform::UserDefaults::standardUserDefaults();
    const std::optional<std::string> before = defaults.stringForKey(kQVPersonPictureFileKey);
    const std::optional<std::vector<std::uint8_t>> inlinedBefore = inlinePersonImageData();
    std::optional<std::filesystem::path> written;
    if (data) {
        if (data->size() > kLongestPersonPicture) {
            platform::log(
                platform::LogLevel::Warning,
                "settings: a picture of " + std::to_string(data->size()) + " bytes is too large to keep");
            return false;
        }
        written = writePersonPictureFile(*data, "");
        if (!written) return false;
        defaults.setObject(platform::Value(written->filename().string()), kQVPersonPictureFileKey);
    } else {
        defaults.removeObjectForKey(kQVPersonPictureFileKey);
    }
    defaults.removeObjectForKey(kQVPersonPictureKey);
    if (!defaults.synchronize()) {
        // Nothing changes: the settings name what they named, and the file just written, which no
        // settings on disk name, goes rather than be left behind at each try.
        if (before)
            defaults.setObject(platform::Value(*before), kQVPersonPictureFileKey);
        else
            defaults.removeObjectForKey(kQVPersonPictureFileKey);
        if (inlinedBefore) defaults.setObject(platform::Value(*inlinedBefore), kQVPersonPictureKey);
        if (written) settingsFolder().remove(written->filename().string());
        return false;
    }
    // The file named before goes once the settings on disk no longer name it, and only when it is a
    // regular file of ours: a link, a folder or a FIFO put there under such a name stays.
    if (before && isPersonPictureName(*before) && defaults.stringForKey(kQVPersonPictureFileKey) != before)
        settingsFolder().remove(*before);
    return true;
}
