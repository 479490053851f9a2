// Real crashes: crashtarget enables crash reporting, parks two threads and dies as asked; the test
// sees it die of the signal, then reads the live report it left the way the next launch would. Each
// case runs twice: on crashtarget as this tree builds it, and on crashtarget-O2, optimised as a
// release build is.
#include "crash/CrashReport.h"
#include "crash/CrashReporter.h"
#include "crash/ReportWriter.h"
#include "platform/Bundle.h"
#include "platform/Device.h"
#include "support/ChildProcess.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <elf.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>

extern char** environ;

namespace crash {
namespace {

// The child leaves fatal signals to the crash reporter and keeps its frames on the real stack.
constexpr const char* kSanitizerOptions =
    "ASAN_OPTIONS=handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0:"
    "handle_sigtrap=0:use_sigaltstack=0:detect_stack_use_after_return=0:detect_leaks=0";

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    std::string content(static_cast<std::size_t>(std::max<std::streamoff>(in.tellg(), 0)), '\0');
    in.seekg(0).read(content.data(), static_cast<std::streamsize>(content.size()));
    return content;
}

// The build id of an ELF file, from its ".note.gnu.build-id" section (lower-case hex).
std::string buildIdOfFile(const std::string& path) {
    std::string file = readFile(path);
    if (file.size() < sizeof(Elf64_Ehdr)) return "";
    Elf64_Ehdr header;
    std::memcpy(&header, file.data(), sizeof(header));
    auto section = [&](int index) {
        Elf64_Shdr shdr;
        std::memcpy(&shdr, file.data() + header.e_shoff + index * sizeof(Elf64_Shdr), sizeof(shdr));
        return shdr;
    };
    Elf64_Shdr names = section(header.e_shstrndx);
    for (int i = 0; i < header.e_shnum; ++i) {
        Elf64_Shdr shdr = section(i);
        if (std::strcmp(file.data() + names.sh_offset + shdr.sh_name, ".note.gnu.build-id") != 0) continue;
        Elf64_Nhdr note;
        std::memcpy(&note, file.data() + shdr.sh_offset, sizeof(note));
        const char* id = file.data() + shdr.sh_offset + sizeof(note) + ((note.n_namesz + 3) & ~3u);
        std::string hex;
        for (std::size_t b = 0; b < note.n_descsz; ++b) {
            char digits[3];
            std::snprintf(digits, sizeof(digits), "%02x", static_cast<unsigned char>(id[b]));
            hex += digits;
        }
        return hex;
    }
    return "";
}

// What crashtarget printed, and how it ended.
struct CrashRun {
    int signal = 0;  // the signal that ended it; 0 when it exited
    std::vector<std::uint64_t> frames;
    std::vector<std::uint64_t> parked;
    long threads = -1;
    std::uint64_t address = 0;
    std::string errors;  // its standard error
    std::vector<std::uint8_t> reportBytes;
    mode_t reportMode = 0;
    std::string log;  // the text crash log of the report
};

// What stands at the live report's path before the crash (made by before), looked at after it (by after).
struct AtReport {
    std::function<void(const std::filesystem::path&report)> before, after;
};

CrashRun runCrashTarget(const std::string& mode, const std::string& program = QV_CRASHTARGET_PATH,
                        const AtReport& atReport = {}) {
    testsupport::TempHome home;
    const auto reportPath = CrashReporter(platform::Bundle::mainBundle()).crashReportPath();
    if (atReport.before) {
        std::filesystem::create_directories(reportPath.parent_path());
        atReport.before(reportPath);
    }
    std::vector<std::string> variables;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "ASAN_OPTIONS=", 13) != 0) variables.emplace_back(*e);
    variables.emplace_back(kSanitizerOptions);
    std::vector<char*> envp;
    for (auto& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);

    int output[2];
    EXPECT_EQ(pipe2(output, O_CLOEXEC), 0);
    std::string errorsPath = (home.path() / "stderr.txt").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorsPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(mode.c_str()), nullptr};
    pid_t pid = 0;
    int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(output[1]);
    CrashRun run;
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start " << program;
        close(output[0]);
        return run;
    }
    std::string printed;
    char buffer[4096];
    for (ssize_t got; (got = read(output[0], buffer, sizeof(buffer))) != 0;)
        if (got > 0) printed.append(buffer, static_cast<std::size_t>(got));
    close(output[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    run.errors = readFile(errorsPath);

    std::istringstream lines(printed);
    for (std::string label, value; lines >> label >> value;) {
        std::uint64_t number = std::stoull(value, nullptr, 0);
        if (label == "frame") run.frames.push_back(number);
        if (label == "parked") run.parked.push_back(number);
        if (label == "threads") run.threads = static_cast<long>(number);
        if (label == "address") run.address = number;
    }

    // The reporter of this process finds the same report, as the next launch would.
    CrashReporter reporter(platform::Bundle::mainBundle());
    if (auto data = reporter.loadPendingCrashReportData()) run.reportBytes.assign(data->begin(), data->end());
    struct stat info {};
    if (stat(reporter.crashReportPath().c_str(), &info) == 0) run.reportMode = info.st_mode & 0777;
    // The text crash log a person reads, made of the same report by the crashreport program.
    const auto logPath = home.path() / "crash.log";
    testsupport::runBuiltProgram(
        "crashreport", "'" + reporter.crashReportPath().string() + "' > '" + logPath.string() + "'");
    run.log = readFile(logPath);
    if (atReport.after) atReport.after(reportPath);
    return run;
}

// The lines of a text crash log's block that starts with heading, up to the empty line ending it.
std::vector<std::string> logBlock(const std::string& log, const std::string& heading) {
    std::vector<std::string> block;
    std::istringstream lines(log);
    bool inside = false;
    for (std::string line; std::getline(lines, line);) {
        if (inside && line.empty()) break;
        if (inside) block.push_back(line);
        inside = inside || line.rfind(heading, 0) == 0;
    }
    return block;
}

// The top-level field numbers of a report, each run of equal numbers counted once.
std::vector<int> topLevelFields(const std::vector<std::uint8_t>& bytes) {
    std::vector<int> fields;
    auto varint = [&](std::size_t& at) {
        std::uint64_t value = 0;
        for (int shift = 0; at < bytes.size(); shift += 7) {
            std::uint8_t byte = bytes[at++];
            value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
            if (!(byte & 0x80)) break;
        }
        return value;
    };
    for (std::size_t at = 9; at < bytes.size();) {
        std::uint64_t tag = varint(at);
        if ((tag & 7) != 2) return {};  // every top-level field is a message
        at += varint(at);
        int field = static_cast<int>(tag >> 3);
        if (fields.empty() || fields.back() != field) fields.push_back(field);
    }
    return fields;
}

struct CrashCase {
    const char* mode;
    int signal;
    const char* signalName;
    const char* code;  // nullptr: not checked
};

struct Target {
    const char* name;
    const char* path;
};

class CrashCaptureTest : public ::testing::TestWithParam<std::tuple<CrashCase, Target>> {};

TEST_P(CrashCaptureTest, LeavesAReportOfEveryThread) {
    const auto& [expected, target] = GetParam();
    const std::string program = target.path;
    CrashRun run = runCrashTarget(expected.mode, program);
    ASSERT_EQ(run.signal, expected.signal) << run.errors;
    ASSERT_FALSE(run.reportBytes.empty()) << run.errors;
    EXPECT_LE(run.reportBytes.size(), kCrashReportMaxBytes);
    EXPECT_EQ(run.reportMode, 0600u);  // register values are the user's business alone
    platform::Error error;
    auto report = CrashReport::initWithData(run.reportBytes, &error);
    ASSERT_TRUE(report) << error.debugDescription() << "\n" << run.errors;

    const bool hasException = std::string(expected.mode) == "exception";
    std::vector<int> order = {1, 2, 7, 3, 4, 6};
    if (hasException) order.insert(order.end() - 1, 5);
    EXPECT_EQ(topLevelFields(run.reportBytes), order);

    EXPECT_EQ(report->systemInfo().operatingSystem(), OperatingSystem::Linux);
    EXPECT_EQ(report->systemInfo().architecture(), Architecture::X86_64);
    EXPECT_EQ(report->systemInfo().operatingSystemVersion(), platform::Device::systemVersion());
    EXPECT_TRUE(report->systemInfo().timestamp());
    EXPECT_EQ(report->applicationInfo().applicationIdentifier(),
              platform::Bundle::mainBundle().infoString("CFBundleIdentifier"));
    ASSERT_TRUE(report->hasProcessInfo());
    EXPECT_EQ(report->processInfo()->processName(), target.name);
    EXPECT_EQ(report->processInfo()->processPath(), program);
    EXPECT_EQ(report->processInfo()->parentProcessID(), static_cast<std::uint32_t>(getpid()));

    EXPECT_EQ(report->signalInfo().name(), expected.signalName);
    if (expected.code) {
        EXPECT_EQ(report->signalInfo().code(), expected.code);
    }
    if (std::string(expected.mode) == "segv") {
        EXPECT_EQ(report->signalInfo().address(), run.address);
    }
    if (expected.code && std::string(expected.code) == "SI_TKILL") {
        // Sent by the process to itself: the sender's pid in place of an address.
        EXPECT_EQ(report->signalInfo().address(), report->processInfo()->processID());
    }
    EXPECT_EQ(report->hasExceptionInfo(), hasException);
    if (hasException) {
        EXPECT_EQ(report->exceptionInfo()->exceptionName(), "std::runtime_error");
        EXPECT_EQ(report->exceptionInfo()->exceptionReason(), "boom");
    }

    // Every thread, one of them crashed with all its registers.
    EXPECT_EQ(static_cast<long>(report->threads().size()), run.threads) << run.errors;
    std::vector<const CrashReportThreadInfo*> crashed;
    for (const auto& thread : report->threads())
        if (thread.crashed()) crashed.push_back(&thread);
    ASSERT_EQ(crashed.size(), 1u);
    const auto& registers = crashed[0]->registers();
    const char* names[] = {"rax", "rbx", "rcx", "rdx", "rdi", "rsi", "rbp",    "rsp", "r8", "r9", "r10",
                           "r11", "r12", "r13", "r14", "r15", "rip", "rflags", "cs",  "fs", "gs"};
    ASSERT_EQ(registers.size(), std::size(names));
    for (std::size_t i = 0; i < registers.size(); ++i) EXPECT_EQ(registers[i].registerName(), names[i]);
    ASSERT_FALSE(crashed[0]->stackFrames().empty());
    EXPECT_EQ(registers[16].registerValue(), crashed[0]->stackFrames()[0].instructionPointer());

    // The return addresses crashtarget printed lie on the walked stacks, inside its own image.
    // Also where the fault lies in a library without frame pointers (abort, an uncaught exception):
    // the unwinding tables lead back into the program.
    std::string buildId = buildIdOfFile(program);
    ASSERT_FALSE(buildId.empty());
    auto inOwnImage = [&](std::uint64_t address) {
        const auto* image = report->imageForAddress(address);
        ASSERT_TRUE(image) << std::hex << address;
        EXPECT_EQ(image->imageName(), program);
        EXPECT_EQ(image->imageUUID(), buildId);
    };
    ASSERT_FALSE(run.frames.empty());
    for (std::uint64_t address : run.frames) {
        const auto& frames = crashed[0]->stackFrames();
        EXPECT_TRUE(std::any_of(frames.begin(), frames.end(),
                                [&](const auto& frame) { return frame.instructionPointer() == address; }))
            << "frame 0x" << std::hex << address << "\n"
            << run.log;
        inOwnImage(address);
    }
    // The text log names the program beside frames of the crashed thread.
    const auto crashedBlock =
        logBlock(run.log, "Thread " + std::to_string(crashed[0]->threadNumber()) + " Crashed:");
    EXPECT_TRUE(std::any_of(crashedBlock.begin(), crashedBlock.end(), [&](const std::string& line) {
        return line.find(" " + std::string(target.name) + " ") != std::string::npos;
    })) << run.log;
    ASSERT_EQ(run.parked.size(), 2u);
    for (std::uint64_t address : run.parked) {
        bool found = false;
        for (const auto& thread : report->threads())
            for (const auto& frame : thread.stackFrames())
                found = found || (!thread.crashed() && frame.instructionPointer() == address);
        EXPECT_TRUE(found) << "parked 0x" << std::hex << address;
        inOwnImage(address);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Crashes, CrashCaptureTest,
    ::testing::Combine(::testing::Values(CrashCase{"segv", SIGSEGV, "SIGSEGV", "SEGV_MAPERR"},
                                         CrashCase{"abort", SIGABRT, "SIGABRT", "SI_TKILL"},
                                         CrashCase{"exception", SIGTRAP, "SIGTRAP", "SI_TKILL"},
                                         CrashCase{"divide", SIGFPE, "SIGFPE", "FPE_INTDIV"},
                                         CrashCase{"trap", SIGILL, "SIGILL", "ILL_ILLOPN"},
                                         CrashCase{"worker", SIGSEGV, "SIGSEGV", "SEGV_MAPERR"},
                                         CrashCase{"overflow", SIGSEGV, "SIGSEGV", nullptr}),
                       ::testing::Values(Target{"crashtarget", QV_CRASHTARGET_PATH},
                                         Target{"crashtarget-O2", QV_CRASHTARGET_O2_PATH})),
    [](const auto& info) {
        const auto& target = std::get<1>(info.param);
        return std::string(std::get<0>(info.param).mode) +
               (std::string(target.name) == "crashtarget" ? "" : "_O2");
    });

TEST(CrashCaptureUnsuspendableTest, AThreadThatNeverAnswersIsLeftOut) {
    CrashRun run = runCrashTarget("unsuspendable");
    ASSERT_EQ(run.signal, SIGSEGV) << run.errors;
    auto report = CrashReport::initWithData(run.reportBytes);
    ASSERT_TRUE(report) << run.errors;
    EXPECT_EQ(static_cast<long>(report->threads().size()), run.threads - 1);
    EXPECT_NE(run.errors.find("[CrashReport] Could not suspend thread"), std::string::npos) << run.errors;
}

// The live report is the reporter's own file: what stands at its name and is none of its reports (a link
// to a person's notes, one leading nowhere, a hard link to the notes, a FIFO nobody reads) is moved aside
// at the crash, never written through nor waited on, and the report is written in its place.
TEST(CrashCaptureAtTheReportTest, TheReportIsNeverWrittenThroughWhatStandsAtItsName) {
    namespace fs = std::filesystem;
    struct Case {
        const char* what;
        std::function<void(const fs::path& report, const fs::path& notes)> make;
        fs::file_type aside;
    };
    const Case cases[] = {
        {"a link to a person's notes",
         [](const fs::path& report, const fs::path& notes) { fs::create_symlink(notes, report); },
         fs::file_type::symlink},
        {"a link leading nowhere",
         [](const fs::path& report, const fs::path& notes) {
             fs::create_symlink(notes.parent_path() / "made-by-no-one", report);
         },
         fs::file_type::symlink},
        {"a hard link to the notes",
         [](const fs::path& report, const fs::path& notes) { fs::create_hard_link(notes, report); },
         fs::file_type::regular},
        {"a FIFO",
         [](const fs::path& report, const fs::path&) { ASSERT_EQ(mkfifo(report.c_str(), 0600), 0); },
         fs::file_type::fifo},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string notesText = "my notes\n";
        fs::path notes;
        CrashRun run =
            runCrashTarget("segv", QV_CRASHTARGET_PATH,
                           {[&](const fs::path& report) {
                                notes = report.parent_path().parent_path() / "notes.txt";
                                std::ofstream(notes) << notesText;
                                c.make(report, notes);
                            },
                            [&](const fs::path& report) {
                                EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(report)));
                                EXPECT_EQ(fs::hard_link_count(report), 1u);
                                EXPECT_EQ(fs::symlink_status(report.string() + ".damaged").type(), c.aside);
                                EXPECT_EQ(readFile(notes), notesText);
                                EXPECT_FALSE(fs::exists(notes.parent_path() / "made-by-no-one"));
                            }});
        ASSERT_EQ(run.signal, SIGSEGV) << run.errors;
        EXPECT_TRUE(CrashReport::initWithData(run.reportBytes)) << run.errors;
    }
}

}  // namespace
}  // namespace crash
