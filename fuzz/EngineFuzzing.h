// What the engine harnesses share: the engine set up once with its messages thrown away, and bytes
// handed to it as a memory file under a name.
#pragma once

#include "engine/Engine.h"
#include "engine/memfiles/MemFile.h"

#include <cstddef>
#include <cstdint>

namespace fuzzing {

inline void setUpEngine() {
    static const bool ready = [] {
        engine::initialize_engine();
        engine::set_stdout_mem_file("*fuzz-stdout", true);
        engine::set_stderr_mem_file("*fuzz-stderr", true);
        return true;
    }();
    (void)ready;
}

// A copy of the bytes as the memory file `name` (replacing an earlier one).
inline void putMemFile(const char* name, const std::uint8_t* data, std::size_t size) {
    setUpEngine();
    engine::create_mem_file_from_buffer(name, data, size, false);
}

}  // namespace fuzzing
