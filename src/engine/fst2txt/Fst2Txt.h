// Fst2Txt: applies a grammar directly to a plain text, character by character and without
// tokenization, replacing or merging the matches with the grammar's outputs.
#pragma once

#include "engine/base/Getopt.h"

namespace engine {

int main_Fst2Txt(int argc, char** argv);
extern const char* const usage_Fst2Txt;
extern const char* const optstring_Fst2Txt;
extern const LongOption lopts_Fst2Txt[];

}  // namespace engine
