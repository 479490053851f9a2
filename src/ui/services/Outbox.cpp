#include "ui/services/Outbox.h"

#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/Folders.h"
#include "platform/Random.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>

namespace platform::ui {

namespace {

constexpr std::string_view kProbeName = ".probe";

std::optional<Error> makeFolder(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::path made;
    for (const auto& part : folder) {
        made /= part;
        if (mkdir(made.c_str(), 0700) != 0 && errno != EEXIST) return posixError(errno, made.string());
    }
    if (!std::filesystem::is_directory(folder, ec)) return posixError(ENOTDIR, folder.string());
    return std::nullopt;
}

// Whether a write of a file of that name in a message folder is one of ours: a message, a draft, the
// body of a mail handed over, or canWriteToFolder's probe.
bool isMessageFileName(std::string_view name) {
    return name.ends_with(".eml") || name.ends_with(".txt") || name == kProbeName;
}

}  // namespace

OwnFolder messageFolder(const std::filesystem::path& folder) {
    return OwnFolder(folder, {"the message folder", isMessageFileName});
}

std::filesystem::path mailOutboxFolder() {
    return Folders::applicationSupport() / "Outbox";
}
std::filesystem::path mailDraftsFolder() {
    return Folders::applicationSupport() / "Drafts";
}
std::filesystem::path postsOutboxFolder() {
    return mailOutboxFolder() / "Posts";
}

std::filesystem::path smsOutboxFolder() {
    return mailOutboxFolder() / "SMS";
}

std::filesystem::path mailAttachmentsFolder() {
    return Folders::caches() / "Mail attachments";
}

bool canWriteToFolder(const std::filesystem::path& folder) {
    if (makeFolder(folder)) return false;
    // access() says yes to root everywhere, so try as the writer will.
    std::string probe = (folder / kProbeName).string() + ".tmp-XXXXXX";
    const int fd = mkstemp(probe.data());
    if (fd < 0) return false;
    close(fd);
    unlink(probe.c_str());
    return true;
}

std::variant<std::filesystem::path, Error> writeNewMessageFile(const std::filesystem::path& folder,
                                                               std::string_view extension,
                                                               std::string_view bytes) {
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(Clock::currentDate().time_since_epoch()).count();
    return writeMessageFile(
        folder, std::to_string(seconds) + "-" + uuidString().substr(0, 8) + "." + std::string(extension),
        bytes);
}

std::variant<std::filesystem::path, Error> writeMessageFile(const std::filesystem::path& folder,
                                                            const std::string& name, std::string_view bytes) {
    if (auto error = makeFolder(folder)) return *error;
    // Every writer holds the folder, so that a process's first write can sweep what writes killed
    // midway left there.
    const OwnFolder store = messageFolder(folder);
    const FolderLock lock = store.lock();
    if (!lock.failure().empty()) return Error(kPosixErrorDomain, EBUSY, lock.failure());
    std::string why;
    // The temporary file is made with mode 0600 and renamed into place.
    if (!store.write(name, bytes, &why)) return Error(kPosixErrorDomain, EIO, why);
    return store.file(name);
}

}  // namespace platform::ui
