#include "engine/base/Replacement.h"

#include "engine/core/Error.h"
#include "engine/files/AbstractFile.h"

#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

namespace engine {

Replacement::Replacement(std::string name, const char* kind) : name_(std::move(name)) {
    char suffix[96];
    std::snprintf(suffix, sizeof suffix, ".%ld-%lx.%s.new", static_cast<long>(getpid()),
                  static_cast<unsigned long>(pthread_self()), kind);
    temporary_ = name_ + suffix;
}

Replacement::~Replacement() {
    if (!placed_) af_remove_observed(temporary_.c_str());
}

bool Replacement::put_in_place() {
    // Renaming over the file replaces it in one step; a space that refuses to replace gets the old file
    // removed first (a plain file is never removed before its replacement is in place).
    errno = 0;
    if (af_rename_observed(temporary_.c_str(), name_.c_str()) != 0) {
        const int error = errno;
        const bool retried =
            find_file_space(name_.c_str()) != nullptr && af_remove_observed(name_.c_str()) == 0;
        if (!retried || af_rename_observed(temporary_.c_str(), name_.c_str()) != 0) {
            // What replaces the file stays under its temporary name: it may be all that is left.
            placed_ = retried;
            if (error != 0)
                print_error("Cannot rename %s to %s: %s\n", temporary_.c_str(), name_.c_str(),
                            std::strerror(error));
            else
                print_error("Cannot rename %s to %s\n", temporary_.c_str(), name_.c_str());
            return false;
        }
    }
    placed_ = true;
    return true;
}

}  // namespace engine
