// Runs a piece of a test in a forked child whose memory may grow only so far, for tests that show a
// reader stays within a bound on input built to make it grow (or overflow its stack): the test process
// itself neither runs out of memory nor dies when the bound does not hold.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace testsupport {

struct LimitedChildResult {
    bool finished = false;  // body returned within the limit
    std::string output;     // what body returned; else how the child ended ("past its memory limit", ...)
};

// Runs body in a forked child whose heap may grow by at most heapBytes beyond what it holds at the fork:
// counted by the allocator in sanitizer builds (where the address space is the sanitizer's), and as an
// address-space limit otherwise. The parent waits for the child; no clock is involved.
LimitedChildResult runWithMemoryLimit(std::size_t heapBytes, const std::function<std::string()>& body);

}  // namespace testsupport
