/*
 * Finds the program's resource folder and answers lookups in it: file paths tried unlocalised and
 * then in an ".lproj" folder, mapped files, localised strings and the Info.plist dictionary. One
 * mutex guards the root path and every cache. The caches are the chosen localisation with the
 * languages it was chosen for, the string tables keyed "<lang>/<table>" with the last one used,
 * and the info dictionary. setBundlePathForTesting empties them when the root changes. A string
 * table is read from its packed file when that was made from the current text, else parsed.
 */
#include "platform/Bundle.h"

#include "platform/Files.h"
#include "platform/Languages.h"
#include "platform/Log.h"
#include "platform/PropertyList.h"
#include "platform/StringsTable.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace platform {
namespace {

// E.g. ("Info", "plist") gives "Info.plist"; ("README", "") gives "README".
std::string fileName(std::string_view name, std::string_view type) {
    std::string file(name);
    if (!type.empty()) file.append(".").append(type);
    return file;
}

// stat follows symbolic links, so a link to a regular file counts as one.
bool isRegularFile(const std::string& file) {
    struct stat info {};
    return ::stat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool exists(const std::string& file) {
    struct stat info {};
    return ::stat(file.c_str(), &info) == 0;
}

bool isDirectory(const std::string& file) {
    struct stat info {};
    return ::stat(file.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// folder/part as text: paths built for a first string or resource are joined without splitting them
// into components.
std::string joined(std::string folder, std::string_view part) {
    appendPathPart(folder, part);
    return folder;
}

// Whether folder/<localization>.lproj/file is a file; path is left holding the path tried.
bool isLocalizedFile(std::string& path, std::string_view folder, std::string_view localization,
                     std::string_view file) {
    path.assign(folder);
    appendPathPart(path, std::string(localization) + ".lproj");
    appendPathPart(path, file);
    return isRegularFile(path);
}

}  // namespace

Bundle& Bundle::mainBundle() {
    // Made on first call and never destroyed, so it has no destructor to run at exit.
    static Bundle* bundle = new Bundle(defaultMainBundleFolder());  // used until exit
    return *bundle;
}

std::filesystem::path Bundle::defaultMainBundlePath() {
    return defaultMainBundleFolder();
}

std::string Bundle::defaultMainBundleFolder() {
    // An empty value counts as unset.
    if (const char* dir = std::getenv("QV_BUNDLE_DIR"); dir && *dir) return dir;
    char program[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", program, sizeof program);
    // readlink does not add a terminating nul; its length is used instead. A result that fills the
    // whole buffer may be cut off, so it is treated as failure and the relative "bundle" is
    // answered.
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof program) return "bundle";
    // The link names an absolute path: each folder up is the text before its last "/".
    auto parent = [](std::string_view path) {
        const auto slash = path.rfind('/');
        // E.g. "/opt/qv/bin/app" gives "/opt/qv/bin", and "/app" gives "/".
        return slash == 0 || slash == std::string_view::npos ? path.substr(0, 1) : path.substr(0, slash);
    };
    const std::string_view folder = parent(std::string_view(program, static_cast<std::size_t>(length)));
    const std::string beside = joined(std::string(folder), "bundle");
    if (exists(beside)) return beside;
    // A program of a build tree (build/<tree>/bench, build/<tree>/src/programs) uses the tree's bundle,
    // and names it when it is missing: that is where the build puts it.
    std::string missing;
    // E.g. a program in build/rel/src/programs tries build/rel/src and build/rel; the one holding
    // CMakeCache.txt is the tree.
    for (const std::string_view tree : {parent(folder), parent(parent(folder))}) {
        if (!exists(joined(std::string(tree), "CMakeCache.txt"))) continue;
        std::string bundle = joined(std::string(tree), "bundle");
        if (exists(bundle)) return bundle;
        // Only the first tree's missing bundle is kept. When no tree is found, the folder beside
        // the program is answered even though it does not exist.
        if (missing.empty()) missing = std::move(bundle);
    }
    return missing.empty() ? beside : missing;
}

Bundle::Bundle(std::filesystem::path root) : root_(root.native()) {}

Bundle::Bundle(std::string root) : root_(std::move(root)) {}

std::filesystem::path Bundle::bundlePath() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return root_;
}

std::string Bundle::bundleFolder() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return root_;
}

std::string Bundle::localization() const {
    // Read before mutex_ is taken, so the language lookup runs without the bundle's lock.
    std::vector<std::string> languages = preferredLanguages();
    std::lock_guard<std::mutex> lock(mutex_);
    if (!localizationOverride_.empty()) return localizationOverride_;
    // Asked for every localised string: the folders are looked at again only when the preferred
    // languages change (the bundle's folders do not).
    if (languages == localizationLanguages_) return localization_;
    // Reset to "en" first, so it is the answer when no preferred language has a folder.
    localization_ = "en";
    for (const std::string& language : languages) {
        if (isDirectory(joined(root_, language + ".lproj"))) {
            localization_ = language;
            break;
        }
    }
    localizationLanguages_ = std::move(languages);
    return localization_;
}

std::optional<std::string> Bundle::resourceFile(std::string_view name, std::string_view type,
                                                std::string_view subdirectory) const {
    // Resources are looked for at start and on first use: the path tried first is built in one buffer
    // sized once, and the folder is made apart only when the file is not there.
    const std::string file = fileName(name, type);
    // The lock is held only while root_ is copied.
    const auto folderIn = [&](std::string& path) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // The extra room holds the separators and a folder such as "xx_XX.lproj", so
            // isLocalizedFile can reuse this buffer without growing it.
            path.reserve(root_.size() + subdirectory.size() + file.size() + sizeof "//xx_XX.lproj/");
            path.assign(root_);
        }
        appendPathPart(path, subdirectory);
    };
    std::string path;
    folderIn(path);
    appendPathPart(path, file);
    if (isRegularFile(path)) return path;
    // The folder is built apart, because path now ends in the file name.
    std::string folder;
    folderIn(folder);
    // Called with no lock held: localization() takes mutex_ itself, and std::mutex cannot be
    // locked twice by one thread.
    const std::string language = localization();
    if (isLocalizedFile(path, folder, language, file)) return path;
    // "en" is tried again only when it was not the localisation already tried.
    if (language != "en" && isLocalizedFile(path, folder, "en", file)) return path;
    return std::nullopt;
}

