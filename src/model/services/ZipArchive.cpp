/*
 * Wraps one minizip unzFile handle that is opened either from a path or from bytes in memory. The
 * bytes are served through a table of memory-file callbacks that minizip calls as if they were
 * file I/O. Opening always closes the previous handle first, which also clears the password, so
 * the password variants store theirs only after the open. A single member can be read into a
 * vector with a size cap. Full extraction first checks every name, then writes each member through
 * a temporary file that is renamed into place and stamped with the member's date. Messages and
 * overwrite decisions go to the optional delegate.
 */
#include "model/services/ZipArchive.h"

#include "platform/Files.h"

#include "platform/Log.h"

#include <minizip/unzip.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>

namespace fs = std::filesystem;

namespace {

// A byte buffer seen by minizip as a file. The name given to open is "%lx+%lx" (base, size) or "%lx"
// (size, the base being the table's opaque value).
struct MemoryFile {
    unsigned char* base;  // first byte of the buffer
    bool writable;        // opened to create or write; read-only buffers are never written to
    uLong size;           // buffer size in bytes
    uLong limit;          // bytes in use: the end for seeks from the end; limit <= size
    uLong position;       // current offset; position <= size
};

// The name is parsed either as "base+size" in hex or as a size alone, with the base then taken
// from opaque. %n must reach the terminating zero, so trailing text fails the open.
// UnzipOpenFromData with 300 bytes passes "12c", giving size and limit 300 at the data pointer.
voidpf memoryOpen(voidpf opaque, const char* name, int mode) {
    if (name == nullptr) return nullptr;
    unsigned long base = 0, size = 0;
    int consumed = 0;
    unsigned char* start = nullptr;
    if (std::sscanf(name, "%lx+%lx%n", &base, &size, &consumed) == 2 && name[consumed] == '\0') {
        start = reinterpret_cast<unsigned char*>(base);
    } else if (std::sscanf(name, "%lx%n", &size, &consumed) == 1 && name[consumed] == '\0') {
        start = static_cast<unsigned char*>(opaque);
    } else {
        return nullptr;
    }
    // A null base is accepted only for an empty buffer.
    if (start == nullptr && size != 0) return nullptr;
    bool create = (mode & ZLIB_FILEFUNC_MODE_CREATE) != 0;
    bool write = create || (mode & ZLIB_FILEFUNC_MODE_WRITE) != 0;
    // A created file starts empty (limit 0) and grows as it is written; any other mode sees all
    // size bytes.
    return new MemoryFile{start, write, size, create ? 0 : size, 0};
}

uLong memoryRead(voidpf, voidpf stream, void* buffer, uLong n) {
    auto* file = static_cast<MemoryFile*>(stream);
    // Reads stop at size. Position never exceeds size, so the subtraction cannot wrap, and a
    // return of 0 tells minizip it has reached the end.
    uLong count = std::min(n, file->size - file->position);
    if (count > 0) std::memcpy(buffer, file->base + file->position, count);
    file->position += count;
    return count;
}

uLong memoryWrite(voidpf, voidpf stream, const void* buffer, uLong n) {
    auto* file = static_cast<MemoryFile*>(stream);
    // A read-only buffer answers 0 bytes, which minizip sees as a short write. A writable one is
    // cut off at the buffer's end and pushes limit up to the new position.
    if (!file->writable) return 0;
    uLong count = std::min(n, file->size - file->position);
    if (count > 0) std::memcpy(file->base + file->position, buffer, count);
    file->position += count;
    file->limit = std::max(file->limit, file->position);
    return count;
}

long memoryTell(voidpf, voidpf stream) {
    return static_cast<long>(static_cast<MemoryFile*>(stream)->position);
}

long memorySeek(voidpf, voidpf stream, uLong offset, int origin) {
    auto* file = static_cast<MemoryFile*>(stream);
    uLong from;
    switch (origin) {
        case ZLIB_FILEFUNC_SEEK_SET:
            from = 0;
            break;
        case ZLIB_FILEFUNC_SEEK_CUR:
            from = file->position;
            break;
        case ZLIB_FILEFUNC_SEEK_END:
            from = file->limit;
            break;
        default:
            return -1;
    }
    // Comparing offset with size - from avoids overflowing from + offset; from never exceeds size.
    // A nonzero return is a failed seek for minizip. With size 300, seeking 1 past the end gives 1
    // > 0, so the seek is refused.
    if (offset > file->size - from) return 1;  // beyond the buffer
    uLong target = from + offset;
    // On a writable buffer, a seek past the bytes in use fills the gap with zeros and moves limit;
    // a read-only buffer refuses it.
    if (target > file->limit) {
        if (!file->writable) return 1;
        std::memset(file->base + file->limit, 0, target - file->limit);
        file->limit = target;
    }
    file->position = target;
    return 0;
}

int memoryClose(voidpf, voidpf stream) {
    // Frees only the MemoryFile made by memoryOpen; the bytes belong to the caller.
    delete static_cast<MemoryFile*>(stream);
    return 0;
}

// No error state is kept, so minizip is always told there is none.
int memoryError(voidpf, voidpf) {
    return 0;
}

// A member name that would land outside the target folder: absolute, or with a ".." component.
bool isUnsafeMemberName(const std::string& name) {
    // Splits the name on '/'. Running start up to name.size() also checks the empty part after a
    // final '/'. "a/../b" is refused, while "a/..b" and "..." pass.
    if (name.empty() || name.front() == '/') return true;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        // The length test makes only a part that is exactly ".." match, not one that merely starts
        // with it.
        if (name.compare(start, end - start, "..") == 0 && end - start == 2) return true;
        start = end + 1;
    }
    return false;
}

