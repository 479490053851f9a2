#include "engine/locate/PreparedGrammar.h"

#include "engine/dico/VirtualRegistry.h"
#include "engine/runtime/Prepared.h"

#include <map>
#include <mutex>
#include <string>

namespace engine {

namespace {

// One prepared form per registered name: what it was made from, and the form.
struct Entry {
    std::weak_ptr<VirtualGrammar> source;
    SharedAlphabet alphabet;
    std::shared_ptr<const PreparedGrammar> prepared;
};

struct Cache {
    std::mutex mutex;
    std::map<std::string, Entry> entries;
};

Cache& cache() {
    static Cache instance;
    return instance;
}

}  // namespace

std::shared_ptr<const PreparedGrammar> shared_prepared_grammar(const char* name, const LoadRelease& release,
                                                               const SharedAlphabet& alphabet,
                                                               bool* filters_failed) {
    *filters_failed = false;
    if (!prepared_resources_enabled()) return nullptr;
    const std::shared_ptr<VirtualGrammar> source = virtual_fst2_of_release(release);
    if (source == nullptr || source->grammar == nullptr) return nullptr;
    Cache& c = cache();
    std::lock_guard<std::mutex> lock(c.mutex);
    Entry& entry = c.entries[name];
    if (entry.prepared != nullptr && entry.source.lock() == source && entry.alphabet == alphabet)
        return entry.prepared;
    auto prepared = std::make_shared<PreparedGrammar>();
    prepared->shared = true;
    prepared->grammar.reset(copy_fst2(source->grammar));
    std::unique_ptr<FilterSet> filters = new_FilterSet(prepared->grammar.get(), alphabet.get());
    if (filters == nullptr) {  // reported; the next run tries (and reports) again
        *filters_failed = true;
        return nullptr;
    }
    prepared->filters = std::move(filters);
    const Fst2* grammar = prepared->grammar.get();
    prepared->literal_patterns.resize(static_cast<size_t>(grammar->number_of_tags));
    for (int i = 0; i < grammar->number_of_tags; i++) {
        if (const unichar* input = grammar->tags[i]->input)
            prepared->literal_patterns[static_cast<size_t>(i)].reset(new_inflected_form_pattern(input));
    }
    entry = Entry{source, alphabet, prepared};
    return prepared;
}

}  // namespace engine
