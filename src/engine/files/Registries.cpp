/*
 * Keeps process-wide registries of file spaces, dictionary and fst2 loader spaces, file observers,
 * cancel callbacks and allocator providers, each a copy-on-write list of shared entries. Adding or
 * removing replaces the whole list under a mutex and bumps a change count; each thread reuses the
 * list it last took until that count moves, so most lookups take no lock. Name lookups give the
 * first entry, in the order added, whose is_mine claims the name, and the notify functions pass
 * each file event to every observer in that order. Binary images load through a claiming
 * dictionary space or else through a whole-file mapping, with a LoadRelease recording how to free
 * them.
 */
#include "engine/files/Registries.h"

#include "engine/core/Error.h"
#include "engine/core/ThreadObjects.h"
#include "engine/files/AbstractFile.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace engine {

namespace {

// Tables are compared byte for byte on removal, so they must have no padding.
static_assert(sizeof(FileSpace) == 15 * sizeof(void*));
static_assert(sizeof(DictionaryLoaderSpace) == 7 * sizeof(void*));
static_assert(sizeof(Fst2LoaderSpace) == 5 * sizeof(void*));
// Changing one of these tables changes its size and stops the build here until the count is
// updated and the table checked again for padding.
static_assert(sizeof(FileObserver) == sizeof(size_t) + 16 * sizeof(void*));
static_assert(sizeof(CancelCallbacks) == sizeof(size_t) + 3 * sizeof(void*));
static_assert(sizeof(AllocatorProvider) == sizeof(size_t) + 5 * sizeof(void*));

// Copy-on-write list: writers replace the whole vector under the mutex, readers take the current
// vector (a shared pointer) and walk it without holding anything.
template <class Table>
class Registry {
public:
    using Entry = Registered<Table>;
    using List = std::vector<std::shared_ptr<const Entry>>;

    // Returns a copy of the shared pointer, so the caller keeps that list alive after the thread's
    // next question or a later change of the registry.
    RegistrySnapshot<Table> snapshot() const { return kept_list(); }

    // Without taking a snapshot: every file a tool opens and closes asks whether anyone observes.
    bool empty() const { return size_.load(std::memory_order_acquire) == 0; }

    // The entry is built outside the lock; the current list is copied, extended and published
    // whole, so a reader walking the old list never sees it change. The entry is returned so the
    // caller can run its installed callback after the lock is released.
    std::shared_ptr<const Entry> add(const Table* table, void* user) {
        auto entry = std::make_shared<const Entry>(Entry{*table, user});
        std::lock_guard lock(mutex_);
        auto next = std::make_shared<List>(*list_);
        next->push_back(entry);
        list_ = std::move(next);
        size_.store(list_->size(), std::memory_order_release);
        // Moving the count makes every thread's kept_list take the new list on its next question.
        changes_.fetch_add(1, std::memory_order_release);
        return entry;
    }

    // Matches on both the user pointer and the table's bytes; only the first match goes, so a
    // table added twice with one user needs two removals. nullptr when nothing matches.
    std::shared_ptr<const Entry> remove(const Table* table, void* user) {
        std::lock_guard lock(mutex_);
        for (size_t i = 0; i < list_->size(); ++i) {
            const auto& entry = (*list_)[i];
            if (entry->user != user || std::memcmp(&entry->table, table, sizeof(Table)) != 0) continue;
            auto found = entry;
            auto next = std::make_shared<List>(*list_);
            next->erase(next->begin() + static_cast<std::ptrdiff_t>(i));
            list_ = std::move(next);
            size_.store(list_->size(), std::memory_order_release);
            changes_.fetch_add(1, std::memory_order_release);
            return found;
        }
        return nullptr;
    }

