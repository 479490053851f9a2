// The user-defaults store: the settings of the application, looked up first in the saved domain
// (what the user or the program stored; persisted) and then in the registered domain (defaults the
// program registers at start, one by one or as a function making them when read; never persisted).
// The saved domain lives in a property-list file, by default $XDG_CONFIG_HOME/QAX/preferences.plist,
// read on first use and written by synchronize(). Several processes may share the file: each save
// writes the keys this store changed over what the file holds then, under a lock on the folder, so
// no process loses what another saved; reading takes no lock. Every method may be called from any
// thread.
#pragma once

#include "platform/OwnFolder.h"
#include "platform/PropertyList.h"
#include "platform/Value.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace platform {

class UserDefaults {
public:
    // The application's store, on the file of defaultFilePath() as it was at first use.
    static UserDefaults& standardUserDefaults();
    // $XDG_CONFIG_HOME/QAX/preferences.plist (or under $HOME/.config).
    static std::filesystem::path defaultFilePath();
    // A saved file past this budget is set aside as damaged. Settings hold a few dozen values; files of
    // earlier versions also hold the chosen picture, of a few MB, which is one value: the bytes leave
    // room for it, and the values and keys stay far below any list that would cost a start seconds.
    static constexpr std::size_t kMaxFileBytes = std::size_t{16} << 20;
    static constexpr PropertyListBudget kFileBudget{kMaxFileBytes, 10000, kMaxFileBytes};
    // Beside the saved domain's file: the services' settings, and the files the settings name.
    static constexpr std::string_view kServicesFileName = "services.plist";
    static constexpr std::string_view kKeptFilePrefix = "person-picture-";

    // The folder of the settings that holds file: the saved domain's file and "services.plist", which a
    // person may keep elsewhere and link, and the files kept beside them ("person-picture-...").
    static OwnFolder settingsFolder(const std::filesystem::path& file);

    // A store saved in file (tests and tools use their own).
    explicit UserDefaults(std::string file);
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    // Merges dictionary into the registered domain (later registrations replace earlier keys).
    void registerDefaults(const Value::Dictionary& dictionary);
    // Makes the registered value of a key not registered one by one, when it is read (a null Value:
    // none), so that a program with many settings builds none of them at start. It replaces the one
    // before; it runs under the store's lock and must not call the store.
    using DefaultMaker = std::function<Value(std::string_view key)>;
    void registerDefaultMaker(DefaultMaker maker);
    // A saved number of key outside minimum...maximum reads as the registered value in integerForKey
    // and doubleForKey: a value no screen stores is damage, not a setting.
    void registerRange(std::string_view key, std::int64_t minimum, std::int64_t maximum);
    // Answers whether a saved value of key is one the program could have stored there (a category
    // number that names a category); a value it refuses reads as the registered one in every typed
    // getter, as one of the wrong type does. It replaces the one before; it runs under the store's lock
    // and must not call the store.
    using ValueCheck = std::function<bool(std::string_view key, const Value& value)>;
    void registerValueCheck(ValueCheck check);

    // The saved value under key, else the registered one, else null.
    Value objectForKey(std::string_view key) const;
    // The typed getters take the saved value when it reads as their type (and lies in the key's
    // range, and passes the value check), else the registered one: a setting of the wrong type in the
    // file gives its default. objectForKey answers the saved value as it is.
    // A string, or a number as text; nullopt when neither domain holds one.
    std::optional<std::string> stringForKey(std::string_view key) const;
    // Numbers and numeric strings convert ("YES" and "no" too for booleans); else 0 / false.
    std::int64_t integerForKey(std::string_view key) const;
    bool boolForKey(std::string_view key) const;
    double doubleForKey(std::string_view key) const;
    // nullopt when neither domain holds one of that type.
    std::optional<Value::Array> arrayForKey(std::string_view key) const;
    std::optional<Value::Dictionary> dictionaryForKey(std::string_view key) const;
    std::optional<Value::Data> dataForKey(std::string_view key) const;

