#include "platform/OwnFolder.h"

#include "platform/Log.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>

namespace platform {
namespace {

void setError(std::string* error, std::string message) {
    if (error) *error = std::move(message);
}

std::string systemError(std::string_view what, const std::filesystem::path& path, int code) {
    return std::string(what) + " " + path.string() + ": " + std::strerror(code);
}

// What stands at a name that is no file of ours, for the line that says it was set aside.
std::string strangerKind(const struct stat& info) {
    if (S_ISLNK(info.st_mode)) return "a symbolic link";
    if (S_ISREG(info.st_mode)) return "a hard link (a file with " + std::to_string(info.st_nlink) + " names)";
    if (S_ISDIR(info.st_mode)) return "a folder";
    if (S_ISFIFO(info.st_mode)) return "a FIFO";
    if (S_ISSOCK(info.st_mode)) return "a socket";
    if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) return "a device";
    return "no regular file";
}

bool isOwnFile(const struct stat& info) {
    return S_ISREG(info.st_mode) && info.st_nlink == 1;
}

// Sets aside the stranger described by info at path. The line said, or nullopt with *error set.
std::optional<std::string> setAsideStranger(const std::filesystem::path& path, const struct stat& info,
                                            std::string_view what, std::string* error) {
    std::string why;
    const auto aside = setAsideDamagedFile(path, &why);
    if (!aside) {
        setError(error, "cannot use " + path.string() + ": it is " + strangerKind(info) + ", and " + why);
        return std::nullopt;
    }
    std::string line = path.string() + " was " + strangerKind(info) +
                       ", never followed or written: it is kept as " + aside->string();
    if (!what.empty()) line = std::string(what) + ": " + line;
    log(LogLevel::Warning, line);
    return line;
}

// Copies the file a person's link at path leads to beside the link, as setAsideDamagedFile names a
// copy, without ever writing over anything. The copy's name, or nullopt with *error set.
std::optional<std::filesystem::path> copyAside(const std::filesystem::path& path, std::string* error) {
    const int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (in < 0) {
        setError(error, systemError("cannot copy aside", path, errno));
        return std::nullopt;
    }
    struct stat info {};
    if (::fstat(in, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(in);
        setError(error, "cannot copy aside " + path.string() + ": it leads to no regular file");
        return std::nullopt;
    }
    for (int copy = 1; copy <= 1000; ++copy) {
        std::filesystem::path aside = path;
        aside += copy == 1 ? ".damaged" : ".damaged-" + std::to_string(copy);
        const int out = ::open(aside.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (out < 0 && errno == EEXIST) continue;
        if (out < 0) break;
        char chunk[1 << 16];
        bool copied = true;
        for (;;) {
            const ssize_t got = ::read(in, chunk, sizeof chunk);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) {
                copied = got == 0;
                break;
            }
            for (ssize_t done = 0; copied && done < got;) {
                const ssize_t put = ::write(out, chunk + done, static_cast<std::size_t>(got - done));
                if (put < 0 && errno == EINTR) continue;
                copied = put > 0;
                done += put > 0 ? put : 0;
            }
            if (!copied) break;
        }
        const int code = errno;
        copied = ::close(out) == 0 && copied;
        ::close(in);
        if (copied) return aside;
        ::unlink(aside.c_str());
        setError(error, systemError("cannot copy aside", path, code));
        return std::nullopt;
    }
    ::close(in);
    setError(error, "cannot copy aside " + path.string() + ": no free name beside it");
    return std::nullopt;
}

// What stands at path that is no regular file with one name is set aside whole (said in the log, for the
// folder what names). True when a file of ours, or nothing, stands there now; false with *error set when
// something else is there and cannot be moved.
bool makeWayForOwnFile(const std::filesystem::path& path, std::string_view what, std::string* error) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        if (errno == ENOENT) return true;
        setError(error, systemError("cannot write", path, errno));
        return false;
    }
    if (isOwnFile(info)) return true;
    return setAsideStranger(path, info, what, error).has_value();
}

// Removes the temporary files that writes of folder's files killed midway left, once in the process's
// life for each folder and only under the folder's lock: the caller's when lockHeld, else one taken
// only if free (never waited for; a sweep that found the folder held is tried again at the next call).
// Cheap after the first: for a store's every write.
void sweepStaleTemporaryFilesOnce(const std::filesystem::path& folder, const OwnFolder::NameTest& ours,
                                  bool lockHeld = false) {
    static std::mutex mutex;
    static std::set<std::string, std::less<>> swept;
    {
        std::lock_guard<std::mutex> guard(mutex);
        if (swept.count(folder.native()) > 0) return;
    }
    std::optional<FolderLock> lock;
    if (!lockHeld && !lock.emplace(folder, "the folder", FolderLock::ifFree).held()) return;
    removeStaleTemporaryFiles(folder, ours);
    std::lock_guard<std::mutex> guard(mutex);
    swept.insert(folder.native());
}

}  // namespace