bool currentMemberName(unzFile file, std::string& name, unz_file_info& info) {
    // The first call only learns size_filename. The second fills a buffer one byte longer, so the
    // name ends in a zero.
    if (unzGetCurrentFileInfo(file, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) return false;
    std::vector<char> buffer(info.size_filename + 1, '\0');
    if (unzGetCurrentFileInfo(file, &info, buffer.data(), static_cast<uLong>(buffer.size()), nullptr, 0,
                              nullptr, 0) != UNZ_OK)
        return false;
    name.assign(buffer.data());
    // Backslash separators become '/', so "dir\..\x" is checked, and later joined, as "dir/../x".
    std::replace(name.begin(), name.end(), '\\', '/');
    return true;
}

}  // namespace

ZipArchive::~ZipArchive() {
    // Also clears the password.
    UnzipCloseFile();
}

bool ZipArchive::openWithHandle(void* handle) {
    // A null handle still closes the archive that was open and answers false.
    UnzipCloseFile();
    unzFile_ = handle;
    if (unzFile_ == nullptr) return false;
    unz_global_info info;
    unzGetGlobalInfo(unzFile_, &info);
    return true;
}

bool ZipArchive::UnzipOpenFile(const std::string& path) {
    return openWithHandle(unzOpen(path.c_str()));
}

bool ZipArchive::UnzipOpenFilePassword(const std::string& path, const std::string& password) {
    bool opened = UnzipOpenFile(path);
    // Must come after the open, whose close step clears password_.
    password_ = password;
    return opened;
}

bool ZipArchive::UnzipOpenFromData(std::span<const uint8_t> data) {
    // Empty bytes close any open archive and fail without calling minizip.
    if (data.empty()) return openWithHandle(nullptr);
    zlib_filefunc_def functions{
        memoryOpen,  memoryRead,
        memoryWrite, memoryTell,
        memorySeek,  memoryClose,
        memoryError, const_cast<uint8_t*>(data.data())};  // opened read-only: never written
    // Room for the hex digits of any unsigned long and the terminating zero.
    char name[32];
    std::snprintf(name, sizeof name, "%lx", static_cast<unsigned long>(data.size()));
    return openWithHandle(unzOpen2(name, &functions));
}

bool ZipArchive::UnzipOpenFromDataPassword(std::span<const uint8_t> data, const std::string& password) {
    bool opened = UnzipOpenFromData(data);
    password_ = password;
    return opened;
}

