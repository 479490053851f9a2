#include "platform/Device.h"

#include "platform/Files.h"
#include "platform/Folders.h"
#include "platform/Random.h"

#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <mutex>

namespace platform {
namespace {

constexpr const char* kInstallationIdFile = "installation-id";
constexpr const char* kFolderName = "the application's folder";  // for a lock that was not had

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

std::optional<std::string> readInstallationId(const std::filesystem::path& path) {
    // A person may put anything there: what is no small plain file is no id, and is not waited on.
    constexpr std::size_t kLongestFile = 4096;
    auto text = readRegularFile(path, kLongestFile);
    if (!text) return std::nullopt;
    while (!text->empty() && (text->back() == '\n' || text->back() == '\r')) text->pop_back();
    if (!isUuid(*text)) return std::nullopt;
    return text;
}

// Writes a new id beside path, as a write of path would ("installation-id.tmp-XXXXXX"), and links it
// into place: link() refuses to replace a file, so when two processes race, one id wins and both read
// it. What stands at path holding no id (a damaged file, a FIFO, a link anywhere, one leading nowhere)
// is set aside first, never written through. The maker holds the folder's lock, as every writer of a
// file a sweep removes does (a holder that does not let go costs one bounded wait, then the id is made
// all the same).
std::string makeInstallationId(const std::filesystem::path& path) {
    std::string id = uuidString();
    const FolderLock lock(path.parent_path(), kFolderName);
    if (struct stat info{};
        ::lstat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISLNK(info.st_mode))
        setAsideDamagedFile(path);
    const auto temporary = AtomicFileWriter::create(path, nullptr, 0600, AtLink::SetAside);
    if (!temporary || !temporary->write(id + "\n") || ::fsync(temporary->descriptor()) != 0) return id;
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (::link(temporary->temporaryPath().c_str(), path.c_str()) == 0 || errno != EEXIST) break;
        if (auto existing = readInstallationId(path)) {
            id = *existing;
            break;
        }
        if (!setAsideDamagedFile(path)) break;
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
    auto path = Folders::applicationSupport() / kInstallationIdFile;
    // What a maker killed midway left goes once the folder is free.
    sweepStaleTemporaryFilesOnce(path.parent_path(),
                                 [](std::string_view name) { return name == kInstallationIdFile; });
    if (auto existing = readInstallationId(path)) return *existing;
    return makeInstallationId(path);
}

void Device::setOverrideForTesting(Field field, std::optional<std::string> value) {
    std::lock_guard<std::mutex> lock(overrides().mutex);
    overrides().values[static_cast<std::size_t>(field)] = std::move(value);
}

}  // namespace platform
