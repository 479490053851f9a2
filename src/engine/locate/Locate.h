// Locate: applies one compiled grammar to a tokenized text and writes every match into the text's
// snt folder: the match index "concord.ind" (format in locate/Matches.h), read by Concord and Dico,
// and the statistics "concord.n", whose first character after the byte-order mark is "0" exactly
// when nothing matched.
//
// concord.n (output encoding):
//   "%d match%s\n"                            "es" for 2 and more
//   "(%d output%s)\n"                         only when outputs differ from matches and are not 0
//   "%d recognized units\n"
//   "(%2.3f%% of the text is covered)\n"      only when the text has a token
// A run handed its text in memory (formats/TextHandoff.h) leaves the count there instead.
#pragma once

#include <cstdint>
#include <string>

#include "engine/base/Getopt.h"

namespace engine {

int main_Locate(int argc, char** argv);
extern const char* const usage_Locate;
extern const char* const optstring_Locate;
extern const LongOption lopts_Locate[];

// Everything one run needs besides the files (the tool's options).
struct LocateOptions {
    int match_policy = 0;     // 0 longest, 1 shortest, 2 all
    int output_mode = 0;      // 0 ignore, 1 merge, 2 replace
    int output_encoding = 0;  // Encoding
    int output_bom = 2;
    int input_mask = 7;
    int tokenization_mode = 0;  // 1 char by char
    int space_policy = 1;       // 1: a match may not start on a space
    int search_limit = -1;
    bool ambiguous_outputs = true;
    int variable_error_policy = 1;  // 0 exit, 1 ignore, 2 backtrack
    bool protect = false;
    int max_steps = 0;  // per origin; 0 or less: no limit; -1: the text's length
    int warning_steps = 0;
    bool tilde_negation = true;
    bool use_cache = true;
    std::string arabic_rules;                   // rule file, or empty
    uint32_t arabic_rule_set = 0;               // set by the run from the file
    const char* morpho_dictionaries = nullptr;  // "-m": .bin paths separated by ";"
    // "-K": the alphabet is loaded in Korean mode and the morphological mode reads Hangul as jamo.
    bool korean = false;
};

// Runs Locate in-process the way Dico calls it: builds the tool's argument vector from the values
// (match policy 0 longest, 1 shortest, 2 all; output mode 0 ignore, 1 merge, 2 replace; none or empty
// strings for the optional files and lists) and returns the tool's result.
int run_Locate(int output_encoding, int output_bom, int input_mask, const char* text, const char* grammar,
               const char* alphabet, int output_mode, int match_policy, const char* morpho_dictionaries,
               bool protect, bool korean, const char* arabic_rules, const char* negation_operator);

// One run over the files of the snt folder `snt_dir` (which ends with a separator). 1 on success.
int locate_pattern(const char* grammar_path, const char* alphabet_path, const char* snt_dir,
                   const LocateOptions& options);

}  // namespace engine
