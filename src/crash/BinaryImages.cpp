/*
 * Lists the ELF images mapped into the process. It reads /proc/self/maps through a fixed buffer
 * with plain read calls. For each readable, named mapping at file offset 0, it reads the ELF
 * header, program headers and build-id note from memory through plframe_read_addr. The load bias
 * comes from the lowest PT_LOAD segment, and the size runs to the end of the highest executable
 * segment. next() drives this one line at a time, and nextLine keeps the buffer indices and
 * end-of-file flag.
 */
#include "crash/BinaryImages.h"

#include "crash/FrameWalker.h"

#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace crash {
namespace {

#if defined(__LP64__)
constexpr unsigned char kNativeClass = ELFCLASS64;
#else
constexpr unsigned char kNativeClass = ELFCLASS32;
#endif

struct Mapping {
    std::uint64_t start;
    const char* permissions;  // "r-xp" and the like
    std::uint64_t offset;
    const char* path;  // "" for an anonymous mapping
};

bool parseHex(const char*& at, std::uint64_t& value) {
    const char* begin = at;
    value = 0;
    for (;; ++at) {
        char c = *at;
        int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (digit < 0) break;
        value = value << 4 | static_cast<std::uint64_t>(digit);
    }
    return at != begin;
}

// Moves to the end of the current field, then over the spaces after it, leaving at on the next
// field or the terminator.
void skipField(const char*& at) {
    while (*at && *at != ' ') ++at;
    while (*at == ' ') ++at;
}

// "start-end perms offset dev inode path"
bool parseMapping(const char* line, Mapping& mapping) {
    const char* at = line;
    std::uint64_t end;
    if (!parseHex(at, mapping.start) || *at++ != '-' || !parseHex(at, end) || *at++ != ' ') return false;
    mapping.permissions = at;
    // Permissions must be exactly four characters and a space; strlen keeps the at[4] read inside
    // the line.
    if (std::strlen(at) < 5 || at[4] != ' ') return false;
    at += 5;
    if (!parseHex(at, mapping.offset) || *at != ' ') return false;
    skipField(at);  // the offset's separator
    skipField(at);  // device
    skipField(at);  // inode
    // The path is the rest of the line after its padding spaces; it is empty for an anonymous
    // mapping.
    mapping.path = at;
    return true;
}

std::uint64_t alignUp(std::uint64_t value, std::uint64_t alignment) {
    return (value + alignment - 1) & ~(alignment - 1);
}

// Looks for the GNU build-id note in the note segment at address.
void findBuildId(std::uint64_t address, std::uint64_t size, std::uint64_t segmentAlignment,
                 BinaryImage& image) {
    // Notes are padded to 8 bytes only in a segment aligned to 8; any other alignment is treated
    // as 4.
    std::uint64_t alignment = segmentAlignment == 8 ? 8 : 4;
    for (std::uint64_t at = 0; at + sizeof(ElfW(Nhdr)) <= size;) {
        struct {
            ElfW(Nhdr) header;
            char name[4];
        } note;
        // Reads the note header and the first four name bytes in one call; a failed read ends the
        // search.
        if (plframe_read_addr(reinterpret_cast<const void*>(address + at), &note, sizeof(note)) != 0) return;
        // Example: a 4-byte name with 4-byte alignment puts the descriptor 12 + 4 = 16 bytes past
        // the note's start.
        std::uint64_t descriptor = at + sizeof(ElfW(Nhdr)) + alignUp(note.header.n_namesz, alignment);
        bool isBuildId = note.header.n_type == NT_GNU_BUILD_ID && note.header.n_namesz == 4 &&
                         std::memcmp(note.name, "GNU", 4) == 0;
        if (isBuildId) {
            std::size_t length = note.header.n_descsz;
            // An empty or oversized build id, or one running past the segment, leaves
            // buildIdLength at 0.
            if (length == 0 || length > sizeof(image.buildId) || descriptor + length > size) return;
            if (plframe_read_addr(reinterpret_cast<const void*>(address + descriptor), image.buildId,
                                  length) == 0)
                image.buildIdLength = length;
            return;
        }
        at = descriptor + alignUp(note.header.n_descsz, alignment);
    }
}

}  // namespace