    // Gives the first entry, in the order added, for which `claims` is true; nullptr when none is.
    template <class Claims>
    std::shared_ptr<const Entry> find(Claims claims) const {
        // The copy holds the list: a nested question could replace the thread's kept list and free
        // the one this loop walks through a reference.
        const RegistrySnapshot<Table> list = kept_list();  // a claim may ask the registry again
        for (const auto& entry : *list)
            if (claims(*entry)) return entry;
        return nullptr;
    }

private:
    // Every file opened and every tool run asks: each thread keeps the list it last took and takes it
    // again only after a change, without the mutex. Valid until the thread's next question.
    const RegistrySnapshot<Table>& kept_list() const {
        // thread_object is keyed by type, and this local type differs for each Table, so each
        // thread has one per table kind; the registry pointer and count tell whether it still
        // matches.
        struct Kept {
            const Registry* registry = nullptr;
            uint64_t changes = 0;
            RegistrySnapshot<Table> list;
        };
        Kept& kept = thread_object<Kept>();
        const uint64_t changes = changes_.load(std::memory_order_acquire);
        // A thread's first question fails the registry test; after that the list is taken again
        // only when changes_ has moved since.
        if (kept.registry != this || kept.changes != changes || kept.list == nullptr) {
            std::lock_guard lock(mutex_);
            // changes_ is read again under the mutex, where it is written, so the kept count and
            // list agree even if the acquire load above was already stale.
            kept = Kept{this, changes_.load(std::memory_order_relaxed), list_};
        }
        return kept.list;
    }

    mutable std::mutex mutex_;
    // Starts as an empty list, never null, so add and remove can always copy it.
    RegistrySnapshot<Table> list_ = std::make_shared<const List>();
    // Lets empty() answer with one atomic load, without a thread object or the list.
    std::atomic<size_t> size_{0};
    std::atomic<uint64_t> changes_{0};  // grows with each change of the list, under the mutex
};

// Function-local statics: each registry is built on its first use, and that first construction is
// thread-safe.
Registry<FileSpace>& file_spaces() {
    static Registry<FileSpace> registry;
    return registry;
}
Registry<DictionaryLoaderSpace>& dictionary_spaces() {
    static Registry<DictionaryLoaderSpace> registry;
    return registry;
}
Registry<Fst2LoaderSpace>& fst2_spaces() {
    static Registry<Fst2LoaderSpace> registry;
    return registry;
}
Registry<FileObserver>& observers() {
    static Registry<FileObserver> registry;
    return registry;
}
Registry<CancelCallbacks>& cancel_callbacks() {
    static Registry<CancelCallbacks> registry;
    return registry;
}
Registry<AllocatorProvider>& allocator_providers() {
    static Registry<AllocatorProvider> registry;
    return registry;
}

// Tables whose installed callback takes (user, 1) and uninstalled (user).
template <class Table>
int add_space_like(Registry<Table>& registry, const Table* table, void* user) {
    // A null table adds nothing and gives 0; otherwise 1. installed runs outside the lock with the
    // stored copy of the table, so it may use the registry itself.
    if (table == nullptr) return 0;
    auto entry = registry.add(table, user);
    if (entry->table.installed != nullptr) entry->table.installed(user, 1);
    return 1;
}

// 0 for a null table or when no entry matches; uninstalled runs only for an entry actually
// removed, outside the lock.
template <class Table>
int remove_any(Registry<Table>& registry, const Table* table, void* user) {
    if (table == nullptr) return 0;
    auto entry = registry.remove(table, user);
    if (entry == nullptr) return 0;
    if (entry->table.uninstalled != nullptr) entry->table.uninstalled(user);
    return 1;
}

template <class Table>
std::shared_ptr<const Registered<Table>> find_claiming(Registry<Table>& registry, const char* name) {
    // A null name is claimed by no one, and an entry without is_mine never claims.
    if (name == nullptr) return nullptr;
    return registry.find([name](const Registered<Table>& e) {
        return e.table.is_mine != nullptr && e.table.is_mine(name, e.user) != 0;
    });
}

template <class Call>
void for_each_observer(Call call) {
    // The empty test skips the per-thread lookup on every open and close when no one observes; the
    // snapshot keeps the list alive if a callback adds or removes an observer.
    if (observers().empty()) return;
    auto list = observers().snapshot();
    for (const auto& entry : *list) call(entry->table, entry->user);
}

}  // namespace

int add_file_space(const FileSpace* space, void* user) {
    return add_space_like(file_spaces(), space, user);
}
int remove_file_space(const FileSpace* space, void* user) {
    return remove_any(file_spaces(), space, user);
}
std::shared_ptr<const RegisteredFileSpace> find_file_space(const char* name) {
    return find_claiming(file_spaces(), name);
}

