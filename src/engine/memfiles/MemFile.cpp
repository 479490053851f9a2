#include "engine/memfiles/MemFile.h"

#include "engine/files/AbstractFile.h"
#include "engine/files/KeptObjects.h"
#include "engine/text/UnicodePrintf.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace engine {

namespace {

constexpr uint64_t BLOCK = 2048;
constexpr uint64_t TAIL = 8;  // zero bytes kept readable after the capacity

using FileMap = std::map<std::string, std::shared_ptr<MemFile>, std::less<>>;  // byte order of names

struct Registry {
    std::mutex mutex;
    FileMap files;
    // Every entry of `files` by its name: hashing a name costs less than the comparisons of a walk down
    // the sorted map, which prefix deletion and listings need. Kept in step by the members below.
    std::unordered_map<std::string_view, FileMap::iterator> index;
    // Files of removed folders kept whole in `files`, hidden (MemFile::hidden), for the next creation
    // of the same name: a query's tools make the same dozen files in a folder of the same name, query
    // after query, and taking an entry back costs less than inserting its name again. No lookup,
    // listing or deletion sees a hidden entry. The oldest goes when there is no more room.
    std::vector<FileMap::iterator> parked;

    FileMap::iterator find(std::string_view name) {
        const auto found = index.find(name);
        return found == index.end() ? files.end() : found->second;
    }
    // Adds the entry, or gives the existing one of that name the file.
    void put(std::string_view name, std::shared_ptr<MemFile> file) {
        if (const auto at = find(name); at != files.end()) {
            at->second = std::move(file);
            return;
        }
        const auto at = files.emplace(std::string(name), std::move(file)).first;
        index.emplace(std::string_view(at->first), at);
    }
    FileMap::iterator erase(FileMap::iterator at) {
        index.erase(std::string_view(at->first));
        return files.erase(at);
    }
};

Registry& registry() {
    static Registry instance;
    return instance;
}

std::atomic<void (*)(const char*)> autoload_hook{nullptr};
std::atomic<void (*)(const char*)> unload_hook{nullptr};

struct Handle {
    std::string name;  // kept only for a registry-backed file, which its close hands to the hook
    std::shared_ptr<MemFile> file;
    uint64_t position = 0;
    bool read_only = false;
};

using KeptHandles = KeptObjects<Handle, 16>;

// Buffers of one block, kept from deleted files for the next ones: every query creates and deletes a
// few dozen small files, and clearing a used block costs less than a fresh one. Sanitizer builds
// keep none, so that a use after deletion is still caught.
#if defined(__SANITIZE_ADDRESS__)
constexpr size_t kKeptBlocks = 0;
#else
constexpr size_t kKeptBlocks = 64;
#endif
constexpr size_t kParkedFiles = kKeptBlocks > 0 ? 32 : 0;

// A kept block with how far it was written: only that much is cleared for its next file (a full
// block's clearing costs more than the small files of a query ever write).
struct KeptBlock {
    char* block;
    uint64_t dirty_end;
};

struct BlockPool {
    std::mutex mutex;
    std::vector<KeptBlock> blocks;
};

BlockPool& block_pool() {
    static auto* pool = new BlockPool;  // never destroyed: files may be freed during exit
    return *pool;
}

char* new_buffer(uint64_t capacity) {
    if (capacity == BLOCK && kKeptBlocks > 0) {
        BlockPool& pool = block_pool();
        std::unique_lock<std::mutex> guard(pool.mutex);
        if (!pool.blocks.empty()) {
            const KeptBlock kept = pool.blocks.back();
            pool.blocks.pop_back();
            guard.unlock();
            std::memset(kept.block, 0, std::min(kept.dirty_end, BLOCK) + TAIL);
            return kept.block;
        }
    }
    return static_cast<char*>(std::calloc(capacity + TAIL, 1));
}

void free_buffer(char* buffer, uint64_t capacity, uint64_t dirty_end) {
    if (buffer != nullptr && capacity == BLOCK && kKeptBlocks > 0) {
        BlockPool& pool = block_pool();
        std::lock_guard<std::mutex> guard(pool.mutex);
        if (pool.blocks.size() < kKeptBlocks) {
            pool.blocks.push_back({buffer, dirty_end});
            return;
        }
    }
    std::free(buffer);
}

std::shared_ptr<MemFile> new_owned_file(const char* name, uint64_t capacity) {
    auto file = std::make_shared<MemFile>();
    file->name = name;
    file->capacity = capacity;
    file->buffer = new_buffer(capacity);
    if (file->buffer == nullptr) return nullptr;
    return file;
}

// A "#" file ending in .bin, .inf or .fst2 stands for an in-memory dictionary or grammar.
bool is_registry_backed(std::string_view name) {
    return name.size() >= 5 && name[0] == '#';
}

// The entry of that name unless hidden; end when none.
FileMap::iterator find_visible(Registry& r, std::string_view name) {
    auto found = r.find(name);
    return found != r.files.end() && !found->second->hidden ? found : r.files.end();
}

void unlist(Registry& r, FileMap::iterator at) {
    auto listed = std::find(r.parked.begin(), r.parked.end(), at);
    if (listed != r.parked.end()) r.parked.erase(listed);
}

// A hidden file taken back, emptied as a new file is.
std::shared_ptr<MemFile> unpark(Registry& r, FileMap::iterator at) {
    unlist(r, at);
    MemFile& file = *at->second;
    std::memset(file.buffer, 0, std::min(file.dirty_end, BLOCK) + TAIL);
    file.size = file.written_end = file.dirty_end = 0;
    file.user_value = 0;
    file.writes++;
    file.note.reset();
    file.note_kind = nullptr;
    file.hidden = false;
    return at->second;
}

// Hides a removed file; the oldest hidden one goes when there is no more room (never `at`, visible).
void park(Registry& r, FileMap::iterator at) {
    if (r.parked.size() == kParkedFiles) {
        r.erase(r.parked.front());
        r.parked.erase(r.parked.begin());
    }
    at->second->hidden = true;
    r.parked.push_back(at);
}

// Whether a removed file can wait for its name's next creation: an owned block of no other user.
bool parkable(const std::shared_ptr<MemFile>& file) {
    return kParkedFiles > 0 && file.use_count() == 1 && !file->permanent && file->capacity == BLOCK &&
           file->open_count == 0 && file->name.size() >= 1 && file->name[0] == '*';
}

// Rounds up to a multiple of the block size.
uint64_t round_up(uint64_t n) {
    return (n + BLOCK - 1) / BLOCK * BLOCK;
}

// Makes room for `count` bytes at `position`; a write asks for a margin, a reservation for none.
bool make_room(MemFile& file, uint64_t position, uint64_t count, bool margin) {
    uint64_t end = position + count;
    if (end + TAIL <= file.capacity) return true;
    uint64_t wanted = round_up(end + (margin ? (end + TAIL) / 4 : 0) + TAIL);
    if (wanted < end) return false;  // overflow
    char* grown = static_cast<char*>(std::realloc(file.buffer, wanted + TAIL));
    if (grown == nullptr) return false;
    std::memset(grown + file.capacity, 0, wanted + TAIL - file.capacity);
    file.buffer = grown;
    file.capacity = wanted;
    return true;
}

void zero_tail(MemFile& file) {
    if (file.permanent) return;
    std::memset(file.buffer + file.size, 0, TAIL);
}

// ---- file space callbacks ----------------------------------------------------------------------

int space_is_mine(const char* name, void*) {
    return is_mem_file_name(name);
}

void* space_open(const char* name, int open_code, void*) {
    std::shared_ptr<MemFile> file;
    {
        Registry& r = registry();
        std::lock_guard<std::mutex> guard(r.mutex);
        const std::string_view key(name);
        if (open_code != 2) {
            auto found = find_visible(r, key);
            if (found == r.files.end()) return nullptr;
            file = found->second;
        } else {
            auto at = r.find(key);
            const bool exists = at != r.files.end();
            if (exists && at->second->hidden) {
                file = unpark(r, at);
            } else {
                // Creation replaces the old file; handles still open on it keep its bytes.
                // Lock order allows it: the dictionary and grammar mutexes come after ours.
                if (exists && is_registry_backed(name)) {
                    if (auto hook = unload_hook.load()) hook(name);
                }
                file = new_owned_file(name, BLOCK);
                if (file == nullptr) return nullptr;
                r.put(key, file);
            }
        }
        file->open_count++;
    }
    Handle* handle = KeptHandles::take();
    if (handle == nullptr) {
        std::lock_guard<std::mutex> guard(registry().mutex);
        file->open_count--;
        return nullptr;
    }
    if (is_registry_backed(name)) handle->name = name;
    handle->file = std::move(file);
    handle->read_only = open_code == 0;
    return handle;
}

size_t space_write(void* h, const void* bytes, size_t count, void*) {
    auto* handle = static_cast<Handle*>(h);
    MemFile& file = *handle->file;
    if (file.permanent || handle->read_only || count == 0) return 0;
    if (!make_room(file, handle->position, count, true)) return 0;
    if (handle->position > file.size) std::memset(file.buffer + file.size, 0, handle->position - file.size);
    std::memcpy(file.buffer + handle->position, bytes, count);
    file.writes++;
    handle->position += count;
    if (handle->position > file.dirty_end) file.dirty_end = handle->position;
    if (handle->position > file.written_end) file.written_end = handle->position;
    if (handle->position > file.size) file.size = handle->position;
    return count;
}

size_t space_read(void* h, void* out, size_t count, void*) {
    auto* handle = static_cast<Handle*>(h);
    const MemFile& file = *handle->file;
    if (handle->position >= file.size) return 0;
    uint64_t n = std::min<uint64_t>(count, file.size - handle->position);
    std::memcpy(out, file.buffer + handle->position, n);
    handle->position += n;
    return n;
}

// Like a disk file: signed offsets, origin 2 counts from the end, a position before the start is
// refused and one past the end is allowed (a write there fills the gap with zeros).
int space_seek(void* h, int64_t offset, int origin, void*) {
    auto* handle = static_cast<Handle*>(h);
    int64_t base = 0;
    if (origin == 1)
        base = static_cast<int64_t>(handle->position);
    else if (origin == 2)
        base = static_cast<int64_t>(handle->file->size);
    else if (origin != 0)
        return -1;
    int64_t target = base + offset;
    if (target < 0) return -1;
    handle->position = static_cast<uint64_t>(target);
    return 0;
}

void space_size(void* h, int64_t* size, void*) {
    *size = static_cast<int64_t>(static_cast<Handle*>(h)->file->size);
}

void space_tell(void* h, int64_t* position, void*) {
    *position = static_cast<int64_t>(static_cast<Handle*>(h)->position);
}

int space_close(void* h, void*) {
    auto* handle = static_cast<Handle*>(h);
    if (!handle->read_only && is_registry_backed(handle->name)) {
        if (auto hook = autoload_hook.load()) hook(handle->name.c_str());
    }
    handle->file->open_count--;
    // Emptied as a new one, for the thread's next opening.
    handle->name.clear();
    handle->file.reset();
    handle->position = 0;
    handle->read_only = false;
    KeptHandles::give_back(handle);
    return 0;
}

int space_reserve(void* h, size_t count, void*) {
    auto* handle = static_cast<Handle*>(h);
    if (handle->file->permanent || handle->read_only) return 0;
    return make_room(*handle->file, handle->position, count, false) ? 1 : 0;
}

int space_remove(const char* name, void*) {
    return remove_mem_file(name);
}

int space_rename(const char* old_name, const char* new_name, void*) {
    return mem_file_rename(old_name, new_name);
}

const void* space_map(void* h, size_t offset, size_t length, size_t, size_t, void*) {
    auto* handle = static_cast<Handle*>(h);
    const MemFile& file = *handle->file;
    if (offset == 0 && length == 0) return file.buffer;
    if (offset + length < offset || offset + length > file.size) return nullptr;
    return file.buffer + offset;
}

const FileSpace mem_file_space = {space_is_mine, nullptr,      nullptr,      space_open, space_write,
                                  space_read,    space_seek,   space_size,   space_tell, space_close,
                                  space_reserve, space_remove, space_rename, space_map,  nullptr};

// The memory file under an open file of the layer; none for a file of another space.
MemFile* mem_file_of(AbstractFile* file) {
    if (file == nullptr || file->space == nullptr || file->space->table.open != space_open) return nullptr;
    return static_cast<Handle*>(file->handle)->file.get();
}

std::shared_ptr<void> good_note(const MemFile& file, const void* kind) {
    if (file.note == nullptr || file.note_kind != kind || file.note_writes != file.writes) return nullptr;
    return file.note;
}

// Takes a file out of the registry (under its mutex); its bytes live on while someone holds them. A
// hidden one goes for good and counts as none.
std::shared_ptr<MemFile> take_out(Registry& r, std::string_view name) {
    auto found = r.find(name);
    if (found == r.files.end()) return nullptr;
    if (found->second->hidden) {
        unlist(r, found);
        r.erase(found);
        return nullptr;
    }
    auto file = found->second;
    r.erase(found);
    return file;
}

int delete_by_prefix(std::string_view prefix) {
    std::vector<std::shared_ptr<MemFile>> removed;  // released after the mutex
    bool any_parked = false;
    {
        Registry& r = registry();
        std::lock_guard<std::mutex> guard(r.mutex);
        for (auto it = r.files.lower_bound(prefix); it != r.files.end() && it->first.starts_with(prefix);) {
            if (it->second->hidden) {
                ++it;
                continue;
            }
            if (!parkable(it->second)) {
                removed.push_back(it->second);
                it = r.erase(it);
                continue;
            }
            any_parked = true;
            park(r, it);  // may drop another hidden entry, never `it`
            ++it;
        }
    }
    return removed.empty() && !any_parked ? -1 : 0;
}

bool leaves_folder(const std::string& relative) {
    size_t start = 0;
    while (start <= relative.size()) {
        size_t end = relative.find_first_of("/\\", start);
        if (end == std::string::npos) end = relative.size();
        if (relative.compare(start, end - start, "..") == 0 && end - start == 2) return true;
        start = end + 1;
    }
    return false;
}

void make_dirs(const std::string& path) {
    for (size_t i = 1; i < path.size(); i++) {
        if (path[i] == '/' || path[i] == '\\') ::mkdir(path.substr(0, i).c_str(), 0751);
    }
}

size_t std_mem_file_writer(const void* bytes, size_t count, void* user) {
    auto* file = static_cast<AbstractFile*>(user);
    if (count == 0) {
        af_fclose(file);
        return 0;
    }
    return af_fwrite(bytes, 1, count, file);
}

bool set_std_mem_file(int slot, const char* name, bool trash) {
    AbstractFile* file = nullptr;
    bool ok = true;
    if (name != nullptr && !trash) {
        file = af_fopen(name, "ab");
        if (file == nullptr) file = af_fopen(name, "wb");
        ok = file != nullptr;
    }
    af_set_std_redirection(slot, trash ? STD_SWALLOW : STD_PASS,
                           file != nullptr ? std_mem_file_writer : nullptr, file);
    return ok;
}

}  // namespace

