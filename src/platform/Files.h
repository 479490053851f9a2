// Whole-file reads and crash-safe whole-file writes, shared by property lists, user defaults and
// any subsystem that stores a file the user must not lose.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Appends part to the path text in base as "/" joins paths (an absolute part replaces base, an empty
// one adds nothing): for paths built often, where path objects cost more than the work done with them.
void appendPathPart(std::string& base, std::string_view part);
// The folder of the file that path text names, by the same rule: the text before its last "/" ("/"
// for a file at the root, "." for a bare name).
std::string_view folderOfPath(std::string_view path);

// The whole content of a file, or nullopt (with *error set) when it cannot be read.
// The message is built only when error is given.
std::optional<std::string> readWholeFile(const char* path, std::string* error = nullptr);
inline std::optional<std::string> readWholeFile(const std::filesystem::path& path,
                                                std::string* error = nullptr) {
    return readWholeFile(path.c_str(), error);
}

// The whole content of a file that someone other than this program may have put at path (settings, a
// user's documents, attachments). It is read only when it is a regular file (a link to one is
// followed) of at most maxBytes: a FIFO, device, socket or folder is refused without waiting on it, and
// so is a larger file. On refusal, nullopt with *error set to one line naming the file and why.
std::optional<std::string> readRegularFile(const char* path, std::size_t maxBytes,
                                           std::string* error = nullptr);
inline std::optional<std::string> readRegularFile(const std::filesystem::path& path, std::size_t maxBytes,
                                                  std::string* error = nullptr) {
    return readRegularFile(path.c_str(), maxBytes, error);
}

// Reads the regular file open at fd to its end, at most maxBytes: a larger one is refused with errno
// EFBIG, a read that fails leaves its errno. Closes fd. On refusal, nullopt with *error set naming path.
std::optional<std::string> readOpenRegularFile(int fd, const char* path, std::size_t maxBytes,
                                               std::string* error = nullptr);

// Whether readRegularFile would take the file as it stands now (a regular file within the cap), without
// reading it: for a file that a library then reads itself. The same refusals, in the same words.
bool checkRegularFile(const std::filesystem::path& path, std::size_t maxBytes, std::string* error = nullptr);

// Every write that goes through a temporary file beside the file it replaces names it "<name>.tmp-XXXXXX"
// (mkstemp's template), so that the sweeps of what killed writes left know it.
inline constexpr std::string_view kTemporaryFileInfix = ".tmp-";
// That template for a write of path.
std::string temporaryFileTemplate(const std::filesystem::path& path);
// The name of the file a temporary file of that name was written for ("a.plist" of
// "a.plist.tmp-Ab12Cd"); nullopt when it is no such name.
std::optional<std::string_view> fileOfTemporaryName(std::string_view name);

// A whole file written in pieces and put in place at once: the bytes go to a temporary file beside the
// file that path names ("<name>.tmp-XXXXXX"), and commit() flushes it to disk, renames it over that file
// and flushes the folder, so that a crash or a full disk leaves either the old file or the new one, never
// a truncated mix under the file's name. The write lands where the path points: a symbolic link (or a
// chain of them, a relative one read from its own folder) stays a link and the file it leads to is
// replaced beside itself, or created when it does not exist yet, as a person who links a file expects. A
// destination that exists and is no regular file (a FIFO, a device, a folder, a socket) is refused and
// left alone, as is a chain of links that loops. A file of the program's own is written through its
// OwnFolder (OwnFolder.h) instead, which never follows a link. The file gets `permissions` (private to the
// user unless asked otherwise). A writer dropped before commit() removes its temporary file and leaves the
// destination untouched. The folder must exist.
class AtomicFileWriter {
public:
    // nullptr with *error set (one line naming path and why) when the file cannot be written there.
    static std::unique_ptr<AtomicFileWriter> create(const std::filesystem::path& path,
                                                    std::string* error = nullptr,
                                                    unsigned permissions = 0600);
    ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    // The temporary file, open for writing at its start: for a library that writes by descriptor or
    // by name (an archive writer) rather than through write().
    int descriptor() const { return fd_; }
    const std::filesystem::path& temporaryPath() const { return temporary_; }

