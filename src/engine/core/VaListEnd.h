// Ends a started va_list when the scope is left, also when a fatal error passes through.
#pragma once

#include <cstdarg>

namespace engine {

struct VaListEnd {
    va_list& ap;
    ~VaListEnd() { va_end(ap); }
};

}  // namespace engine