FileStamp FileStamp::of(const struct stat& info) {
    return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
            static_cast<std::int64_t>(info.st_size),
            static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

FileStamp FileStamp::at(const char* path) {
    struct stat info {};
    if (::stat(path, &info) != 0) return {};
    return of(info);
}

OwnFolder::OwnFolder(std::filesystem::path folder, Files files)
    : folder_(std::move(folder)), files_(std::move(files)) {}

bool OwnFolder::isTemporaryName(std::string_view name) const {
    const auto of = fileOfTemporaryName(name);
    return of && files_.ours(*of);
}

bool OwnFolder::make(std::string* error) const {
    std::error_code ec;
    if (folder_.has_parent_path()) std::filesystem::create_directories(folder_.parent_path(), ec);
    if (::mkdir(folder_.c_str(), 0700) != 0 && errno != EEXIST) {
        setError(error, systemError("cannot make " + files_.what, folder_, errno));
        return false;
    }
    if (!std::filesystem::is_directory(folder_, ec)) {
        setError(error, "cannot make " + files_.what + " " + folder_.string() + ": something else is there");
        return false;
    }
    return true;
}

FolderLock OwnFolder::lock() const {
    FolderLock lock(folder_, files_.what);
    if (lock.held()) sweepStaleTemporaryFilesOnce(folder_, files_.ours, true);
    return lock;
}

FolderLock OwnFolder::lockIfFree() const {
    FolderLock lock(folder_, files_.what, FolderLock::ifFree);
    if (lock.held()) sweepStaleTemporaryFilesOnce(folder_, files_.ours, true);
    return lock;
}

void OwnFolder::sweepOnce() const {
    sweepStaleTemporaryFilesOnce(folder_, files_.ours);
}

void OwnFolder::sweep(const FolderLock& held) const {
    if (held.held()) removeStaleTemporaryFiles(folder_, files_.ours);
}

OwnFolder::Read OwnFolder::read(std::string_view name, std::size_t maxBytes) const {
    const std::filesystem::path path = file(name);
    const bool linkable = personMayLink(name);
    Read result;
    auto unreadable = [&](std::string why) {
        result.found = Found::Unreadable;
        result.why = std::move(why);
        return result;
    };
    auto setAside = [&](const struct stat& info) {
        std::string why;
        if (auto line = setAsideStranger(path, info, files_.what, &why)) {
            result.found = Found::SetAside;
            result.why = std::move(*line);
            return result;
        }
        return unreadable(std::move(why));
    };
    auto missingOr = [&](int code) {
        if (code == ENOENT) return result;  // Found::Missing
        return unreadable(systemError("cannot read", path, code));
    };
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return missingOr(errno);
    // A person's link is followed; what it leads to that cannot be read stays as it is, link and all.
    if (linkable ? !S_ISREG(info.st_mode) && !S_ISLNK(info.st_mode) : !isOwnFile(info)) return setAside(info);
    // Never waiting on what was put there meanwhile, and asking what was opened, not the name again.
    const int fd =
        ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (linkable ? 0 : O_NOFOLLOW));
    if (fd < 0) {
        const int code = errno;
        if (code == ELOOP && !linkable && ::lstat(path.c_str(), &info) == 0) return setAside(info);
        return missingOr(code);
    }
    if (::fstat(fd, &info) != 0) {
        const int code = errno;
        ::close(fd);
        return unreadable(systemError("cannot read", path, code));
    }
    if (!S_ISREG(info.st_mode) || (!linkable && info.st_nlink != 1)) {
        ::close(fd);
        if (linkable)
            return unreadable("cannot read " + path.string() + ": it leads to " + strangerKind(info));
        return setAside(info);
    }
    std::string why;
    auto bytes = readOpenRegularFile(fd, path.c_str(), maxBytes, &why);
    if (!bytes) {
        if (errno != EFBIG) return unreadable(std::move(why));
        result.found = Found::SetAside;
        result.why = setAsideDamaged(name, "larger than " + std::to_string(maxBytes) + " bytes");
        return result;
    }
    result.found = Found::File;
    result.bytes = std::move(*bytes);
    result.stamp = FileStamp::of(info);
    return result;
}

std::string OwnFolder::setAsideDamaged(std::string_view name, std::string_view why) const {
    const std::filesystem::path path = file(name);
    struct stat info {};
    const bool behindLink = personMayLink(name) && ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
    std::string moveError;
    const auto aside = behindLink ? copyAside(path, &moveError) : setAsideDamagedFile(path, &moveError);
    std::string line = files_.what + ": " + path.string() + ": " + std::string(why);
    if (aside)
        line += behindLink ? "; a copy is kept as " + aside->string() + ", the link stays"
                           : "; kept as " + aside->string();
    else
        line += "; " + moveError;
    log(LogLevel::Warning, line);
    return line;
}

