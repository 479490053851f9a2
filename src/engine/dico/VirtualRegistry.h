// The registries of in-memory dictionaries and grammars as the engine's own code sees them: shared
// entries that a tool keeps while it uses them, the grammar registry, and the memory-file hooks.
#pragma once

#include "engine/dico/BinDictionary.h"
#include "engine/dico/VirtualDictionary.h"
#include "engine/files/Registries.h"
#include "engine/formats/DelaEntry.h"

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace engine {

struct Fst2;

// The lines a final state's codes expand to for one spelling, as a reader of dlf or dlc takes them:
// their text, each line ended by "\n", and the entries of those it reads (none for a line that does
// not parse).
struct ExpandedLines {
    std::u16string text;
    std::vector<DelaEntryPtr> entries;
    bool single_lines = true;  // no line holds a line end of its own
};

struct VirtualDictionary {
    std::string name;
    const void* image = nullptr;  // the whole .bin
    size_t size = 0;
    inf_codes* codes = nullptr;  // owned; none for a ".bin2" image
    uintptr_t user_value = 0;
    bool permanent = false;       // image used in place
    void* owned_image = nullptr;  // the copy, when not permanent
    ~VirtualDictionary();

    // The image's root index for `alphabet` (or none), built by the first run that asks and shared
    // with the later ones while that alphabet lives; runs with another alphabet replace it.
    std::shared_ptr<const BinRootIndex> root_index(const std::shared_ptr<const Alphabet>& alphabet);

    // The lines remembered for (INF line, spelling), or none. Their entries are lent to the runs that
    // ask rather than expanded and parsed again: the same words come back query after query.
    std::shared_ptr<const ExpandedLines> expanded_lines(uint32_t inf_line, std::u16string_view spelling);
    // Remembers them (unless they alone would pass the bound); the store is emptied when full, so it
    // holds the words in use lately.
    void remember_expanded_lines(uint32_t inf_line, std::u16string_view spelling,
                                 std::shared_ptr<const ExpandedLines> lines);
    static constexpr size_t kMaxExpandedLines = 4096;  // keys
    // An entry takes about 2.4 KB: the entries kept stay within about 2.5 MB a dictionary.
    static constexpr size_t kMaxRememberedEntries = 1024;

private:
    std::mutex root_mutex_;
    std::shared_ptr<const BinRootIndex> root_index_;
    // The alphabet it was built for: a weak reference, so a freed alphabet's address reused by
    // another is never taken for it.
    std::weak_ptr<const Alphabet> root_alphabet_;
    bool root_without_alphabet_ = false;
    std::mutex lines_mutex_;
    // Keys are the INF line's two halves then the spelling; looked up without building one.
    struct LinesKey {
        uint32_t inf_line;
        std::u16string_view spelling;
    };
    struct LinesKeyHash {
        using is_transparent = void;
        size_t operator()(LinesKey k) const {
            return std::hash<std::u16string_view>{}(k.spelling) ^ (size_t{k.inf_line} * 0x9E3779B97F4A7C15u);
        }
        size_t operator()(const std::u16string& k) const { return (*this)(key_of(k)); }
    };
    struct LinesKeyEqual {
        using is_transparent = void;
        bool operator()(LinesKey a, LinesKey b) const {
            return a.inf_line == b.inf_line && a.spelling == b.spelling;
        }
        bool operator()(const std::u16string& a, LinesKey b) const { return (*this)(key_of(a), b); }
        bool operator()(LinesKey a, const std::u16string& b) const { return (*this)(a, key_of(b)); }
        bool operator()(const std::u16string& a, const std::u16string& b) const { return a == b; }
    };
    static LinesKey key_of(const std::u16string& k) {
        return {(uint32_t{k[0]} << 16) | k[1], std::u16string_view(k).substr(2)};
    }
    std::unordered_map<std::u16string, std::shared_ptr<const ExpandedLines>, LinesKeyHash, LinesKeyEqual>
        lines_;
    size_t remembered_entries_ = 0;
    void forget_expanded_lines();  // with lines_mutex_ held
};

// A share of the entry registered under the name's key; none when absent.
std::shared_ptr<VirtualDictionary> find_virtual_dictionary(const char* name);

struct MappedFile;

struct VirtualGrammar {
    std::string name;
    int graph_names = 0;
    Fst2* grammar = nullptr;  // owned
    uintptr_t user_value = 0;
    AbstractAllocator* allocator = nullptr;  // owned: where the grammar's blocks lie; none for the heap
    MappedFile* image = nullptr;  // owned: the packed image the grammar builds its states from, or none
    ~VirtualGrammar();
};

// From any file (memory or disk): the packed form when it is one, else the .fst2 text.
bool load_virtual_fst2(const char* source, const char* registry_name, int graph_names);
// Takes ownership of `grammar` (freed when the call fails).
bool register_virtual_fst2(const char* registry_name, int graph_names, Fst2* grammar, uintptr_t user_value);
bool unload_virtual_fst2(const char* name, int graph_names);
// (name, flag), or (name, 1) for a request without graph names.
std::shared_ptr<VirtualGrammar> find_virtual_fst2(const char* name, int graph_names);
int is_virtual_fst2_name(const char* name);
// The registry entry a grammar loaded through the registry's space came from (its release record as
// the load filled it); none for a grammar loaded any other way.
std::shared_ptr<VirtualGrammar> virtual_fst2_of_release(const LoadRelease& release);
void register_fst2_space();
void unregister_fst2_space();

void autoload_virtual_for_mem_file(const char* name);
void unload_virtual_for_mem_file(const char* name);

}  // namespace engine
