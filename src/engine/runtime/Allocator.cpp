// Abstract allocators and the two built-in providers (pool and recycler).
#include "engine/runtime/Allocator.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "engine/core/Error.h"

namespace engine {

namespace {

// Atoms below this size count as small; a pool built with no size hint starts with one atom of
// this size, and later atoms are sized in whole multiples of it.
constexpr size_t kPoolGrowthUnit = 65536;
// recycler_free steps back this many bytes from the caller's pointer to reach the word that links
// free blocks.
constexpr size_t kRecyclerHeader = 16;  // the first word links free blocks

// Rounds up to a multiple of 16: 0 stays 0, 1 and 16 give 16, 17 gives 32.
size_t round_up_16(size_t n) {
    return (n + 15) & ~static_cast<size_t>(15);
}

// ---- Pool: bump allocation in atoms, newest atom first, freed all at once. ----

struct PoolAtom {
    unsigned char* memory;
    PoolAtom* next;  // older atom
    size_t size;
    size_t used;  // <= size
    bool small;   // size below the growth unit
};

struct Pool {
    PoolAtom* head;  // newest atom; never null once built
};

// The record and its memory are two mallocs; a size of 0 still asks for 1 byte, so a null result
// always means out of memory.
PoolAtom* new_pool_atom(size_t size, PoolAtom* next) {
    auto* atom = static_cast<PoolAtom*>(std::malloc(sizeof(PoolAtom)));
    if (atom == nullptr) die_out_of_memory("build_allocator_pool_atom");
    atom->memory = static_cast<unsigned char*>(std::malloc(size == 0 ? 1 : size));
    if (atom->memory == nullptr) {
        std::free(atom);
        die_out_of_memory("build_allocator_pool_atom");
    }
    atom->next = next;
    atom->size = size;
    atom->used = 0;
    atom->small = size < kPoolGrowthUnit;
    return atom;
}

void* pool_alloc(size_t size, void* state) {
    auto* pool = static_cast<Pool*>(state);
    // Rounding a size this close to the limit would wrap to a tiny block that the caller then overruns.
    if (size > SIZE_MAX - 15) die_out_of_memory("build_allocator_pool_atom");
    const size_t rounded = round_up_16(size);
    PoolAtom* head = pool->head;
    // Only the newest atom is tried; space left in older atoms is never searched again.
    if (head->size - head->used < rounded) {
        // A new atom never takes the tail of the old one: requests are never split across atoms.
        size_t atom_size;
        // Only while the first atom is the lone one and small does the pool grow sixteenfold: with
        // a size hint of 100, the first atom is 3200 bytes and the second 51200. Otherwise the new
        // atom holds the request in whole growth units, so 70000 rounded bytes give 131072 and
        // anything under 65536 gives 65536.
        if (head->next == nullptr && head->small) {
            atom_size = 16 * head->size;
        } else if (rounded >= kPoolGrowthUnit) {
            atom_size = (rounded + kPoolGrowthUnit - 1) / kPoolGrowthUnit * kPoolGrowthUnit;
        } else {
            atom_size = kPoolGrowthUnit;
        }
        // Covers the sixteenfold case: a 60000-byte request on a lone 3200-byte atom would get
        // 51200, so the atom takes 60000 instead.
        if (atom_size < rounded) atom_size = rounded;
        head = pool->head = new_pool_atom(atom_size, head);
    }
    // A zero-size request rounds to 0 and does not advance, so its address can coincide with the
    // next block's.
    void* result = head->memory + head->used;
    head->used += rounded;
    return result;
}

void* pool_realloc(void* ptr, size_t old_size, size_t new_size, void* state) {
    // Keeping or shrinking the size reuses the block; growing takes a new block and copies
    // old_size bytes, and the old block stays in its atom until clean or destroy.
    if (ptr != nullptr && new_size <= old_size) return ptr;
    void* result = pool_alloc(new_size, state);
    if (ptr != nullptr) std::memcpy(result, ptr, old_size);
    return result;
}

// Blocks are never released one by one; memory returns only through pool_clean or pool_destroy.
void pool_free(void*, void*) {}

int pool_get_flags(void*) {
    return AllocatorFreesAllOnClose | AllocatorCleanable;
}

// Only statistic 0 exists: the bytes used over all atoms at rounded sizes, so requests of 10 and
// 20 bytes report 48. Other numbers return 0 and leave value untouched.
int pool_statistic(int number, int64_t* value, void* state) {
    if (number != 0) return 0;
    size_t total = 0;
    for (PoolAtom* atom = static_cast<Pool*>(state)->head; atom != nullptr; atom = atom->next)
        total += atom->used;
    if (value != nullptr) *value = static_cast<int64_t>(total);
    return 1;
}

// Frees every atom but the oldest, which is the first one built, and empties it, so head stays
// non-null and the pool stays usable; every pointer handed out before becomes invalid.
void pool_clean(void* state) {
    auto* pool = static_cast<Pool*>(state);
    while (pool->head->next != nullptr) {
        PoolAtom* atom = pool->head;
        pool->head = atom->next;
        std::free(atom->memory);
        std::free(atom);
    }
    pool->head->used = 0;
}

// Bids 1 on anything except fixed-size requests, which the recycler takes with 8.
int pool_score(const char*, int flags, size_t, const void*, void*) {
    return (flags & AllocatorFixedSizeBlocks) ? 0 : 1;
}

int pool_build(AbstractAllocator* ops, const char*, int, size_t size_hint, const void* creation_param,
               void*) {
    // First atom: 32 times the size hint, or one growth unit for a hint of 0; a nonzero
    // first_atom_size overrides both.
    size_t first = size_hint == 0 ? kPoolGrowthUnit : 32 * size_hint;
    if (creation_param != nullptr) {
        size_t wanted = static_cast<const PoolCreationParam*>(creation_param)->first_atom_size;
        if (wanted != 0) first = wanted;
    }
    auto* pool = static_cast<Pool*>(std::malloc(sizeof(Pool)));
    if (pool == nullptr) die_out_of_memory("build_allocator_pool");
    // If building the atom throws, the pool record is freed before the exception propagates.
    try {
        pool->head = new_pool_atom(first, nullptr);
    } catch (...) {
        std::free(pool);
        throw;
    }
    ops->alloc = pool_alloc;
    ops->realloc = pool_realloc;
    ops->free = pool_free;
    ops->get_flags = pool_get_flags;
    ops->statistic = pool_statistic;
    ops->clean = pool_clean;
    ops->state = pool;
    return 1;
}

void pool_destroy(AbstractAllocator* allocator, void*) {
    auto* pool = static_cast<Pool*>(allocator->state);
    if (pool == nullptr) return;
    PoolAtom* atom = pool->head;
    while (atom != nullptr) {
        PoolAtom* next = atom->next;
        std::free(atom->memory);
        std::free(atom);
        atom = next;
    }
    std::free(pool);
}

// ---- Recycler: fixed-size blocks kept on a free list instead of going back to the heap. ----

struct Recycler {
    void* free_list;    // first free block (its first word links the next)
    size_t block_size;  // the size hint: the largest request served
};

// Requests above the block size get null. A free block is popped from the list head; otherwise a
// new one of round_up_16(block_size + 16) bytes is taken, 64 for a block size of 40, and the
// caller gets the address 16 bytes in.
void* recycler_alloc(size_t size, void* state) {
    auto* recycler = static_cast<Recycler*>(state);
    if (size > recycler->block_size) return nullptr;
    unsigned char* block;
    if (recycler->free_list != nullptr) {
        block = static_cast<unsigned char*>(recycler->free_list);
        recycler->free_list = *reinterpret_cast<void**>(block);
    } else {
        block = static_cast<unsigned char*>(std::malloc(round_up_16(recycler->block_size + kRecyclerHeader)));
        if (block == nullptr) die_out_of_memory("build_allocator_recycle");
    }
    return block + kRecyclerHeader;
}

// Every block already holds block_size bytes, so any size that fits keeps the pointer; null ptr
// means a fresh allocation.
void* recycler_realloc(void* ptr, size_t, size_t new_size, void* state) {
    auto* recycler = static_cast<Recycler*>(state);
    if (new_size > recycler->block_size) return nullptr;
    if (ptr == nullptr) return recycler_alloc(new_size, state);
    return ptr;
}

// Pushes the block on the front of the free list through its header word, so the next allocation
// reuses the block freed last.
void recycler_free(void* ptr, void* state) {
    if (ptr == nullptr) return;
    auto* recycler = static_cast<Recycler*>(state);
    unsigned char* block = static_cast<unsigned char*>(ptr) - kRecyclerHeader;
    *reinterpret_cast<void**>(block) = recycler->free_list;
    recycler->free_list = block;
}

int recycler_get_flags(void*) {
    return AllocatorFixedSizeBlocks;
}

int recycler_score(const char*, int flags, size_t, const void*, void*) {
    return (flags & AllocatorFixedSizeBlocks) ? 8 : 0;
}

int recycler_build(AbstractAllocator* ops, const char*, int, size_t size_hint, const void*, void*) {
    // Blocks are the size hint plus the header, rounded up: that sum must not wrap.
    if (size_hint > SIZE_MAX - kRecyclerHeader - 15) die_out_of_memory("build_allocator_recycle");
    auto* recycler = static_cast<Recycler*>(std::malloc(sizeof(Recycler)));
    if (recycler == nullptr) die_out_of_memory("build_allocator_recycle");
    recycler->free_list = nullptr;
    recycler->block_size = size_hint;
    // Statistic and clean are left null by the zeroed record, so get_allocator_statistic and
    // clean_allocator answer 0 for a recycler.
    ops->alloc = recycler_alloc;
    ops->realloc = recycler_realloc;
    ops->free = recycler_free;
    ops->get_flags = recycler_get_flags;
    ops->state = recycler;
    return 1;
}

void recycler_destroy(AbstractAllocator* allocator, void*) {
    auto* recycler = static_cast<Recycler*>(allocator->state);
    if (recycler == nullptr) return;
    void* block = recycler->free_list;
    while (block != nullptr) {
        void* next = *static_cast<void**>(block);
        std::free(block);
        block = next;
    }
    std::free(recycler);
}

const AllocatorProvider kPoolProvider = {
    sizeof(AllocatorProvider), nullptr, nullptr, pool_score, pool_build, pool_destroy};
const AllocatorProvider kRecyclerProvider = {
    sizeof(AllocatorProvider), nullptr, nullptr, recycler_score, recycler_build, recycler_destroy};

}  // namespace

// A null allocator reads as flags 0, so the heap reports false.
bool frees_all_on_close(AbstractAllocator* allocator) {
    return (get_allocator_flags(allocator) & AllocatorFreesAllOnClose) != 0;
}

AbstractAllocator* create_abstract_allocator(const char* name, int flags, size_t size_hint,
                                             const void* creation_param) {
    // The built-in providers are in place before the first request, however the engine was started.
    static std::once_flag builtin_once;
    // call_once registers on the first call in the process only; a later unregister is not undone
    // here.
    std::call_once(builtin_once, register_builtin_allocator_providers);
    auto providers = registered_allocator_providers();
    if (!providers) return nullptr;
    const Registered<AllocatorProvider>* winner = nullptr;
    int best = 0;
    for (const auto& entry : *providers) {
        if (entry->table.score == nullptr) continue;
        int score = entry->table.score(name, flags, size_hint, creation_param, entry->user);
        // Strictly greater: a provider keeps the lead against later equal scores, and no score of
        // 0 or below can win.
        if (score > 0 && score > best) {
            best = score;
            winner = entry.get();
        }
    }
    if (winner == nullptr) return nullptr;
    return create_allocator_from_provider(&winner->table, winner->user, name, flags, size_hint,
                                          creation_param);
}

AbstractAllocator* create_allocator_from_provider(const AllocatorProvider* provider, void* provider_user,
                                                  const char* name, int flags, size_t size_hint,
                                                  const void* creation_param) {
    if (provider == nullptr || provider->build == nullptr) return nullptr;
    // Zeroed so callbacks a provider's build leaves unset stay null, which the accessors below
    // treat as absent.
    auto* allocator = static_cast<AbstractAllocator*>(std::calloc(1, sizeof(AbstractAllocator)));
    if (allocator == nullptr) return nullptr;
    int built;
    try {
        built = provider->build(allocator, name, flags, size_hint, creation_param, provider_user);
    } catch (...) {
        std::free(allocator);
        throw;
    }
    if (!built) {
        std::free(allocator);
        return nullptr;
    }
    // Set after build, overwriting anything build wrote there; the delete callback is in place
    // before strdup so a failed copy can close the record and release the provider's state.
    allocator->delete_allocator = provider->delete_allocator;
    allocator->provider_user = provider_user;
    allocator->size_hint = size_hint;
    allocator->name = strdup(name != nullptr ? name : "");
    allocator->flags = flags;
    if (allocator->name == nullptr) {
        close_abstract_allocator(allocator);
        return nullptr;
    }
    return allocator;
}

void close_abstract_allocator(AbstractAllocator* allocator) {
    if (allocator == nullptr) return;
    // The provider's delete runs while the record is still whole; only then are the name and
    // record freed.
    if (allocator->delete_allocator != nullptr)
        allocator->delete_allocator(allocator, allocator->provider_user);
    std::free(allocator->name);
    std::free(allocator);
}

int get_allocator_flags(AbstractAllocator* allocator) {
    if (allocator == nullptr || allocator->get_flags == nullptr) return 0;
    return allocator->get_flags(allocator->state);
}

int get_allocator_statistic(AbstractAllocator* allocator, int number, int64_t* value) {
    if (allocator == nullptr || allocator->statistic == nullptr) return 0;
    return allocator->statistic(number, value, allocator->state);
}

int clean_allocator(AbstractAllocator* allocator) {
    if (allocator == nullptr || allocator->clean == nullptr) return 0;
    // Both the clean callback and the AllocatorCleanable flag are needed.
    if ((get_allocator_flags(allocator) & AllocatorCleanable) == 0) return 0;
    allocator->clean(allocator->state);
    return 1;
}

const AllocatorProvider& pool_allocator_provider() {
    return kPoolProvider;
}
const AllocatorProvider& recycler_allocator_provider() {
    return kRecyclerProvider;
}

namespace {
std::mutex g_builtin_mutex;
bool g_builtin_registered = false;
}  // namespace

// The mutex and flag make repeated calls register each provider once, pool before recycler, so the
// pool wins equal scores.
void register_builtin_allocator_providers() {
    std::lock_guard<std::mutex> lock(g_builtin_mutex);
    if (g_builtin_registered) return;
    add_allocator_provider(&kPoolProvider, nullptr);
    add_allocator_provider(&kRecyclerProvider, nullptr);
    g_builtin_registered = true;
}

// Clears the flag so that a later register call adds both providers again.
void unregister_builtin_allocator_providers() {
    std::lock_guard<std::mutex> lock(g_builtin_mutex);
    if (!g_builtin_registered) return;
    remove_allocator_provider(&kPoolProvider, nullptr);
    remove_allocator_provider(&kRecyclerProvider, nullptr);
    g_builtin_registered = false;
}

}  // namespace engine
