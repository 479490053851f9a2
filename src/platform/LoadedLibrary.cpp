/*
 * Wraps dlopen and dlsym: open keeps the file name and handle, and symbol looks names up in that
 * handle, filling an optional error string on failure.
 */
#include "platform/LoadedLibrary.h"

#include <dlfcn.h>

namespace platform {

bool LoadedLibrary::open(const std::string& file, std::string* error) {
    file_ = file;
    handle_ = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_ && error) {
        const char* why = ::dlerror();
        *error = why ? why : file + " cannot be loaded";
    }
    return handle_ != nullptr;
}

void* LoadedLibrary::symbol(const char* name, std::string* error) const {
    void* found = handle_ ? ::dlsym(handle_, name) : nullptr;
    if (!found && error) *error = file_ + " has no " + name;
    return found;
}

}  // namespace platform
