// The report writer's pieces (field packer, buffered output file, signal names) and a whole report
// of this test process written outside signal context, read back with the decoder.
#include "ParkedThreads.h"
#include "crash/CrashReport.h"
#include "crash/FrameWalker.h"
#include "crash/ReportWriter.h"
#include "crash/SignalNames.h"
#include "crash/ThreadSuspender.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/futex.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <atomic>
#include <climits>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

namespace crash {
namespace {

// An anonymous in-memory file to write into and read back.
class MemoryFile {
public:
    // memfd_create returns -1 on failure; the destructor closes only a descriptor of 0 or above.
    MemoryFile() : fd_(memfd_create("crash-report", 0)) {}
    ~MemoryFile() {
        if (fd_ >= 0) close(fd_);
    }
    int fd() const { return fd_; }
    // Hands the descriptor to the caller and leaves -1 behind, so this object no longer closes it;
    // the limited file below closes it itself.
    int release() { return std::exchange(fd_, -1); }
    // lseek leaves the offset at the end, where later writes go anyway. pread reads from offset 0
    // without moving it.
    std::vector<std::uint8_t> bytes() const {
        std::vector<std::uint8_t> content(static_cast<std::size_t>(lseek(fd_, 0, SEEK_END)));
        EXPECT_EQ(pread(fd_, content.data(), content.size(), 0), static_cast<ssize_t>(content.size()));
        return content;
    }

private:
    int fd_;
};

// Reads groups of two hex digits spaced three characters apart: "08 ac 02" gives 0x08, 0xAC, 0x02.
// An empty string gives no bytes.
std::vector<std::uint8_t> hexBytes(const std::string& hex) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t at = 0; at + 1 < hex.size(); at += 3)
        bytes.push_back(std::stoi(hex.substr(at, 2), nullptr, 16));
    return bytes;
}

// Each key byte is the field number shifted left by 3, ORed with the wire type. Field 1 varint
// gives 0x08, field 2 fixed32 gives 0x15, field 2 64-bit gives 0x11, and field 3 length-delimited
// gives 0x1a.
TEST(ReportWriterTest, PacksEachFieldTypeAndMeasuresWhatItWrites) {
    std::int32_t minusOne = -1, plusOne = 1;
    std::int64_t minusTwo = -2;
    std::uint32_t three = 3, fiveByteBody = 5, threeHundred = 300, one = 1;
    std::uint64_t top = 1ULL << 63;
    double oneAndHalf = 1.5;
    bool yes = true;
    const std::uint8_t raw[] = {1, 2};
    crashrep_bytes_t bytes{sizeof(raw), raw};
    struct Case {
        std::uint32_t field;
        crashrep_field_type_t type;
        const void* value;
        const char* expected;
    };
    // 300 packs as 0xAC 0x02: its low seven bits 0x2C with the continuation bit set, then 300 >> 7
    // = 2. Zig-zag maps -1 to 1, 1 to 2 and -2 to 3. In the last case the key (1 << 29) << 3
    // equals 1 << 32, five varint bytes ending in 0x10.
    const Case table[] = {
        {1, CRASHREP_TYPE_UINT32, &threeHundred, "08 ac 02"},
        {1, CRASHREP_TYPE_INT32, &minusOne, "08 ff ff ff ff ff ff ff ff ff 01"},  // sign-extended: 10 bytes
        {1, CRASHREP_TYPE_INT32, &plusOne, "08 01"},
        {1, CRASHREP_TYPE_SINT32, &minusOne, "08 01"},  // zig-zag
        {1, CRASHREP_TYPE_SINT32, &plusOne, "08 02"},
        {1, CRASHREP_TYPE_SINT64, &minusTwo, "08 03"},
        {1, CRASHREP_TYPE_UINT64, &top, "08 80 80 80 80 80 80 80 80 80 01"},
        {1, CRASHREP_TYPE_ENUM, &three, "08 03"},
        {2, CRASHREP_TYPE_FIXED32, &one, "15 01 00 00 00"},
        {2, CRASHREP_TYPE_DOUBLE, &oneAndHalf, "11 00 00 00 00 00 00 f8 3f"},
        {3, CRASHREP_TYPE_BOOL, &yes, "18 01"},
        {2, CRASHREP_TYPE_STRING, "hi", "12 02 68 69"},
        {2, CRASHREP_TYPE_STRING, "", "12 00"},
        {4, CRASHREP_TYPE_BYTES, &bytes, "22 02 01 02"},
        {3, CRASHREP_TYPE_MESSAGE, &fiveByteBody, "1a 05"},           // only tag and length: the body follows
        {1u << 29, CRASHREP_TYPE_UINT32, &one, "80 80 80 80 10 01"},  // a tag past 32 bits
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.expected);
        MemoryFile memory;
        crashrep_async_file_t file;
        // A limit of 0 sets no limit; the next test writes 600 bytes under it.
        crashrep_async_file_init(&file, memory.fd(), 0);
        // Given no file, pack only measures, and that size must match what it really writes.
        std::size_t measured = crashrep_writer_pack(nullptr, c.field, c.type, c.value);
        std::size_t written = crashrep_writer_pack(&file, c.field, c.type, c.value);
        // Writes wait in the buffer until flushed, so the file must be flushed before it is read
        // back.
        ASSERT_TRUE(crashrep_async_file_flush(&file));
        EXPECT_EQ(memory.bytes(), hexBytes(c.expected));
        EXPECT_EQ(measured, written);
        EXPECT_EQ(written, memory.bytes().size());
    }
}

