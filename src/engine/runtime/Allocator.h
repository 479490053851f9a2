// Abstract allocators: engine structures that make many small allocations (hash tables, string hashes,
// the matcher's working data) ask for one by name, flags and size hint; the registered providers
// (files/Registries.h) bid for the request. The two built-in providers are a pool (bump allocation in
// large atoms, freed all at once) and a recycler of fixed-size blocks. Wherever an allocator is accepted,
// a null one means malloc/realloc/free (`allocator_malloc` and its siblings in files/Registries.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/core/Owned.h"
#include "engine/files/Registries.h"

namespace engine {

// Allocator flags, the one definition of them. A request names what it needs; an allocator's
// get-flags callback reports what it does.
enum AllocatorFlags : int {
    // Reported: closing the allocator releases every block it handed out, so owners skip the per-block
    // frees. Requested: the owner would like that (the pool provides it).
    AllocatorFreesAllOnClose = 0x01,
    // Requested: the structure is used from one thread only (engine allocators are never locked).
    AllocatorSingleThread = 0x04,
    // Requested: every block has at most the size hint as its size and is recycled (the recycler bids).
    AllocatorFixedSizeBlocks = 0x08,
    // Reported: `clean_allocator` can drop every block at once and keep the allocator usable.
    AllocatorCleanable = 0x10,
};

// The best-scoring registered provider builds the allocator; none when no provider bids (score above 0)
// or its build fails. Among equal scores the earliest registered provider wins.
AbstractAllocator* create_abstract_allocator(const char* name, int flags, size_t size_hint,
                                             const void* creation_param = nullptr);
AbstractAllocator* create_allocator_from_provider(const AllocatorProvider* provider, void* provider_user,
                                                  const char* name, int flags, size_t size_hint,
                                                  const void* creation_param = nullptr);
// Calls the provider's delete, then frees the name and the record. Null is allowed.
void close_abstract_allocator(AbstractAllocator* allocator);
using AllocatorPtr = Owned<AbstractAllocator, close_abstract_allocator>;
int get_allocator_flags(AbstractAllocator* allocator);
int get_allocator_statistic(AbstractAllocator* allocator, int number, int64_t* value);
// 1 after cleaning, only when the allocator reports AllocatorCleanable and has a clean callback.
int clean_allocator(AbstractAllocator* allocator);
// Whether blocks from this allocator need no individual free (it reports AllocatorFreesAllOnClose).
// False for the process heap.
bool frees_all_on_close(AbstractAllocator* allocator);

// The two built-in providers. `register_builtin_allocator_providers` registers the pool, then the
// recycler, once per process however often it is called (engine start-up calls it);
// `unregister_builtin_allocator_providers` removes them.
const AllocatorProvider& pool_allocator_provider();
const AllocatorProvider& recycler_allocator_provider();
void register_builtin_allocator_providers();
void unregister_builtin_allocator_providers();

// The pool's creation parameter, when one is given: the size of the first atom (0 keeps the default).
struct PoolCreationParam {
    size_t first_atom_size;
};

}  // namespace engine
