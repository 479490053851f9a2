// A file space for tests: files held in a map, claimed by names that begin with "mem:". It records
// the open codes it was given, and can be registered with or without a map callback.
#pragma once

#include "engine/files/AbstractFile.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace enginetest {

class TestFileSpace {
public:
    explicit TestFileSpace(bool with_map = false);
    ~TestFileSpace();
    TestFileSpace(const TestFileSpace&) = delete;
    TestFileSpace& operator=(const TestFileSpace&) = delete;

    std::map<std::string, std::string> files;  // name -> bytes
    std::vector<int> open_codes;               // every open code received, in order
    int open_handles = 0;
    int installed_calls = 0;
    int map_calls = 0;

    engine::FileSpace table;

private:
    struct Handle {
        TestFileSpace* space;
        std::string name;
        size_t position;
    };
    static int is_mine(const char* name, void*);
    static void installed(void* user, int);
    static void* open(const char* name, int code, void* user);
    static size_t write(void* handle, const void* bytes, size_t n, void*);
    static size_t read(void* handle, void* buffer, size_t n, void*);
    static int seek(void* handle, int64_t offset, int origin, void*);
    static void size(void* handle, int64_t* out, void*);
    static void tell(void* handle, int64_t* out, void*);
    static int close(void* handle, void*);
    static int remove(const char* name, void* user);
    static int rename(const char* old_name, const char* new_name, void* user);
    static const void* map(void* handle, size_t offset, size_t size, size_t, size_t, void*);
};

}  // namespace enginetest
