// Ownership of engine records from C++ code: a unique pointer that releases its record with the
// record's own free function, so that a fatal error passing through leaves nothing behind. Each
// record's header declares its alias beside its free function (UFilePtr, AlphabetPtr, DelaEntryPtr,
// ...); code that owns a record uses that alias. When the free function takes an allocator, the
// pointer carries the one the record came from, none (the heap) unless it is given:
//   DelaEntryPtr entry(new_dela_entry(..., allocator), {allocator});
#pragma once

#include <memory>
#include <type_traits>

namespace engine {

struct AbstractAllocator;

template <typename T, auto Free, bool = std::is_invocable_v<decltype(Free), T*>>
struct FreeWith {
    void operator()(T* p) const { Free(p); }
};

template <typename T, auto Free>
struct FreeWith<T, Free, false> {
    AbstractAllocator* allocator = nullptr;
    void operator()(T* p) const { Free(p, allocator); }
};

template <typename T, auto Free>
using Owned = std::unique_ptr<T, FreeWith<T, Free>>;

}  // namespace engine