// 100 bytes stay buffered, 100 + 200 did not fit, and 300 goes straight out. So the buffer holds
// at least 200 bytes but fewer than 300.
TEST(ReportWriterTest, OutputFileBuffersSmallPiecesAndKeepsItsLimit) {
    MemoryFile memory;
    crashrep_async_file_t file;
    crashrep_async_file_init(&file, memory.fd(), 0);
    std::string first(100, 'a'), second(200, 'b'), third(300, 'c');
    ASSERT_TRUE(crashrep_async_file_write(&file, first.data(), first.size()));
    EXPECT_EQ(memory.bytes().size(), 0u);  // still in the buffer
    ASSERT_TRUE(crashrep_async_file_write(&file, second.data(), second.size()));
    EXPECT_EQ(memory.bytes().size(), 100u);  // the buffer went out to make room
    ASSERT_TRUE(crashrep_async_file_write(&file, third.data(), third.size()));
    EXPECT_EQ(memory.bytes().size(), 600u);  // longer than the buffer: written straight after it
    auto content = memory.bytes();
    EXPECT_EQ(std::string(content.begin(), content.end()), first + second + third);

    MemoryFile limited;
    // With a limit of 10, 6 + 5 = 11 is refused, while 6 + 4 = 10 exactly fits. After that, any
    // further byte passes the limit.
    crashrep_async_file_init(&file, limited.release(), 10);
    EXPECT_TRUE(crashrep_async_file_write(&file, "123456", 6));
    EXPECT_FALSE(crashrep_async_file_write(&file, "78901", 5));  // refused whole, nothing counted
    EXPECT_TRUE(crashrep_async_file_write(&file, "7890", 4));
    EXPECT_FALSE(crashrep_async_file_write(&file, "x", 1));
    EXPECT_EQ(file.total_bytes, 10u);
    // The descriptor is saved before close, which leaves it unusable. The read still sees the file
    // because pread goes by offset 0.
    int fd = file.fd;
    std::vector<char> written(16);
    ASSERT_TRUE(crashrep_async_file_flush(&file));
    EXPECT_EQ(pread(fd, written.data(), written.size(), 0), 10);
    EXPECT_EQ(std::string(written.data(), 10), "1234567890");
    EXPECT_TRUE(crashrep_async_file_close(&file));
    EXPECT_EQ(fcntl(fd, F_GETFD), -1);  // closed
}