bool ZipArchive::UnzipCloseFile() {
    // Cleared even when no archive is open; closing nothing counts as success.
    password_.clear();
    if (unzFile_ == nullptr) return true;
    bool closed = unzClose(unzFile_) == UNZ_OK;
    unzFile_ = nullptr;
    return closed;
}

std::optional<std::vector<uint8_t>> ZipArchive::UnzipFileToData(const std::string& name, std::size_t limit) {
    if (unzFile_ == nullptr) return std::nullopt;
    if (unzLocateFile(unzFile_, name.c_str(), 2 /* case-insensitive */) != UNZ_OK) {
        OutputErrorMessage("Failed to go to file");
        return std::nullopt;
    }
    if (unzOpenCurrentFile(unzFile_) != UNZ_OK) {
        OutputErrorMessage("Error opening file");
        return std::nullopt;
    }
    std::vector<uint8_t> data;
    std::vector<uint8_t> chunk(32768);
    int read;
    while ((read = unzReadCurrentFile(unzFile_, chunk.data(), static_cast<unsigned>(chunk.size()))) > 0) {
        // Testing read against limit - data.size() avoids overflow with the SIZE_MAX default, and
        // data never exceeds limit. With a limit of 40000, the second 32768-byte chunk exceeds the
        // remaining 7232 and reading stops.
        if (static_cast<std::size_t>(read) > limit - data.size()) {
            unzCloseCurrentFile(unzFile_);
            OutputErrorMessage("The member is larger than " + std::to_string(limit) + " bytes");
            return std::nullopt;
        }
        data.insert(data.end(), chunk.begin(), chunk.begin() + read);
    }
    // Closing after the last byte is where minizip checks the CRC.
    bool intact = unzCloseCurrentFile(unzFile_) == UNZ_OK;
    // Moves to the next member whatever the outcome; its result is not checked.
    unzGoToNextFile(unzFile_);
    if (read < 0 || !intact) {
        OutputErrorMessage("Failed to reading zip file");
        return std::nullopt;
    }
    return data;
}

bool ZipArchive::UnzipFileTo(const std::string& folder, bool overWrite) {
    if (unzFile_ == nullptr) return false;
    // Every name is checked before anything is written, so a hostile archive leaves the folder untouched.
    for (int status = unzGoToFirstFile(unzFile_); status == UNZ_OK; status = unzGoToNextFile(unzFile_)) {
        std::string name;
        unz_file_info info;
        if (!currentMemberName(unzFile_, name, info)) {
            OutputErrorMessage("Error occurs while getting file info");
            return false;
        }
        if (isUnsafeMemberName(name)) {
            OutputErrorMessage("Refused member name outside the target folder: " + name);
            return false;
        }
    }
    if (unzGoToFirstFile(unzFile_) != UNZ_OK) OutputErrorMessage("Failed");
    // Extracts the current member and each one after it, stopping at the first failure; members
    // already written stay in the folder.
    do {
        if (!extractCurrentMember(folder, overWrite)) return false;
    } while (unzGoToNextFile(unzFile_) == UNZ_OK);
    return true;
}

