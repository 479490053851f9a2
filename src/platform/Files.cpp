#include "platform/Files.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace platform {
namespace {

void setError(std::string* error, std::string message) {
    if (error) *error = std::move(message);
}

std::string systemError(const std::string& what, const std::filesystem::path& path) {
    return what + " " + path.string() + ": " + std::strerror(errno);
}

}  // namespace

std::optional<std::string> readWholeFile(const std::filesystem::path& path, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        setError(error, systemError("cannot open", path));
        return std::nullopt;
    }
    std::ostringstream content;
    content << in.rdbuf();
    if (in.bad()) {
        setError(error, systemError("cannot read", path));
        return std::nullopt;
    }
    return std::move(content).str();
}

bool writeFileAtomically(const std::filesystem::path& path, std::string_view bytes, std::string* error) {
    std::string temporary = path.string() + ".XXXXXX";
    int fd = mkstemp(temporary.data());
    if (fd < 0) {
        setError(error, systemError("cannot create a temporary file for", path));
        return false;
    }
    auto fail = [&](const std::string& what) {
        setError(error, systemError(what, path));
        if (fd >= 0) close(fd);
        unlink(temporary.c_str());
        return false;
    };
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        ssize_t written = write(fd, p, left);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return fail("cannot write");
        p += written;
        left -= static_cast<std::size_t>(written);
    }
    if (fsync(fd) != 0) return fail("cannot flush");
    int closed = close(fd);
    fd = -1;
    if (closed != 0) return fail("cannot close");
    if (rename(temporary.c_str(), path.c_str()) != 0) return fail("cannot replace");
    return true;
}

}  // namespace platform
