#include "ui/PixelMemory.h"

#include <malloc.h>

namespace platform::ui {
namespace {

// A landscape tablet frame at scale 2 is 2048 x 1536 x 4 bytes, 12 MiB.
constexpr int kLargestHeapBlock = 16 << 20;
// Freed memory at the top of the heap kept for reuse before any goes back to the system.
constexpr int kKeptFreeMemory = 32 << 20;

}  // namespace

void keepPixelMemory() {
    // Setting the threshold turns off the C library's own sliding one, which otherwise rises to the
    // largest block freed and halves what it keeps.
    mallopt(M_MMAP_THRESHOLD, kLargestHeapBlock);
    mallopt(M_TRIM_THRESHOLD, kKeptFreeMemory);
}

}  // namespace platform::ui