MemFile::~MemFile() {
    if (!permanent) free_buffer(buffer, capacity, dirty_end);
}

int is_mem_file_name(const char* name) {
    return name != nullptr && (name[0] == '*' || name[0] == '#') ? 1 : 0;
}

void register_mem_file_space() {
    add_file_space(&mem_file_space, nullptr);
}

void unregister_mem_file_space() {
    remove_file_space(&mem_file_space, nullptr);
}

void set_mem_file_hooks(const MemFileHooks& hooks) {
    autoload_hook = hooks.autoload;
    unload_hook = hooks.unload;
}

bool create_mem_file_from_buffer(const char* name, const void* buffer, size_t size, bool permanent) {
    if (!is_mem_file_name(name) || (buffer == nullptr && size > 0)) return false;
    std::shared_ptr<MemFile> file;
    if (permanent) {
        file = std::make_shared<MemFile>();
        file->name = name;
        file->permanent = true;
        file->buffer = static_cast<char*>(const_cast<void*>(buffer));
        file->capacity = std::max<uint64_t>(BLOCK, size);
    } else {
        file = new_owned_file(name, std::max<uint64_t>(BLOCK, size));
        if (file == nullptr) return false;
        if (size > 0) std::memcpy(file->buffer, buffer, size);
    }
    file->size = file->written_end = file->dirty_end = size;
    std::shared_ptr<MemFile> replaced;  // released after the mutex
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.mutex);
    replaced = take_out(r, name);
    r.put(name, std::move(file));
    return true;
}

