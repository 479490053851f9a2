// A grammar made ready for Locate runs: a private copy (the filter compilation numbers its tags) with
// its compiled morphological filters. A grammar from the grammar registry is prepared once per
// registration and alphabet and shared read-only by every run; it is prepared again when the grammar
// or the alphabet is registered anew, while the runs that hold the old form finish on it.
#pragma once

#include "engine/chars/SharedAlphabet.h"
#include "engine/formats/Fst2.h"
#include "engine/formats/Pattern.h"
#include "engine/locate/LocateRun.h"
#include "engine/morpho/MorphoFilters.h"

#include <memory>
#include <vector>

namespace engine {

struct VirtualGrammar;

struct PreparedGrammar {
    // Read-only once prepared: a copy, or none when the registered grammar is read in place (it then
    // has no morphological filter to number, and `source` keeps it alive).
    Fst2Ptr grammar;
    std::shared_ptr<const VirtualGrammar> source;
    Fst2* fst2() const;
    std::shared_ptr<const FilterSet> filters;  // none: not compiled yet (a run compiles its own)
    bool shared = false;                       // the registry's form, checked once and used by many runs
    // Per tag, its input read as an inflected form (type and form 0 for a tag without input): what a
    // tag that names a literal word matches depends on the grammar alone. One block, whose forms are
    // the grammar's own tag inputs (the grammar outlives this).
    std::unique_ptr<pattern[]> literal_patterns;
    // The classifications of the tags that runs made against their texts, with their optimized
    // states: filled as runs need them (a copy made for one run only has none).
    mutable locate_detail::TagTables tag_tables;
};

// The prepared form of the registered grammar `loaded` came from (through `release`, as
// load_fst2_through_space filled it) for `alphabet`; none when the grammar did not come from the
// registry or prepared resources are off (the run then prepares its own), and when its filters do not
// compile (reported, and `filters_failed` set).
std::shared_ptr<const PreparedGrammar> shared_prepared_grammar(const char* name, const LoadRelease& release,
                                                               const SharedAlphabet& alphabet,
                                                               bool* filters_failed);

}  // namespace engine