std::optional<std::filesystem::path> Bundle::pathForResource(std::string_view name, std::string_view type,
                                                             std::string_view subdirectory) const {
    if (auto file = resourceFile(name, type, subdirectory)) return std::filesystem::path(std::move(*file));
    return std::nullopt;
}

std::optional<std::filesystem::path> Bundle::pathForResource(std::string_view name, std::string_view type,
                                                             std::string_view subdirectory,
                                                             std::string_view localization) const {
    std::string folder = bundleFolder();
    appendPathPart(folder, subdirectory);
    std::string path;
    if (isLocalizedFile(path, folder, localization, fileName(name, type)))
        return std::filesystem::path(std::move(path));
    return std::nullopt;
}

std::shared_ptr<MappedData> Bundle::mappedResource(std::string_view name, std::string_view type,
                                                   std::string_view subdirectory) const {
    auto file = resourceFile(name, type, subdirectory);
    if (!file) return nullptr;
    std::string error;
    auto data = MappedData::mapFile(*file, &error);
    // Only a file that exists but cannot be mapped is logged; a missing one answers nullptr
    // silently.
    if (!data) log(LogLevel::Error, error);
    return data;
}

std::optional<std::string_view> Bundle::findPackedLocked(const Table& entries, std::string_view key) {
    // The packed table is searched by halves over keys that share long prefixes; the same few keys
    // (unit symbols, labels) come back with every answer.
    auto& remembered = entries.remembered;
    // The transparent KeyHash and std::equal_to<> find a std::string key from a string_view, so a
    // hit makes no string.
    if (auto it = remembered.find(key); it != remembered.end()) return it->second;
    // The whole map is forgotten at once; e.g. the 4097th new key empties it first.
    if (remembered.size() >= kRememberedKeys) remembered.clear();
    auto text = entries.packed->find(key);
    // Misses are remembered too. Each found text is a view into the mapped packed table, which
    // entries keeps alive.
    remembered.emplace(std::string(key), text);
    return text;
}

