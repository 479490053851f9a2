/*
 * Serves files from an in-memory map of name to bytes through the engine's file-space callbacks.
 * The constructor fills a FileSpace table and registers it with this object as the user pointer,
 * which every callback casts back to reach the map and counters; the destructor unregisters it.
 * Open hands out a heap Handle holding the name and a byte position that read, write, seek and
 * tell share, and close deletes it. The counters let tests check open codes, balanced handles and
 * whether map was used.
 */
#include "TestFileSpace.h"

#include <cstring>

namespace enginetest {

// Callbacks sit in the FileSpace field order; the nullptr slots are left unset, and map is added
// only on request so tests can cover both paths.
TestFileSpace::TestFileSpace(bool with_map) {
    table = engine::FileSpace{is_mine, installed, nullptr, open,   write,  read,    seek,   size,
                              tell,    close,     nullptr, remove, rename, nullptr, nullptr};
    if (with_map) table.map = map;
    engine::add_file_space(&table, this);
}

TestFileSpace::~TestFileSpace() {
    engine::remove_file_space(&table, this);
}

int TestFileSpace::is_mine(const char* name, void*) {
    return std::strncmp(name, "mem:", 4) == 0;
}

void TestFileSpace::installed(void* user, int) {
    ++static_cast<TestFileSpace*>(user)->installed_calls;
}

// Code 2 creates or empties the file; any other code fails with nullptr when the name is absent.
// Each successful open raises open_handles and close lowers it.
void* TestFileSpace::open(const char* name, int code, void* user) {
    auto* space = static_cast<TestFileSpace*>(user);
    space->open_codes.push_back(code);
    if (code == 2)
        space->files[name].clear();
    else if (space->files.count(name) == 0)
        return nullptr;
    ++space->open_handles;
    return new Handle{space, name, 0};
}

size_t TestFileSpace::write(void* handle, const void* bytes, size_t n, void*) {
    auto* h = static_cast<Handle*>(handle);
    std::string& content = h->space->files[h->name];
    // Growing first makes replace overwrite n bytes in place rather than insert them.
    if (content.size() < h->position + n) content.resize(h->position + n);
    content.replace(h->position, n, static_cast<const char*>(bytes), n);
    h->position += n;
    return n;
}

size_t TestFileSpace::read(void* handle, void* buffer, size_t n, void*) {
    auto* h = static_cast<Handle*>(handle);
    const std::string& content = h->space->files[h->name];
    size_t available = h->position < content.size() ? content.size() - h->position : 0;
    // Clamped to what is left: with 10 bytes and position 8, a request for 5 reads 2.
    if (n > available) n = available;
    std::memcpy(buffer, content.data() + h->position, n);
    h->position += n;
    return n;
}

int TestFileSpace::seek(void* handle, int64_t offset, int origin, void*) {
    auto* h = static_cast<Handle*>(handle);
    int64_t size = static_cast<int64_t>(h->space->files[h->name].size());
    // Origin 0 is the start, 1 the current position, anything else the end.
    int64_t base = origin == 0 ? 0 : origin == 1 ? static_cast<int64_t>(h->position) : size;
    int64_t target = base + offset;
    // Targets outside 0..size fail with the position unchanged: size 10, position 4, offset 7 from
    // current gives 11 and -1.
    if (target < 0 || target > size) return -1;
    h->position = static_cast<size_t>(target);
    return 0;
}

void TestFileSpace::size(void* handle, int64_t* out, void*) {
    auto* h = static_cast<Handle*>(handle);
    *out = static_cast<int64_t>(h->space->files[h->name].size());
}

void TestFileSpace::tell(void* handle, int64_t* out, void*) {
    *out = static_cast<int64_t>(static_cast<Handle*>(handle)->position);
}

int TestFileSpace::close(void* handle, void*) {
    auto* h = static_cast<Handle*>(handle);
    --h->space->open_handles;
    delete h;
    return 0;
}

int TestFileSpace::remove(const char* name, void* user) {
    return static_cast<TestFileSpace*>(user)->files.erase(name) == 1 ? 0 : -1;
}

// Refuses to overwrite an existing new_name, and fails when old_name is absent.
int TestFileSpace::rename(const char* old_name, const char* new_name, void* user) {
    auto& files = static_cast<TestFileSpace*>(user)->files;
    auto it = files.find(old_name);
    if (it == files.end() || files.count(new_name) != 0) return -1;
    files[new_name] = std::move(it->second);
    files.erase(old_name);
    return 0;
}

const void* TestFileSpace::map(void* handle, size_t offset, size_t, size_t, size_t, void*) {
    auto* h = static_cast<Handle*>(handle);
    ++h->space->map_calls;
    // The pointer goes into the stored string, so it is only good until that file's bytes change.
    return h->space->files[h->name].data() + offset;
}

}  // namespace enginetest
