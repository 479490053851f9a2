#include "platform/UserDefaults.h"

#include "platform/Folders.h"
#include "platform/Log.h"
#include "platform/PropertyList.h"

#include <system_error>

namespace platform {

UserDefaults& UserDefaults::standardUserDefaults() {
    static UserDefaults* shared = [] {
        auto* defaults = new UserDefaults(defaultFilePath());  // never destroyed: used until exit
        defaults->isStandard_ = true;
        return defaults;
    }();
    return *shared;
}

std::filesystem::path UserDefaults::defaultFilePath() {
    return Folders::configuration() / "preferences.plist";
}

UserDefaults::UserDefaults(std::filesystem::path file) : file_(std::move(file)) {}

void UserDefaults::loadLocked() const {
    if (loaded_) return;
    loaded_ = true;
    std::error_code ec;
    if (!std::filesystem::exists(file_, ec)) return;
    std::string error;
    auto value = readPropertyListFile(file_, &error);
    if (value && value->isDictionary()) {
        // Keys stored meanwhile in memory win over the file.
        for (auto& [key, item] : value->asDictionary()) saved_.emplace(key, std::move(item));
        return;
    }
    // Keep the damaged file for inspection instead of overwriting it at the next synchronize().
    std::filesystem::path aside = file_;
    aside += ".damaged";
    std::filesystem::rename(file_, aside, ec);
    log(LogLevel::Error, "user defaults: " + (value ? file_.string() + ": not a dictionary" : error) +
                             "; starting empty, the file is kept as " + aside.string());
}

void UserDefaults::registerDefaults(const Value::Dictionary& dictionary) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& [key, value] : dictionary) registered_.insert_or_assign(key, value);
}

Value UserDefaults::objectForKey(std::string_view key) const {
    std::lock_guard<std::mutex> lock(mutex_);
    loadLocked();
    if (auto it = saved_.find(key); it != saved_.end()) return it->second;
    if (auto it = registered_.find(key); it != registered_.end()) return it->second;
    return Value();
}

std::optional<std::string> UserDefaults::stringForKey(std::string_view key) const {
    return objectForKey(key).toString();
}

std::int64_t UserDefaults::integerForKey(std::string_view key) const {
    return objectForKey(key).toInteger();
}

bool UserDefaults::boolForKey(std::string_view key) const {
    return objectForKey(key).toBool();
}

double UserDefaults::doubleForKey(std::string_view key) const {
    return objectForKey(key).toDouble();
}

std::optional<Value::Array> UserDefaults::arrayForKey(std::string_view key) const {
    Value value = objectForKey(key);
    if (!value.isArray()) return std::nullopt;
    return std::move(value.asArray());
}

std::optional<Value::Dictionary> UserDefaults::dictionaryForKey(std::string_view key) const {
    Value value = objectForKey(key);
    if (!value.isDictionary()) return std::nullopt;
    return std::move(value.asDictionary());
}

std::optional<Value::Data> UserDefaults::dataForKey(std::string_view key) const {
    Value value = objectForKey(key);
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
    dirty_ = true;
}

void UserDefaults::removeObjectForKey(std::string_view key) {
    std::lock_guard<std::mutex> lock(mutex_);
    loadLocked();
    auto it = saved_.find(key);
    if (it == saved_.end()) return;
    saved_.erase(it);
    dirty_ = true;
}

bool UserDefaults::synchronize() {
    std::lock_guard<std::mutex> lock(mutex_);
    loadLocked();
    if (!dirty_) return true;
    std::error_code ec;
    std::filesystem::create_directories(file_.parent_path(), ec);
    std::string error;
    if (!writePropertyListFile(file_, Value(saved_), PlistFormat::Xml, &error)) {
        log(LogLevel::Error, "user defaults not saved: " + error);
        return false;
    }
    dirty_ = false;
    return true;
}

Value::Dictionary UserDefaults::savedDomain() const {
    std::lock_guard<std::mutex> lock(mutex_);
    loadLocked();
    return saved_;
}

void UserDefaults::resetForTesting() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (isStandard_) file_ = defaultFilePath();
    saved_.clear();
    registered_.clear();
    loaded_ = false;
    dirty_ = false;
}

}  // namespace platform
