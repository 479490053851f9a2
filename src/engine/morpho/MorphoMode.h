// The morphological mode of Locate: between "$<" and "$>" a grammar is matched character by character
// inside the tokens, and "<DIC>" looks words up in the compiled dictionaries given to Locate, from any
// character on and across token boundaries. The token matcher hands over at "$<" and takes back at
// each "$>" reached on a token boundary. On a Korean text the mode reads the jamo forms of the tokens.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/arabic/ArabicRules.h"
#include "engine/core/Unichar.h"
#include "engine/files/Registries.h"
#include "engine/morpho/DicVariables.h"
#include "engine/morpho/MorphoFilters.h"

namespace engine {

struct Alphabet;
struct Fst2;
struct MorphoText;
struct inf_codes;
struct pattern;

// The .inf of a morphological dictionary, as its loader (a registry or the file layer) gave it.
struct MorphoInf {
    inf_codes* codes = nullptr;
    LoadRelease release{};
    MorphoInf() = default;
    MorphoInf(const MorphoInf&) = delete;
    MorphoInf& operator=(const MorphoInf&) = delete;
    ~MorphoInf();
};

// What a Locate run holds for the mode and for filters.
struct MorphoResources {
    std::shared_ptr<const FilterSet> filters;  // compiled once per prepared grammar, read-only
    std::unique_ptr<FilterMatchIndex> filter_index;
    std::vector<std::vector<uint8_t>> dictionaries;  // .bin images of the "-m" dictionaries
    // The .inf of each dictionary, which rebuilds its entries for captures and lexical patterns; none
    // when it could not be read (that dictionary then only serves "<DIC>" without capture).
    std::vector<std::unique_ptr<MorphoInf>> infs;
    ArabicRules arabic_rules = 0;
};

// Reads the ";"-separated .bin paths of Locate's "-m" option, each with the .inf of the same name; a
// .bin that cannot be read is reported ("Cannot load morphological dictionary %s\n") and left out.
void load_morpho_dictionaries(const char* list, MorphoResources* resources);

// The matcher's input and output variables at one point, kept for a graph call's result.
class MatcherVariables {
public:
    virtual ~MatcherVariables() = default;
};

// The token matcher as the mode sees it.
class MorphoMatcher {
public:
    virtual ~MorphoMatcher() = default;
    // Processes a tag's output onto the output stack; false abandons the transition.
    virtual bool apply_output(const unichar* output, size_t* captured) = 0;
    virtual void remove_captured(size_t captured) = 0;
    virtual size_t stack_size() const = 0;
    virtual void truncate_stack(size_t size) = 0;
    virtual void push_text(unichar c) = 0;  // the matched text, in the merge mode
    virtual bool merge_mode() const = 0;
    // Outputs are processed and no output variable is open: a "$name$" output of a dictionary tag then
    // captures the entry instead.
    virtual bool may_capture() const = 0;
    // The dictionary variables of the current path.
    virtual DicVariableList& dic_variables() = 0;
    // A variable tag (input or output variable start or end) at a token and character: the matcher sets
    // the bound, `go_on` matches the target, then the matcher puts the previous bound back.
    virtual void variable_bound(int tag_number, int token, int character,
                                const std::function<void()>& go_on) = 0;
    // The output written since `from`, and written again as it was (no second protection).
    virtual std::u16string stack_from(size_t from) const = 0;
    virtual void append_raw(const std::u16string& text) = 0;
    // Results of a graph call that end alike but differ in output are all kept.
    virtual bool ambiguous_outputs() const = 0;
    virtual std::unique_ptr<MatcherVariables> save_variables() const = 0;
    virtual void restore_variables(const MatcherVariables& saved) = 0;
    // Too many matches from the current origin already.
    virtual bool too_many_matches() const = 0;
    // Step accounting and the cancel poll of the matcher; false stops matching.
    virtual bool take_step() = 0;
    // The matcher's recursion level, which the mode's own levels add to: one limit bounds both, however
    // often the text goes in and out of the mode.
    virtual int& nesting() = 0;
    // A limit reached, reported once per origin by the matcher.
    virtual void report_limit(const char* message) = 0;
    // Goes on with token matching at a grammar state and a token position (relative to the origin).
    virtual void continue_from(int state, int token_position) = 0;
};

// Tag facts the mode needs, as Locate prepared them (meta code and negation per tag, -1 for a tag
// that is not a meta tag).
struct MorphoTagFacts {
    std::vector<int> meta;
    std::vector<char> negated;
    const std::vector<pattern*>* patterns =
        nullptr;  // per tag, the lexical pattern of a pattern tag, or none
    int meta_epsilon, meta_space, meta_mot, meta_dic, meta_sdic, meta_cdic, meta_tdic, meta_maj, meta_min,
        meta_pre, meta_nb, meta_token, meta_begin, meta_end, meta_left_context;
};

// From "$<" (its target `state`) at token `token_position`, character 0.
void enter_morphological_mode(const Fst2* grammar, const MorphoTagFacts& facts,
                              const MorphoResources& resources, const Alphabet* alphabet,
                              const MorphoText& text, int state, int token_position, MorphoMatcher& matcher);

}  // namespace engine
