#include "platform/UserDefaults.h"

#include "platform/Files.h"
#include "platform/Folders.h"
#include "platform/Log.h"
#include "platform/PropertyList.h"

#include <system_error>

namespace platform {

UserDefaults& UserDefaults::standardUserDefaults() {
    static UserDefaults* shared = [] {
        auto* defaults = new UserDefaults(defaultFileText());  // never destroyed: used until exit
        defaults->isStandard_ = true;
        return defaults;
    }();
    return *shared;
}

std::filesystem::path UserDefaults::defaultFilePath() {
    return defaultFileText();
}

std::string UserDefaults::defaultFileText() {
    // The folder is made by the first save: reading needs none.
    std::string file = Folders::configurationText();
    appendPathPart(file, "preferences.plist");
    return file;
}

OwnFolder UserDefaults::settingsFolder(const std::filesystem::path& file) {
    const std::string name = file.filename().string();
    auto linkable = [name](std::string_view of) { return of == name || of == kServicesFileName; };
    return OwnFolder(
        file.has_parent_path() ? file.parent_path() : ".",
        {"the settings folder",
         [linkable](std::string_view of) { return linkable(of) || of.starts_with(kKeptFilePrefix); },
         linkable});
}

UserDefaults::UserDefaults(std::string file)
    : file_(std::move(file)),
      folder_(settingsFolder(file_)),
      name_(std::filesystem::path(file_).filename().string()) {}

Value::Dictionary UserDefaults::readFileLocked() const {
    SettingsFile read = readSettingsFile(folder_, name_, kFileBudget);
    // Damage was said where it was set aside; a file that cannot be read now is kept, and never saved
    // over in this run: what it holds may be all a person set.
    if (read.found == OwnFolder::Found::Unreadable) {
        if (unreadable_.empty())
            log(LogLevel::Error, "user defaults: " + read.why +
                                     "; the settings hold their defaults and are not saved in this run");
        unreadable_ = read.why;
    }
    return std::move(read.settings);
}

void UserDefaults::loadLocked() const {
    if (loaded_) return;
    loaded_ = true;
    // A save puts the whole file in place at once, so reading needs no lock. The temporary files of a
    // save killed midway are swept only while no save runs: every process's save holds the folder, and
    // a holder that does not let go (a process stopped mid-save) never holds up a reader.
    // The lock sweeps the folder; a save through a person's link leaves its temporary files beside the
    // file the link leads to.
    if (const FolderLock lock = folder_.lockIfFree(); lock.held()) removeStaleTemporaryFiles(file_);
    // Keys stored meanwhile in memory win over the file: their nodes stay, the file's others move in.
    Value::Dictionary onFile = readFileLocked();
    if (saved_.empty())
        saved_.swap(onFile);
    else
        saved_.merge(onFile);
}

void UserDefaults::registerDefaults(const Value::Dictionary& dictionary) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& [key, value] : dictionary) registered_.insert_or_assign(key, value);
}

void UserDefaults::registerDefaultMaker(DefaultMaker maker) {
    std::lock_guard<std::mutex> lock(mutex_);
    maker_ = std::move(maker);
}

void UserDefaults::registerRange(std::string_view key, std::int64_t minimum, std::int64_t maximum) {
    std::lock_guard<std::mutex> lock(mutex_);
    ranges_.insert_or_assign(std::string(key), std::pair{minimum, maximum});
}

void UserDefaults::registerValueCheck(ValueCheck check) {
    std::lock_guard<std::mutex> lock(mutex_);
    check_ = std::move(check);
}

bool UserDefaults::inRange(std::string_view key, double number) const {
    auto it = ranges_.find(key);
    return it == ranges_.end() || (number >= static_cast<double>(it->second.first) &&
                                   number <= static_cast<double>(it->second.second));
}

template <class Fits>
Value UserDefaults::usableObject(std::string_view key, Fits fits, bool checked) const {
    std::lock_guard<std::mutex> lock(mutex_);
    loadLocked();
    if (auto it = saved_.find(key);
        it != saved_.end() && fits(it->second) && (!checked || !check_ || check_(key, it->second)))
        return it->second;
    if (auto it = registered_.find(key); it != registered_.end()) return it->second;
    return maker_ ? maker_(key) : Value();
}

Value UserDefaults::objectForKey(std::string_view key) const {
    return usableObject(
        key, [](const Value&) { return true; }, false);
}

std::optional<std::string> UserDefaults::stringForKey(std::string_view key) const {
    return usableObject(key, [](const Value& value) { return value.toString().has_value(); }).toString();
}

std::int64_t UserDefaults::integerForKey(std::string_view key) const {
    return usableObject(key,
                        [&](const Value& value) {
                            const auto number = value.readInteger();
                            return number && inRange(key, static_cast<double>(*number));
                        })
        .toInteger();
}

bool UserDefaults::boolForKey(std::string_view key) const {
    return usableObject(key, [](const Value& value) { return value.readBool().has_value(); }).toBool();
}

double UserDefaults::doubleForKey(std::string_view key) const {
    return usableObject(key,
                        [&](const Value& value) {
                            const auto number = value.readDouble();
                            return number && inRange(key, *number);
                        })
        .toDouble();
}

