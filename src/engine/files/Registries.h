// The engine's plug-in registries: file spaces (files/AbstractFile.h), dictionary and grammar
// loader spaces, file observers, cancel callbacks and allocator providers. Each registry keeps
// copies of the tables given to it, in registration order, with their user pointers; every
// callback receives that user pointer last. Registration and removal are meant for set-up and
// tear-down; lookups work on a snapshot, so tools on other threads never see a half-changed list.
#pragma once

#include "engine/core/Unichar.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace engine {

struct AbstractFile;
struct inf_codes;
struct Fst2;

// A tool's main function: argument count and vector (element 0 is the tool's name). The vector is
// mutable because the option parser permutes it. Declared here, where tool runs are observed.
using ToolMainFunction = int (*)(int argc, char** argv);

// A registered table with the user pointer it came with.
template <class Table>
struct Registered {
    Table table;
    void* user;
};
template <class Table>
using RegistrySnapshot = std::shared_ptr<const std::vector<std::shared_ptr<const Registered<Table>>>>;

// ---- file spaces ------------------------------------------------------------------------------

// Open codes given to a space's open: 0 read ("rb" exactly), 1 read-write or append, 2 create.
struct FileSpace {
    int (*is_mine)(const char* name, void* user);
    void (*installed)(void* user, int one);  // may be absent
    void (*uninstalled)(void* user);         // may be absent
    void* (*open)(const char* name, int open_code, void* user);
    size_t (*write)(void* handle, const void* bytes, size_t count, void* user);
    size_t (*read)(void* handle, void* buffer, size_t count, void* user);
    int (*seek)(void* handle, int64_t offset, int origin, void* user);  // origin 0 start, 1 current, 2 end
    void (*size)(void* handle, int64_t* size, void* user);
    void (*tell)(void* handle, int64_t* position, void* user);
    int (*close)(void* handle, void* user);
    int (*reserve)(void* handle, size_t count, void* user);  // may be absent
    int (*remove)(const char* name, void* user);
    int (*rename)(const char* old_name, const char* new_name, void* user);
    const void* (*map)(void* handle, size_t offset, size_t size, size_t word1, size_t word2,
                       void* user);                                             // may be absent
    void (*unmap)(void* handle, const void* pointer, size_t size, void* user);  // may be absent
};
using RegisteredFileSpace = Registered<FileSpace>;

int add_file_space(const FileSpace* space, void* user);
int remove_file_space(const FileSpace* space, void* user);
// The first registered space whose is-mine accepts the name; none for a plain file.
std::shared_ptr<const RegisteredFileSpace> find_file_space(const char* name);

// ---- loader spaces ----------------------------------------------------------------------------

// Filled by a load through a space, handed back to the matching free. The free callback gets the
// object, this record and the space's user pointer (the callbacks of a space table fit it as they are).
struct LoadRelease {
    void (*free_callback)(void* object, LoadRelease* release, void* user);  // none: the default free
    void* private_word;
    void* space_user;
    int must_free;
};

struct DictionaryLoaderSpace {
    int (*is_mine)(const char* name, void* user);
    void (*installed)(void* user, int one);
    void (*uninstalled)(void* user);
    inf_codes* (*load_inf)(const char* name, LoadRelease* release, void* user);
    void (*free_inf)(void* codes, LoadRelease* release, void* user);
    const void* (*load_bin)(const char* name, LoadRelease* release, void* user);
    void (*free_bin)(void* image, LoadRelease* release, void* user);
};
using RegisteredDictionaryLoaderSpace = Registered<DictionaryLoaderSpace>;

struct Fst2LoaderSpace {
    int (*is_mine)(const char* name, void* user);
    void (*installed)(void* user, int one);
    void (*uninstalled)(void* user);
    Fst2* (*load)(const char* name, int read_graph_names, LoadRelease* release, void* user);
    void (*free)(void* grammar, LoadRelease* release, void* user);
};
using RegisteredFst2LoaderSpace = Registered<Fst2LoaderSpace>;

int add_inf_loader_space(const DictionaryLoaderSpace* space, void* user);
int remove_inf_loader_space(const DictionaryLoaderSpace* space, void* user);
int add_fst2_loader_space(const Fst2LoaderSpace* space, void* user);
int remove_fst2_loader_space(const Fst2LoaderSpace* space, void* user);
std::shared_ptr<const RegisteredDictionaryLoaderSpace> find_dictionary_space(const char* name);
std::shared_ptr<const RegisteredFst2LoaderSpace> find_fst2_space(const char* name);

// Read-only image of a whole .bin dictionary: from a claiming space, else mapped from the file layer.
const void* load_bin_through_space(const char* name, LoadRelease* release);
void free_bin_through_space(const void* image, LoadRelease* release);
// Release callback of a .bin mapped from the file layer (private word: the mapped file).
void free_mapped_bin(void* image, LoadRelease* release, void* user);

// Defined beside the .inf reader and the grammar loader, whose default paths they use.
inf_codes* load_inf_through_space(const char* name, LoadRelease* release);
void free_inf_through_space(inf_codes* codes, LoadRelease* release);
Fst2* load_fst2_through_space(const char* name, int read_graph_names, LoadRelease* release);
void free_fst2_through_space(Fst2* grammar, LoadRelease* release);

