#include "platform/Files.h"

#include "platform/EndSignals.h"
#include "platform/Log.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

namespace platform {
namespace {

void setError(std::string* error, std::string message) {
    if (error) *error = std::move(message);
}

std::string systemError(const char* what, const char* path) {
    return std::string(what) + " " + path + ": " + std::strerror(errno);
}

std::string systemError(const std::string& what, const std::filesystem::path& path) {
    return systemError(what.c_str(), path.c_str());
}

// What a file that is not a regular one is, for the line refusing it.
const char* fileKind(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    return "no regular file";
}

// Reads fd to its end, at most maxBytes (more is refused). Closes fd.
std::optional<std::string> readOpenFile(int fd, const char* path, bool regularOnly, std::size_t maxBytes,
                                        std::string* error) {
    // Read in place with the file's size as a hint: no stream, locale or buffer copies for the small
    // files read at every start.
    std::string content;
    struct stat info {};
    const bool known = fstat(fd, &info) == 0;
    auto refuse = [&](const std::string& why, int code = EINVAL) {
        if (error) *error = std::string("cannot read ") + path + ": " + why;
        close(fd);
        errno = code;
        return std::nullopt;
    };
    if (!known && regularOnly) return refuse(std::string("cannot tell its type: ") + std::strerror(errno));
    if (regularOnly && !S_ISREG(info.st_mode)) return refuse(std::string("it is ") + fileKind(info.st_mode));
    // Said only when refused: this runs for every file read at every start.
    auto tooLarge = [maxBytes] { return "larger than " + std::to_string(maxBytes) + " bytes"; };
    if (known && S_ISREG(info.st_mode) && static_cast<std::uintmax_t>(info.st_size) > maxBytes)
        return refuse(tooLarge(), EFBIG);
    if (known && S_ISREG(info.st_mode) && info.st_size > 0)
        content.resize(static_cast<std::size_t>(info.st_size) + 1);
    else
        content.resize(std::min<std::size_t>(4096, maxBytes + 1));
    std::size_t filled = 0;
    for (;;) {
        if (filled == content.size()) {
            // A file that grew, or tells no size (the kernel's), is read up to one byte past the cap.
            if (filled > maxBytes) return refuse(tooLarge(), EFBIG);
            content.resize(std::min(content.size() * 2, maxBytes + 1));
        }
        const ssize_t got = read(fd, content.data() + filled, content.size() - filled);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            const int readError = errno;
            if (error) *error = systemError("cannot read", path);
            close(fd);
            errno = readError;
            return std::nullopt;
        }
        if (got == 0) break;
        filled += static_cast<std::size_t>(got);
    }
    close(fd);
    content.resize(filled);
    return content;
}

}  // namespace

std::string temporaryFileTemplate(const std::filesystem::path& path) {
    std::string name = path.string();
    name += kTemporaryFileInfix;
    name += "XXXXXX";
    return name;
}

std::optional<std::string_view> fileOfTemporaryName(std::string_view name) {
    constexpr std::size_t kSuffix = kTemporaryFileInfix.size() + 6;  // "XXXXXX"
    if (name.size() <= kSuffix || name.compare(name.size() - kSuffix, kSuffix - 6, kTemporaryFileInfix) != 0)
        return std::nullopt;
    return name.substr(0, name.size() - kSuffix);
}

std::string_view folderOfPath(std::string_view path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return ".";
    return path.substr(0, slash == 0 ? 1 : slash);
}

void appendPathPart(std::string& base, std::string_view part) {
    if (part.empty()) return;
    if (part.front() == '/')
        base.clear();
    else if (!base.empty() && base.back() != '/')
        base.push_back('/');
    base.append(part);
}

std::optional<std::string> readWholeFile(const char* path, std::string* error) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (error) *error = systemError("cannot open", path);
        return std::nullopt;
    }
    return readOpenFile(fd, path, false, std::numeric_limits<std::size_t>::max() - 1, error);
}

namespace {

// Opens what stands at path for a read that must not wait on it: without O_NONBLOCK, opening a FIFO
// waits for a writer; O_NOCTTY keeps a terminal from becoming the process's own. -1 with *error set.
int openWithoutWaiting(const char* path, std::string* error) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0 && error) *error = systemError("cannot open", path);
    return fd;
}

}  // namespace

