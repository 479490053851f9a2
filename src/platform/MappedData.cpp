#include "platform/MappedData.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace platform {

std::shared_ptr<MappedData> MappedData::map(const std::filesystem::path& path, std::string* error) {
    return mapFile(path.native(), error);
}

std::shared_ptr<MappedData> MappedData::mapFile(const std::string& file, std::string* error) {
    auto fail = [&](const char* what, int fd, int code) -> std::shared_ptr<MappedData> {
        if (fd >= 0) close(fd);
        if (error) *error = std::string(what) + " " + file + ": " + std::strerror(code);
        return nullptr;
    };
    // Not blocking: what is no regular file (a FIFO, say) is refused, never waited on.
    int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return fail("cannot open", -1, errno);
    struct stat info {};
    if (fstat(fd, &info) != 0) return fail("cannot read", fd, errno);
    // EINVAL is passed so that strerror gives a reason even though no call failed.
    if (!S_ISREG(info.st_mode)) return fail("cannot map", fd, EINVAL);
    auto size = static_cast<std::size_t>(info.st_size);
    void* address = nullptr;
    // mmap refuses a length of 0, so an empty file keeps a null address, which the destructor
    // checks.
    if (size > 0) {
        address = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (address == MAP_FAILED) return fail("cannot map", fd, errno);
    }
    close(fd);  // the mapping stays valid without the descriptor
    // Plain new is used because make_shared cannot reach the private constructor.
    return std::shared_ptr<MappedData>(new MappedData(address, size));
}

MappedData::~MappedData() {
    if (address_) munmap(address_, size_);
}

}  // namespace platform