bool readElfImage(std::uint64_t base, BinaryImage& image) {
    ElfW(Ehdr) header;
    if (plframe_read_addr(reinterpret_cast<const void*>(base), &header, sizeof(header)) != 0) return false;
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != kNativeClass)
        return false;
    image.base = base;
    image.size = 0;
    image.buildIdLength = 0;
    // With an unexpected program-header entry size, the image is still reported, but with size 0
    // and no build id.
    if (header.e_phentsize != sizeof(ElfW(Phdr))) return true;

    // Program headers in batches: the first pass finds the load bias and the executable segment's
    // end, the second the notes (which need the bias).
    constexpr int kBatch = 16;
    ElfW(Phdr) batch[kBatch];
    auto forEachHeader = [&](auto&& visit) {
        for (int first = 0; first < header.e_phnum; first += kBatch) {
            int count = header.e_phnum - first < kBatch ? header.e_phnum - first : kBatch;
            const void* at =
                reinterpret_cast<const void*>(base + header.e_phoff + first * sizeof(ElfW(Phdr)));
            if (plframe_read_addr(at, batch, count * sizeof(ElfW(Phdr))) != 0) return;
            for (int i = 0; i < count; ++i) visit(batch[i]);
        }
    };
    bool haveLoad = false, haveCode = false;
    std::uint64_t firstAddress = 0, firstOffset = 0, codeEnd = 0;
    forEachHeader([&](const ElfW(Phdr) & segment) {
        if (segment.p_type != PT_LOAD) return;
        if (!haveLoad || segment.p_vaddr < firstAddress) {
            firstAddress = segment.p_vaddr;
            firstOffset = segment.p_offset;
            haveLoad = true;
        }
        if ((segment.p_flags & PF_X) && segment.p_vaddr + segment.p_memsz > codeEnd) {
            codeEnd = segment.p_vaddr + segment.p_memsz;
            haveCode = true;
        }
    });
    if (!haveLoad) return true;
    // The mapping at file offset 0 holds the first load segment's start, so the bias follows from it.
    std::uint64_t bias = base - (firstAddress - firstOffset);
    // Example: base 0x7000 and a first segment at vaddr 0, offset 0 give bias 0x7000; code ending
    // at vaddr 0x3000 gives size 0x3000.
    if (haveCode) image.size = bias + codeEnd - base;
    forEachHeader([&](const ElfW(Phdr) & segment) {
        if (segment.p_type == PT_NOTE && image.buildIdLength == 0)
            findBuildId(bias + segment.p_vaddr, segment.p_memsz, segment.p_align, image);
    });
    return true;
}

BinaryImageReader::BinaryImageReader() {
    // Retries an open that a signal interrupted; if it fails, fd_ stays negative and next() finds
    // nothing.
    do {
        fd_ = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    } while (fd_ < 0 && errno == EINTR);
}

BinaryImageReader::~BinaryImageReader() {
    if (fd_ >= 0) close(fd_);
}

bool BinaryImageReader::next(BinaryImage& image) {
    char* line;
    while (nextLine(&line)) {
        Mapping mapping;
        if (!parseMapping(line, mapping)) continue;
        // Only readable, named mappings at file offset 0 are kept, as those are where an ELF
        // header can sit at the start.
        if (mapping.offset != 0 || mapping.permissions[0] != 'r' || mapping.path[0] == '\0') continue;
        if (!readElfImage(mapping.start, image)) continue;
        // path points into the reader's buffer, so the next call can overwrite it.
        image.path = mapping.path;
        return true;
    }
    return false;
}

bool BinaryImageReader::nextLine(char** line) {
    bool skipping = false;  // inside a line longer than the buffer
    for (;;) {
        auto* newline = static_cast<char*>(std::memchr(buffer_ + start_, '\n', end_ - start_));
        if (newline) {
            char* begin = buffer_ + start_;
            start_ = static_cast<std::size_t>(newline + 1 - buffer_);
            if (skipping) {
                skipping = false;
                continue;
            }
            *newline = '\0';
            *line = begin;
            return true;
        }
        if (atEnd_ || fd_ < 0) return false;
        // Moves the unfinished tail to the front so the read can append after it.
        std::memmove(buffer_, buffer_ + start_, end_ - start_);
        end_ -= start_;
        start_ = 0;
        // A full buffer with no newline holds a line too long to return; it is dropped, and the
        // rest of it is skipped up to its newline.
        if (end_ == sizeof(buffer_)) {
            skipping = true;
            end_ = 0;
        }
        ssize_t got = read(fd_, buffer_ + end_, sizeof(buffer_) - end_);
        if (got < 0 && errno == EINTR) continue;
        // End of file or a read error sets atEnd_, but the loop still returns any complete line
        // left in the buffer.
        if (got <= 0) {
            atEnd_ = true;
            continue;
        }
        end_ += static_cast<std::size_t>(got);
    }
}

}  // namespace crash
