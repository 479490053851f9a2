// The engine's tools as the dispatcher's table knows them: each one's main function, usage text
// and option tables. The tools with a folder of their own declare them in their header; the four
// kept here are declared below.
#pragma once

#include "engine/base/Getopt.h"
#include "engine/checkdic/CheckDic.h"
#include "engine/concord/ConcordTool.h"
#include "engine/fst2txt/Fst2Txt.h"
#include "engine/locate/Locate.h"
#include "engine/sorttxt/SortTxt.h"

namespace engine {

#define ENGINE_TOOL(NAME)                      \
    int main_##NAME(int argc, char** argv);    \
    extern const char* const usage_##NAME;     \
    extern const char* const optstring_##NAME; \
    extern const LongOption lopts_##NAME[];

ENGINE_TOOL(Compress)
ENGINE_TOOL(Dico)
ENGINE_TOOL(Normalize)
ENGINE_TOOL(Tokenize)

#undef ENGINE_TOOL

// The longest tag the text tools read, its opening brace included and its closing one not: Tokenize
// refuses a longer one, so Normalize keeps none, and need not look farther for the closing brace.
constexpr int MAX_TAG = 3998;

}  // namespace engine
