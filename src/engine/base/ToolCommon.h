// What every tool does alike: the common option errors, the encoding options -k/-q, and the
// usage printed after the banner.
#pragma once

#include "engine/base/Getopt.h"
#include "engine/text/UnicodeFile.h"

namespace engine {

// The encodings of one tool run: accepted input encodings and the output encoding.
struct ToolEncodings {
    int mask = USE_BOM_MASK;
    Encoding encoding = UTF16_LE;
    int bom = DEFAULT_BOM;
};

// Handles the parser's answer for -k/--input_encoding and -q/--output_encoding (fatal on an empty
// or unknown value); false when the code is neither.
bool handle_encoding_option(int code, const OptVars& vars, ToolEncodings& encodings);

// The option parser's error codes ('?' invalid option, ':' missing argument): fatal with the
// common message naming the short or long option.
[[noreturn]] void fail_option(int code, const OptVars& vars, char** argv);

// "Invalid arguments: rerun with --help\n", fatal.
[[noreturn]] void fail_arguments();

// "Linguistic engine tools, version 1.0.0", on the standard output.
void print_tool_banner();

// The banner, then the tool's usage text.
void print_usage_with_banner(const char* usage);

}  // namespace engine
