/*
 * Writes a crash report from signal context in the protocol buffers wire format: magic and version
 * bytes, then tagged fields and length-prefixed sub-messages. Every record function takes a File
 * pointer and returns its encoded length, writing nothing when the pointer is null, so each
 * sub-message is measured first and then written after its length prefix. Output goes through
 * crashrep_async_file_t, which buffers writes and refuses any write that would pass limit_bytes.
 * The thread and image records are measured and skipped when they would eat into bytes reserved
 * for the records that must still follow. crashrep_crash_callback opens the live report and writes
 * it from a writer that crashrep_log_writer_init filled in beforehand.
 */
#include "crash/ReportWriter.h"

#include "crash/BinaryImages.h"
#include "crash/CrashLog.h"
#include "crash/FrameWalker.h"
#include "crash/SignalNames.h"
#include "crash/ThreadSuspender.h"
#include "platform/Assert.h"
#include "platform/Device.h"
#include "platform/Error.h"
#include "platform/Log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace crash {
namespace {

using File = crashrep_async_file_t;

// Values of crashrep.OperatingSystem and crashrep.Architecture.
constexpr std::uint32_t kOperatingSystemLinux = 3;
#if defined(__x86_64__)
constexpr std::uint32_t kArchitecture = 1;  // X86_64
#elif defined(__i386__)
constexpr std::uint32_t kArchitecture = 0;  // X86_32
#elif defined(__powerpc64__)
constexpr std::uint32_t kArchitecture = 4;  // PPC64
#elif defined(__powerpc__)
constexpr std::uint32_t kArchitecture = 3;  // PPC
#else
constexpr std::uint32_t kArchitecture = 2;  // ARM
#endif

// Base-128 varint: seven bits per byte, lowest group first, with the high bit set on every byte
// except the last. Example: 300 gives 0xAC 0x02. A 64-bit value takes at most ten bytes, and the
// do-while still writes one byte for 0.
std::size_t encodeVarint(std::uint64_t value, std::uint8_t* out) {
    std::size_t length = 0;
    do {
        auto byte = static_cast<std::uint8_t>(value & 0x7F);
        value >>= 7;
        out[length++] = value ? static_cast<std::uint8_t>(byte | 0x80) : byte;
    } while (value);
    return length;
}

// Lowest byte first; for example 0x01020304 with a byteCount of 4 gives 04 03 02 01.
std::size_t encodeLittleEndian(std::uint64_t value, int byteCount, std::uint8_t* out) {
    for (int i = 0; i < byteCount; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
    return static_cast<std::size_t>(byteCount);
}

// The bits of the 4- or 8-byte value at value (any type: integer, float, double).
template <std::size_t Size>
std::uint64_t bitsOf(const void* value) {
    // memcpy reads the raw bits without an aliasing cast, so the caller must pass an object of
    // exactly Size bytes.
    if constexpr (Size == 4) {
        std::uint32_t bits;
        std::memcpy(&bits, value, 4);
        return bits;
    } else {
        std::uint64_t bits;
        std::memcpy(&bits, value, 8);
        return bits;
    }
}

bool writeOut(int fd, const void* bytes, std::size_t length) {
    if (writeFully(fd, bytes, length)) return true;
    CrashLogLine().text("Error occured writing to crash log: errno ").dec(errno).emit();
    return false;
}

// --- Field helpers: each packs one field and answers its length (measuring when file is null).

std::size_t packUInt32(File* file, std::uint32_t field, std::uint32_t value) {
    return crashrep_writer_pack(file, field, CRASHREP_TYPE_UINT32, &value);
}

std::size_t packEnum(File* file, std::uint32_t field, std::uint32_t value) {
    return crashrep_writer_pack(file, field, CRASHREP_TYPE_ENUM, &value);
}

std::size_t packUInt64(File* file, std::uint32_t field, std::uint64_t value) {
    return crashrep_writer_pack(file, field, CRASHREP_TYPE_UINT64, &value);
}

std::size_t packBool(File* file, std::uint32_t field, bool value) {
    return crashrep_writer_pack(file, field, CRASHREP_TYPE_BOOL, &value);
}

std::size_t packString(File* file, std::uint32_t field, const char* value) {
    return crashrep_writer_pack(file, field, CRASHREP_TYPE_STRING, value);
}

// A sub-message whose body is length bytes long: tag and length, then the body. Answers the whole
// field's length (without writing anything when file is null).
template <class Body>
std::size_t packMeasuredMessage(File* file, std::uint32_t field, std::size_t length, Body&& body) {
    // The body length is packed as the MESSAGE field's value, and that case reads only four bytes,
    // hence the 32-bit copy.
    auto bodyLength = static_cast<std::uint32_t>(length);
    std::size_t header = crashrep_writer_pack(file, field, CRASHREP_TYPE_MESSAGE, &bodyLength);
    // When only measuring, the body is not run at all; the caller's measured length stands in for
    // it.
    if (file) body(file);
    return header + bodyLength;
}

// A sub-message: its body measured, then tag and length, then the body for real.
template <class Body>
std::size_t packMessage(File* file, std::uint32_t field, Body&& body) {
    // The body runs twice, once with null to measure and once with the file to write, so it must
    // produce the same bytes both times; this is why threads stay suspended between the two
    // passes.
    return packMeasuredMessage(file, field, body(nullptr), body);
}

// Room for length more bytes while keeping reserve bytes for what must still follow.
bool fits(const File* file, std::size_t length, std::size_t reserve) {
    // A limit of 0 means no cap. Example: total 900, length 50, reserve 100, limit 1000 gives
    // 1050, which does not fit.
    return file->limit_bytes == 0 || file->total_bytes + length + reserve <= file->limit_bytes;
}

// --- Records

std::size_t writeSystemInfo(File* file, const crashrep_log_writer_t& writer, std::uint32_t timestamp) {
    std::size_t length = packEnum(file, 1, kOperatingSystemLinux);
    length += packString(file, 2, writer.os_version.c_str());
    length += packEnum(file, 3, kArchitecture);
    length += packUInt32(file, 4, timestamp);
    return length;
}

std::size_t writeApplicationInfo(File* file, const crashrep_log_writer_t& writer) {
    std::size_t length = packString(file, 1, writer.application_identifier.c_str());
    length += packString(file, 2, writer.application_version.c_str());
    return length;
}

std::size_t writeProcessInfo(File* file, const crashrep_log_writer_t& writer) {
    std::size_t length = 0;
    // Optional names and paths are packed only when they were found at initialisation; both
    // process ids are always present.
    if (writer.process_name) length += packString(file, 1, writer.process_name->c_str());
    length += packUInt32(file, 2, writer.process_id);
    if (writer.process_path) length += packString(file, 3, writer.process_path->c_str());
    if (writer.parent_process_name) length += packString(file, 4, writer.parent_process_name->c_str());
    length += packUInt32(file, 5, writer.parent_process_id);
    return length;
}

std::size_t writeFrame(File* file, const plframe_cursor_t& cursor) {
    std::uint64_t pc;
    // A failed read returns length 0, which leaves an empty frame message rather than no frame at
    // all.
    int error = plframe_get_reg(&cursor, PLFRAME_REG_IP, &pc);
    if (error != PLFRAME_ESUCCESS) {
        // Logging happens only in the writing pass, so the measuring pass does not log each
        // problem a second time.
        if (file)
            CrashLogLine()
                .text("Could not retrieve frame PC register: ")
                .text(plframe_strerror(error))
                .emit();
        return 0;
    }
    return packUInt64(file, 3, pc);
}

std::size_t writeRegisters(File* file, const ucontext_t* context) {
    plframe_cursor_t cursor;
    // A fresh frame-pointer cursor is used only for its first frame, the context itself, which is
    // the only frame that knows every register.
    int error = plframe_cursor_init(&cursor, context);
    if (error != PLFRAME_ESUCCESS) {
        if (file)
            CrashLogLine()
                .text("Failed to initialize frame cursor for crashed thread: ")
                .text(plframe_strerror(error))
                .emit();
        return 0;
    }
    // The first plframe_cursor_next only yields the context frame without stepping.
    if ((error = plframe_cursor_next(&cursor)) != PLFRAME_ESUCCESS) {
        if (file)
            CrashLogLine()
                .text("Could not fetch crashed thread frame: ")
                .text(plframe_strerror(error))
                .emit();
        return 0;
    }
    std::size_t length = 0;
    for (int regnum = 0; regnum < PLFRAME_REGISTER_COUNT; ++regnum) {
        // Each register becomes its own field-4 sub-message of name and value; a failed read packs
        // 0, so both passes produce the same length.
        length += packMessage(file, 4, [&](File* out) {
            std::uint64_t value = 0;
            int failure = plframe_get_reg(&cursor, regnum, &value);
            if (failure != PLFRAME_ESUCCESS) {
                value = 0;
                if (out)
                    CrashLogLine()
                        .text("Could not fetch register ")
                        .dec(regnum)
                        .text(" value: ")
                        .text(plframe_strerror(failure))
                        .emit();
            }
            // The loop bound keeps regnum inside the range where plframe_get_regname does not
            // abort.
            std::size_t body = packString(out, 1, plframe_get_regname(regnum));
            body += packUInt64(out, 2, value);
            return body;
        });
    }
    return length;
}

// One thread to describe; crashed selects the signal's own context over the context captured when
// the thread was suspended.
struct ThreadTarget {
    std::uint32_t number;  // index in the thread list
    pid_t thread;
    bool crashed;  // the calling thread, described by context
    const ucontext_t* context;
};

std::size_t writeThread(File* file, const ThreadTarget& target) {
    std::size_t length = packUInt32(file, 1, target.number);
    plframe_cursor_t cursor;
    // The crashed thread is the caller, so its stack is walked from the signal context; every
    // other thread is walked from the context captured by its suspension.
    int error = target.crashed ? plframe_cursor_unwind_init(&cursor, target.context)
                               : plframe_cursor_thread_init(&cursor, target.thread);
    if (error != PLFRAME_ESUCCESS) {
        if (file)
            CrashLogLine()
                .text("An error occured initializing the frame cursor: ")
                .text(plframe_strerror(error))
                .emit();
        // When no cursor can be made, the record still carries the thread number.
        return length;
    }
    int frames = 0;
    // next is called before the count is checked, so hitting the cap ends the loop with
    // PLFRAME_ESUCCESS, which is how the check below tells a capped walk from a finished one.
    while ((error = plframe_cursor_next(&cursor)) == PLFRAME_ESUCCESS && frames < kMaxFramesPerThread) {
        length += packMessage(file, 2, [&](File* out) { return writeFrame(out, cursor); });
        ++frames;
    }
    if (file && error == PLFRAME_ESUCCESS)
        CrashLogLine().text("Stopped stack walking after ").dec(frames).text(" frames").emit();
    else if (file && error != PLFRAME_ENOFRAME)
        CrashLogLine().text("Terminated stack walking early: ").text(plframe_strerror(error)).emit();
    length += packBool(file, 3, target.crashed);
    // Only the crashed thread gets a register dump, taken from the signal context.
    if (target.crashed) length += writeRegisters(file, target.context);
    return length;
}

std::size_t writeImage(File* file, const BinaryImage& image) {
    std::size_t length = packUInt64(file, 2, image.size);
    length += packUInt64(file, 1, image.base);
    length += packString(file, 3, image.path);
    // The build-id field is left out entirely when an image has none.
    if (image.buildIdLength > 0) {
        crashrep_bytes_t uuid{image.buildIdLength, image.buildId};
        length += crashrep_writer_pack(file, 4, CRASHREP_TYPE_BYTES, &uuid);
    }
    return length;
}

std::size_t writeException(File* file, const crashrep_log_writer_t& writer) {
    std::size_t length = packString(file, 1, writer.uncaught_exception.name.c_str());
    length += packString(file, 2, writer.uncaught_exception.reason.c_str());
    return length;
}

// "#" and the number, for a signal or code without a name.
void formatUnnamed(int number, char (&out)[16]) {
    char digits[12];
    int count = 0;
    // Negating through unsigned arithmetic also covers INT_MIN. The longest output,
    // "#-2147483648", takes 13 bytes including the terminator, within the 16 of out. Example: -11
    // gives "#-11".
    unsigned magnitude = number < 0 ? 0u - static_cast<unsigned>(number) : static_cast<unsigned>(number);
    do {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    int at = 0;
    out[at++] = '#';
    if (number < 0) out[at++] = '-';
    while (count) out[at++] = digits[--count];
    out[at] = '\0';
}

// The fault address; for a signal a process sent (kill, raise, abort), which has none, the
// sender's process id.
std::uint64_t signalAddress(const siginfo_t* info) {
    // An si_code of zero or below marks a signal sent by a process rather than raised by a fault,
    // so si_addr carries nothing useful.
    if (info->si_code <= 0) return static_cast<std::uint32_t>(info->si_pid);
    return reinterpret_cast<std::uintptr_t>(info->si_addr);
}

std::size_t writeSignal(File* file, const siginfo_t* info) {
    char unnamedSignal[16], unnamedCode[16];
    // An unknown signal number or code is still reported, as "#" followed by its number.
    const char* name = crashrep_async_signal_signame(info->si_signo);
    if (!name) {
        if (file)
            CrashLogLine()
                .text("Warning -- unhandled signal number (signo=")
                .dec(info->si_signo)
                .text("). This is a bug.")
                .emit();
        formatUnnamed(info->si_signo, unnamedSignal);
        name = unnamedSignal;
    }
    const char* code = crashrep_async_signal_sigcode(info->si_signo, info->si_code);
    if (!code) {
        if (file)
            CrashLogLine()
                .text("Warning -- unhandled signal sicode (signo=")
                .dec(info->si_signo)
                .text(", code=")
                .dec(info->si_code)
                .text("). This is a bug.")
                .emit();
        formatUnnamed(info->si_code, unnamedCode);
        code = unnamedCode;
    }
    std::size_t length = packString(file, 1, name);
    length += packString(file, 2, code);
    length += packUInt64(file, 3, signalAddress(info));
    return length;
}

// Reads the whole image list once only to size the images section, so that thread records leave it
// room; images later skipped for lack of room are counted here as well.
std::size_t measureImages() {
    std::size_t length = 0;
    BinaryImageReader reader;
    BinaryImage image;
    while (reader.next(image))
        length += packMessage(nullptr, 4, [&](File* out) { return writeImage(out, image); });
    return length;
}

void writeImages(File* file, std::size_t reserve) {
    BinaryImageReader reader;
    if (!reader.isOpen()) {
        CrashLogLine().text("Could not read the binary image list: errno ").dec(errno).emit();
        return;
    }
    BinaryImage image;
    while (reader.next(image)) {
        auto body = [&](File* out) { return writeImage(out, image); };
        std::size_t length = body(nullptr);
        // The measured body length is reused, so writeImage runs a third time only for an image
        // that is actually written.
        if (fits(file, packMeasuredMessage(nullptr, 4, length, body), reserve))
            packMeasuredMessage(file, 4, length, body);
        else
            CrashLogLine().text("No room left in the report for image ").text(image.path).emit();
    }
}

// Every thread, in /proc/self/task order. reserve: bytes that must stay free for what follows.
void writeThreads(File* file, const ucontext_t* context, std::size_t reserve) {
    // A fixed array on the stack, because nothing may be allocated in signal context.
    pid_t threads[kMaxThreads];
    int count = listThreads(threads, kMaxThreads);
    if (count < 0) {
        CrashLogLine().text("Fetching thread list failed").emit();
        return;
    }
    pid_t self = currentThread();
    int crashedIndex = -1;
    // crashedIndex stays at -1 when the calling thread is not in the list, and then no record is
    // marked crashed.
    for (int i = 0; i < count; ++i)
        if (threads[i] == self) crashedIndex = i;
    // The crashed thread's record is measured first, so that the threads before it leave it room.
    std::size_t crashedBodyLength = 0, crashedLength = 0;
    if (crashedIndex >= 0) {
        ThreadTarget crashed{static_cast<std::uint32_t>(crashedIndex), self, true, context};
        auto body = [&](File* out) { return writeThread(out, crashed); };
        crashedBodyLength = body(nullptr);
        crashedLength = packMeasuredMessage(nullptr, 3, crashedBodyLength, body);
    }
    for (int i = 0; i < count; ++i) {
        ThreadTarget target{static_cast<std::uint32_t>(i), threads[i], i == crashedIndex, context};
        auto body = [&](File* out) { return writeThread(out, target); };
        if (target.crashed) {
            // The crashed thread is never suspended: it is the thread running this code.
            if (fits(file, crashedLength, reserve))
                packMeasuredMessage(file, 3, crashedBodyLength, body);
            else
                CrashLogLine().text("No room left in the report for the crashed thread").emit();
            continue;
        }
        if (!suspendThread(target.thread)) {
            CrashLogLine().text("Could not suspend thread ").dec(target.thread).emit();
            continue;
        }
        // Threads listed before the crashed one must also leave room for its record; later ones
        // need not, since it is already written. Example: reserve 2000 and crashedLength 3000 give
        // 5000 for a thread at a lower index.
        std::size_t stillToCome = reserve + (i < crashedIndex ? crashedLength : 0);
        std::size_t length = body(nullptr);  // the thread stays suspended, so its stack stays as measured
        if (fits(file, packMeasuredMessage(nullptr, 3, length, body), stillToCome))
            packMeasuredMessage(file, 3, length, body);
        else
            CrashLogLine().text("No room left in the report for thread ").dec(target.thread).emit();
        // Each thread is resumed whether or not its record fit, once both of its passes are done.
        resumeThread(target.thread);
    }
}

// The first line of a small text file (a /proc entry), or nullopt with errno set.
std::optional<std::string> readFirstLine(const std::string& path) {
    // This allocates, so it runs only while the writer is being initialised, never in the crash
    // path.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string text;
    char buffer[256];
    ssize_t got;
    while ((got = read(fd, buffer, sizeof(buffer))) > 0) text.append(buffer, static_cast<std::size_t>(got));
    // errno is saved before close, which could replace it.
    int failure = errno;
    close(fd);
    if (got < 0) {
        errno = failure;
        return std::nullopt;
    }
    // With no newline, find returns npos and the whole text is kept.
    return text.substr(0, text.find('\n'));
}

}  // namespace

// --- Output file

void crashrep_async_file_init(crashrep_async_file_t* file, int fd, std::uint64_t limit_bytes) {
    file->fd = fd;
    file->limit_bytes = limit_bytes;
    file->total_bytes = 0;
    file->buflen = 0;
}

bool crashrep_async_file_write(crashrep_async_file_t* file, const void* data, std::size_t length) {
    // A write that would pass the limit is refused whole, before total_bytes changes, so a later
    // smaller write may still be accepted.
    if (file->limit_bytes != 0 && file->total_bytes + length > file->limit_bytes) return false;
    file->total_bytes += length;
    // The buffer is flushed before anything that would overflow it, which keeps the bytes in
    // order.
    if (file->buflen + length > sizeof(file->buffer) && !crashrep_async_file_flush(file)) return false;
    // A block larger than the buffer is written straight through, after the flush above has
    // emptied the buffer.
    if (length > sizeof(file->buffer)) return writeOut(file->fd, data, length);
    std::memcpy(file->buffer + file->buflen, data, length);
    file->buflen += length;
    return true;
}

bool crashrep_async_file_flush(crashrep_async_file_t* file) {
    if (file->buflen == 0) return true;
    bool written = writeOut(file->fd, file->buffer, file->buflen);
    // The buffer is emptied even when the write fails, so its bytes are never repeated by a later
    // flush.
    file->buflen = 0;
    return written;
}

bool crashrep_async_file_close(crashrep_async_file_t* file) {
    // The descriptor is closed even when the flush failed; the result is false if either step
    // fails.
    bool flushed = crashrep_async_file_flush(file);
    if (close(file->fd) != 0) {
        CrashLogLine().text("Error closing file: errno ").dec(errno).emit();
        return false;
    }
    return flushed;
}

// --- Packer

std::size_t crashrep_writer_pack(crashrep_async_file_t* file, std::uint32_t field, crashrep_field_type_t type,
                                 const void* value) {
    // The tag is a varint of field << 3 and can take ten bytes, and a varint or fixed value takes
    // at most ten more.
    std::uint8_t header[20];  // tag (at most 10 bytes) and a varint or fixed value (at most 10)
    std::size_t length = 0;
    const void* payload = nullptr;
    std::size_t payloadLength = 0;
    auto tag = [&](std::uint64_t wireType) {
        length = encodeVarint(static_cast<std::uint64_t>(field) << 3 | wireType, header);
    };
    switch (type) {
        // Example: -1 is sign-extended to 64 bits and encoded as nine 0xFF bytes followed by 0x01.
        case CRASHREP_TYPE_INT32:  // a negative value is sign-extended: ten bytes
            tag(0);
            length += encodeVarint(static_cast<std::uint64_t>(static_cast<std::int64_t>(
                                       static_cast<std::int32_t>(bitsOf<4>(value)))),
                                   header + length);
            break;
        case CRASHREP_TYPE_SINT32: {
            auto v = static_cast<std::int32_t>(bitsOf<4>(value));
            tag(0);
            // ZigZag keeps small negative numbers short: 0 gives 0, -1 gives 1, 1 gives 2 and -2
            // gives 3.
            length += encodeVarint((static_cast<std::uint32_t>(v) << 1) ^ static_cast<std::uint32_t>(v >> 31),
                                   header + length);
            break;
        }
        case CRASHREP_TYPE_SFIXED32:
        case CRASHREP_TYPE_FIXED32:
        case CRASHREP_TYPE_FLOAT:
            // Wire type 5 carries four raw little-endian bytes; wire type 1 below carries eight.
            tag(5);
            length += encodeLittleEndian(bitsOf<4>(value), 4, header + length);
            break;
        case CRASHREP_TYPE_INT64:
        case CRASHREP_TYPE_UINT64:
            tag(0);
            length += encodeVarint(bitsOf<8>(value), header + length);
            break;
        case CRASHREP_TYPE_SINT64: {
            auto v = static_cast<std::int64_t>(bitsOf<8>(value));
            tag(0);
            length += encodeVarint((static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63),
                                   header + length);
            break;
        }
        case CRASHREP_TYPE_SFIXED64:
        case CRASHREP_TYPE_FIXED64:
        case CRASHREP_TYPE_DOUBLE:
            tag(1);
            length += encodeLittleEndian(bitsOf<8>(value), 8, header + length);
            break;
        case CRASHREP_TYPE_UINT32:
        case CRASHREP_TYPE_ENUM:
        case CRASHREP_TYPE_MESSAGE:  // the body's length
            // A sub-message's header is wire type 2 followed by its body length; the caller writes
            // the body after it.
            tag(type == CRASHREP_TYPE_MESSAGE ? 2 : 0);
            length += encodeVarint(bitsOf<4>(value), header + length);
            break;
        case CRASHREP_TYPE_BOOL:
            tag(0);
            // A single byte of 0 or 1 is already a valid varint.
            header[length++] = *static_cast<const bool*>(value) ? 1 : 0;
            break;
        case CRASHREP_TYPE_STRING:
            payload = value;
            // The string is written without its terminator, as a payload that follows the header.
            payloadLength = std::strlen(static_cast<const char*>(value));
            tag(2);
            length += encodeVarint(payloadLength, header + length);
            break;
        case CRASHREP_TYPE_BYTES: {
            auto* bytes = static_cast<const crashrep_bytes_t*>(value);
            payload = bytes->data;
            payloadLength = bytes->length;
            tag(2);
            length += encodeVarint(payloadLength, header + length);
            break;
        }
        default:
            // An unknown type aborts, because its length could not be measured.
            CrashLogLine().text("Unhandled field type ").dec(type).emit();
            abort();
    }
    // With a null file only the length is computed, and measuring and writing return the same
    // count.
    if (file) {
        crashrep_async_file_write(file, header, length);
        if (payloadLength > 0) crashrep_async_file_write(file, payload, payloadLength);
    }
    return length + payloadLength;
}

// --- Writer

int crashrep_log_writer_init(crashrep_log_writer_t* writer, std::string_view application_identifier,
                             std::string_view application_version) {
    *writer = crashrep_log_writer_t{};
    // Everything the crash path needs as text is gathered here, outside signal context, so the
    // crash only reads finished strings.
    writer->application_identifier = application_identifier;
    writer->application_version = application_version;
    writer->os_version = platform::Device::systemVersion();

    writer->process_id = static_cast<std::uint32_t>(getpid());
    writer->process_name = readFirstLine("/proc/self/comm");
    if (!writer->process_name)
        platform::log(platform::LogLevel::Warning, "[CrashReport] Could not retreive process name: " +
                                                       platform::posixError(errno).description());
    char path[PATH_MAX];
    // readlink does not terminate the path, so the returned length bounds the copy, and only a
    // positive length is kept.
    ssize_t pathLength = readlink("/proc/self/exe", path, sizeof(path));
    if (pathLength > 0) writer->process_path.emplace(path, static_cast<std::size_t>(pathLength));

    writer->parent_process_id = static_cast<std::uint32_t>(getppid());
    writer->parent_process_name =
        readFirstLine("/proc/" + std::to_string(writer->parent_process_id) + "/comm");
    if (!writer->parent_process_name)
        platform::log(platform::LogLevel::Warning, "[CrashReport] Could not retreive parent process name: " +
                                                       platform::posixError(errno).description());
    return 0;
}

void crashrep_log_writer_set_exception(crashrep_log_writer_t* writer, std::string name, std::string reason) {
    QV_ASSERT(!writer->uncaught_exception.has_exception, "writer->uncaught_exception.has_exception == false");
    writer->uncaught_exception.name = std::move(name);
    writer->uncaught_exception.reason = std::move(reason);
    // Setting has_exception makes the report include the field-5 exception record.
    writer->uncaught_exception.has_exception = true;
}

int crashrep_log_writer_write(const crashrep_log_writer_t* writer, crashrep_async_file_t* file,
                              const siginfo_t* info, const ucontext_t* context) {
    crashrep_async_file_write(file, kCrashReportMagic, sizeof(kCrashReportMagic));
    crashrep_async_file_write(file, &kCrashReportVersion, 1);

    // The timestamp stays 0 when the clock cannot be read; seconds are truncated to 32 bits.
    std::uint32_t timestamp = 0;
    timeval now;
    if (gettimeofday(&now, nullptr) == 0)
        timestamp = static_cast<std::uint32_t>(now.tv_sec);
    else
        CrashLogLine().text("Failed to fetch timestamp: errno ").dec(errno).emit();

    // The system, application and process records are small and are written first, without any
    // room check.
    packMessage(file, 1, [&](File* out) { return writeSystemInfo(out, *writer, timestamp); });
    packMessage(file, 2, [&](File* out) { return writeApplicationInfo(out, *writer); });
    packMessage(file, 7, [&](File* out) { return writeProcessInfo(out, *writer); });

    const bool hasException = writer->uncaught_exception.has_exception;
    auto exceptionBody = [&](File* out) { return writeException(out, *writer); };
    auto signalBody = [&](File* out) { return writeSignal(out, info); };
    // The signal record, plus the exception record when there is one, is measured before anything
    // else so that the thread and image records always leave it room at the end.
    std::size_t tail = packMessage(nullptr, 6, signalBody);
    if (hasException) tail += packMessage(nullptr, 5, exceptionBody);

    // Threads keep back room for the images and the tail, while images keep back room for the tail
    // alone. Example: images 4000 and tail 200 leave threads stopping 4200 bytes short of the
    // limit.
    writeThreads(file, context, measureImages() + tail);
    writeImages(file, tail);
    if (hasException) packMessage(file, 5, exceptionBody);
    packMessage(file, 6, signalBody);
    return 0;
}

// The writer holds nothing that needs releasing here.
int crashrep_log_writer_close(crashrep_log_writer_t*) {
    return 0;
}

namespace {

// Opens the live report for writing, emptied. It is the reporter's own file: what stands at its name
// and is no regular file of that one name (a link, wherever it leads; a FIFO; a folder; a hard link to
// another name) is moved to the aside path first, never written through nor waited on. -1 with errno
// set when it cannot be had. Only async-signal-safe calls.
int openLiveReport(const crashrep_crash_context_t& crash) {
    // O_NOFOLLOW makes a symbolic link fail with ELOOP, and O_NONBLOCK makes a FIFO without a
    // reader fail with ENXIO instead of blocking.
    constexpr int kFlags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
    for (int attempt = 0;; ++attempt) {
        int fd;
        do {
            // After a rename the name should be free, so the second attempt uses O_EXCL and fails
            // if anything has appeared there since.
            fd = open(crash.report_path, attempt == 0 ? kFlags : kFlags | O_EXCL, 0600);
        } while (fd < 0 && errno == EINTR);
        struct stat info {};
        // Only a regular file with exactly one link is used, and it is truncated so that bytes of
        // an earlier, longer report cannot trail the new one.
        if (fd >= 0 && fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_nlink == 1) {
            if (ftruncate(fd, 0) == 0) return fd;
            const int failure = errno;
            close(fd);
            errno = failure;
            return -1;
        }
        if (fd >= 0) {
            close(fd);
            errno = EEXIST;
        }
        // ELOOP, ENXIO, EISDIR and the EEXIST set above mean that something unsuitable stands at
        // the name and should be moved aside; any other error, or any failure on the second
        // attempt, gives up.
        if (attempt > 0 || (fd < 0 && errno != ELOOP && errno != ENXIO && errno != EISDIR && errno != EEXIST))
            return -1;
        if (rename(crash.report_path, crash.aside_path) != 0) return -1;
    }
}

}  // namespace

// The callback handed to the signal handler, with context pointing at the crashrep_crash_context_t
// registered with it. When the report cannot be opened it logs and returns, and the signal is
// still raised again afterwards.
void crashrep_crash_callback(int, siginfo_t* info, ucontext_t* uap, void* context) {
    auto* crash = static_cast<crashrep_crash_context_t*>(context);
    const int fd = openLiveReport(*crash);
    if (fd < 0) {
        CrashLogLine().text("Could not open the crashlog output file: errno ").dec(errno).emit();
        return;
    }
    crashrep_async_file_t file;
    // kCrashReportMaxBytes bounds the file: every write past it is refused.
    crashrep_async_file_init(&file, fd, kCrashReportMaxBytes);
    crashrep_log_writer_write(crash->writer, &file, info, uap);
    crashrep_log_writer_close(crash->writer);
    // Closing also flushes whatever is still in the buffer.
    crashrep_async_file_close(&file);
}

}  // namespace crash
