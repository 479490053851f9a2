// The Concord tool: its options, and the files of the text's analysis folder that it reads before
// building the concordance (concord/Concord.h).
#pragma once

#include "engine/base/Getopt.h"

namespace engine {

int main_Concord(int argc, char** argv);
extern const char* const usage_Concord;
extern const char* const optstring_Concord;
extern const LongOption lopts_Concord[];

}  // namespace engine