bool get_mem_file_info(const char* name, const void** buffer, size_t* size, uintptr_t* user_value) {
    if (name == nullptr) return false;
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.mutex);
    auto found = find_visible(r, name);
    if (found == r.files.end()) return false;
    MemFile& file = *found->second;
    zero_tail(file);
    if (buffer != nullptr) *buffer = file.buffer;
    if (size != nullptr) *size = file.size;
    if (user_value != nullptr) *user_value = file.user_value;
    return true;
}

bool get_mem_file_buffer(const char* name, const void** buffer, size_t* size) {
    return get_mem_file_info(name, buffer, size, nullptr);
}

std::shared_ptr<MemFile> get_mem_file_shared(const char* name) {
    if (name == nullptr) return nullptr;
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.mutex);
    auto found = find_visible(r, name);
    if (found == r.files.end()) return nullptr;
    zero_tail(*found->second);
    return found->second;
}

int zero_mem_file(const char* name) {
    if (name == nullptr) return 0;
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.mutex);
    auto found = find_visible(r, name);
    if (found == r.files.end() || found->second->permanent) return 0;
    found->second->size = found->second->written_end = 0;
    found->second->writes++;
    return 1;
}

int remove_mem_file(const char* name) {
    if (name == nullptr || name[0] == '\0') return -1;
    const std::string_view key(name);
    if (key.back() == '*') return delete_by_prefix(key.substr(0, key.size() - 1));
    std::shared_ptr<MemFile> removed;  // released after the mutex
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.mutex);
    if (find_visible(r, key) == r.files.end()) return -1;
    // The dictionary or grammar standing on an existing "#" file goes first (lock order allows it:
    // the dictionary and grammar mutexes come after ours); it keeps the bytes it still uses.
    if (is_registry_backed(key)) {
        if (auto hook = unload_hook.load()) hook(name);
    }
    removed = take_out(r, key);
    return 0;
}