    // Stores value in the saved domain; a null value removes the key.
    void setObject(Value value, std::string_view key);
    void setString(std::string value, std::string_view key) { setObject(Value(std::move(value)), key); }
    void setInteger(std::int64_t value, std::string_view key) {
        setObject(Value(static_cast<long long>(value)), key);
    }
    void setBool(bool value, std::string_view key) { setObject(Value(value), key); }
    void setDouble(double value, std::string_view key) { setObject(Value(value), key); }
    void removeObjectForKey(std::string_view key);
    // Adds delta to the saved number of key (its registered one when none is saved). A save adds it to
    // what the file holds then, under the folder's lock, so that processes counting at once (launches)
    // lose no count.
    void addToInteger(std::int64_t delta, std::string_view key);

    // When keys changed since the last write: writes them over what the file holds now (atomically,
    // creating the folder), and takes in what other processes saved meanwhile. False, with the reason
    // logged in one line, when the file cannot be written or the folder's lock was not had within its
    // wait (see FolderLock): the changes stay pending; or when what it would hold cannot be saved: past
    // kFileBudget, which the next read would refuse, or what the file's form cannot hold. Then the file
    // stays as it was and the changes are undone: the store holds what the file holds. A file that could
    // not be read in this run (permission, descriptors: said once, when read) is never saved over: false.
    bool synchronize();
    // synchronize, but never waiting for the folder: while another process holds it, the changes stay
    // pending for a later save, and nothing is said (false).
    bool trySynchronize();

    // The saved domain as it stands in memory.
    Value::Dictionary savedDomain() const;
    std::filesystem::path filePath() const { return file_; }

    // Forgets both domains and pending changes without writing; the standard store also takes
    // defaultFilePath() again, so that a test's temporary home applies. For tests.
    void resetForTesting();

private:
    static std::string defaultFileText();  // defaultFilePath(), as text
    void loadLocked() const;               // reads the file once; mutex_ held
    // The file's dictionary; a damaged file, or what is no regular file, is set aside (and logged) and
    // reads as empty. A file that cannot be read now reads as empty, is said once and noted in
    // unreadable_.
    Value::Dictionary readFileLocked() const;
    bool synchronizeLocked(bool wait);
    bool failedLocked(const std::string& why);  // says why a save failed, once for each reason in a row
    // The saved value of key when fits takes it (and, when checked, the value check), else the
    // registered one, else null; takes mutex_.
    template <class Fits>
    Value usableObject(std::string_view key, Fits fits, bool checked = true) const;
    bool inRange(std::string_view key, double number) const;  // mutex_ held

    mutable std::mutex mutex_;
    // Where the saved domain is stored, as text: every start reads it, and path objects would cost more
    // there than the work done with them.
    std::string file_;
    OwnFolder folder_;                 // holding file_
    std::string name_;                 // of file_ in folder_
    mutable std::string unreadable_;   // why the file could not be read in this run; empty when it could
    std::string lastFailure_;          // why the last save failed; empty after one that did not
    bool isStandard_ = false;          // the shared store, whose file follows the environment
    mutable bool loaded_ = false;      // the file has been read (or found missing/damaged)
    mutable Value::Dictionary saved_;  // saved domain: wins over registered_
    Value::Dictionary registered_;     // registered domain: volatile
    DefaultMaker maker_;               // the rest of the registered domain, made when read
    ValueCheck check_;                 // the saved values the typed getters may take; all without one
    std::map<std::string, std::pair<std::int64_t, std::int64_t>, std::less<>>
        ranges_;                                              // key: minimum, maximum
    std::set<std::string, std::less<>> changed_;              // keys set or removed since the last write
    std::map<std::string, std::int64_t, std::less<>> added_;  // of changed_: counts added to the file's
};

}  // namespace platform
