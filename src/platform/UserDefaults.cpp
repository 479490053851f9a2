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

UserDefaults::UserDefaults(std::string file) : file_(std::move(file)) {}

Value::Dictionary UserDefaults::readFileLocked() const {
    std::string refusal;
    Value::Dictionary saved = readSettingsFile(file_, kFileBudget, &refusal);
    if (!refusal.empty()) log(LogLevel::Error, "user defaults: " + refusal + "; the settings start afresh");
    return saved;
}

void UserDefaults::loadLocked() const {
    if (loaded_) return;
    loaded_ = true;
    // A save puts the whole file in place at once, so reading needs no lock. The temporary files of a
    // save killed midway are swept only while no save runs: every process's save holds the folder, and
    // a holder that does not let go (a process stopped mid-save) never holds up a reader.
    if (const FolderLock lock(std::string(folderOfPath(file_)), "the settings folder", FolderLock::ifFree);
        lock.held())
        removeStaleTemporaryFiles(file_);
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
}

void UserDefaults::removeObjectForKey(std::string_view key) {
    std::lock_guard<std::mutex> lock(mutex_);
    loadLocked();
    // Noted even when absent here: another process may have saved the key since this one read the file.
    if (auto it = saved_.find(key); it != saved_.end()) saved_.erase(it);
    changed_.emplace(key);
}

bool UserDefaults::synchronize() {
    std::lock_guard<std::mutex> lock(mutex_);
    loadLocked();
    if (changed_.empty()) return true;
    const std::string folder(folderOfPath(file_));
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // No save reads the file while another writes it.
    const FolderLock folderLock(folder, "the settings folder");
    if (!folderLock.failure().empty()) {
        log(LogLevel::Error, "user defaults not saved: " + folderLock.failure());
        return false;
    }
    // What other processes saved since this one read the file stays; the keys changed here win.
    Value::Dictionary onFile = readFileLocked();
    Value::Dictionary merged = onFile;
    for (const std::string& key : changed_) {
        if (auto it = saved_.find(key); it != saved_.end())
            merged.insert_or_assign(key, it->second);
        else
            merged.erase(key);
    }
    std::string error;
    auto bytes = serializePropertyList(Value(merged), PlistFormat::Xml, &error, kFileBudget);
    if (!bytes) {
        // Settings the next start would refuse, or could not write at all: the changes are dropped, so
        // that the store holds what the file holds and no later save keeps failing on them.
        log(LogLevel::Error, "user defaults not saved, the changes are undone: " + error);
        saved_ = std::move(onFile);
        changed_.clear();
        return false;
    }
    if (!writeFileAtomically(file_, *bytes, &error)) {
        log(LogLevel::Error, "user defaults not saved: " + error);
        return false;
    }
    saved_ = std::move(merged);
    changed_.clear();
    return true;
}

Value::Dictionary UserDefaults::savedDomain() const {
    std::lock_guard<std::mutex> lock(mutex_);
    loadLocked();
    return saved_;
}

void UserDefaults::resetForTesting() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (isStandard_) file_ = defaultFileText();
    saved_.clear();
    registered_.clear();
    maker_ = nullptr;
    check_ = nullptr;
    ranges_.clear();
    changed_.clear();
    loaded_ = false;
}

}  // namespace platform