int delete_mem_file(const char* name) {
    return remove_mem_file(name) == 0 ? 1 : 0;
}

int mem_file_rename(const char* old_name, const char* new_name) {
    if (old_name == nullptr || new_name == nullptr || !is_mem_file_name(new_name)) return -1;
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.mutex);
    if (find_visible(r, new_name) != r.files.end()) return -1;
    take_out(r, new_name);  // a hidden entry of that name
    auto file = take_out(r, old_name);
    if (file == nullptr) return -1;
    file->name = new_name;
    r.put(new_name, std::move(file));
    return 0;
}

void clear_mem_files() {
    decltype(Registry::files) removed;
    decltype(Registry::parked) parked;
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.mutex);
    removed.swap(r.files);
    parked.swap(r.parked);
    r.index.clear();
}

void begin_mem_file_enumeration(MemFileEnumeration* e) {
    e->index = 0;
    e->current.reset();
    e->lock = std::unique_lock<std::mutex>(registry().mutex);
}

bool next_enumerated_mem_file(MemFileEnumeration* e) {
    Registry& r = registry();
    if (e->index < 0 || static_cast<size_t>(e->index) >= r.files.size()) return false;
    auto it = std::next(r.files.begin(), e->index);
    for (; it != r.files.end() && it->second->hidden; ++it) e->index++;
    if (it == r.files.end()) return false;
    e->current = it->second;
    MemFile& file = *e->current;
    zero_tail(file);
    e->name = file.name.c_str();
    e->buffer = file.buffer;
    e->user_value = file.user_value;
    e->size = file.size;
    e->permanent = file.permanent ? 1 : 0;
    e->index++;
    return true;
}

