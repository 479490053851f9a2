// The default paths of dictionary-code and grammar loads through the loader spaces: a registered space
// that claims the name serves it, else the engine's own readers load the file.
#include "engine/files/Registries.h"
#include "engine/formats/Fst2.h"
#include "engine/formats/InflectionCode.h"

namespace engine {

namespace {

void claim(LoadRelease* release, void (*free_callback)(void*, LoadRelease*, void*), void* user) {
    if (release == nullptr) return;
    release->free_callback = free_callback;
    release->private_word = nullptr;
    release->space_user = user;
    release->must_free = 0;
}

void own(LoadRelease* release) {
    if (release == nullptr) return;
    release->free_callback = nullptr;
    release->private_word = nullptr;
    release->space_user = nullptr;
    release->must_free = 1;
}

// Whether the object must go through the default free: the release record decides when there is one.
bool default_free_needed(void* object, LoadRelease* release) {
    if (object == nullptr) return false;
    if (release == nullptr) return true;
    if (!release->must_free) return false;
    if (release->free_callback != nullptr) {
        release->free_callback(object, release, release->space_user);
        return false;
    }
    return true;
}

}  // namespace

inf_codes* load_inf_through_space(const char* name, LoadRelease* release) {
    if (auto space = find_dictionary_space(name)) {
        claim(release, space->table.free_inf, space->user);
        return space->table.load_inf(name, release, space->user);
    }
    own(release);
    return load_INF_file(name);
}

void free_inf_through_space(inf_codes* codes, LoadRelease* release) {
    if (default_free_needed(codes, release)) free_inf_codes(codes);
}

Fst2* load_fst2_through_space(const char* name, int read_graph_names, LoadRelease* release) {
    if (auto space = find_fst2_space(name)) {
        claim(release, space->table.free, space->user);
        return space->table.load(name, read_graph_names, release, space->user);
    }
    own(release);
    return load_fst2_all_graphs(name, read_graph_names);
}

void free_fst2_through_space(Fst2* grammar, LoadRelease* release) {
    if (default_free_needed(grammar, release)) free_fst2(grammar);
}

}  // namespace engine
