// What a tool builds from a memory file (an alphabet's tables, a rule list), kept for the next run
// that reads the same file: the value is rebuilt when the file's bytes differ from those it was built
// from, so a file written anew under the same name is read again. Runs share the value read-only and
// keep it while they use it. Disk files, and every file while prepared resources are off
// (runtime/Prepared.h), are built afresh each time.
#pragma once

#include "engine/core/ThreadObjects.h"
#include "engine/memfiles/MemFile.h"
#include "engine/runtime/Prepared.h"

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace engine {

template <class T>
class MemFileContentCache {
public:
    // `build` gives the value or none (a failure, built again next time); `variant` tells apart the
    // values built from one file in different ways.
    template <class Build>
    std::shared_ptr<const T> get(const char* name, int variant, Build build) {
        if (!prepared_resources_enabled() || name == nullptr || !is_mem_file_name(name)) return build();
        const std::shared_ptr<MemFile> file = get_mem_file_shared(name);
        if (file == nullptr) return build();
        // The thread's last answer, for the same file unwritten since, without the lock and the search.
        Recent& recent = thread_object<Recent>();
        if (recent.cache == this && recent.variant == variant &&
            unwritten_since(recent.file, recent.writes, file))
            return recent.value;
        const char* bytes = file->buffer;
        const size_t size = static_cast<size_t>(file->size);
        uint64_t writes = 0;
        std::shared_ptr<const T> value = find_or_build(name, variant, file, bytes, size, build, writes);
        if (value != nullptr) recent = Recent{this, variant, file, writes, value};
        return value;
    }

private:
    // Whether `file` is the one `seen` held when it had had `writes` writes, unwritten since; never for a
    // permanent file, whose bytes are the caller's.
    static bool unwritten_since(const std::weak_ptr<MemFile>& seen, uint64_t writes,
                                const std::shared_ptr<MemFile>& file) {
        return !file->permanent && !seen.owner_before(file) && !file.owner_before(seen) &&
               writes == file->writes;
    }

    template <class Build>
    std::shared_ptr<const T> find_or_build(const char* name, int variant,
                                           const std::shared_ptr<MemFile>& file, const char* bytes,
                                           size_t size, Build& build, uint64_t& writes) {
        std::lock_guard<std::mutex> lock(mutex_);
        Entry& entry = entries_[{name, variant}];
        if (entry.value != nullptr && entry.bytes.size() == size) {
            // The same file unwritten since holds the same bytes; the caller's bytes of a permanent one
            // are compared.
            if (unwritten_since(entry.file, entry.writes, file)) {
                writes = entry.writes;
                return entry.value;
            }
            if (size == 0 || std::memcmp(entry.bytes.data(), bytes, size) == 0) {
                entry.file = file;
                entry.writes = writes = file->writes;
                return entry.value;
            }
        }
        writes = file->writes;
        std::shared_ptr<const T> value = build();
        if (value == nullptr) return nullptr;
        entry.bytes.assign(bytes, bytes + size);
        entry.value = value;
        entry.file = file;
        entry.writes = writes;
        return value;
    }

    struct Recent {
        const MemFileContentCache* cache = nullptr;
        int variant = 0;
        std::weak_ptr<MemFile> file;
        uint64_t writes = 0;
        std::shared_ptr<const T> value;
    };
    struct Entry {
        std::vector<char> bytes;
        std::shared_ptr<const T> value;
        // The file the bytes were last found in, while it lives, and its count of writes then.
        std::weak_ptr<MemFile> file;
        uint64_t writes = 0;
    };
    std::mutex mutex_;
    std::map<std::pair<std::string, int>, Entry> entries_;
};

}  // namespace engine
