// The loaded images of the process (the executable, shared libraries, the vDSO), read at crash time
// without the loader's help: /proc/self/maps is read with open/read into a buffer inside the
// reader, and a mapping at file offset 0 whose bytes begin with an ELF header is an image. Its
// headers and build-id note are read with plframe_read_addr, so a damaged image cannot fault.
#pragma once

#include <cstddef>
#include <cstdint>

namespace crash {

struct BinaryImage {
    std::uint64_t base;         // address of the ELF header in memory
    std::uint64_t size;         // from base to the end of the executable segment; 0 when none
    const char* path;           // the mapping's path; valid until the next call of next()
    std::uint8_t buildId[64];   // the NT_GNU_BUILD_ID note's bytes
    std::size_t buildIdLength;  // 0 when the image has no build id (or one longer than 64 bytes)
};

// Reads the images in the order /proc/self/maps lists them. Async-signal-safe; lives on the stack.
class BinaryImageReader {
public:
    BinaryImageReader();
    ~BinaryImageReader();
    BinaryImageReader(const BinaryImageReader&) = delete;
    BinaryImageReader& operator=(const BinaryImageReader&) = delete;

    // False when /proc/self/maps cannot be opened.
    bool isOpen() const { return fd_ >= 0; }
    // The next image; false at the end.
    bool next(BinaryImage& image);

private:
    bool nextLine(char** line);

    int fd_;
    char buffer_[4096];      // lines longer than this (very long paths) are passed over
    std::size_t start_ = 0;  // first unread byte
    std::size_t end_ = 0;    // end of the bytes read
    bool atEnd_ = false;
};

// Fills base, size and build id of the ELF image whose header is at base; false when the bytes there
// are no readable ELF header of this machine's class.
bool readElfImage(std::uint64_t base, BinaryImage& image);

}  // namespace crash
