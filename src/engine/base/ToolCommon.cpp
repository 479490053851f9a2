/*
 * Shared tool helpers. Parser answers become encoding settings or fatal option messages, and error
 * numbers become a one-line reason. file_failure_reason feeds the print and die variants.
 * print_result_failure also records the lost result, and both close_written_file overloads use it
 * when a written file did not close cleanly.
 */
#include "engine/base/ToolCommon.h"

#include "engine/base/FileNames.h"
#include "engine/core/Error.h"
#include "engine/text/UnicodePrintf.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

namespace engine {

bool handle_encoding_option(int code, const OptVars& vars, ToolEncodings& encodings) {
    if (code == 'k') {
        if (vars.optarg == nullptr || vars.optarg[0] == '\0')
            die_with_message("Empty input_encoding argument\n");
        // The zeroed mask lets the decoded list stand alone instead of adding to the default.
        encodings.mask = 0;  // the list replaces the default
        if (!decode_accepted_encodings(&encodings.mask, vars.optarg))
            die_with_message("Invalid input_encoding argument %s\n", vars.optarg);
        return true;
    }
    if (code == 'q') {
        if (vars.optarg == nullptr || vars.optarg[0] == '\0')
            die_with_message("Empty output_encoding argument\n");
        int encoding = 0;
        int bom = 0;
        if (!encoding_from_keyword(&encoding, &bom, vars.optarg))
            die_with_message("Invalid output_encoding argument %s\n", vars.optarg);
        encodings.encoding = static_cast<Encoding>(encoding);
        encodings.bom = bom;
        return true;
    }
    return false;
}

void fail_option(int code, const OptVars& vars, char** argv) {
    // On a failed long option, getopt_long_r has already moved optind past it, so argv[optind - 1]
    // is that argument.
    const char* last = vars.optind > 0 ? argv[vars.optind - 1] : nullptr;
    if (last != nullptr && std::strncmp(last, "--", 2) == 0) {
        std::string name = last + 2;
        // "--lang=fr" is reported as "lang".
        name = name.substr(0, name.find('='));
        if (code == ':') die_with_message("Missing argument for option --%s\n", name.c_str());
        die_with_message("Invalid option --%s\n", name.c_str());
    }
    // A short option is named through optopt, the code the parser stored.
    if (code == ':') die_with_message("Missing argument for option -%c\n", vars.optopt);
    die_with_message("Invalid option -%c\n", vars.optopt);
}

void fail_arguments() {
    die_with_message("Invalid arguments: rerun with --help\n");
}

void print_tool_banner() {
    unichar banner[128];
    u_sprintf(banner, 128, "Linguistic engine tools, version %c.%c.%c\n", '1', '0', '0');
    u_printf("%S", banner);
}

void print_usage_with_banner(const char* usage) {
    print_tool_banner();
    u_printf("%s", usage);
}

std::string file_failure_reason(const char* name, int error) {
    // The file layer refuses what is no regular file (a FIFO would hold the tool, a device read never
    // end) and a write to a file being read (or held as the run's input) with these numbers, whose own
    // words would not say why.
    if (error == ETXTBSY) return "it is a file this run reads";
    // stat runs only for EINVAL or EISDIR, where the file's kind may explain the refusal.
    struct stat info {};
    if ((error == EINVAL || error == EISDIR) && name != nullptr && stat(name, &info) == 0 &&
        !S_ISREG(info.st_mode)) {
        if (S_ISDIR(info.st_mode)) return "it is a folder";
        if (S_ISFIFO(info.st_mode)) return "it is a FIFO";
        if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) return "it is a device";
        if (S_ISSOCK(info.st_mode)) return "it is a socket";
        return "it is no regular file";
    }
    // 0 gives an empty reason, so callers print the line without one.
    return error == 0 ? std::string() : std::string(std::strerror(error));
}

void print_file_failure(const char* what, const char* name, int error) {
    const std::string reason = file_failure_reason(name, error);
    if (reason.empty())
        print_error("Cannot %s %s\n", what, name);
    else
        print_error("Cannot %s %s: %s\n", what, name, reason.c_str());
}

void die_file_failure(const char* what, const char* name, int error) {
    const std::string reason = file_failure_reason(name, error);
    if (reason.empty()) die_with_message("Cannot %s %s\n", what, name);
    die_with_message("Cannot %s %s: %s\n", what, name, reason.c_str());
}

void hold_dictionaries(HeldInputs& inputs, std::string_view list) {
    while (!list.empty()) {
        // Example: "a.bin;;b.bin" holds a.bin and b.bin, each with its .inf name. The empty piece
        // is skipped.
        const size_t end = std::min(list.find(';'), list.size());
        const std::string name(list.substr(0, end));
        // The min keeps the last piece, which has no ';', from removing past the end.
        list.remove_prefix(std::min(end + 1, list.size()));
        if (name.empty()) continue;
        inputs.hold(name);
        inputs.hold(with_extension(name, ".inf"));
    }
}

void print_result_failure(const char* name, int error, const char* what) {
    print_file_failure(what, name, error);
    note_result_lost_and_said(name, error);
}

bool close_written_file(UFilePtr& file, const char* name, const char* what) {
    int error = 0;
    // release hands the file to u_fclose_error, so the owner never closes it again.
    if (u_fclose_error(file.release(), &error) == 0) return true;
    print_result_failure(name, error, what);
    return false;
}

bool close_written_file(AFilePtr& file, const char* name, bool failed, int error) {
    // errno is zeroed so that a failed close which sets no errno is reported without a reason.
    errno = 0;
    const int closed = af_fclose(file.release());
    if (!failed && closed == 0) return true;
    // An earlier write failure is reported with its own error number rather than the close's.
    print_result_failure(name, failed ? error : errno);
    return false;
}

}  // namespace engine
