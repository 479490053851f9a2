// A folder of the program's own (the pasteboards, the HTTP cache, the rate files, the settings...): the
// one place that says which names in it are its files and which its temporary files, holds its lock,
// sweeps what killed writes left, and reads and writes its files under one rule. Whole-file writes go
// through AtomicFileWriter (Files.h); the lock is a FolderLock (Files.h).
//
// The rule: a file of ours is a regular file with one name. Anything else standing at one of its names (a
// symbolic link, a hard link, a FIFO, a device, a folder) is never followed, opened for writing or waited
// on: it is set aside whole as "NAME.damaged" with one line in the log saying what it was and where it
// went, and the name is the store's again. Reads and writes take that same view. Only bytes that were
// read and found damaged (or past their budget) set a file aside; a file that cannot be read for now
// (permission, descriptors, an I/O error) is left where it is, and said.
//
// The one exception, declared by the store: settings a person may keep elsewhere and link. Their links
// are followed for reads and writes and never moved; damaged bytes behind such a link are copied aside
// beside the link, which stays.
#pragma once

#include "platform/Files.h"

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// What tells one version of a file from the next: its device, inode, size and modification time. A
// file replaced by a rename, or written since, has another stamp.
struct FileStamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = -1;     // -1: nothing stood there
    std::int64_t modified = 0;  // nanoseconds since 1970

    static FileStamp of(const struct stat& info);
    // Of what path leads to (links followed); empty when nothing is there.
    static FileStamp at(const char* path);
    static FileStamp at(const std::filesystem::path& path) { return at(path.c_str()); }
    explicit operator bool() const { return size >= 0; }
    bool operator==(const FileStamp&) const = default;
};

class OwnFolder {
public:
    using NameTest = std::function<bool(std::string_view name)>;

    // What a store says once, where it is declared.
    struct Files {
        // The folder for a person reading why it was waited for or what went wrong ("the pasteboards").
        std::string what;
        // The names of its files (plain names, never paths). Their temporary files are
        // "<name>.tmp-XXXXXX" beside them.
        NameTest ours;
        // Of those, the settings a person may keep elsewhere and link (see above); none when empty.
        NameTest personMayLink = {};
        unsigned permissions = 0600;  // of the files written
    };

    OwnFolder(std::filesystem::path folder, Files files);

    const std::filesystem::path& path() const { return folder_; }
    std::filesystem::path file(std::string_view name) const { return folder_ / name; }
    const std::string& what() const { return files_.what; }
    bool isOurs(std::string_view name) const { return files_.ours(name); }
    // "<name>.tmp-XXXXXX" of a name of ours.
    bool isTemporaryName(std::string_view name) const;

    // Makes the folder (mode 0700; its parents as usual) when missing. False with *error set when it
    // cannot be made, or something other than a folder stands there.
    bool make(std::string* error = nullptr) const;

    // The folder's lock, which every writer of its files holds: waits at most FolderLock's bound. The
    // first lock a process holds sweeps what writes killed midway left (once).
    FolderLock lock() const;
    // The same, taken only when free at once.
    FolderLock lockIfFree() const;
    // The sweep alone, for a reader: once in the process's life, under the lock when it is free,
    // never waiting (a folder held now is swept at a later call).
    void sweepOnce() const;
    // The sweep now, under the lock of this folder that the caller holds (nothing when it is not
    // held): for a store that looks at its folder afresh at each start.
    void sweep(const FolderLock& held) const;

    // What a read found.
    enum class Found {
        File,        // bytes holds the file
        Missing,     // nothing stands at the name
        SetAside,    // what stood there was no file of ours, or past maxBytes: moved aside, said
        Unreadable,  // there, but it cannot be read for now: left as it is; why says so
    };
    struct Read {
        Found found = Found::Missing;
        std::string bytes;
        std::string why;  // one line, for SetAside and Unreadable
        FileStamp stamp;  // of the file read
    };
    // Reads a file of ours, never waiting on what stands there and never following a link (but for the
    // settings a person may link).
    Read read(std::string_view name, std::size_t maxBytes) const;
    // Sets aside the file at name whose bytes were read and found damaged (why: what was wrong, never
    // what it holds): moved to "NAME.damaged" (or copied there, for a person's link, which stays). The
    // line said in the log, which names where the bytes are kept.
    std::string setAsideDamaged(std::string_view name, std::string_view why) const;

    // A whole-file write of name (see AtomicFileWriter): whatever stands there that is no file of ours
    // is set aside first (a person's link is followed). nullptr with *error set when it cannot be.
    std::unique_ptr<AtomicFileWriter> writer(std::string_view name, std::string* error = nullptr) const;
    bool write(std::string_view name, std::string_view bytes, std::string* error = nullptr) const;
    // Appends bytes to the file of ours at name (a log), made when missing: what stands there that is no
    // file of ours is set aside first, and nothing is followed or waited on.
    bool append(std::string_view name, std::string_view bytes, std::string* error = nullptr) const;
    // Makes way for a file the store opens in place by name: what stands at name that is no file of
    // ours is set aside. True when a file of ours, or nothing, is there now.
    bool prepareInPlace(std::string_view name, std::string* error = nullptr) const;
    // The same for a database opened in place by name and the journals its library keeps beside it by
    // name ("<name>-journal", "-wal", "-shm"), which the store counts among its files (databaseFiles).
    bool prepareDatabase(std::string_view name, std::string* error = nullptr) const;
    // The names of a database's files: its own and its journals', for a store's Files::ours.
    static NameTest databaseFiles(std::string name);
    // Whether a file of ours stands at name now (never followed, but for a person's link); what
    // stands there otherwise is not touched.
    bool holdsFile(std::string_view name) const;
    // Removes the file of ours at name; anything else standing there is set aside, never removed.
    bool remove(std::string_view name, std::string* error = nullptr) const;
    // Removes every file of ours and every temporary file of ours, and sets aside what else stands at
    // their names; names that are not the store's stay. False with *error set at the first failure.
    bool clear(std::string* error = nullptr) const;
    // The names of the files of ours in the folder (what stands at them is not looked at).
    std::vector<std::string> names() const;
    // The stamp of the file at name, as read() would find it (links not followed, but a person's).
    FileStamp stamp(std::string_view name) const;

private:
    bool personMayLink(std::string_view name) const {
        return files_.personMayLink && files_.personMayLink(name);
    }

    std::filesystem::path folder_;
    Files files_;
};

}  // namespace platform
