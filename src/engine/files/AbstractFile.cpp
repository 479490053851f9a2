/*
 * An abstract file layer that sends each name to a registered file space when one claims it, and
 * otherwise opens it as a plain file through POSIX calls wrapped in a C stream. The three standard
 * streams are fixed records; output to stdout and stderr passes through two redirection slots that
 * can discard it, hand it to a writer callback, or let it through. Plain files open for reading,
 * and inputs a run holds, are listed by device and inode, and an open for writing refuses any
 * listed file. A per-thread stack of results watches records outputs whose close failed. Mapped
 * files give byte ranges by mmap, by the space's map callback, or by a heap copy.
 */
#include "engine/files/AbstractFile.h"

#include "engine/core/Error.h"
#include "engine/files/KeptObjects.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

namespace engine {

namespace {

// Built once on first use, with standard set to 1, 2 and 3 for stdin, stdout and stderr; `kind`
// must be 1 to 3, giving index kind - 1.
AbstractFile* standard_record(int kind) {
    static AbstractFile* const records = [] {
        static AbstractFile made[3];
        for (int i = 0; i < 3; ++i) made[i].standard = i + 1;
        return made;
    }();
    return &records[kind - 1];
}

// A space-backed file has no stream of its own, so this gives null for it.
FILE* stream_of(const AbstractFile* file) {
    switch (file->standard) {
        case 1:
            return stdin;
        case 2:
            return stdout;
        case 3:
            return stderr;
        default:
            return file->stream;
    }
}

// With no writer, a passing slot writes to the C stream itself.
struct RedirectionSlot {
    int mode = STD_PASS;
    StdWriter writer = nullptr;
    void* user = nullptr;
};

std::mutex& redirection_mutex() {
    static std::mutex mutex;
    return mutex;
}
// Slot 0 serves stdout and slot 1 serves stderr, as write_standard picks them.
RedirectionSlot redirection_slots[2];
std::atomic<uint64_t> redirection_generation{0};  // grows after each change of a slot

// Returns a copy taken under the mutex, so the caller works with a consistent mode, writer and
// user after the lock is dropped.
RedirectionSlot redirection_of(int slot) {
    std::lock_guard lock(redirection_mutex());
    return redirection_slots[slot];
}

// Turns a byte count back into whole items, rounding down. For example, a writer that took 10
// bytes of 4-byte items gives 2.
size_t whole_items(size_t bytes, size_t item_size, size_t count) {
    if (item_size == 0 || count == 0) return bytes;
    return bytes / item_size;
}

// item_size * count, or 0 when the product does not fit (nothing is then transferred).
size_t byte_count(size_t item_size, size_t count) {
    // For example, with item_size 16, any count above SIZE_MAX / 16 gives 0 instead of a wrapped
    // product.
    if (item_size != 0 && count > SIZE_MAX / item_size) return 0;
    return item_size * count;
}

// STD_TRASH reports everything written without telling observers. STD_SWALLOW tells the observers
// and then reports everything written. A passing slot goes to fwrite or to the writer, and the
// writer's byte count is turned back into items.
size_t write_standard(const void* bytes, size_t item_size, size_t count, AbstractFile* file) {
    const bool is_error = file->standard == 3;
    RedirectionSlot slot = redirection_of(is_error ? 1 : 0);
    if (slot.mode == STD_TRASH) return count;
    size_t n = byte_count(item_size, count);
    if (is_error)
        notify_stderr_write(bytes, n);
    else
        notify_stdout_write(bytes, n);
    if (slot.mode == STD_SWALLOW) return count;
    if (slot.writer == nullptr) return std::fwrite(bytes, item_size, count, stream_of(file));
    // An overflowing request is not passed to the writer at all.
    if (n == 0) return 0;
    return whole_items(slot.writer(bytes, n, slot.user), item_size, count);
}

// A mode starting with 'w' gives 2 and exactly "rb" gives 0. Every other mode ("r", "r+", "ab",
// and so on) gives 1; an 'a' mode then seeks to the end in af_fopen.
int space_open_code(const char* mode) {
    if (mode[0] == 'w') return 2;
    if (std::strcmp(mode, "rb") == 0) return 0;
    return 1;
}

// The callback's return value is ignored; a callback that leaves `size` untouched makes this 0.
int64_t space_size(const RegisteredFileSpace& space, void* handle) {
    int64_t size = 0;
    space.table.size(handle, &size, space.user);
    return size;
}

int64_t space_tell(const RegisteredFileSpace& space, void* handle) {
    int64_t position = 0;
    space.table.tell(handle, &position, space.user);
    return position;
}

}  // namespace

// Forces the three records to be built.
void init_std_abstract_files() {
    standard_record(1);
    standard_record(2);
    standard_record(3);
}
AbstractFile* af_stdin() {
    return standard_record(1);
}
AbstractFile* af_stdout() {
    return standard_record(2);
}
AbstractFile* af_stderr() {
    return standard_record(3);
}

namespace {

using KeptFiles = KeptObjects<AbstractFile, 16>;

// The plain files open for reading or mapped through the layer, one entry per open, and those a run
// holds as its inputs, one entry per hold.
struct FilesBeingRead {
    // The open is serialized by this mutex; prepare_for_writing's check and truncation run under
    // it too.
    std::mutex mutex;
    // Works as a multiset: the same file appears once per open or hold, and each release removes
    // one occurrence.
    std::vector<std::pair<uint64_t, uint64_t>> identities;  // device, inode
};

FilesBeingRead& files_being_read() {
    static FilesBeingRead files;
    return files;
}

FileIdentity identity_of(const struct stat& info) {
    return FileIdentity{true, static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
}

// Records the identity in the file's own field as well, so release_reading can later remove
// exactly this entry.
void hold_for_reading(FileIdentity& reading, const struct stat& info) {
    FilesBeingRead& files = files_being_read();
    std::lock_guard lock(files.mutex);
    files.identities.emplace_back(info.st_dev, info.st_ino);
    reading = identity_of(info);
}

// An unknown identity is a no-op. The identity is reset afterwards, so releasing the same record
// twice removes only one entry.
void release_reading(FileIdentity& reading) {
    if (!reading.known) return;
    FilesBeingRead& files = files_being_read();
    std::lock_guard lock(files.mutex);
    auto& identities = files.identities;
    const auto found =
        std::find(identities.begin(), identities.end(), std::pair(reading.device, reading.inode));
    if (found != identities.end()) identities.erase(found);
    reading = FileIdentity{};
}

// 0 when the regular file opened for writing may be written, else why not. It is emptied here, after
// the checks ("w" modes), so that a refusal leaves it as it was.
int prepare_for_writing(int fd, const struct stat& info, bool empties) {
    FilesBeingRead& files = files_being_read();
    std::lock_guard lock(files.mutex);
    const std::pair<uint64_t, uint64_t> identity(info.st_dev, info.st_ino);
    // A file that any reader or held input has listed is refused with ETXTBSY. Because
    // hold_for_reading takes the same lock, no reader can be added between this check and the
    // truncation.
    if (std::find(files.identities.begin(), files.identities.end(), identity) != files.identities.end())
        return ETXTBSY;
    if (empties && ::ftruncate(fd, 0) != 0) return errno;
    return 0;
}

// The one open of plain files (af_fopen, mapped files): see af_fopen. The open itself never waits
// (O_NONBLOCK: a FIFO would wait for its other end; for writing, one with no reader fails at once) and
// the type is asked of what was opened, so that nothing can stand in its place between a look and the
// open. A plain file opened only for reading is entered in `reading`; one the open created, in `made`.
FILE* open_plain_file(const char* name, const char* mode, FileIdentity& reading, FileIdentity* made) {
    const char kind = mode[0];
    // Only modes starting with r, w or a are accepted; any other mode fails with EINVAL before
    // anything is opened.
    if (kind != 'r' && kind != 'w' && kind != 'a') {
        errno = EINVAL;
        return nullptr;
    }
    const bool update = std::strchr(mode, '+') != nullptr;
    const bool reads = kind == 'r' || update;
    int flags = update ? O_RDWR : kind == 'r' ? O_RDONLY : O_WRONLY;
    if (kind != 'r') flags |= O_CREAT;
    if (kind == 'a') flags |= O_APPEND;
    // 'x' counts only for modes that may create; with it, an existing name makes the open fail.
    const bool exclusive = kind != 'r' && std::strchr(mode, 'x') != nullptr;
    if (exclusive) flags |= O_EXCL;
    flags |= O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    // Made here when nothing stands at the name (not even a link); else opened as it stands.
    bool created = kind != 'r';
    // This first attempt uses O_EXCL, so success proves the file was made by this call.
    int fd = created ? ::open(name, flags | O_EXCL, 0666) : -1;
    // The retry without O_EXCL happens for reads and for a name that already exists without 'x'.
    // Any other creation error, such as a denied permission, fails at once without a retry.
    if (fd < 0 && (!created || (errno == EEXIST && !exclusive))) {
        created = false;
        fd = ::open(name, flags, 0666);
    }
    if (fd < 0) {
        // A FIFO nobody reads and a socket cannot be opened for writing: refused as what they are.
        struct stat info {};
        // The stat follows the name again only to choose the error code; the open has already
        // failed.
        if (errno == ENXIO && ::stat(name, &info) == 0 && (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode)))
            errno = EINVAL;
        return nullptr;
    }
    struct stat info {};
    int refusal = 0;
    // The checks run on the opened descriptor. Directories give EISDIR. Anything that is not a
    // regular file gives EINVAL, except a character device opened only for writing. A regular file
    // opened with any kind of writing goes through prepare_for_writing, which empties it only for
    // 'w'.
    if (::fstat(fd, &info) != 0)
        refusal = errno;
    else if (S_ISDIR(info.st_mode))
        refusal = EISDIR;
    else if (!S_ISREG(info.st_mode) && (reads || !S_ISCHR(info.st_mode)))
        refusal = EINVAL;
    else if (S_ISREG(info.st_mode) && (kind != 'r' || update))
        refusal = prepare_for_writing(fd, info, kind == 'w');
    // errno is set after the close so that close cannot overwrite the reason.
    if (refusal != 0) {
        ::close(fd);
        errno = refusal;
        return nullptr;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    FILE* stream = ::fdopen(fd, mode);
    // The errno from fdopen is saved across the close.
    if (stream == nullptr) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return nullptr;
    }
    // Only pure reads are listed. An "r+" open therefore does not block other writers, though it
    // was checked against the readers itself.
    if (!update && kind == 'r') hold_for_reading(reading, info);
    // `made` is recorded only when this very open created the file; af_remove_made relies on it.
    if (created && made != nullptr) *made = identity_of(info);
    return stream;
}

// The innermost results watch open on this thread (no destructor: a plain pointer).
thread_local RunResultsWatch* open_watch = nullptr;

// Every field is reset so that the record goes back to the pool blank. The stream is not closed
// here: the caller has closed it or it was never opened.
void free_file(AbstractFile* file) {
    release_reading(file->reading);
    file->made = FileIdentity{};
    file->result_name.clear();
    file->write_error = 0;
    file->space.reset();
    file->stream = nullptr;
    file->handle = nullptr;
    file->standard = 0;
    KeptFiles::give_back(file);
}

}  // namespace

// A file space is asked first, so a claimed name never reaches the disk. Running out of pooled
// records is fatal.
AbstractFile* af_fopen(const char* name, const char* mode) {
    if (name == nullptr || mode == nullptr) return nullptr;
    AbstractFile* file = KeptFiles::take();
    if (file == nullptr) die_out_of_memory("af_fopen");
    auto space = find_file_space(name);
    if (space == nullptr) {
        file->stream = open_plain_file(name, mode, file->reading, &file->made);
        if (file->stream == nullptr) {
            free_file(file);
            return nullptr;
        }
        // The name is kept only when a watch is open on this thread and the mode writes, so that
        // af_fclose can note a failed close against it.
        if (open_watch != nullptr && (mode[0] != 'r' || std::strchr(mode, '+') != nullptr))
            file->result_name = name;
        return file;
    }
    file->handle = space->table.open(name, space_open_code(mode), space->user);
    if (file->handle == nullptr) {
        free_file(file);
        return nullptr;
    }
    // For an append mode, a space file is moved to its end (origin 2) once at open.
    if (mode[0] == 'a') space->table.seek(file->handle, 0, 2, space->user);
    file->space = std::move(space);
    return file;
}

AbstractFile* af_fopen_observed(const char* name, const char* mode) {
    notify_before_open(name, mode);
    AbstractFile* file = af_fopen(name, mode);
    // errno is captured before the observer runs, because the observer may change it.
    const int error = errno;  // why it failed, for the caller to say
    notify_after_open(name, mode, file);
    errno = error;
    return file;
}

// Null gives -1. The standard records are never closed and give 0.
int af_fclose(AbstractFile* file) {
    if (file == nullptr) return -1;
    if (file->standard != 0) return 0;
    int result;
    if (file->space != nullptr) {
        result = file->space->table.close(file->handle, file->space->user);
    } else {
        // A write that failed earlier (a full disk) leaves the stream's error flag set while the
        // final flush may succeed: the close must still report the loss.
        const bool failed_before = std::ferror(file->stream) != 0;
        errno = 0;
        result = std::fclose(file->stream);
        // The errno of the first failed fwrite takes precedence over whatever fclose set.
        const int error = file->write_error != 0 ? file->write_error : errno;
        // For example, if an earlier write failed with ENOSPC and fclose then returns 0, the
        // result becomes EOF and errno is ENOSPC.
        if (failed_before && result == 0) result = EOF;
        if (result != 0 && open_watch != nullptr && !file->result_name.empty())
            open_watch->note(file->result_name.c_str(), error, false);
        errno = error;
    }
    free_file(file);
    return result;
}

int af_fclose_observed(AbstractFile* file) {
    notify_before_close(file);
    int result = af_fclose(file);
    notify_after_close(file, result);
    return result;
}

// For space files, an overflowing or empty request reads nothing. The stdout and stderr records
// cannot be read and give 0. Stdin and plain files go to fread.
size_t af_fread(void* buffer, size_t item_size, size_t count, AbstractFile* file) {
    if (file == nullptr) return 0;
    if (file->space != nullptr) {
        size_t n = byte_count(item_size, count);
        if (n == 0) return 0;
        size_t got = file->space->table.read(file->handle, buffer, n, file->space->user);
        return whole_items(got, item_size, count);
    }
    if (file->standard == 2 || file->standard == 3) return 0;
    return std::fread(buffer, item_size, count, stream_of(file));
}

// Returns a direct view from the current position to the end of a space file, without moving the
// position; `available` is set to 0 first so that every null return leaves it at 0.
const unsigned char* af_peek(AbstractFile* file, size_t* available) {
    *available = 0;
    // A space that needs an unmap may give a copy: only spaces that map in place are read so.
    if (file == nullptr || file->space == nullptr || file->space->table.map == nullptr ||
        file->space->table.unmap != nullptr)
        return nullptr;
    const RegisteredFileSpace& space = *file->space;
    const int64_t position = space_tell(space, file->handle);
    const int64_t size = space_size(space, file->handle);
    // A position at or past the end gives null.
    if (position < 0 || position >= size) return nullptr;
    const auto length = static_cast<size_t>(size - position);
    const void* bytes =
        space.table.map(file->handle, static_cast<size_t>(position), length, 0, 0, space.user);
    if (bytes == nullptr) return nullptr;
    *available = length;
    return static_cast<const unsigned char*>(bytes);
}

// stdout and stderr go through the redirection slots, and stdin cannot be written. For plain files
// errno is cleared first, so that write_error holds the cause of this failure; only the first
// failure is kept.
size_t af_fwrite(const void* bytes, size_t item_size, size_t count, AbstractFile* file) {
    if (file == nullptr) return 0;
    if (file->space != nullptr) {
        size_t n = byte_count(item_size, count);
        if (n == 0) return 0;
        size_t put = file->space->table.write(file->handle, bytes, n, file->space->user);
        return whole_items(put, item_size, count);
    }
    if (file->standard == 2 || file->standard == 3) return write_standard(bytes, item_size, count, file);
    if (file->standard == 1) return 0;
    errno = 0;
    const size_t written = std::fwrite(bytes, item_size, count, file->stream);
    if (written != count && file->write_error == 0) file->write_error = errno;
    return written;
}

// Origins 0, 1 and 2 mean set, current and end. A space receives the origin unchecked, while plain
// files reject any other value with -1.
int af_fseek(AbstractFile* file, int64_t offset, int origin) {
    if (file == nullptr) return -1;
    if (file->space != nullptr)
        return file->space->table.seek(file->handle, offset, origin, file->space->user);
    static const int whence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    if (origin < 0 || origin > 2) return -1;
    return fseeko(stream_of(file), static_cast<off_t>(offset), whence[origin]);
}

int64_t af_ftell(AbstractFile* file) {
    if (file == nullptr) return -1;
    if (file->space != nullptr) return space_tell(*file->space, file->handle);
    return ftello(stream_of(file));
}

// A null file counts as at its end. A space file is at its end only when the position equals the
// size exactly.
int af_feof(AbstractFile* file) {
    if (file == nullptr) return 1;
    if (file->space != nullptr)
        return space_tell(*file->space, file->handle) == space_size(*file->space, file->handle);
    return std::feof(stream_of(file));
}

// On a space file the position steps back one byte and `byte` is returned; the byte given is not
// written into the file.
int af_ungetc(int byte, AbstractFile* file) {
    if (file == nullptr) return -1;
    if (file->space != nullptr) {
        if (file->space->table.seek(file->handle, -1, 1, file->space->user) != 0) return -1;
        return byte;
    }
    int result = std::ungetc(byte, stream_of(file));
    return result == EOF ? -1 : result;
}

int af_is_stdin(const AbstractFile* file) {
    return file != nullptr && file->standard == 1;
}

// Null for space files, which have no C stream.
FILE* af_stdio_stream(const AbstractFile* file) {
    if (file == nullptr || file->space != nullptr) return nullptr;
    return stream_of(file);
}

// Only a space with a reserve callback uses the hint; plain files ignore it.
void af_reserve_file_size(AbstractFile* file, size_t count) {
    if (file == nullptr || file->space == nullptr || file->space->table.reserve == nullptr) return;
    file->space->table.reserve(file->handle, count, file->space->user);
}

int af_remove(const char* name) {
    if (name == nullptr) return -1;
    if (auto space = find_file_space(name)) return space->table.remove(name, space->user);
    return std::remove(name);
}

// For a plain file, unlinks only when the name is still a regular file (lstat does not follow a
// link) with the device and inode that the creating open recorded; otherwise gives -1. A space
// name is removed whatever `made` holds.
int af_remove_made(const char* name, const FileIdentity& made) {
    if (name == nullptr) return -1;
    if (auto space = find_file_space(name)) return space->table.remove(name, space->user);
    struct stat info {};
    if (!made.known || ::lstat(name, &info) != 0 || !S_ISREG(info.st_mode) || !(identity_of(info) == made))
        return -1;
    return ::unlink(name);
}

// When either name belongs to a space, the names are compared as strings. Otherwise both names are
// stat'ed, following links, and their device and inode are compared; a failed stat gives false.
bool af_same_file(const char* name, const char* other) {
    struct stat first {
    }, second{};
    if (name == nullptr || other == nullptr || find_file_space(name) != nullptr ||
        find_file_space(other) != nullptr)
        return name != nullptr && other != nullptr && std::strcmp(name, other) == 0;
    return ::stat(name, &first) == 0 && ::stat(other, &second) == 0 &&
           identity_of(first) == identity_of(second);
}

// Each held input gives up its reading entry and its descriptor.
HeldInputs::~HeldInputs() {
    for (Held& held : held_) {
        release_reading(held.identity);
        ::close(held.fd);
    }
}

// Null, empty, space-claimed, missing and non-regular names are skipped silently.
void HeldInputs::hold(const char* name) {
    struct stat info {};
    if (name == nullptr || name[0] == '\0' || find_file_space(name) != nullptr || ::stat(name, &info) != 0 ||
        !S_ISREG(info.st_mode))
        return;
    // Kept open, so that the file's number is not given to a file made while it is held, should the run
    // replace or remove the input (a sort puts its result in the text's place).
    const int fd = ::open(name, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return;
    // The file is checked again on the opened descriptor, since the name may have changed between
    // the stat and the open.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return;
    }
    Held& held = held_.emplace_back();
    held.fd = fd;
    hold_for_reading(held.identity, info);
}

// Watches form a per-thread stack through outer_, so they must be destroyed in the reverse order
// of their construction.
RunResultsWatch::RunResultsWatch() : outer_(open_watch) {
    open_watch = this;
}

RunResultsWatch::~RunResultsWatch() {
    open_watch = outer_;
    // The first loss seen by this watch is passed up to the enclosing watch, so outer runs also
    // learn of it.
    if (has_lost_ && outer_ != nullptr) outer_->note(lost_.name.c_str(), lost_.error, lost_.said);
}

// Only the first loss keeps its name and error, while `said` is ORed over every note.
void RunResultsWatch::note(const char* name, int error, bool said) {
    if (!has_lost_) {
        has_lost_ = true;
        lost_.name = name;
        lost_.error = error;
    }
    lost_.said |= said;
}

// Only the innermost watch is consulted.
bool run_lost_a_result() {
    return open_watch != nullptr && open_watch->lost() != nullptr;
}

void note_result_lost_and_said(const char* name, int error) {
    if (open_watch != nullptr) open_watch->note(name, error, true);
}

int af_remove_observed(const char* name) {
    notify_before_remove(name);
    int result = af_remove(name);
    notify_after_remove(name, result);
    return result;
}

// When both names fall in the same space, or neither falls in one, the native rename is used.
// Otherwise the file is copied and then the source is removed; the removal happens only after the
// copy returned 0, and any nonzero copy result is returned as it stands.
int af_rename(const char* old_name, const char* new_name) {
    if (old_name == nullptr || new_name == nullptr) return -1;
    auto old_space = find_file_space(old_name);
    auto new_space = find_file_space(new_name);
    if (old_space == new_space) {
        if (old_space == nullptr) return std::rename(old_name, new_name);
        return old_space->table.rename(old_name, new_name, old_space->user);
    }
    int copied = af_copy_observed(old_name, new_name);
    if (copied != 0) return copied;
    return af_remove_observed(old_name);
}

int af_rename_observed(const char* old_name, const char* new_name) {
    notify_before_rename(old_name, new_name);
    int result = af_rename(old_name, new_name);
    notify_after_rename(old_name, new_name, result);
    return result;
}

// Gives -1 for trouble on the source side: open, size, buffer, or a read that comes up short.
// Gives 1 for trouble on the destination side: open, write or close.
int af_copy(const char* source, const char* destination) {
    AbstractFile* in = af_fopen_observed(source, "rb");
    if (in == nullptr) return -1;
    af_fseek(in, 0, 2);
    int64_t size = af_ftell(in);
    if (size < 0) {
        af_fclose_observed(in);
        return -1;
    }
    // For example, a 100-byte file gets a 101-byte buffer. A 40000-byte file gets 32768 bytes and
    // is read in chunks of 32768 and 7232. An empty file gets 1 byte, the loop is skipped, and an
    // empty destination is made.
    size_t buffer_size = size >= 32767 ? 32768 : static_cast<size_t>(size) + 1;
    auto* buffer = static_cast<unsigned char*>(std::malloc(buffer_size));
    if (buffer == nullptr) {
        af_fclose_observed(in);
        return -1;
    }
    AbstractFile* out = af_fopen_observed(destination, "wb");
    if (out == nullptr) {
        std::free(buffer);
        af_fclose_observed(in);
        return 1;
    }
    af_reserve_file_size(out, static_cast<size_t>(size));
    // Goes back to the start after the seek to the end that measured the size.
    af_fseek(in, 0, 0);
    int result = 0;
    int64_t remaining = size;
    while (remaining > 0) {
        size_t want =
            remaining < static_cast<int64_t>(buffer_size) ? static_cast<size_t>(remaining) : buffer_size;
        size_t got = af_fread(buffer, 1, want, in);
        // A read that returns nothing before the measured size is reached (the source shrank)
        // gives -1.
        if (got == 0) {
            result = -1;
            break;
        }
        if (af_fwrite(buffer, 1, got, out) != got) {
            result = 1;
            break;
        }
        remaining -= static_cast<int64_t>(got);
    }
    std::free(buffer);
    af_fclose_observed(in);
    // The last bytes reach the disk only at the close; a rename removes the source after a copy
    // that reports success.
    if (af_fclose_observed(out) != 0 && result == 0) result = 1;
    return result;
}

int af_copy_observed(const char* source, const char* destination) {
    notify_before_copy(source, destination);
    int result = af_copy(source, destination);
    notify_after_copy(source, destination, result);
    return result;
}

// Any slot other than 0 or 1 gives 0.
int af_set_std_redirection(int slot, int mode, StdWriter writer, void* user) {
    if (slot != 0 && slot != 1) return 0;
    RedirectionSlot previous;
    {
        std::lock_guard lock(redirection_mutex());
        previous = redirection_slots[slot];
        // Set again as it is, without a writer to tell: nothing changes (every query sets it).
        if (writer == nullptr && previous.writer == nullptr && previous.mode == mode && previous.user == user)
            return 1;
        redirection_slots[slot] = RedirectionSlot{mode, writer, user};
    }
    // The count grows only after the slot has changed, so a cached answer from
    // af_std_output_discarded taken under an older count is stale.
    ++redirection_generation;
    // The empty write tells the previous writer that it is done (a memory file closes itself).
    if (previous.mode == STD_PASS && previous.writer != nullptr) previous.writer(nullptr, 0, previous.user);
    return 1;
}

// Null output pointers are skipped.
int af_get_std_redirection(int slot, int* mode, StdWriter* writer, void** user) {
    if (slot != 0 && slot != 1) return 0;
    RedirectionSlot current = redirection_of(slot);
    if (mode != nullptr) *mode = current.mode;
    if (writer != nullptr) *writer = current.writer;
    if (user != nullptr) *user = current.user;
    return 1;
}

bool af_std_output_discarded(int slot) {
    if (slot != 0 && slot != 1) return false;
    // Asked before every progress line: the answer is kept until a redirection or an observer
    // changes (each change counts after it is made, so an answer read under an older count is
    // never taken for a newer one).
    static std::atomic<uint64_t> kept[2] = {UINT64_MAX, UINT64_MAX};  // (changes << 1) | answer
    // Example: a kept value of 11 is (5 << 1) | 1, so when `changes` is 5 the cached answer
    // "discarded" stands.
    const uint64_t changes = redirection_generation.load() + file_observers_generation();
    const uint64_t known = kept[slot].load();
    if (known >> 1 == changes) return (known & 1) != 0;
    const RedirectionSlot current = redirection_of(slot);
    // A swallowing slot still notifies observers in write_standard, so it counts as discarded only
    // when no write observer watches that slot.
    const bool discarded =
        current.mode == STD_TRASH || (current.mode == STD_SWALLOW && !has_std_write_observer(slot));
    kept[slot].store(changes << 1 | (discarded ? 1 : 0));
    return discarded;
}

// ---- mapped files ---------------------------------------------------------------------------

MappedFile* af_open_mapfile_unlogged(const char* name, size_t word1, size_t word2) {
    // A plain file is opened as "rb", so it stays listed as being read, and blocks writers, until
    // the mapped file is closed.
    if (name == nullptr) return nullptr;
    auto space = find_file_space(name);
    if (space == nullptr) {
        FileIdentity reading;
        FILE* stream = open_plain_file(name, "rb", reading, nullptr);
        if (stream == nullptr) return nullptr;
        auto* file = new (std::nothrow) MappedFile;
        if (file == nullptr) {
            std::fclose(stream);
            release_reading(reading);
            // The stream and the reading entry are given up before the fatal exit.
            die_out_of_memory("iomap_open_mapfile");
        }
        file->stream = stream;
        file->reading = reading;
        fseeko(stream, 0, SEEK_END);
        // If ftello fails, the size is -1, and af_get_mapfile_pointer then gives null.
        file->file_size = ftello(stream);
        fseeko(stream, 0, SEEK_SET);
        return file;
    }
    // A space opens the file as for "rb". word1 and word2 are kept only to pass to the space's map
    // callback.
    void* handle = space->table.open(name, 0, space->user);
    if (handle == nullptr) return nullptr;
    auto* file = new (std::nothrow) MappedFile;
    if (file == nullptr) {
        space->table.close(handle, space->user);
        die_out_of_memory("af_open_mapfile_unlogged");
    }
    file->handle = handle;
    file->space = std::move(space);
    file->word1 = word1;
    file->word2 = word2;
    return file;
}

MappedFile* af_open_mapfile(const char* name, size_t word1, size_t word2) {
    notify_before_open(name, "rb");
    MappedFile* file = af_open_mapfile_unlogged(name, word1, word2);
    // A mapped file is not an AbstractFile, so observers are told of the open with a null file.
    notify_after_open(name, "rb", nullptr);
    return file;
}

int64_t af_get_mapfile_size(MappedFile* file) {
    if (file == nullptr) return 0;
    if (file->space != nullptr) return space_size(*file->space, file->handle);
    return file->file_size;
}

// An offset and size of 0 mean the whole file, so an empty file gives null. The range test
// subtracts rather than adds to avoid overflow: offset 10 and size 5 in a 12-byte file gives 5 >
// 2, and so null.
const void* af_get_mapfile_pointer(MappedFile* file, size_t offset, size_t size) {
    if (file == nullptr) return nullptr;
    const int64_t file_size = af_get_mapfile_size(file);
    if (file_size < 0) return nullptr;
    const auto total = static_cast<uint64_t>(file_size);
    if (offset == 0 && size == 0) size = static_cast<size_t>(total);
    if (size == 0 || offset > total || size > total - offset) return nullptr;

    if (file->space == nullptr) {
        static const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        // mmap needs a page-aligned offset. With 4096-byte pages, offset 5000 maps from 4096 with
        // length size + 904, and the pointer returned is base + 904.
        size_t aligned = offset - offset % page;
        size_t length = size + (offset - aligned);
        void* base =
            mmap(nullptr, length, PROT_READ, MAP_PRIVATE, fileno(file->stream), static_cast<off_t>(aligned));
        if (base == MAP_FAILED) return nullptr;
        const void* pointer = static_cast<const char*>(base) + (offset - aligned);
        file->mappings.push_back({pointer, base, length});
        return pointer;
    }
    const RegisteredFileSpace& space = *file->space;
    // Pointers from the space's map callback are not recorded; af_release_mapfile_pointer passes
    // them to the unmap callback.
    if (space.table.map != nullptr)
        return space.table.map(file->handle, offset, size, file->word1, file->word2, space.user);

    // Without a map callback the range is copied to the heap. The position is restored afterwards
    // so stream-style reads carry on where they were, and a short read frees the copy and gives
    // null.
    void* copy = std::malloc(size);
    if (copy == nullptr) die_out_of_memory("af_get_mapfile_pointer");
    int64_t position = space_tell(space, file->handle);
    size_t got = 0;
    if (space.table.seek(file->handle, static_cast<int64_t>(offset), 0, space.user) == 0)
        got = space.table.read(file->handle, copy, size, space.user);
    space.table.seek(file->handle, position, 0, space.user);
    if (got != size) {
        std::free(copy);
        return nullptr;
    }
    file->mappings.push_back({copy, copy, size});
    return copy;
}

namespace {
// A plain file's mapping is unmapped from its aligned base; a space file's copy is freed.
void release_mapping(MappedFile* file, const MappedFile::Mapping& mapping) {
    if (file->space == nullptr)
        munmap(mapping.base, mapping.length);
    else
        std::free(mapping.base);
}
}  // namespace

// The mapping is found by the pointer that was returned, not by its base; `size` is used only by
// the unmap callback.
void af_release_mapfile_pointer(MappedFile* file, const void* pointer, size_t size) {
    if (file == nullptr || pointer == nullptr) return;
    for (auto it = file->mappings.begin(); it != file->mappings.end(); ++it) {
        if (it->pointer != pointer) continue;
        release_mapping(file, *it);
        file->mappings.erase(it);
        return;
    }
    // Not one of ours: a pointer given by the space's own map callback.
    if (file->space != nullptr && file->space->table.unmap != nullptr)
        file->space->table.unmap(file->handle, pointer, size, file->space->user);
}

// Releases each recorded mapping before closing the handle or stream, and then drops the reading
// entry.
void af_close_mapfile_unlogged(MappedFile* file) {
    if (file == nullptr) return;
    for (const auto& mapping : file->mappings) release_mapping(file, mapping);
    if (file->space != nullptr)
        file->space->table.close(file->handle, file->space->user);
    else
        std::fclose(file->stream);
    release_reading(file->reading);
    delete file;
}

void af_close_mapfile(MappedFile* file) {
    af_close_mapfile_unlogged(file);
}

}  // namespace engine