bool delete_enumerated_mem_file(MemFileEnumeration* e) {
    if (e->index <= 0) return false;
    Registry& r = registry();
    auto it = std::next(r.files.begin(), e->index - 1);
    r.erase(it);
    e->index--;
    return true;
}

void end_mem_file_enumeration(MemFileEnumeration* e) {
    e->current.reset();
    if (e->lock.owns_lock()) e->lock.unlock();
}

bool dump_mem_files_to_folder(const char* folder) {
    // A snapshot, so the writes below (which open files, maybe memory ones) do not hold the mutex.
    std::vector<std::shared_ptr<MemFile>> files;
    {
        Registry& r = registry();
        std::lock_guard<std::mutex> guard(r.mutex);
        for (auto& entry : r.files) {
            if (!entry.second->hidden) files.push_back(entry.second);
        }
    }
    // No folder means the current one, never the root.
    std::string base = folder != nullptr && folder[0] != '\0' ? folder : ".";
    if (base.back() != '/' && base.back() != '\\') base += '/';
    bool all = true;
    for (auto& file : files) {
        std::string relative = file->name.substr(1);
        std::string path = base + relative;
        bool written = false;
        if (!leaves_folder(relative) && !relative.empty()) {
            make_dirs(path);
            if (AFilePtr out{af_fopen(path.c_str(), "wb")}) {
                written = af_fwrite(file->buffer, 1, file->size, out.get()) == file->size;
                if (af_fclose(out.release()) != 0) written = false;
            }
        }
        all = all && written;
        u_printf("filename = %40s, size=%u, Permanent:%c, extracted to %s : %c\n", file->name.c_str(),
                 static_cast<unsigned>(file->size), file->permanent ? 'y' : 'n', path.c_str(),
                 written ? 'y' : 'n');
    }
    u_printf("number of mem file : %u\n\n", static_cast<unsigned>(files.size()));
    return all;
}

