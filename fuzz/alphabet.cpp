// Alphabet files, plain and in the Korean mode.
#include "engine/chars/Alphabet.h"
#include "EngineFuzzing.h"
#include "engine/core/Error.h"

// Each input is loaded twice, once in each mode. A FatalError counts as the file refused, and an
// alphabet that loads is freed again.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzing::putMemFile("*fuzz/alph.txt", data, size);
    for (int korean : {0, 1}) {
        try {
            engine::free_alphabet(engine::load_alphabet_with_mode("*fuzz/alph.txt", korean));
        } catch (const engine::FatalError&) {
        }
    }
    return 0;
}
