// A shared library opened with dlopen on first use rather than linked, for what few runs need: a
// program that never calls into it neither loads it nor faults in its pages at start. Callers resolve
// the functions they call into a table of their own, once for the process.
#pragma once

#include <string>

namespace platform {

class LoadedLibrary {
public:
    // Opens file (a library already loaded is shared). It is never closed: what it made, and its own
    // threads, may outlive any caller. False when it cannot be loaded, with *error naming it.
    bool open(const std::string& file, std::string* error);

    // Points function at the library's symbol name; false when there is none, with *error naming both.
    template <typename Function>
    bool resolve(const char* name, Function*& function, std::string* error) const {
        function = reinterpret_cast<Function*>(symbol(name, error));
        return function != nullptr;
    }

    const std::string& file() const { return file_; }

private:
    void* symbol(const char* name, std::string* error) const;

    void* handle_ = nullptr;
    std::string file_;
};

}  // namespace platform