bool set_stdout_mem_file(const char* name, bool trash) {
    return set_std_mem_file(0, name, trash);
}

bool set_stderr_mem_file(const char* name, bool trash) {
    return set_std_mem_file(1, name, trash);
}

void set_mem_file_note(AbstractFile* file, const void* kind, std::shared_ptr<void> note) {
    MemFile* mem = mem_file_of(file);
    if (mem == nullptr) return;
    std::lock_guard<std::mutex> guard(registry().mutex);
    mem->note_kind = kind;
    mem->note = std::move(note);
    mem->note_writes = mem->writes;
}

std::shared_ptr<void> mem_file_note(AbstractFile* file, const void* kind) {
    MemFile* mem = mem_file_of(file);
    if (mem == nullptr) return nullptr;
    std::lock_guard<std::mutex> guard(registry().mutex);
    return good_note(*mem, kind);
}

std::shared_ptr<void> mem_file_note(const char* name, const void* kind) {
    if (!is_mem_file_name(name)) return nullptr;
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.mutex);
    auto found = find_visible(r, name);
    return found == r.files.end() ? nullptr : good_note(*found->second, kind);
}

int duplicate_file(const char* source, const char* destination) {
    AFilePtr in(af_fopen(source, "rb"));
    if (in == nullptr) return 1;
    // Opening a disk file for writing empties it: a copy onto itself would lose it. It is already there.
    std::error_code error;
    if (!is_mem_file_name(source) && !is_mem_file_name(destination) &&
        std::filesystem::equivalent(source, destination, error)) {
        return 0;
    }
    AFilePtr out(af_fopen(destination, "wb"));
    if (out == nullptr) return 1;
    int result = 0;
    int64_t size = 0;
    if (af_fseek(in.get(), 0, SEEK_END) != 0)
        result = 1;
    else
        size = af_ftell(in.get());
    if (result == 0) {
        af_reserve_file_size(out.get(), static_cast<size_t>(size));
        if (af_fseek(in.get(), 0, SEEK_SET) != 0) result = 1;
    }
    std::vector<char> chunk(16384);
    while (result == 0 && size > 0) {
        size_t want = static_cast<size_t>(std::min<int64_t>(size, 16384));
        size_t got = af_fread(chunk.data(), 1, want, in.get());
        if (got == 0) break;
        if (af_fwrite(chunk.data(), 1, got, out.get()) != got) break;
        size -= static_cast<int64_t>(got);
    }
    if (size != 0) result = 1;
    in.reset();  // the source is closed first, then the copy
    return result;
}

}  // namespace engine
