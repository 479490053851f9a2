// The registry of in-memory grammars, keyed by (name, graph-names flag), and its loader space.
#include "engine/core/Error.h"
#include "engine/dico/PackedGrammar.h"
#include "engine/dico/VirtualRegistry.h"
#include "engine/files/AbstractFile.h"
#include "engine/files/Registries.h"
#include "engine/formats/Fst2.h"
#include "engine/runtime/Allocator.h"

#include <cstring>
#include <map>
#include <mutex>

namespace engine {

namespace {

struct GrammarRegistry {
    std::mutex mutex;
    std::map<std::pair<int, std::string>, std::shared_ptr<VirtualGrammar>> entries;  // flag first, then name
};

GrammarRegistry& grammars() {
    static GrammarRegistry instance;
    return instance;
}

void release_grammar_share(void*, LoadRelease* release, void*) {
    delete static_cast<std::shared_ptr<VirtualGrammar>*>(release->private_word);
    release->private_word = nullptr;
}

// Only registered names are claimed, so other spaces (and plain files) still serve the rest.
int grammar_space_is_mine(const char* name, void*) {
    return is_virtual_fst2_name(name) && find_virtual_fst2(name, 0) != nullptr ? 1 : 0;
}

// With a release record the registered grammar itself is handed out (kept alive until released);
// without one the caller gets its own copy.
Fst2* grammar_space_load(const char* name, int graph_names, LoadRelease* release, void*) {
    auto entry = find_virtual_fst2(name, graph_names);
    if (entry == nullptr) return nullptr;
    if (release == nullptr) return copy_fst2(entry->grammar);
    release->free_callback = release_grammar_share;
    release->private_word = new std::shared_ptr<VirtualGrammar>(entry);
    release->must_free = 1;
    return entry->grammar;
}

const Fst2LoaderSpace fst2_space = {grammar_space_is_mine, nullptr, nullptr, grammar_space_load,
                                    release_grammar_share};

bool valid_registry_name(const char* name) {
    return name != nullptr && ((name[0] == '*' && name[1] == '*') || name[0] == '#');
}

}  // namespace

VirtualGrammar::~VirtualGrammar() {
    if (!frees_all_on_close(allocator)) free_fst2(grammar, allocator);
    close_abstract_allocator(allocator);
    if (image != nullptr) af_close_mapfile(image);
}

std::shared_ptr<VirtualGrammar> virtual_fst2_of_release(const LoadRelease& release) {
    if (release.free_callback != release_grammar_share || release.private_word == nullptr) return nullptr;
    return *static_cast<std::shared_ptr<VirtualGrammar>*>(release.private_word);
}

int is_virtual_fst2_name(const char* name) {
    return name != nullptr && name[0] == '*' && name[1] == '*' ? 1 : 0;
}

namespace {

// Takes ownership of the grammar and of the allocator it was built with (none for the heap).
bool register_grammar(const char* registry_name, int graph_names, Fst2* grammar, AllocatorPtr allocator,
                      uintptr_t user_value, MappedFilePtr image = nullptr) {
    auto entry = std::make_shared<VirtualGrammar>();
    entry->grammar = grammar;
    entry->allocator = allocator.release();
    entry->image = image.release();
    if (!valid_registry_name(registry_name) || grammar == nullptr) return false;  // the entry frees both
    entry->name = registry_name;
    entry->graph_names = graph_names;
    entry->user_value = user_value;
    std::shared_ptr<VirtualGrammar> replaced;  // freed after the mutex, once no tool holds it
    GrammarRegistry& r = grammars();
    std::lock_guard<std::mutex> guard(r.mutex);
    auto& slot = r.entries[{graph_names, registry_name}];
    replaced = std::move(slot);
    slot = std::move(entry);
    return true;
}

}  // namespace

bool register_virtual_fst2(const char* registry_name, int graph_names, Fst2* grammar, uintptr_t user_value) {
    return register_grammar(registry_name, graph_names, grammar, nullptr, user_value);
}

namespace {

// A packed grammar is built in a pool of its own, released with the entry in one go: start-up then
// makes a handful of allocations rather than one per state and transition. Its states are built from
// the image as the queries reach them, so the entry keeps the image mapped.
bool load_packed_grammar(const char* source, const char* registry_name, int graph_names) {
    MappedFilePtr mapped(af_open_mapfile(source, 0, 0));
    if (mapped == nullptr) return false;
    size_t size = static_cast<size_t>(af_get_mapfile_size(mapped.get()));
    const void* image = size > 0 ? af_get_mapfile_pointer(mapped.get(), 0, 0) : nullptr;
    if (image == nullptr) return false;
    Fst2* grammar = nullptr;
    AllocatorPtr pool;
    if (is_packed_fst2(image, size)) {
        // The grammar takes about six times the room of its packed image; pages never touched cost
        // nothing.
        const PoolCreationParam first_atom{8 * size};
        pool.reset(create_allocator_from_provider(&pool_allocator_provider(), nullptr, "packed grammar",
                                                  AllocatorFreesAllOnClose, 0, &first_atom));
        if (pool != nullptr) grammar = read_fst2_pack_in_place(image, size, pool.get());
    }
    if (grammar == nullptr || grammar->build_state == nullptr) {
        af_release_mapfile_pointer(mapped.get(), image, 0);
        mapped.reset();
    }
    if (grammar == nullptr) return false;
    return register_grammar(registry_name, graph_names, grammar, std::move(pool), 0, std::move(mapped));
}

bool load_grammar(const char* source, const char* registry_name, int graph_names) {
    if (load_packed_grammar(source, registry_name, graph_names)) return true;
    // Not packed: the text form, unless the file is a damaged packed one.
    MappedFilePtr mapped(af_open_mapfile(source, 0, 0));
    if (mapped == nullptr) return false;
    size_t size = static_cast<size_t>(af_get_mapfile_size(mapped.get()));
    const void* head = size >= 32 ? af_get_mapfile_pointer(mapped.get(), 0, 32) : nullptr;
    bool packed = is_packed_fst2(head, size);
    mapped.reset();
    if (packed) return false;
    Fst2* grammar = load_fst2_all_graphs(source, graph_names);
    if (grammar == nullptr) return false;
    return register_virtual_fst2(registry_name, graph_names, grammar, 0);
}

}  // namespace

bool load_virtual_fst2(const char* source, const char* registry_name, int graph_names) {
    if (source == nullptr || !valid_registry_name(registry_name)) return false;
    // A damaged file is a failed load, never the caller's end: the loader has printed why.
    try {
        return load_grammar(source, registry_name, graph_names);
    } catch (const FatalError&) {
        return false;
    }
}

bool unload_virtual_fst2(const char* name, int graph_names) {
    if (!valid_registry_name(name)) return false;
    std::shared_ptr<VirtualGrammar> removed;
    GrammarRegistry& r = grammars();
    std::lock_guard<std::mutex> guard(r.mutex);
    auto found = r.entries.find({graph_names, name});
    if (found == r.entries.end()) return false;
    removed = std::move(found->second);
    r.entries.erase(found);
    return true;
}

std::shared_ptr<VirtualGrammar> find_virtual_fst2(const char* name, int graph_names) {
    if (name == nullptr) return nullptr;
    GrammarRegistry& r = grammars();
    std::lock_guard<std::mutex> guard(r.mutex);
    auto found = r.entries.find({graph_names, name});
    if (found == r.entries.end() && graph_names == 0) found = r.entries.find({1, name});
    return found == r.entries.end() ? nullptr : found->second;
}

void register_fst2_space() {
    add_fst2_loader_space(&fst2_space, nullptr);
}

void unregister_fst2_space() {
    remove_fst2_loader_space(&fst2_space, nullptr);
}

}  // namespace engine