    bool write(std::string_view bytes, std::string* error = nullptr);
    // Puts the file in place; on failure the temporary file is removed and the destination untouched.
    bool commit(std::string* error = nullptr);

private:
    friend class OwnFolder;  // writes its files at their own names, never through a link
    AtomicFileWriter(std::filesystem::path path, std::filesystem::path target,
                     std::filesystem::path temporary, int fd);
    // The write of path that replaces target.
    static std::unique_ptr<AtomicFileWriter> replacing(const std::filesystem::path& path,
                                                       const std::filesystem::path& target,
                                                       std::string* error, unsigned permissions);
    bool fail(const char* what, std::string* error);

    std::filesystem::path path_;       // as the caller named it, for messages
    std::filesystem::path target_;     // the file replaced: path, or the end of its links
    std::filesystem::path temporary_;  // beside target_
    int fd_;                           // -1 once closed
    bool committed_ = false;
};

// The whole of bytes written through an AtomicFileWriter: false with *error set when it could not be.
bool writeFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                         std::string* error = nullptr, unsigned permissions = 0600);

// Removes the temporary files that writes of path killed midway left beside the file they replace. Only
// for a caller that knows no write of path is running (it holds the lock its writers take).
void removeStaleTemporaryFiles(const std::filesystem::path& path);
// The same for every file of folder whose name ours() accepts: the temporary files ("<name>.tmp-XXXXXX")
// that writes of those files left in folder.
void removeStaleTemporaryFiles(const std::filesystem::path& folder,
                               const std::function<bool(std::string_view name)>& ours);
// A holder lets go within milliseconds as a rule: a wait for a lock another process holds is said once
// a person would notice it, kLockWaitSaid after it began, in the one line sayLockWait logs ("waiting for
// WHAT, which another process holds locked (at most N s)").
inline constexpr std::chrono::milliseconds kLockWaitSaid{1000};
void sayLockWait(std::string_view what, std::chrono::milliseconds bound);

// An exclusive lock on a folder, held from construction to destruction, for changes of the files in it
// that other processes make too (a file read, changed and written back whole). While another holder has
// it, in this process or another, it waits, but never without end: at most the wait given (kWait unless
// a test sets another), and no longer once a signal asked the process to end (EndSignals). A wait that
// starts says so in one line of the log, naming what it waits for; one that runs out leaves the lock not
// held and failure() saying why. After a wait on a folder ran out, the next locks of it in this process
// only try, until one gets it: a holder that stopped (a process suspended mid-save) costs one wait, not
// one at every change. Without the folder it holds nothing and fails nothing; a folder that is there but
// cannot be opened (no descriptor left) fails.
class FolderLock {
public:
    static constexpr std::chrono::milliseconds kWait{10'000};
    // The tag of a lock taken only when it is free at once: it never waits and says nothing.
    struct IfFree {};
    static constexpr IfFree ifFree{};

    // what names the folder for the person who reads why it was waited for ("the settings folder").
    FolderLock(const std::string& folder, std::string_view what);
    FolderLock(const std::string& folder, std::string_view what, IfFree);
    ~FolderLock();
    FolderLock(FolderLock&& other) noexcept;  // the lock goes with it
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    bool held() const { return held_; }
    // Why the lock is not held though the folder is there, in words that name it ("the outbox /x/FC
    // stayed locked by another process for 10 s"); empty when held or without the folder.
    const std::string& failure() const { return failure_; }

    // For tests: the wait of every lock from now on (nullopt: kWait again). A zero wait runs out at once.
    static void setWaitForTesting(std::optional<std::chrono::milliseconds> wait);

private:
    void take(const std::string& folder, std::string_view what,
              std::optional<std::chrono::milliseconds> wait);

    int fd_ = -1;  // the folder; -1 without it
    bool held_ = false;
    std::string failure_;
};

// Moves a damaged file out of the way, keeping it for inspection under a name no other damaged copy
// holds: "<name>.damaged", else "<name>.damaged-2", "-3", ... The new name, or nullopt (with *error
// set) when the file cannot be moved.
std::optional<std::filesystem::path> setAsideDamagedFile(const std::filesystem::path& path,
                                                         std::string* error = nullptr);

}  // namespace platform
