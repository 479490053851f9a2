// Morphological filters: regular expressions, written "<<content>>" with optional "_options_" after a
// grammar tag, that the form a tag matched must satisfy. Each distinct filter is compiled once (TRE,
// wide characters, no sub-match reporting); the filter match index then says, per filter, which tokens
// of the text satisfy it, so that the matcher tests a token with one bit lookup.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/containers/BitArray.h"
#include "engine/core/Unichar.h"

namespace engine {

struct Alphabet;
struct Fst2;

struct CompiledFilter;  // the compiled expression, opaque outside MorphoFilters.cpp
struct CompiledFilterFree {
    void operator()(CompiledFilter* filter) const;
};

struct MorphoFilter {
    std::string options;     // letters among "f" (keep case as written) and "b" (basic syntax)
    std::u16string content;  // after the case-insensitive rewrite unless "f"
    std::unique_ptr<CompiledFilter, CompiledFilterFree> regex;
};

struct FilterSet {
    std::vector<MorphoFilter> filters;  // index = a tag's filter_number
    int size() const { return static_cast<int>(filters.size()); }
};

struct FilterMatchIndex {
    // Per filter: one bit per token of the text, or null when no token matches the filter.
    std::vector<BitArrayPtr> matches;
};

// Gives every tag of `grammar` its filter number (-1 for none) and compiles the distinct filters. On an
// invalid option or a syntax error, reports it and gives none.
std::unique_ptr<FilterSet> new_FilterSet(Fst2* grammar, const Alphabet* alphabet);
// Splits "<<content>>_options_" (the closing "_" may be missing). An empty content is fatal.
void split_filter(const unichar* filter, std::u16string* content, std::string* options);
// Tests every token: a tag token "{form,lemma.codes}" (other than "{S}" and "{STOP}") by its form.
// None when the regular-expression matcher fails on a token (it runs out of memory).
std::unique_ptr<FilterMatchIndex> new_FilterMatchIndex(const FilterSet* filters,
                                                       const std::vector<std::u16string>& tokens);
int token_match_filter(const FilterMatchIndex* index, int token, int filter);
int filter_matches_text(const FilterSet* filters, const unichar* text, int filter);
// The inflected form of a tag token "{form,lemma.codes}", escapes removed; a malformed one is fatal.
std::u16string w_extract_inflected(const unichar* tag_token);

}  // namespace engine
