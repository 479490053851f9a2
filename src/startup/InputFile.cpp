/*
 * Reads a whole file named on a command line, refusing a folder, anything else not a regular file,
 * and a file over a byte limit. Both public functions share one read routine, whose keep flag
 * decides whether the bytes are read and kept or only the checks made.
 */
#include "startup/InputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace programs {
namespace {

// Picks the largest unit that divides the size exactly: 4194304 gives "4 MB", 2048 gives "2 KB",
// 1536 gives "1536 bytes".
std::string sizeText(std::size_t bytes) {
    constexpr std::size_t kKB = 1024, kMB = 1024 * 1024;
    if (bytes >= kMB && bytes % kMB == 0) return std::to_string(bytes / kMB) + " MB";
    if (bytes >= kKB && bytes % kKB == 0) return std::to_string(bytes / kKB) + " KB";
    return std::to_string(bytes) + " bytes";
}

// The descriptor closed however the read ends.
struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) close(fd);
    }
};

std::optional<std::string> read(const std::filesystem::path& path, std::size_t limit, bool keep,
                                std::string* error) {
    // Every refusal answers nullopt, and writes "PATH: why" only when the caller passed somewhere
    // to put it.
    auto refuse = [&](const std::string& why) -> std::optional<std::string> {
        if (error) *error = path.string() + ": " + why;
        return std::nullopt;
    };
    // Without blocking: opening a FIFO would otherwise wait for a writer.
    const Descriptor file{open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
    if (file.fd < 0) return refuse(std::strerror(errno));
    struct stat status {};
    if (fstat(file.fd, &status) != 0) return refuse(std::strerror(errno));
    // Checked before the regular-file test, so a folder is named as such rather than only "not a
    // regular file".
    if (S_ISDIR(status.st_mode)) return refuse(std::strerror(EISDIR));
    if (!S_ISREG(status.st_mode)) return refuse("not a regular file");
    if (static_cast<std::size_t>(status.st_size) > limit) return refuse("larger than " + sizeText(limit));
    // The check stops here: nothing is read, and an empty string stands for success.
    if (!keep) return std::string();
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(status.st_size));
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(file.fd, buffer, sizeof buffer);
        // A read cut short by a signal is tried again rather than taken as a failure.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return refuse(std::strerror(errno));
        if (n == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
        // A file that grew past the limit since it was measured.
        if (bytes.size() > limit) return refuse("larger than " + sizeText(limit));
    }
    return bytes;
}

}  // namespace

std::optional<std::string> readInputFile(const std::filesystem::path& path, std::size_t limit,
                                         std::string* error) {
    return read(path, limit, true, error);
}

bool checkInputFile(const std::filesystem::path& path, std::size_t limit, std::string* error) {
    return read(path, limit, false, error).has_value();
}

}  // namespace programs
