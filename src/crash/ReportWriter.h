// The crash report file and the code that writes it from inside the dying process.
//
// The file is the 8 ASCII bytes "crashrep" (no terminating zero), a version byte (1), then one
// crashrep.CrashReport message to the end of the file (crash_report.proto), in the protocol-buffer wire
// format. Top-level fields are written in the order system info (1), application info (2), process info (7),
// threads (3), images (4), exception (5, only after an uncaught exception) and signal (6).
//
// The writer runs in signal context, so it packs fields itself instead of building messages: it
// allocates nothing and takes no locks. A sub-message's length must precede its body, so every
// sub-message is produced twice, first with a null file (which only counts bytes), then for real;
// both passes read the same unchanging state. Output goes through a 256-byte buffer on the stack.
//
// A report never exceeds its limit and always decodes: images, exception and signal are measured
// first and room is kept for them (and for the crashed thread); another thread whose record would
// not leave that room is left out, with a log line. Each thread lists at most kMaxFramesPerThread
// frames, so a runaway recursion cannot crowd out the others.
#pragma once

#include <signal.h>
#include <ucontext.h>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace crash {

inline constexpr char kCrashReportMagic[8] = {'c', 'r', 'a', 's', 'h', 'r', 'e', 'p'};
inline constexpr std::uint8_t kCrashReportVersion = 1;
inline constexpr std::size_t kCrashReportHeaderLength = sizeof(kCrashReportMagic) + 1;
inline constexpr std::uint64_t kCrashReportMaxBytes = 65536;
inline constexpr int kMaxFramesPerThread = 512;
inline constexpr int kMaxThreads = 1024;

// --- Output file ---------------------------------------------------------------------------------

struct crashrep_async_file_t {
    int fd;
    std::uint64_t limit_bytes;  // 0: no limit
    std::uint64_t total_bytes;  // accepted so far, buffered or written
    std::size_t buflen;         // bytes waiting in buffer
    char buffer[256];
};

void crashrep_async_file_init(crashrep_async_file_t* file, int fd, std::uint64_t limit_bytes);
// Accepts all of the bytes or none: false when they would pass the limit (nothing is counted then)
// or when writing fails (logged). Pieces longer than the buffer go straight to the descriptor.
bool crashrep_async_file_write(crashrep_async_file_t* file, const void* data, std::size_t length);
bool crashrep_async_file_flush(crashrep_async_file_t* file);
// Flushes and closes the descriptor.
bool crashrep_async_file_close(crashrep_async_file_t* file);

// --- Field packer --------------------------------------------------------------------------------

// Field types, numbered as protobuf-c numbers them.
enum crashrep_field_type_t : int {
    CRASHREP_TYPE_INT32 = 0,
    CRASHREP_TYPE_SINT32 = 1,
    CRASHREP_TYPE_SFIXED32 = 2,
    CRASHREP_TYPE_INT64 = 3,
    CRASHREP_TYPE_SINT64 = 4,
    CRASHREP_TYPE_SFIXED64 = 5,
    CRASHREP_TYPE_UINT32 = 6,
    CRASHREP_TYPE_FIXED32 = 7,
    CRASHREP_TYPE_UINT64 = 8,
    CRASHREP_TYPE_FIXED64 = 9,
    CRASHREP_TYPE_FLOAT = 10,
    CRASHREP_TYPE_DOUBLE = 11,
    CRASHREP_TYPE_BOOL = 12,
    CRASHREP_TYPE_ENUM = 13,
    CRASHREP_TYPE_STRING = 14,
    CRASHREP_TYPE_BYTES = 15,
    CRASHREP_TYPE_MESSAGE = 16,
};

// The value of a bytes field.
struct crashrep_bytes_t {
    std::size_t length;
    const void* data;
};

// Packs one field and answers its encoded length; with a null file it only measures. value points
// at the field's C type (int32_t, uint32_t for uint32 and enum, uint64_t, bool, float, double …); a
// string is the zero-terminated text itself; bytes are a crashrep_bytes_t; a message is its uint32_t
// length from the measuring pass, and only the tag and length are written (the body follows).
// An unknown type is logged and aborts.
std::size_t crashrep_writer_pack(crashrep_async_file_t* file, std::uint32_t field, crashrep_field_type_t type,
                                 const void* value);

// --- Report writer -------------------------------------------------------------------------------

// What the report says of the application and process: filled when crash reporting is enabled
// (outside signal context) and only read afterwards, except the uncaught exception.
struct crashrep_log_writer_t {
    std::string os_version;
    std::string application_identifier;
    std::string application_version;
    std::optional<std::string> process_name;
    std::uint32_t process_id = 0;
    std::optional<std::string> process_path;
    std::optional<std::string> parent_process_name;
    std::uint32_t parent_process_id = 0;
    struct {
        bool has_exception = false;
        std::string name;
        std::string reason;
    } uncaught_exception;
};

// Fills the record for this process: the system's release, the names from /proc. Always 0.
int crashrep_log_writer_init(crashrep_log_writer_t* writer, std::string_view application_identifier,
                             std::string_view application_version);
// Records the uncaught exception; a second call is a programming error (QV_ASSERT).
void crashrep_log_writer_set_exception(crashrep_log_writer_t* writer, std::string name, std::string reason);
// Writes the whole report of this process: the calling thread is the crashed one, described by
// context; every other thread is suspended in turn while its stack is read. Always 0.
int crashrep_log_writer_write(const crashrep_log_writer_t* writer, crashrep_async_file_t* file,
                              const siginfo_t* info, const ucontext_t* context);
// Nothing to release; 0.
int crashrep_log_writer_close(crashrep_log_writer_t* writer);

// What the crash callback needs, made when crash reporting is enabled.
struct crashrep_crash_context_t {
    crashrep_log_writer_t* writer;
    const char* report_path;  // the live report, created or truncated at crash time
    const char* aside_path;   // where what stands at report_path and is no report of ours is moved
};

// The signal handler's callback: writes the live report (context is a crashrep_crash_context_t).
void crashrep_crash_callback(int signal, siginfo_t* info, ucontext_t* uap, void* context);

}  // namespace crash
