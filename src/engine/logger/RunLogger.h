// The run logger: a file observer that records each tool run as a zip archive ("engine_log_%08u.ulp"
// in a folder): the command line, the tool's result, what it printed, and every file it read and
// wrote, with contents or sizes and CRC-32s. It is off until installed; each thread writes its own
// archive for the run it is executing, and the archive is finished (central directory written) at
// the end-of-run notification, which the dispatcher sends even when the tool ends with a fatal error.
#pragma once

#include <cstdint>

namespace engine {

struct AbstractFile;

// The installer's settings record. It must stay alive and unchanged between install and uninstall.
struct UniLoggerSpace {
    int size;                    // 44 for the caller of the original layout; not checked
    void* private_record;        // set by uni_logger_install
    int store_file_out_content;  // outputs stored under "dest/"
    int list_file_out;           // outputs measured, "test_info/list_file_out.txt" written
    int store_file_in_content;   // inputs stored under "src/"
    int list_file_in;            // inputs measured, "test_info/list_file_in.txt" written
    int keep_stdout;             // "test_info/std_out.txt"
    int keep_stderr;             // "test_info/std_err.txt"
    int logging_on;              // 0: no archive is opened
    const char* folder;          // folder of the archives and of the counter file
    const char* fixed_name;      // archive name used instead of a numbered one; none for numbered
};

// 1 when installed (observer registered); 0 when the thread slot cannot be created or the record is
// already installed.
int uni_logger_install(UniLoggerSpace* settings);
// 1 when it was installed.
int uni_logger_uninstall(UniLoggerSpace* settings);

// The archive entry name of a file: "*", "+" and "#" prefixes, a drive or server part, and one
// leading separator or "./" dropped.
const char* logger_relative_name(const char* name);

// Zip I/O through the unobserved operations of the file layer, so the logger never logs its own
// archive. `functions` is a minizip zlib_filefunc_def.
void fill_af_zip_filefunc(void* functions);

}  // namespace engine
