#include "platform/Device.h"

#include "platform/Files.h"
#include "platform/Folders.h"
#include "platform/Log.h"
#include "platform/OwnFolder.h"
#include "platform/Random.h"

#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <map>
#include <mutex>

namespace platform {
namespace {

constexpr const char* kInstallationIdFile = "installation-id";

struct Overrides {
    std::mutex mutex;
    std::array<std::optional<std::string>, 6> values;
};

Overrides& overrides() {
    static Overrides o;
    return o;
}

std::optional<std::string> overrideOf(Device::Field field) {
    std::lock_guard<std::mutex> lock(overrides().mutex);
    return overrides().values[static_cast<std::size_t>(field)];
}

utsname unameOf() {
    utsname names{};
    if (::uname(&names) != 0) names = utsname{};
    return names;
}

bool isUuid(const std::string& text) {
    if (text.size() != 36) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        char c = text[i];
        if (dash ? c != '-' : !std::isxdigit(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

// The application's folder as the store of the installation id: the one file of it this code keeps.
OwnFolder applicationFolder() {
    return OwnFolder(Folders::applicationSupport(), {"the application's folder", [](std::string_view name) {
                                                         return name == kInstallationIdFile;
                                                     }});
}

// A person may put anything there: what is no small plain file of ours is set aside (said), never waited
// on; a file holding no id is damaged, and set aside too. nullopt when no id was read, with *unreadable
// set when the file is there and cannot be read now (it is then left as it is).
std::optional<std::string> readInstallationId(const OwnFolder& folder, bool* unreadable = nullptr) {
    constexpr std::size_t kLongestFile = 4096;
    auto read = folder.read(kInstallationIdFile, kLongestFile);
    if (unreadable) *unreadable = read.found == OwnFolder::Found::Unreadable;
    if (read.found == OwnFolder::Found::Unreadable) {
        log(LogLevel::Error, read.why + "; an id for this run alone is used, and the file is left as it is");
        return std::nullopt;
    }
    if (read.found != OwnFolder::Found::File) return std::nullopt;
    std::string& text = read.bytes;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    if (isUuid(text)) return text;
    folder.setAsideDamaged(kInstallationIdFile, "it holds no installation id");
    return std::nullopt;
}

// Writes a new id beside the file, as a write of it would ("installation-id.tmp-XXXXXX"), and links it
// into place: link() refuses to replace a file, so when two processes race, one id wins and both read
// it. What stands there holding no id is set aside first (said), never written through. The maker holds
// the folder's lock, as every writer of a file a sweep removes does (a holder that does not let go costs
// one bounded wait, then the id is made all the same).
std::string makeInstallationId(const OwnFolder& folder) {
    std::string id = uuidString();
    const std::filesystem::path path = folder.file(kInstallationIdFile);
    const FolderLock lock = folder.lock();
    const auto temporary = folder.writer(kInstallationIdFile);
    if (!temporary || !temporary->write(id + "\n") || ::fsync(temporary->descriptor()) != 0) return id;
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (::link(temporary->temporaryPath().c_str(), path.c_str()) == 0 || errno != EEXIST) break;
        bool unreadable = false;
        if (auto existing = readInstallationId(folder, &unreadable)) {
            id = *existing;
            break;
        }
        if (unreadable || !folder.prepareInPlace(kInstallationIdFile)) break;
    }
    return id;  // the temporary file goes with its writer
}

}  // namespace

std::string Device::model() {
    return overrideOf(Field::Model).value_or("PC");
}

std::string Device::systemName() {
    if (auto value = overrideOf(Field::SystemName)) return *value;
    return unameOf().sysname;
}

std::string Device::systemVersion() {
    if (auto value = overrideOf(Field::SystemVersion)) return *value;
    return unameOf().release;
}

std::string Device::machine() {
    if (auto value = overrideOf(Field::Machine)) return *value;
    return unameOf().machine;
}

std::string Device::hostName() {
    if (auto value = overrideOf(Field::HostName)) return *value;
    return unameOf().nodename;
}

std::string Device::installationId() {
    if (auto value = overrideOf(Field::InstallationId)) return *value;
    static std::mutex mutex;
    std::lock_guard<std::mutex> lock(mutex);
    // What a maker killed midway left goes once the folder is free.
    const OwnFolder folder = applicationFolder();
    // An id for this run, of a folder whose file could not be read.
    static std::map<std::filesystem::path, std::string> forThisRun;
    if (auto made = forThisRun.find(folder.path()); made != forThisRun.end()) return made->second;
    folder.sweepOnce();
    bool unreadable = false;
    if (auto existing = readInstallationId(folder, &unreadable)) return *existing;
    // Never made over a file that may hold the id: this run goes on with one of its own.
    if (unreadable) return forThisRun[folder.path()] = uuidString();
    return makeInstallationId(folder);
}

void Device::setOverrideForTesting(Field field, std::optional<std::string> value) {
    std::lock_guard<std::mutex> lock(overrides().mutex);
    overrides().values[static_cast<std::size_t>(field)] = std::move(value);
}

}  // namespace platform
