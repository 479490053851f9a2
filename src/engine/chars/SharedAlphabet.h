// An alphabet shared by the runs that load the same memory file: its tables (some 150 KB) are built
// once per content of the file, not once per tool run. Disk files, and every file while prepared
// resources are off (runtime/Prepared.h), are loaded afresh.
#pragma once

#include "engine/chars/Alphabet.h"

#include <memory>

namespace engine {

using SharedAlphabet = std::shared_ptr<const Alphabet>;

// None when the file cannot be loaded (as load_alphabet_with_mode).
SharedAlphabet load_shared_alphabet(const char* path, int korean_mode);

}  // namespace engine
