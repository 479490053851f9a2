// Bounded memory as a test sees it: a piece of a test run in a forked child whose memory may grow only
// by a budget beyond what it holds at the fork, for tests that show a reader or a decoder stays within a
// bound on input built to make it grow. The test process itself neither runs out of memory nor dies
// when the bound does not hold, and no clock is involved.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace testsupport {

struct MemoryRun {
    bool finished = false;  // the body returned within the budget
    std::string output;     // what the body returned; else how the child ended ("went past its budget …")
};

// Runs body in a forked child whose memory may grow by at most budgetBytes beyond what it holds at the
// fork, and answers what body returned, which the test checks (the child shares nothing else back).
// The growth is counted by the allocator in sanitizer builds, whose address space is the sanitizer's
// own, reserved up front, and as an address-space limit otherwise. Work that starts threads or opens
// windows does not belong here.
MemoryRun runsWithinMemory(std::size_t budgetBytes, const std::function<std::string()>& body);

}  // namespace testsupport