int add_inf_loader_space(const DictionaryLoaderSpace* space, void* user) {
    return add_space_like(dictionary_spaces(), space, user);
}
int remove_inf_loader_space(const DictionaryLoaderSpace* space, void* user) {
    return remove_any(dictionary_spaces(), space, user);
}
int add_fst2_loader_space(const Fst2LoaderSpace* space, void* user) {
    return add_space_like(fst2_spaces(), space, user);
}
int remove_fst2_loader_space(const Fst2LoaderSpace* space, void* user) {
    return remove_any(fst2_spaces(), space, user);
}
std::shared_ptr<const RegisteredDictionaryLoaderSpace> find_dictionary_space(const char* name) {
    return find_claiming(dictionary_spaces(), name);
}
std::shared_ptr<const RegisteredFst2LoaderSpace> find_fst2_space(const char* name) {
    return find_claiming(fst2_spaces(), name);
}

// With no `release` given, the record goes into a local. A claiming space gets its free_bin and
// must_free 0, which its load_bin may change through `release`; no load_bin leaves nullptr.
// Otherwise the whole file is mapped and must_free is 1.
const void* load_bin_through_space(const char* name, LoadRelease* release) {
    LoadRelease unused{};
    if (release == nullptr) release = &unused;
    if (auto space = find_dictionary_space(name)) {
        *release = LoadRelease{space->table.free_bin, nullptr, space->user, 0};
        if (space->table.load_bin == nullptr) return nullptr;
        return space->table.load_bin(name, release, space->user);
    }
    MappedFile* mapped = af_open_mapfile(name, 0, 0);
    if (mapped == nullptr) return nullptr;
    const void* image = af_get_mapfile_pointer(mapped, 0, 0);
    // Without a pointer the mapping is closed at once, so a failed load holds nothing open.
    if (image == nullptr) {
        af_close_mapfile(mapped);
        return nullptr;
    }
    *release = LoadRelease{free_mapped_bin, mapped, nullptr, 1};
    return image;
}

// Does nothing while must_free is 0. With no free_callback the image goes to std::free, so it must
// then come from malloc.
void free_bin_through_space(const void* image, LoadRelease* release) {
    if (image == nullptr || release == nullptr || release->must_free == 0) return;
    if (release->free_callback != nullptr) {
        release->free_callback(const_cast<void*>(image), release, release->space_user);
        return;
    }
    std::free(const_cast<void*>(image));
}

// Releases the whole-file pointer (size 0, as it was asked with 0, 0) and closes the mapping;
// clearing private_word makes a second call do nothing.
void free_mapped_bin(void* image, LoadRelease* release, void*) {
    auto* mapped = static_cast<MappedFile*>(release->private_word);
    if (mapped == nullptr) return;
    af_release_mapfile_pointer(mapped, image, 0);
    af_close_mapfile(mapped);
    release->private_word = nullptr;
}

namespace {
// Moves on each add and each removal attempt of an observer, so a reader can tell that the
// observer set may have changed.
std::atomic<uint64_t> observers_generation{0};
}  // namespace

uint64_t file_observers_generation() {
    return observers_generation.load();
}

bool has_file_observers() {
    return !observers().empty();
}

// The generation moves before installed runs; unlike the space tables, this installed takes only
// the user pointer.
int add_file_observer(const FileObserver* observer, void* user) {
    if (observer == nullptr) return 0;
    auto entry = observers().add(observer, user);
    ++observers_generation;
    if (entry->table.installed != nullptr) entry->table.installed(user);
    return 1;
}
// The generation moves whether or not an entry was found.
int remove_file_observer(const FileObserver* observer, void* user) {
    const int removed = remove_any(observers(), observer, user);
    ++observers_generation;
    return removed;
}