bool ZipArchive::extractCurrentMember(const std::string& folder, bool overWrite) {
    // The password is used only when one was given at open.
    int opened = password_.empty() ? unzOpenCurrentFile(unzFile_)
                                   : unzOpenCurrentFilePassword(unzFile_, password_.c_str());
    if (opened != UNZ_OK) {
        OutputErrorMessage("Error occurs");
        return false;
    }
    std::string name;
    unz_file_info info;
    if (!currentMemberName(unzFile_, name, info)) {
        OutputErrorMessage("Error occurs while getting file info");
        unzCloseCurrentFile(unzFile_);
        return false;
    }
    // Joins with exactly one '/'; an empty folder makes the name relative to the working
    // directory.
    std::string target = folder + (folder.empty() || folder.back() == '/' ? "" : "/") + name;
    // The name is known not to be empty, since UnzipFileTo refused empty names before extraction
    // began.
    bool isFolder = name.back() == '/';
    std::error_code ignored;
    // Errors are ignored here; a missing folder shows up later when the temporary file cannot be
    // made, and the member is then skipped.
    fs::create_directories(isFolder ? fs::path(target) : fs::path(target).parent_path(), ignored);

    // The delegate is asked only for an existing file that is not a folder when overWrite is
    // false. Without a delegate that file is skipped and the call still answers true.
    bool write = overWrite || isFolder || !fs::exists(target, ignored) || OverWrite(target);
    if (isFolder || !write) {
        unzCloseCurrentFile(unzFile_);
        return true;
    }

    // The member goes to a temporary file renamed into place once it has read back intact.
    std::string temporary = platform::temporaryFileTemplate(target);
    // mkstemp fills in the template in place, inside temporary's own buffer.
    int fd = mkstemp(temporary.data());
    if (fd < 0) {
        unzCloseCurrentFile(unzFile_);
        return true;  // a target that cannot be opened is skipped
    }
    // From here the FILE owns fd and fclose closes it; when fdopen fails, fd is closed by hand.
    std::unique_ptr<FILE, int (*)(FILE*)> out(fdopen(fd, "wb"), std::fclose);
    if (!out) {
        ::close(fd);
        fs::remove(temporary, ignored);
        unzCloseCurrentFile(unzFile_);
        return true;
    }
    std::vector<char> chunk(4096);
    int read;
    bool written = true;
    // Reading goes on after a failed write, so the member is drained and its CRC still checked;
    // written stays false.
    while ((read = unzReadCurrentFile(unzFile_, chunk.data(), static_cast<unsigned>(chunk.size()))) > 0)
        written = written && std::fwrite(chunk.data(), 1, static_cast<size_t>(read), out.get()) ==
                                 static_cast<size_t>(read);
    bool intact = unzCloseCurrentFile(unzFile_) == UNZ_OK;
    // Released first so the unique_ptr does not close the FILE a second time. A failing fclose,
    // such as a failed flush, counts as a failed write.
    written = std::fclose(out.release()) == 0 && written;
    if (read < 0 || !intact || !written) {
        fs::remove(temporary, ignored);
        OutputErrorMessage("Failed to reading zip file");
        return false;
    }
    ::chmod(temporary.c_str(), 0644);
    fs::rename(temporary, target, ignored);
    // A failed rename removes the temporary file and counts the member as skipped, with no
    // message.
    if (ignored) {
        fs::remove(temporary, ignored);
        return true;
    }

    // The member's date is read as local time; tm_year is reduced by 1900 for mktime, and tm_isdst
    // -1 lets mktime decide daylight saving.
    std::tm parts{};
    parts.tm_sec = static_cast<int>(info.tmu_date.tm_sec);
    parts.tm_min = static_cast<int>(info.tmu_date.tm_min);
    parts.tm_hour = static_cast<int>(info.tmu_date.tm_hour);
    parts.tm_mday = static_cast<int>(info.tmu_date.tm_mday);
    parts.tm_mon = static_cast<int>(info.tmu_date.tm_mon);
    parts.tm_year = static_cast<int>(info.tmu_date.tm_year) - 1900;
    parts.tm_isdst = -1;
    std::time_t when = std::mktime(&parts);
    // Sets both the access time and the modification time to the member's date.
    struct timespec times[2] = {{when, 0}, {when, 0}};
    // A date that cannot be set is only logged, and the member still counts as extracted.
    if (when == -1 || utimensat(AT_FDCWD, target.c_str(), times, 0) != 0)
        platform::log(platform::LogLevel::Warning, "Failed to set attributes");
    return true;
}

void ZipArchive::OutputErrorMessage(const std::string& message) {
    // Messages are dropped when there is no delegate.
    if (delegate_ != nullptr) delegate_->ErrorMessage(message);
}

bool ZipArchive::OverWrite(const std::string& path) {
    // Without a delegate, an existing file is never replaced.
    return delegate_ != nullptr && delegate_->OverWriteOperation(path);
}

std::chrono::system_clock::time_point ZipArchive::Date1980() {
    // Local midnight at the start of 1 January 1980, the earliest moment the DOS date fields of a
    // zip entry can hold.
    std::tm parts{};
    parts.tm_mday = 1;
    parts.tm_mon = 0;
    parts.tm_year = 80;
    parts.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&parts));
}