// ---- file observers ---------------------------------------------------------------------------

struct FileObserver {
    size_t size;  // sizeof(FileObserver)
    void (*installed)(void* user);
    void (*uninstalled)(void* user);
    void (*before_open)(const char* name, const char* mode, void* user);
    void (*after_open)(const char* name, const char* mode, AbstractFile* file, void* user);
    void (*before_close)(AbstractFile* file, void* user);
    void (*after_close)(AbstractFile* file, int result, void* user);
    void (*before_rename)(const char* old_name, const char* new_name, void* user);
    void (*after_rename)(const char* old_name, const char* new_name, int result, void* user);
    void (*before_copy)(const char* source, const char* destination, void* user);
    void (*after_copy)(const char* source, const char* destination, int result, void* user);
    void (*before_remove)(const char* name, void* user);
    void (*after_remove)(const char* name, int result, void* user);
    ToolMainFunction (*before_tool_run)(ToolMainFunction main, int argc, char** argv, void* user);
    void (*after_tool_run)(ToolMainFunction main, int argc, char** argv, int result, void* user);
    void (*stdout_write)(const void* bytes, size_t count, void* user);
    void (*stderr_write)(const void* bytes, size_t count, void* user);
};

int add_file_observer(const FileObserver* observer, void* user);
int remove_file_observer(const FileObserver* observer, void* user);

void notify_before_open(const char* name, const char* mode);
void notify_after_open(const char* name, const char* mode, AbstractFile* file);
void notify_before_close(AbstractFile* file);
void notify_after_close(AbstractFile* file, int result);
void notify_before_rename(const char* old_name, const char* new_name);
void notify_after_rename(const char* old_name, const char* new_name, int result);
void notify_before_copy(const char* source, const char* destination);
void notify_after_copy(const char* source, const char* destination, int result);
void notify_before_remove(const char* name);
void notify_after_remove(const char* name, int result);
// The last called callback's answer; the main function itself when no observer has the callback.
ToolMainFunction notify_before_tool_run(ToolMainFunction main, int argc, char** argv);
void notify_after_tool_run(ToolMainFunction main, int argc, char** argv, int result);
void notify_stdout_write(const void* bytes, size_t count);
void notify_stderr_write(const void* bytes, size_t count);
// Whether some observer watches writes to standard output (slot 0) or standard error (slot 1).
bool has_std_write_observer(int slot);
// Grows whenever an observer comes or goes: what an answer kept from the above is checked against.
uint64_t file_observers_generation();
// Whether any file observer is installed: a reader may then skip no opening that they would see.
bool has_file_observers();

// ---- cancel callbacks ---------------------------------------------------------------------------

struct CancelCallbacks {
    size_t size;                             // sizeof(CancelCallbacks)
    int (*poll)(void* user);                 // required; nonzero means "cancel"
    void (*installed)(void* user, int one);  // may be absent
    void (*uninstalled)(void* user);         // may be absent
};

// 1 on success; 0 when the poll is absent.
int add_cancel_callback(const CancelCallbacks* callbacks, void* user);
int remove_cancel_callback(const CancelCallbacks* callbacks, void* user);
RegistrySnapshot<CancelCallbacks> registered_cancel_callbacks();

// ---- allocators ---------------------------------------------------------------------------------

// An allocator built by a provider. The first seven members are filled by the provider's build;
// the rest are set once the build succeeded. None anywhere means malloc, realloc and free.
struct AbstractAllocator {
    void* (*alloc)(size_t size, void* state);
    void* (*realloc)(void* pointer, size_t old_size, size_t new_size, void* state);
    void (*free)(void* pointer, void* state);
    int (*get_flags)(void* state);
    int (*statistic)(int number, int64_t* value, void* state);  // 1 when the statistic is known
    void* state;
    void (*clean)(void* state);
    void (*delete_allocator)(AbstractAllocator* allocator, void* user);
    void* provider_user;
    size_t size_hint;
    char* name;
    int flags;
};

struct AllocatorProvider {
    size_t size;  // sizeof(AllocatorProvider)
    void (*installed)(void* user, int one);
    void (*uninstalled)(void* user);
    int (*score)(const char* name, int flags, size_t size_hint, const void* creation_parameter, void* user);
    int (*build)(AbstractAllocator* allocator, const char* name, int flags, size_t size_hint,
                 const void* creation_parameter, void* user);
    void (*delete_allocator)(AbstractAllocator* allocator, void* user);
};

int add_allocator_provider(const AllocatorProvider* provider, void* user);
int remove_allocator_provider(const AllocatorProvider* provider, void* user);
RegistrySnapshot<AllocatorProvider> registered_allocator_providers();

// Memory through an allocator, or the platform heap when it is none.
void* allocator_malloc(size_t size, AbstractAllocator* allocator);
void* allocator_realloc(void* pointer, size_t old_size, size_t new_size, AbstractAllocator* allocator);
void allocator_free(void* pointer, AbstractAllocator* allocator);

}  // namespace engine