std::optional<Value::Array> UserDefaults::arrayForKey(std::string_view key) const {
    Value value = usableObject(key, [](const Value& v) { return v.isArray(); });
    if (!value.isArray()) return std::nullopt;
    return std::move(value.asArray());
}

std::optional<Value::Dictionary> UserDefaults::dictionaryForKey(std::string_view key) const {
    Value value = usableObject(key, [](const Value& v) { return v.isDictionary(); });
    if (!value.isDictionary()) return std::nullopt;
    return std::move(value.asDictionary());
}

std::optional<Value::Data> UserDefaults::dataForKey(std::string_view key) const {
    Value value = usableObject(key, [](const Value& v) { return v.isData(); });
    if (!value.isData()) return std::nullopt;
    return value.bytes();
}

void UserDefaults::setObject(Value value, std::string_view key) {
    if (value.isNull()) {
        removeObjectForKey(key);
        return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    loadLocked();
    saved_.insert_or_assign(std::string(key), std::move(value));
    changed_.emplace(key);
    if (auto it = added_.find(key); it != added_.end()) added_.erase(it);
}

void UserDefaults::removeObjectForKey(std::string_view key) {
    std::lock_guard<std::mutex> lock(mutex_);
    loadLocked();
    // Noted even when absent here: another process may have saved the key since this one read the file.
    if (auto it = saved_.find(key); it != saved_.end()) saved_.erase(it);
    changed_.emplace(key);
    if (auto it = added_.find(key); it != added_.end()) added_.erase(it);
}

void UserDefaults::addToInteger(std::int64_t delta, std::string_view key) {
    std::lock_guard<std::mutex> lock(mutex_);
    loadLocked();
    std::int64_t now = 0;
    if (auto it = saved_.find(key); it != saved_.end() && it->second.readInteger())
        now = *it->second.readInteger();
    else if (auto registered = registered_.find(key); registered != registered_.end())
        now = registered->second.toInteger();
    else if (maker_)
        now = maker_(key).toInteger();
    saved_.insert_or_assign(std::string(key), Value(static_cast<long long>(now + delta)));
    changed_.emplace(key);
    added_[std::string(key)] += delta;
}

bool UserDefaults::synchronize() {
    std::lock_guard<std::mutex> lock(mutex_);
    return synchronizeLocked(true);
}

bool UserDefaults::trySynchronize() {
    std::lock_guard<std::mutex> lock(mutex_);
    return synchronizeLocked(false);
}

bool UserDefaults::synchronizeLocked(bool wait) {
    loadLocked();
    if (changed_.empty()) return true;
    if (!unreadable_.empty()) return false;  // said when the file was read
    std::string error;
    if (!folder_.make(&error)) return failedLocked(error);
    // No save reads the file while another writes it.
    const FolderLock folderLock = wait ? folder_.lock() : folder_.lockIfFree();
    if (!folderLock.failure().empty()) return wait ? failedLocked(folderLock.failure()) : false;
    // What other processes saved since this one read the file stays; the keys changed here win, and
    // counts are added to the file's.
    Value::Dictionary onFile = readFileLocked();
    if (!unreadable_.empty()) return false;
    Value::Dictionary merged = onFile;
    for (const std::string& key : changed_) {
        auto it = saved_.find(key);
        if (it == saved_.end()) {
            merged.erase(key);
            continue;
        }
        Value value = it->second;
        if (auto added = added_.find(key); added != added_.end()) {
            const auto there = onFile.find(key);
            const auto base = there != onFile.end() ? there->second.readInteger() : std::nullopt;
            value = Value(static_cast<long long>(base ? *base + added->second : value.toInteger()));
        }
        merged.insert_or_assign(key, std::move(value));
    }
    auto bytes = serializePropertyList(Value(merged), PlistFormat::Xml, &error, kFileBudget);
    if (!bytes) {
        // Settings the next start would refuse, or could not write at all: the changes are dropped, so
        // that the store holds what the file holds and no later save keeps failing on them.
        log(LogLevel::Error, "user defaults not saved, the changes are undone: " + error);
        saved_ = std::move(onFile);
        changed_.clear();
        added_.clear();
        return false;
    }
    if (!folder_.write(name_, *bytes, &error)) return failedLocked(error);
    saved_ = std::move(merged);
    changed_.clear();
    added_.clear();
    lastFailure_.clear();
    return true;
}

bool UserDefaults::failedLocked(const std::string& why) {
    // Saves come at every change: the same reason is said once, not at each.
    if (why != lastFailure_) log(LogLevel::Error, "user defaults not saved: " + why);
    lastFailure_ = why;
    return false;
}

Value::Dictionary UserDefaults::savedDomain() const {
    std::lock_guard<std::mutex> lock(mutex_);
    loadLocked();
    return saved_;
}

void UserDefaults::resetForTesting() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (isStandard_) {
        file_ = defaultFileText();
        folder_ = settingsFolder(file_);
        name_ = std::filesystem::path(file_).filename().string();
    }
    unreadable_.clear();
    lastFailure_.clear();
    added_.clear();
    saved_.clear();
    registered_.clear();
    maker_ = nullptr;
    check_ = nullptr;
    ranges_.clear();
    changed_.clear();
    loaded_ = false;
}

}  // namespace platform
