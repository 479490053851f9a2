// Memory files: a process-wide set of files held in memory, served to every tool through the file
// layer (files/AbstractFile.h) as a file space. A name belongs to it when it begins with "*" or "#".
// Tools open, read, write, seek, map, rename and remove such files exactly as disk files, so a query
// can be analysed without touching the disk. Closing a written "#...bin"/".inf"/".fst2" file registers
// it as an in-memory dictionary or grammar (dico/VirtualRegistry.h).
//
// A file's bytes are shared by its registry entry, its open handles and the dictionaries that use them
// in place: deleting or replacing a file only drops the registry's share, so the bytes go away when the
// last user lets go.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace engine {

struct AbstractFile;

// One memory file. Its buffer always has 8 bytes beyond the capacity so that readers of the live
// buffer can find the content NUL-terminated (as 8-bit or UTF-16 text).
struct MemFile {
    uint64_t size = 0;         // bytes of content; never below written_end
    uint64_t written_end = 0;  // furthest position ever written
    uint64_t dirty_end = 0;    // bytes past it are still zero: emptying the file leaves them written
    uint64_t capacity = 0;     // usable bytes of buffer (>= 2048 unless permanent with a smaller block)
    std::string name;
    char* buffer = nullptr;  // owned (malloc) unless permanent
    uintptr_t user_value = 0;
    bool permanent = false;  // the caller's bytes, used in place: never freed, grown or written
    bool hidden = false;     // removed, kept in the registry for its name's next creation
    // Handles open on it: grows under the registry mutex, falls at a close without it (a file seen
    // open a moment longer is only not set aside).
    std::atomic<int> open_count{0};
    uint64_t writes = 0;  // grows with every change of the content
    // A writer's note on what it wrote (see set_mem_file_note), good while `writes` is `note_writes`.
    const void* note_kind = nullptr;
    std::shared_ptr<void> note;
    uint64_t note_writes = 0;
    ~MemFile();
};

int is_mem_file_name(const char* name);

// Registers and removes the memory-file space in the file layer; engine start-up registers it.
void register_mem_file_space();
void unregister_mem_file_space();

// Replaces any file of that name. A permanent file uses `buffer` in place (it must outlive the file).
bool create_mem_file_from_buffer(const char* name, const void* buffer, size_t size, bool permanent);
// The live buffer (valid until the file is written, grown, emptied or deleted) and the size; for a
// non-permanent file the 8 bytes after the content are zeroed first.
bool get_mem_file_buffer(const char* name, const void** buffer, size_t* size);
bool get_mem_file_info(const char* name, const void** buffer, size_t* size, uintptr_t* user_value);
// The file itself, shared: whoever keeps it keeps its bytes alive after a deletion.
std::shared_ptr<MemFile> get_mem_file_shared(const char* name);
// 1 when a non-permanent file was emptied.
int zero_mem_file(const char* name);
// A name ending in "*" removes every file whose name begins with the rest; 0 or -1.
int remove_mem_file(const char* name);
// 1 when something was deleted.
int delete_mem_file(const char* name);
int mem_file_rename(const char* old_name, const char* new_name);
void clear_mem_files();

struct MemFileEnumeration {
    const char* name = nullptr;
    const void* buffer = nullptr;
    uintptr_t user_value = 0;
    size_t size = 0;
    char permanent = 0;
    long index = 0;                     // next position to return
    std::unique_lock<std::mutex> lock;  // the registry mutex, held from begin to end
    std::shared_ptr<MemFile> current;   // keeps the returned file's name and bytes valid
};
void begin_mem_file_enumeration(MemFileEnumeration* enumeration);
bool next_enumerated_mem_file(MemFileEnumeration* enumeration);
bool delete_enumerated_mem_file(MemFileEnumeration* enumeration);
void end_mem_file_enumeration(MemFileEnumeration* enumeration);

// Writes every file to folder/<name without its first character>; a name that would leave the
// folder (a ".." component) is not written. True when every file was written.
bool dump_mem_files_to_folder(const char* folder);

// Standard output / error appended to a memory file (none: plain output again); with the trash flag
// the output is only shown to the observers.
bool set_stdout_mem_file(const char* name, bool trash);
bool set_stderr_mem_file(const char* name, bool trash);

// A note that the writer of a memory file leaves with it for readers in the same process, standing for
// the bytes it wrote so that a reader may take it instead of parsing them back. `kind` is the address
// of something of the writer's that tells its notes apart. Any later change of the content drops the
// note; setting it again after the writer's own writes keeps it. Nothing for a file of another space.
void set_mem_file_note(AbstractFile* file, const void* kind, std::shared_ptr<void> note);
// The note of that kind on the memory file open as `file`, or on the named one, still good; none else.
std::shared_ptr<void> mem_file_note(AbstractFile* file, const void* kind);
std::shared_ptr<void> mem_file_note(const char* name, const void* kind);

// Copies any file to any file through the file layer; 0 on success.
int duplicate_file(const char* source, const char* destination);

// Set by the dictionary and grammar registries: what closing a written "#" file and deleting one do.
struct MemFileHooks {
    void (*autoload)(const char* name) = nullptr;
    void (*unload)(const char* name) = nullptr;
};
void set_mem_file_hooks(const MemFileHooks& hooks);

}  // namespace engine
