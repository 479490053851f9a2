// The engine's character: one UTF-16 code unit. Engine strings are zero-terminated arrays of it
// (see text/UnicodeString.h); text files convert to and from it (text/UnicodeFile.h).
#pragma once

#include <cstddef>
#include <cstdint>

namespace engine {

using unichar = char16_t;

// A tool's main function: argument count and vector (element 0 is the tool's name). The vector is
// mutable because the option parser permutes it.
using ToolMainFunction = int (*)(int argc, char** argv);

}  // namespace engine
