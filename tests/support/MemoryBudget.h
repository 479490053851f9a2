// Bounded memory as a test sees it: work run in a forked child whose address space may grow only by a
// budget beyond what it holds at the fork, so that an allocation past the budget fails (or a sanitizer
// reports it) instead of passing unnoticed. Relative to the size at the fork, so it holds in sanitized
// builds too, whose shadow memory is reserved up front.
#pragma once

#include <cstddef>
#include <functional>

namespace testsupport {

// Whether work() answered true in a child limited to budgetBytes more address space; false when it
// answered false, failed an allocation or died. The child shares nothing back: work checks what it
// must itself. Work that starts threads or opens windows does not belong here.
bool runsWithinMemory(std::size_t budgetBytes, const std::function<bool()>& work);

}  // namespace testsupport