void notify_before_open(const char* name, const char* mode) {
    for_each_observer([&](const FileObserver& o, void* u) {
        if (o.before_open) o.before_open(name, mode, u);
    });
}
void notify_after_open(const char* name, const char* mode, AbstractFile* file) {
    for_each_observer([&](const FileObserver& o, void* u) {
        if (o.after_open) o.after_open(name, mode, file, u);
    });
}
void notify_before_close(AbstractFile* file) {
    for_each_observer([&](const FileObserver& o, void* u) {
        if (o.before_close) o.before_close(file, u);
    });
}
void notify_after_close(AbstractFile* file, int result) {
    for_each_observer([&](const FileObserver& o, void* u) {
        if (o.after_close) o.after_close(file, result, u);
    });
}
void notify_before_rename(const char* old_name, const char* new_name) {
    for_each_observer([&](const FileObserver& o, void* u) {
        if (o.before_rename) o.before_rename(old_name, new_name, u);
    });
}
void notify_after_rename(const char* old_name, const char* new_name, int result) {
    for_each_observer([&](const FileObserver& o, void* u) {
        if (o.after_rename) o.after_rename(old_name, new_name, result, u);
    });
}
void notify_before_copy(const char* source, const char* destination) {
    for_each_observer([&](const FileObserver& o, void* u) {
        if (o.before_copy) o.before_copy(source, destination, u);
    });
}
void notify_after_copy(const char* source, const char* destination, int result) {
    for_each_observer([&](const FileObserver& o, void* u) {
        if (o.after_copy) o.after_copy(source, destination, result, u);
    });
}
void notify_before_remove(const char* name) {
    for_each_observer([&](const FileObserver& o, void* u) {
        if (o.before_remove) o.before_remove(name, u);
    });
}
void notify_after_remove(const char* name, int result) {
    for_each_observer([&](const FileObserver& o, void* u) {
        if (o.after_remove) o.after_remove(name, result, u);
    });
}
// Each observer with before_tool_run gets the tool's own main, not an earlier observer's answer,
// and the last answer wins: with observers A then B both replacing main, B's function runs and A's
// is dropped.
ToolMainFunction notify_before_tool_run(ToolMainFunction main, int argc, char** argv) {
    ToolMainFunction answer = main;
    for_each_observer([&](const FileObserver& o, void* u) {
        if (o.before_tool_run) answer = o.before_tool_run(main, argc, argv, u);
    });
    return answer;
}
void notify_after_tool_run(ToolMainFunction main, int argc, char** argv, int result) {
    for_each_observer([&](const FileObserver& o, void* u) {
        if (o.after_tool_run) o.after_tool_run(main, argc, argv, result, u);
    });
}
void notify_stdout_write(const void* bytes, size_t count) {
    for_each_observer([&](const FileObserver& o, void* u) {
        if (o.stdout_write) o.stdout_write(bytes, count, u);
    });
}
void notify_stderr_write(const void* bytes, size_t count) {
    for_each_observer([&](const FileObserver& o, void* u) {
        if (o.stderr_write) o.stderr_write(bytes, count, u);
    });
}

// Slot 0 asks for stdout_write, any other slot for stderr_write; true when at least one observer
// has it.
bool has_std_write_observer(int slot) {
    bool found = false;
    for_each_observer([&](const FileObserver& o, void*) {
        found = found || (slot == 0 ? o.stdout_write != nullptr : o.stderr_write != nullptr);
    });
    return found;
}

// A table without poll is refused with 0, so every registered cancel table can be polled.
int add_cancel_callback(const CancelCallbacks* callbacks, void* user) {
    if (callbacks == nullptr || callbacks->poll == nullptr) return 0;
    return add_space_like(cancel_callbacks(), callbacks, user);
}
int remove_cancel_callback(const CancelCallbacks* callbacks, void* user) {
    return remove_any(cancel_callbacks(), callbacks, user);
}
RegistrySnapshot<CancelCallbacks> registered_cancel_callbacks() {
    return cancel_callbacks().snapshot();
}

int add_allocator_provider(const AllocatorProvider* provider, void* user) {
    return add_space_like(allocator_providers(), provider, user);
}
int remove_allocator_provider(const AllocatorProvider* provider, void* user) {
    return remove_any(allocator_providers(), provider, user);
}
RegistrySnapshot<AllocatorProvider> registered_allocator_providers() {
    return allocator_providers().snapshot();
}

// A null allocator or a missing callback falls back to the C library; otherwise the allocator's
// state is handed back to each callback. The realloc fallback does not use old_size.
void* allocator_malloc(size_t size, AbstractAllocator* allocator) {
    if (allocator == nullptr || allocator->alloc == nullptr) return std::malloc(size);
    return allocator->alloc(size, allocator->state);
}
void* allocator_realloc(void* pointer, size_t old_size, size_t new_size, AbstractAllocator* allocator) {
    if (allocator == nullptr || allocator->realloc == nullptr) return std::realloc(pointer, new_size);
    return allocator->realloc(pointer, old_size, new_size, allocator->state);
}
void allocator_free(void* pointer, AbstractAllocator* allocator) {
    if (allocator == nullptr || allocator->free == nullptr) {
        std::free(pointer);
        return;
    }
    allocator->free(pointer, allocator->state);
}

}  // namespace engine
