// The bundle: the folder of read-only resources the program ships (generated data, string tables,
// art). The main bundle is $QV_BUNDLE_DIR, else the "bundle" folder beside the program (or of its
// build tree). Resources are looked up by name and type, first unlocalised, then in "<lang>.lproj" for
// the bundle's localisation; string tables are "<lang>.lproj/<table>.strings" (see StringsTable.h).
#pragma once

#include "platform/MappedData.h"
#include "platform/StringsTable.h"
#include "platform/Value.h"

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace platform {

class Bundle {
public:
    static Bundle& mainBundle();
    // $QV_BUNDLE_DIR, else <folder of the running program>/bundle, else (a program or benchmark of a
    // build tree) build/<tree>/bundle.
    static std::filesystem::path defaultMainBundlePath();
    // The same as text, found with a few system calls on path text: a program started once per query
    // looks for its bundle at every start.
    static std::string defaultMainBundleFolder();

    explicit Bundle(std::filesystem::path root);
    Bundle(const Bundle&) = delete;
    Bundle& operator=(const Bundle&) = delete;

    std::filesystem::path bundlePath() const;
    // The same as text, for a caller that joins paths to it without splitting them into components.
    std::string bundleFolder() const;

    // The language of the bundle's localised resources: the first preferred language (Languages.h)
    // for which the bundle has a "<lang>.lproj" folder, else "en".
    std::string localization() const;

    // The path of name.type (name alone when type is empty) in subdirectory: unlocalised first, then in
    // the localisation's ".lproj" folder, then in "en.lproj". nullopt when there is no such file.
    std::optional<std::filesystem::path> pathForResource(std::string_view name, std::string_view type,
                                                         std::string_view subdirectory = {}) const;
    // The same in "<localization>.lproj" only.
    std::optional<std::filesystem::path> pathForResource(std::string_view name, std::string_view type,
                                                         std::string_view subdirectory,
                                                         std::string_view localization) const;
    // The file pathForResource finds, as text: for a caller that only reads it, without a path object.
    std::optional<std::string> resourceFile(std::string_view name, std::string_view type,
                                            std::string_view subdirectory = {}) const;
    // The resource mapped read-only; nullptr when it is missing or cannot be mapped.
    std::shared_ptr<MappedData> mappedResource(std::string_view name, std::string_view type,
                                               std::string_view subdirectory = {}) const;

    // The text of key in the table ("Localizable" when empty) of the bundle's localisation. A missing
    // key (or table) answers defaultValue, or the key itself when defaultValue is empty. A packed form
    // of the table made from the text as it is now ("<table>.stringspk", see StringsTable.h) is read in
    // place; otherwise the text is parsed.
    std::string localizedString(std::string_view key, std::string_view defaultValue = {},
                                std::string_view table = {}) const;
    // The same in a localisation read before (localization()), for several texts read together.
    std::string localizedStringIn(const std::string& localization, std::string_view key,
                                  std::string_view defaultValue = {}, std::string_view table = {}) const;

    // The bundle's "Info.plist" (identifier, names, versions): its dictionary, read once; an empty
    // dictionary when the file is missing or is not a dictionary.
    Value::Dictionary infoDictionary() const;
    // The string under key in infoDictionary(), or nullopt.
    std::optional<std::string> infoString(std::string_view key) const;

    // For tests: another folder (the caches are dropped), and a fixed localisation ("" follows the
    // preferred languages again).
    void setBundlePathForTesting(std::filesystem::path root);
    void setLocalizationForTesting(std::string localization);

private:
    explicit Bundle(std::string root);  // the main bundle's, made without a path object

    struct KeyHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
    };
    struct Table {
        std::map<std::string, std::string, std::less<>> entries;  // the parsed text
        std::optional<PackedStringsTable> packed;                 // when set, used in place of entries
        // Keys already searched in the packed table and their texts (nullopt: none), in the mapped bytes;
        // emptied when it reaches kRememberedKeys.
        mutable std::unordered_map<std::string, std::optional<std::string_view>, KeyHash, std::equal_to<>>
            remembered;
    };
    static constexpr std::size_t kRememberedKeys = 4096;
    const Table& tableLocked(const std::string& localization, std::string_view table) const;  // mutex_ held
    // The packed table's text of key, remembered; mutex_ held.
    static std::optional<std::string_view> findPackedLocked(const Table& entries, std::string_view key);

    mutable std::mutex mutex_;
    std::string root_;                  // the folder's path text; guarded by mutex_
    std::string localizationOverride_;  // guarded by mutex_; "" = none
    // The localisation found for these preferred languages (none: not looked for); guarded by mutex_.
    mutable std::vector<std::string> localizationLanguages_;
    mutable std::string localization_;
    mutable std::map<std::string, Table, std::less<>>
        tables_;  // "<lang>/<table>" -> entries; guarded by mutex_
    // The table asked for last, with its localisation and name (nullptr: none); guarded by mutex_.
    mutable Table* lastTable_ = nullptr;
    mutable std::string lastTableLocalization_, lastTableName_;
    mutable std::optional<Value::Dictionary> info_;  // guarded by mutex_; read at first use
};

}  // namespace platform