const Bundle::Table& Bundle::tableLocked(const std::string& localization, std::string_view table) const {
    // lastTable_ points into tables_, a std::map, whose elements keep their addresses as others
    // are added. It stays valid until setBundlePathForTesting clears the map and resets it.
    if (lastTable_ && lastTableLocalization_ == localization && lastTableName_ == table) return *lastTable_;
    std::string cacheKey;
    cacheKey.reserve(localization.size() + 1 + table.size());
    cacheKey.append(localization).append("/").append(table);
    auto found = tables_.find(cacheKey);
    // A missing table is inserted empty, so a missing or unreadable file is cached and not looked
    // for again.
    Table& entries = found != tables_.end() ? found->second : tables_[cacheKey];
    lastTable_ = &entries;
    lastTableLocalization_ = localization;
    lastTableName_ = table;
    if (found != tables_.end()) return entries;
    // <root>/<localization>.lproj/<table>.strings, and the packed form beside it, in one buffer sized once.
    std::string path = root_;
    path.reserve(path.size() + localization.size() + table.size() + sizeof "/.lproj/.stringspk");
    appendPathPart(path, localization + ".lproj");
    appendPathPart(path, std::string(table) + ".strings");
    std::string error;
    const auto text = MappedData::mapFile(path, &error);
    if (!text) {
        // A missing file is silent and answers an empty table.
        if (exists(path)) log(LogLevel::Error, "string table: " + error);
        return entries;
    }
    // The packed form counts only while the text is the one it was made from, byte for byte.
    path += "pk";
    // "pk" turns ".strings" into ".stringspk"; the resize takes it back off, so the log below
    // names the text file.
    auto packed = PackedStringsTable::open(MappedData::mapFile(path));
    path.resize(path.size() - 2);
    if (packed && packed->source() == stringsSourceOfText(text->view())) {
        entries.packed = std::move(packed);
        return entries;
    }
    StringsTable parsed = parseStringsTable(text->view());
    // The entries the parser answered are used even when it reports damage.
    if (!parsed.error.empty()) log(LogLevel::Error, "damaged string table " + path + ", " + parsed.error);
    entries.entries = std::move(parsed.entries);
    return entries;
}

std::string Bundle::localizedString(std::string_view key, std::string_view defaultValue,
                                    std::string_view table) const {
    return localizedStringIn(localization(), key, defaultValue, table);
}

std::string Bundle::localizedStringIn(const std::string& language, std::string_view key,
                                      std::string_view defaultValue, std::string_view table) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const Table& entries = tableLocked(language, table.empty() ? "Localizable" : table);
    if (entries.packed) {
        if (auto text = findPackedLocked(entries, key)) return std::string(*text);
    } else if (auto it = entries.entries.find(key); it != entries.entries.end()) {
        return it->second;
    }
    // E.g. a missing key "OK" with no default answers "OK".
    return std::string(defaultValue.empty() ? key : defaultValue);
}

Value::Dictionary Bundle::infoDictionary() const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (info_) return *info_;
    // info_ is set to an empty dictionary before reading, so a missing or damaged file is looked
    // at only once.
    info_.emplace();
    const std::string path = joined(root_, "Info.plist");
    if (!exists(path)) return *info_;
    std::string error;
    auto value = readPropertyListFile(path, &error);
    if (!value || !value->isDictionary()) {
        log(LogLevel::Error, "damaged Info.plist " + path + (error.empty() ? "" : ", " + error));
        return *info_;
    }
    info_ = value->asDictionary();
    return *info_;
}

std::optional<std::string> Bundle::infoString(std::string_view key) const {
    // infoDictionary answers a copy, taken under the lock; the lookup works on it without the
    // lock.
    auto info = infoDictionary();
    auto it = info.find(key);
    if (it == info.end() || !it->second.isString()) return std::nullopt;
    return it->second.string();
}

void Bundle::setBundlePathForTesting(std::filesystem::path root) {
    std::lock_guard<std::mutex> lock(mutex_);
    root_ = root.native();
    // Emptying the remembered languages makes the next localization() look for ".lproj" folders
    // under the new root.
    localizationLanguages_.clear();
    tables_.clear();
    // The pointer named an element of the map just cleared.
    lastTable_ = nullptr;
    info_.reset();
}

void Bundle::setLocalizationForTesting(std::string localization) {
    std::lock_guard<std::mutex> lock(mutex_);
    // localization() answers the override before looking at languages; "" goes back to the
    // preferred languages.
    localizationOverride_ = std::move(localization);
}

}  // namespace platform
