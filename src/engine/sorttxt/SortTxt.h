// SortTxt: sorts the lines of a text file in place by a sort order in which several characters may
// share one rank class, optionally reversed, with or without duplicate lines, and with a Thai mode.
#pragma once

#include "engine/base/Getopt.h"
#include "engine/text/UnicodeFile.h"

namespace engine {

int main_SortTxt(int argc, char** argv);
extern const char* const usage_SortTxt;
extern const char* const optstring_SortTxt;
extern const LongOption lopts_SortTxt[];

// Runs the SortTxt tool on `file_name` (the result of its main). `sort_order` and `line_info` may
// be none; `output_encoding` < 0 and `input_encodings` 0 leave the tool's defaults.
int sort_text_file(int output_encoding, int bom, int input_encodings, bool keep_duplicates, bool reverse,
                   const char* sort_order, const char* line_info, bool thai, const char* file_name);

}  // namespace engine