std::optional<std::string> readRegularFile(const char* path, std::size_t maxBytes, std::string* error) {
    // The type is asked of what was opened, so nothing can be swapped in between.
    const int fd = openWithoutWaiting(path, error);
    if (fd < 0) return std::nullopt;
    return readOpenFile(fd, path, true, std::min(maxBytes, std::numeric_limits<std::size_t>::max() - 1),
                        error);
}

std::optional<std::string> readOpenRegularFile(int fd, const char* path, std::size_t maxBytes,
                                               std::string* error) {
    return readOpenFile(fd, path, true, std::min(maxBytes, std::numeric_limits<std::size_t>::max() - 1),
                        error);
}

bool checkRegularFile(const std::filesystem::path& path, std::size_t maxBytes, std::string* error) {
    const int fd = openWithoutWaiting(path.c_str(), error);
    if (fd < 0) return false;
    struct stat info {};
    const bool known = fstat(fd, &info) == 0;
    const int lookError = errno;
    close(fd);
    errno = lookError;
    if (!known) {
        setError(error, systemError("cannot read", path));
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        setError(error, "cannot read " + path.string() + ": it is " + fileKind(info.st_mode));
        return false;
    }
    if (static_cast<std::uintmax_t>(info.st_size) > maxBytes) {
        setError(error,
                 "cannot read " + path.string() + ": larger than " + std::to_string(maxBytes) + " bytes");
        return false;
    }
    return true;
}

namespace {

// Links followed at most before a chain counts as a loop, as the kernel counts them.
constexpr int kMostLinks = 40;

// The file a write of path replaces: path itself, or the end of the chain of symbolic links it starts
// (a relative link is read from its own folder), which need not exist yet. nullopt with *error set when
// what stands there is no regular file or the chain loops.
std::optional<std::filesystem::path> replacedFile(const std::filesystem::path& path, std::string* error) {
    std::filesystem::path at = path;
    for (int links = 0;; ++links) {
        struct stat info {};
        if (lstat(at.c_str(), &info) != 0) {
            if (errno == ENOENT) return at;  // made there; a missing folder is said when it is
            setError(error, systemError("cannot write", path));
            return std::nullopt;
        }
        if (S_ISREG(info.st_mode)) return at;
        if (!S_ISLNK(info.st_mode)) {
            setError(error, "cannot write " + path.string() + ": it is " + fileKind(info.st_mode));
            return std::nullopt;
        }
        std::error_code ec;
        const std::filesystem::path next = std::filesystem::read_symlink(at, ec);
        if (ec || links == kMostLinks) {
            errno = ec ? ec.value() : ELOOP;
            setError(error, systemError("cannot write", path));
            return std::nullopt;
        }
        at = next.is_absolute() ? next : at.parent_path() / next;
    }
}

}  // namespace

AtomicFileWriter::AtomicFileWriter(std::filesystem::path path, std::filesystem::path target,
                                   std::filesystem::path temporary, int fd)
    : path_(std::move(path)), target_(std::move(target)), temporary_(std::move(temporary)), fd_(fd) {}

std::unique_ptr<AtomicFileWriter> AtomicFileWriter::create(const std::filesystem::path& path,
                                                           std::string* error, unsigned permissions) {
    const auto target = replacedFile(path, error);
    if (!target) return nullptr;
    return replacing(path, *target, error, permissions);
}

std::unique_ptr<AtomicFileWriter> AtomicFileWriter::replacing(const std::filesystem::path& path,
                                                              const std::filesystem::path& target,
                                                              std::string* error, unsigned permissions) {
    std::string temporary = temporaryFileTemplate(target);
    const int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        setError(error, systemError("cannot create a temporary file for", path));
        return nullptr;
    }
    std::unique_ptr<AtomicFileWriter> writer(new AtomicFileWriter(path, target, std::move(temporary), fd));
    if (fchmod(fd, static_cast<mode_t>(permissions & 07777)) != 0) {
        writer->fail("cannot write", error);
        return nullptr;
    }
    return writer;
}

