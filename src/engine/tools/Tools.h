// The engine's tools as the dispatcher's table knows them: each one's main function, usage text
// and option tables.
#pragma once

#include "engine/base/Getopt.h"

namespace engine {

#define ENGINE_TOOL(NAME)                      \
    int main_##NAME(int argc, char** argv);    \
    extern const char* const usage_##NAME;     \
    extern const char* const optstring_##NAME; \
    extern const LongOption lopts_##NAME[];

ENGINE_TOOL(CheckDic)
ENGINE_TOOL(Compress)
ENGINE_TOOL(Concord)
ENGINE_TOOL(Dico)
ENGINE_TOOL(Fst2Txt)
ENGINE_TOOL(Locate)
ENGINE_TOOL(Normalize)
ENGINE_TOOL(SortTxt)
ENGINE_TOOL(Tokenize)

#undef ENGINE_TOOL

}  // namespace engine
