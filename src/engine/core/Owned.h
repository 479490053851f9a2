// Ownership of engine records from C++ code: a unique pointer that releases its record with the record's
// own free function, so that a fatal error passing through leaves nothing behind.
#pragma once

#include <memory>
#include <type_traits>

namespace engine {

struct AbstractAllocator;

template <auto Free>
struct FreeWith {
    template <typename T>
    void operator()(T* p) const {
        // Free functions that take an allocator get none: the record came from the heap.
        if constexpr (std::is_invocable_v<decltype(Free), T*>) {
            Free(p);
        } else {
            Free(p, nullptr);
        }
    }
};

template <typename T, auto Free>
using Owned = std::unique_ptr<T, FreeWith<Free>>;

// The same for a record that came from an allocator: Owned...(record, {allocator}).
template <auto Free>
struct FreeWithAllocator {
    AbstractAllocator* allocator;
    template <typename T>
    void operator()(T* p) const {
        Free(p, allocator);
    }
};

template <typename T, auto Free>
using OwnedWithAllocator = std::unique_ptr<T, FreeWithAllocator<Free>>;

}  // namespace engine