TEST(ReportWriterTest, NamesSignalsAndCodes) {
    struct Case {
        int signal;
        int code;
        const char* signalName;
        const char* codeName;
    };
    // A code resolves only under the signal it belongs to, or as an SI_ code, which the table
    // names under any signal. An unknown code or a real-time signal gets no name.
    const Case table[] = {
        {SIGABRT, SI_TKILL, "SIGABRT", "SI_TKILL"},  // SIGIOT shares the number, SIGABRT is chosen
        {SIGSEGV, SEGV_MAPERR, "SIGSEGV", "SEGV_MAPERR"}, {SIGSEGV, SEGV_ACCERR, "SIGSEGV", "SEGV_ACCERR"},
        {SIGBUS, BUS_ADRALN, "SIGBUS", "BUS_ADRALN"},     {SIGFPE, FPE_INTDIV, "SIGFPE", "FPE_INTDIV"},
        {SIGILL, ILL_ILLOPN, "SIGILL", "ILL_ILLOPN"},     {SIGTRAP, TRAP_BRKPT, "SIGTRAP", "TRAP_BRKPT"},
        {SIGTRAP, SI_USER, "SIGTRAP", "SI_USER"},         {SIGSEGV, SI_KERNEL, "SIGSEGV", "SI_KERNEL"},
        {SIGUSR1, SI_QUEUE, "SIGUSR1", "SI_QUEUE"},       {SIGSEGV, 99, "SIGSEGV", nullptr},
        {SIGHUP, SEGV_MAPERR, "SIGHUP", nullptr},  // codes belong to their signal
        {SIGRTMIN + 3, SI_USER, nullptr, "SI_USER"},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(std::to_string(c.signal) + "/" + std::to_string(c.code));
        const char* signalName = crashrep_async_signal_signame(c.signal);
        const char* codeName = crashrep_async_signal_sigcode(c.signal, c.code);
        EXPECT_EQ(signalName ? std::string(signalName) : "(none)", c.signalName ? c.signalName : "(none)");
        EXPECT_EQ(codeName ? std::string(codeName) : "(none)", c.codeName ? c.codeName : "(none)");
    }
}

TEST(ReportWriterTest, AProcessTooBigForOneReportStillGivesAWholeReport) {
    // Both preparations run before the parked threads start and before anything is written.
    ASSERT_TRUE(plframe_read_prepare());
    ASSERT_TRUE(prepareThreadSuspension());
    // Each thread's record alone fills several kilobytes: together they would pass the limit.
    ParkedThreads threads(20, kMaxFramesPerThread + 50);
    crashrep_log_writer_t writer;
    crashrep_log_writer_init(&writer, "org.qax.tests", "7");
    ucontext_t context;
    // getcontext captures this thread at this point. It stands as the crashed thread's context,
    // and the walk starts from its frame pointer.
    getcontext(&context);
    siginfo_t info{};
    info.si_signo = SIGRTMIN + 3;  // no name: written as "#" and the number
    info.si_code = 99;
    info.si_addr = reinterpret_cast<void*>(0xFFFFFFFF80001234);

    MemoryFile memory;
    crashrep_async_file_t file;
    // kCrashReportMaxBytes is the limit the whole report must keep to.
    crashrep_async_file_init(&file, memory.fd(), kCrashReportMaxBytes);
    crashrep_log_writer_write(&writer, &file, &info, &context);
    ASSERT_TRUE(crashrep_async_file_flush(&file));
    auto bytes = memory.bytes();
    EXPECT_LE(bytes.size(), kCrashReportMaxBytes);
    EXPECT_GT(bytes.size(), kCrashReportMaxBytes - 6000);  // left out only what did not fit

    platform::Error error;
    auto report = CrashReport::initWithData(bytes, &error);
    ASSERT_TRUE(report) << error.debugDescription();
    // The 20 parked threads plus this one make 21. More than one but fewer than 21 means threads
    // were written and some were left out.
    EXPECT_GT(report->threads().size(), 1u);
    EXPECT_LT(report->threads().size(), 21u);
    int crashed = 0;
    for (const auto& thread : report->threads()) {
        EXPECT_LE(thread.stackFrames().size(), static_cast<std::size_t>(kMaxFramesPerThread));
        if (!thread.crashed()) continue;
        ++crashed;
        // Only the crashed thread carries a full register set, and entry 16 must match the pc of
        // its first frame.
        ASSERT_EQ(thread.registers().size(), 21u);
        EXPECT_EQ(thread.registers()[16].registerValue(), thread.stackFrames().at(0).instructionPointer());
    }
    EXPECT_EQ(crashed, 1);
    EXPECT_FALSE(report->images().empty());
    EXPECT_EQ(report->signalInfo().name(), "#" + std::to_string(SIGRTMIN + 3));
    EXPECT_EQ(report->signalInfo().code(), "#99");
    // The address is above 32 bits, so it checks that no high bits were lost.
    EXPECT_EQ(report->signalInfo().address(), 0xFFFFFFFF80001234u);  // all 64 bits, as they were
    EXPECT_EQ(report->applicationInfo().applicationIdentifier(), "org.qax.tests");
    EXPECT_EQ(report->applicationInfo().applicationVersion(), "7");
    ASSERT_TRUE(report->hasProcessInfo());
    EXPECT_EQ(report->processInfo()->processID(), static_cast<std::uint32_t>(getpid()));
    EXPECT_EQ(report->processInfo()->parentProcessID(), static_cast<std::uint32_t>(getppid()));
}

}  // namespace
}  // namespace crash
