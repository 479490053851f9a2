// CheckDic: checks every line of a text dictionary (inflected or not) and writes CHECK_DIC.TXT beside
// it with the errors found, then statistics, the characters used in the forms and the codes used.
#pragma once

#include "engine/base/Getopt.h"

namespace engine {

int main_CheckDic(int argc, char** argv);
extern const char* const usage_CheckDic;
extern const char* const optstring_CheckDic;
extern const LongOption lopts_CheckDic[];

}  // namespace engine
