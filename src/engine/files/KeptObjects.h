// Objects of a kind that every file opening makes and every closing frees, kept by each thread for its
// next openings: a query's tools open and close a few dozen files. Sanitizer builds keep none, so that a
// use after a close is still caught.
#pragma once

#include "engine/core/ThreadObjects.h"

#include <cstddef>
#include <new>

namespace engine {

template <class T, size_t Count>
class KeptObjects {
public:
#if defined(__SANITIZE_ADDRESS__)
    static constexpr size_t kCount = 0;
#else
    static constexpr size_t kCount = Count;
#endif

    // A kept object as its default constructor leaves it, or a new one; null when memory runs out.
    static T* take() {
        Kept& kept = mine();
        if (kept.size > 0) return kept.objects[--kept.size];
        return new (std::nothrow) T;
    }
    // `object` must be as its default constructor leaves it.
    static void give_back(T* object) {
        Kept& kept = mine();
        if (kept.size < kCount) {
            kept.objects[kept.size++] = object;
            return;
        }
        delete object;
    }

private:
    struct Kept {
        T* objects[Count > 0 ? Count : 1] = {};
        size_t size = 0;
        ~Kept() {
            while (size > 0) delete objects[--size];
        }
    };
    static Kept& mine() {
        return thread_object<Kept>();
    }
};

}  // namespace engine