std::unique_ptr<AtomicFileWriter> OwnFolder::writer(std::string_view name, std::string* error) const {
    const std::filesystem::path path = file(name);
    // Written at its own name, whatever stood there set aside first.
    if (!personMayLink(name)) {
        if (!makeWayForOwnFile(path, files_.what, error)) return nullptr;
        return AtomicFileWriter::replacing(path, path, error, files_.permissions);
    }
    // A person's settings with another name besides this one: the rename gives this name a new file, and
    // the other names keep what they held. Said, once for each file in a process.
    if (struct stat info{}; ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_nlink > 1) {
        static std::mutex mutex;
        static std::set<std::pair<dev_t, ino_t>> said;
        std::lock_guard<std::mutex> guard(mutex);
        if (said.emplace(info.st_dev, info.st_ino).second)
            log(LogLevel::Warning, files_.what + ": " + path.string() + " has " +
                                       std::to_string(info.st_nlink) +
                                       " names (a hard link): it is saved under this name alone, and the "
                                       "others keep what they held; a symbolic link is written through");
    }
    return AtomicFileWriter::create(path, error, files_.permissions);
}

bool OwnFolder::write(std::string_view name, std::string_view bytes, std::string* error) const {
    const auto out = writer(name, error);
    return out && out->write(bytes, error) && out->commit(error);
}

bool OwnFolder::append(std::string_view name, std::string_view bytes, std::string* error) const {
    const std::filesystem::path path = file(name);
    if (!makeWayForOwnFile(path, files_.what, error)) return false;
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
               files_.permissions);
    if (fd < 0) {
        setError(error, systemError("cannot write", path, errno));
        return false;
    }
    // Whatever was put there since the look is not written either.
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !isOwnFile(info)) {
        ::close(fd);
        setError(error, "cannot write " + path.string() + ": it is no file of ours now");
        return false;
    }
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            const int code = put < 0 ? errno : EIO;
            ::close(fd);
            setError(error, systemError("cannot write", path, code));
            return false;
        }
        done += static_cast<std::size_t>(put);
    }
    if (::close(fd) != 0) {
        setError(error, systemError("cannot write", path, errno));
        return false;
    }
    return true;
}

bool OwnFolder::prepareInPlace(std::string_view name, std::string* error) const {
    return makeWayForOwnFile(file(name), files_.what, error);
}

namespace {

// What a database library keeps beside a database by name: the database's own name takes none of them.
constexpr std::string_view kDatabaseSuffixes[] = {"", "-journal", "-wal", "-shm"};

}  // namespace

bool OwnFolder::prepareDatabase(std::string_view name, std::string* error) const {
    for (const std::string_view suffix : kDatabaseSuffixes)
        if (!prepareInPlace(std::string(name) + std::string(suffix), error)) return false;
    return true;
}

OwnFolder::NameTest OwnFolder::databaseFiles(std::string name) {
    return [name = std::move(name)](std::string_view file) {
        for (const std::string_view suffix : kDatabaseSuffixes)
            if (file.size() == name.size() + suffix.size() && file.starts_with(name) &&
                file.ends_with(suffix))
                return true;
        return false;
    };
}

bool OwnFolder::holdsFile(std::string_view name) const {
    const std::filesystem::path path = file(name);
    struct stat info {};
    if (personMayLink(name)) return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
    return ::lstat(path.c_str(), &info) == 0 && isOwnFile(info);
}

bool OwnFolder::remove(std::string_view name, std::string* error) const {
    const std::filesystem::path path = file(name);
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        if (errno == ENOENT) return true;
        setError(error, systemError("cannot remove", path, errno));
        return false;
    }
    if (!isOwnFile(info)) return setAsideStranger(path, info, files_.what, error).has_value();
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        setError(error, systemError("cannot remove", path, errno));
        return false;
    }
    return true;
}

std::vector<std::string> OwnFolder::names() const {
    std::vector<std::string> found;
    DIR* dir = ::opendir(folder_.c_str());
    if (!dir) return found;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != ".." && files_.ours(name)) found.emplace_back(name);
    }
    ::closedir(dir);
    return found;
}

bool OwnFolder::clear(std::string* error) const {
    std::vector<std::string> temporaries;
    if (DIR* dir = ::opendir(folder_.c_str())) {
        while (const dirent* entry = ::readdir(dir))
            if (isTemporaryName(entry->d_name)) temporaries.emplace_back(entry->d_name);
        ::closedir(dir);
    }
    for (const std::string& name : names())
        if (!remove(name, error)) return false;
    // A temporary file goes, as the sweep takes it; anything else under such a name stays.
    for (const std::string& name : temporaries) {
        const std::filesystem::path path = file(name);
        if (struct stat info{}; ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode))
            ::unlink(path.c_str());
    }
    return true;
}

FileStamp OwnFolder::stamp(std::string_view name) const {
    const std::filesystem::path path = file(name);
    struct stat info {};
    const int got = personMayLink(name) ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info);
    if (got != 0 || !S_ISREG(info.st_mode)) return {};
    return FileStamp::of(info);
}

}  // namespace platform
