/*
 * Loads an alphabet once per path and Korean mode through a static content cache, building it with
 * load_alphabet_with_mode and freeing it with free_alphabet when the last holder lets go.
 */
#include "engine/chars/SharedAlphabet.h"

#include "engine/memfiles/ContentCache.h"

namespace engine {

SharedAlphabet load_shared_alphabet(const char* path, int korean_mode) {
    static MemFileContentCache<Alphabet> cache;
    return cache.get(path, korean_mode, [&]() -> SharedAlphabet {
        Alphabet* alphabet = load_alphabet_with_mode(path, korean_mode);
        if (alphabet == nullptr) return nullptr;
        return SharedAlphabet(alphabet, [](const Alphabet* a) { free_alphabet(const_cast<Alphabet*>(a)); });
    });
}

}  // namespace engine
