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

// Each tag's literal pattern, its input, written once whole (not zeroed first); and whether the filter
// compilation would leave the grammar as it is (no tag has a filter to number), found in the same pass.
bool make_literal_patterns(const Fst2* grammar, std::unique_ptr<pattern[]>& literals) {
    const auto tags = static_cast<size_t>(grammar->number_of_tags);
    literals = std::make_unique_for_overwrite<pattern[]>(tags);
    bool no_filters = true;
    for (size_t i = 0; i < tags; i++) {
        const Fst2Tag* tag = grammar->tags[i];
        unichar* input = tag->input;
        literals[i] =
            pattern{input != nullptr ? INFLECTED_FORM_PATTERN : 0, input, nullptr, nullptr, nullptr, nullptr};
        if (tag->filter_number != -1 ||
            (tag->morphological_filter != nullptr && tag->morphological_filter[0] != 0))
            no_filters = false;
    }
    return no_filters;
}

}  // namespace

Fst2* PreparedGrammar::fst2() const {
    return grammar != nullptr ? grammar.get() : source->grammar;
}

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
    std::unique_ptr<FilterSet> filters;
    if (make_literal_patterns(source->grammar, prepared->literal_patterns)) {
        // Nothing to number: the registered grammar is read in place rather than copied.
        prepared->source = source;
        filters = std::make_unique<FilterSet>();
    } else {
        prepared->grammar.reset(copy_fst2(source->grammar));
        filters = new_FilterSet(prepared->grammar.get(), alphabet.get());
        // The literals are the copy's inputs.
        if (filters != nullptr) make_literal_patterns(prepared->grammar.get(), prepared->literal_patterns);
    }
    if (filters == nullptr) {  // reported; the next run tries (and reports) again
        *filters_failed = true;
        return nullptr;
    }
    prepared->filters = std::move(filters);
    entry = Entry{source, alphabet, prepared};
    return prepared;
}

}  // namespace engine