AtomicFileWriter::~AtomicFileWriter() {
    if (fd_ >= 0) close(fd_);
    if (!committed_) unlink(temporary_.c_str());
}

bool AtomicFileWriter::fail(const char* what, std::string* error) {
    setError(error, systemError(what, path_));
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    unlink(temporary_.c_str());
    return false;
}

bool AtomicFileWriter::write(std::string_view bytes, std::string* error) {
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd_, p, left);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return fail("cannot write", error);
        p += written;
        left -= static_cast<std::size_t>(written);
    }
    return true;
}

bool AtomicFileWriter::commit(std::string* error) {
    if (fd_ < 0) {
        errno = EBADF;
        return fail("cannot write", error);
    }
    if (fsync(fd_) != 0) return fail("cannot flush", error);
    const int closed = close(fd_);
    fd_ = -1;
    if (closed != 0) return fail("cannot close", error);
    if (rename(temporary_.c_str(), target_.c_str()) != 0) return fail("cannot replace", error);
    committed_ = true;
    // The rename itself is only durable once the folder is.
    const std::filesystem::path folder = target_.has_parent_path() ? target_.parent_path() : ".";
    if (int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return true;
}

bool writeFileAtomically(const std::filesystem::path& path, std::string_view bytes, std::string* error,
                         unsigned permissions) {
    const auto writer = AtomicFileWriter::create(path, error, permissions);
    return writer && writer->write(bytes, error) && writer->commit(error);
}

namespace {

// Removes folder's "<name>.tmp-XXXXXX" files whose name ours() accepts. Done at every start that reads
// the settings: the folder is read as plain names, without a path object for each entry.
void removeTemporaryFilesIn(const std::string& folder, const std::function<bool(std::string_view)>& ours) {
    DIR* dir = opendir(folder.c_str());
    if (!dir) return;
    std::vector<std::string> stale;
    while (const dirent* entry = readdir(dir)) {
        const std::string_view name = entry->d_name;
        const auto of = fileOfTemporaryName(name);
        if (!of || !ours(*of)) continue;
        std::string file = folder;
        appendPathPart(file, name);
        stale.push_back(std::move(file));
    }
    closedir(dir);
    // unlink: a link goes, not what it leads to, and a folder of that name is none of ours and stays.
    for (const std::string& file : stale) ::unlink(file.c_str());
}

}  // namespace

void removeStaleTemporaryFiles(const std::filesystem::path& path) {
    // The temporary files lie beside the file a link at path leads to.
    const auto target = replacedFile(path, nullptr);
    if (!target) return;
    const std::string& text = target->native();
    const std::string_view folder = folderOfPath(text);
    const size_t slash = text.rfind('/');
    const std::string_view name = std::string_view(text).substr(slash == std::string::npos ? 0 : slash + 1);
    removeTemporaryFilesIn(std::string(folder), [name](std::string_view of) { return of == name; });
}

void removeStaleTemporaryFiles(const std::filesystem::path& folder,
                               const std::function<bool(std::string_view name)>& ours) {
    removeTemporaryFilesIn(folder.empty() ? "." : folder.native(), ours);
}

namespace {

// What tells one folder from another: its device and inode.
using FolderKey = std::pair<dev_t, ino_t>;

struct LockWaits {
    std::mutex mutex;
    std::optional<std::chrono::milliseconds> wait;  // set by a test
    std::set<FolderKey> stalled;                    // folders whose last wait ran out
};

LockWaits& lockWaits() {
    static LockWaits waits;
    return waits;
}

std::optional<FolderKey> keyOf(int fd) {
    struct stat info {};
    if (fstat(fd, &info) != 0) return std::nullopt;
    return FolderKey(info.st_dev, info.st_ino);
}

bool isStalled(const std::optional<FolderKey>& key) {
    std::lock_guard<std::mutex> guard(lockWaits().mutex);
    return key && lockWaits().stalled.count(*key) > 0;
}

void setStalled(const std::optional<FolderKey>& key, bool stalled) {
    if (!key) return;
    std::lock_guard<std::mutex> guard(lockWaits().mutex);
    if (stalled)
        lockWaits().stalled.insert(*key);
    else
        lockWaits().stalled.erase(*key);
}

bool lockIfFree(int fd) {
    while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

std::string seconds(std::chrono::milliseconds wait) {
    const auto whole = std::chrono::duration_cast<std::chrono::seconds>(wait).count();
    if (wait == std::chrono::seconds(whole)) return std::to_string(whole) + " s";
    return std::to_string(wait.count()) + " ms";
}

}  // namespace

FolderLock::FolderLock(const std::string& folder, std::string_view what) {
    std::optional<std::chrono::milliseconds> wait;
    {
        std::lock_guard<std::mutex> guard(lockWaits().mutex);
        wait = lockWaits().wait;
    }
    take(folder, what, wait.value_or(kWait));
}

FolderLock::FolderLock(const std::string& folder, std::string_view what, IfFree) {
    take(folder, what, std::nullopt);
}

void FolderLock::take(const std::string& folder, std::string_view what,
                      std::optional<std::chrono::milliseconds> wait) {
    fd_ = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int openError = errno;
    // Said only when the lock is not had: this runs at every start that reads the settings.
    const auto named = [&] { return std::string(what) + " " + folder; };
    if (fd_ < 0) {
        // No folder, nothing to lock; one that is there and cannot be opened (no descriptor left) is.
        if (openError != ENOENT && openError != ENOTDIR)
            failure_ = "cannot open " + named() + ": " + std::strerror(openError);
        return;
    }
    const auto key = keyOf(fd_);
    held_ = lockIfFree(fd_);
    if (held_) {
        setStalled(key, false);
        return;
    }
    if (!wait) {
        failure_ = named() + " is locked by another process";
        return;
    }
    if (isStalled(key)) {
        failure_ = named() + " is still locked by another process";
        return;
    }
    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + *wait;
    bool said = false;
    for (auto pause = std::chrono::milliseconds(1); !held_;
         pause = std::min(pause * 2, std::chrono::milliseconds(50))) {
        if (EndSignals::received() != 0) {
            failure_ = "stopped while waiting for " + named();
            return;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            setStalled(key, true);
            failure_ = named() + " stayed locked by another process for " + seconds(*wait);
            return;
        }
        if (!said && now - start >= kLockWaitSaid) {
            said = true;
            sayLockWait(named(), *wait);
        }
        // A signal cuts the pause short, and is seen at the top.
        const auto nap = std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
        const timespec span{static_cast<time_t>(nap.count() / 1'000'000'000),
                            static_cast<long>(nap.count() % 1'000'000'000)};
        nanosleep(&span, nullptr);
        held_ = lockIfFree(fd_);
    }
    setStalled(key, false);
}

void sayLockWait(std::string_view what, std::chrono::milliseconds bound) {
    log(LogLevel::Warning, "waiting for " + std::string(what) +
                               ", which another process holds locked (at most " + seconds(bound) + ")");
}

FolderLock::FolderLock(FolderLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      held_(std::exchange(other.held_, false)),
      failure_(std::move(other.failure_)) {}

FolderLock::~FolderLock() {
    if (fd_ >= 0) close(fd_);
}

void FolderLock::setWaitForTesting(std::optional<std::chrono::milliseconds> wait) {
    std::lock_guard<std::mutex> guard(lockWaits().mutex);
    lockWaits().wait = wait;
}

std::optional<std::filesystem::path> setAsideDamagedFile(const std::filesystem::path& path,
                                                         std::string* error) {
    // Never over an earlier copy, even one another process sets aside at the same moment.
    for (int copy = 1; copy <= 1000; ++copy) {
        std::filesystem::path aside = path;
        aside += copy == 1 ? ".damaged" : ".damaged-" + std::to_string(copy);
        if (renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) return aside;
        if (errno == EEXIST) continue;
        if (errno == EINVAL || errno == ENOSYS) {
            // A file system that cannot rename without replacing: look first, then rename.
            std::error_code ec;
            if (std::filesystem::exists(aside, ec)) continue;
            if (rename(path.c_str(), aside.c_str()) == 0) return aside;
        }
        setError(error, systemError("cannot set aside", path));
        return std::nullopt;
    }
    setError(error, "cannot set aside " + path.string() + ": too many damaged copies");
    return std::nullopt;
}

}  // namespace platform
