// What every tool does alike: the common option errors, the encoding options -k/-q, the usage
// printed after the banner, and the one line that says why a file could not be opened or written.
#pragma once

#include "engine/base/Getopt.h"
#include "engine/text/UnicodeFile.h"

#include <string>
#include <string_view>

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

// Why the file `name` could not be opened, made or written, from the error number the attempt left:
// the system's words ("No space left on device"), or what the file is when the file layer refused it as no
// regular file ("it is a FIFO") or as a file being read; empty when the error is unknown (0).
std::string file_failure_reason(const char* name, int error);

// Says in one line on the engine's standard error that the file could not be opened, made or written,
// and why: "Cannot <what> NAME: REASON" (what: "open file", "create file", "write"...).
void print_file_failure(const char* what, const char* name, int error);
// The same line, then the tool ends as die_with_message ends it.
[[noreturn]] void die_file_failure(const char* what, const char* name, int error);

// Says in one line that a result of the run could not be made or written ("Cannot write NAME: REASON"),
// and fails the run for it (files/AbstractFile.h, RunResultsWatch), for a tool that goes on without it.
void print_result_failure(const char* name, int error, const char* what = "write");

// Holds as the run's inputs the dictionaries of a list joined by ";": each .bin and the .inf beside it.
void hold_dictionaries(HeldInputs& inputs, std::string_view list);

// Closes a text file a tool wrote. When not all of it reached the file (a full disk, a device refusing
// writes, a file-size limit), says so in one line, "Cannot write NAME: REASON", and answers false: a
// tool must not report success over a truncated output.
bool close_written_file(UFilePtr& file, const char* name, const char* what = "write");
// The same for a file of the file layer (a binary one), whose writer keeps what it was refused: `failed`
// says a write failed before the close, `error` its error number (0 when unknown).
bool close_written_file(AFilePtr& file, const char* name, bool failed, int error);

}  // namespace engine
