// Decoding report files made with the reference encoder (one change each from a valid report), and
// the reporter's folders and pending report.
#include "crash/CrashReport.h"
#include "crash/CrashReporter.h"
#include "crash/CrashReporterError.h"
#include "crash/CrashSignalHandler.h"
#include "platform/Bundle.h"
#include "support/ChildProcess.h"
#include "support/TempHome.h"

#include "ReportBuilder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <cerrno>
#include <fstream>
#include <functional>
#include <iterator>

namespace crash {
namespace {

// Builds a valid report with process and exception sections added; the values checked here but not
// set are the builder's defaults.
TEST(CrashReportTest, DecodesEverySection) {
    ReportBuilder builder;
    builder.process.process_name = text("qax");
    builder.process.process_id = 4242;
    builder.process.parent_process_id = 1;  // no path, no parent name
    builder.report.process_info = &builder.process;
    builder.exception.name = text("std::runtime_error");
    builder.exception.reason = text("boom");
    builder.report.exception = &builder.exception;

    platform::Error error;
    auto report = CrashReport::initWithData(builder.bytes(), &error);
    ASSERT_TRUE(report) << error.debugDescription();
    EXPECT_EQ(report->systemInfo().operatingSystem(), OperatingSystem::Linux);
    EXPECT_EQ(report->systemInfo().operatingSystemVersion(), "6.1.0-18-amd64");
    EXPECT_EQ(report->systemInfo().architecture(), Architecture::X86_64);
    EXPECT_EQ(report->systemInfo().timestamp(), platform::Clock::Date(std::chrono::seconds(1700000000)));
    EXPECT_EQ(report->applicationInfo().applicationIdentifier(), "org.qax.converter");
    ASSERT_TRUE(report->hasProcessInfo());
    EXPECT_EQ(report->processInfo()->processName(), "qax");
    EXPECT_EQ(report->processInfo()->processID(), 4242u);
    EXPECT_FALSE(report->processInfo()->processPath());
    EXPECT_FALSE(report->processInfo()->parentProcessName());
    EXPECT_EQ(report->signalInfo().code(), "SEGV_MAPERR");
    EXPECT_EQ(report->signalInfo().address(), 0x10u);
    ASSERT_EQ(report->threads().size(), 1u);
    const auto& thread = report->threads()[0];
    EXPECT_TRUE(thread.crashed());
    ASSERT_EQ(thread.stackFrames().size(), 2u);
    EXPECT_EQ(thread.stackFrames()[1].instructionPointer(), 0x7F0000001000u);
    ASSERT_EQ(thread.registers().size(), 1u);
    EXPECT_EQ(thread.registers()[0].registerName(), "rip");
    ASSERT_EQ(report->images().size(), 2u);
    // The build id comes back as lower-case hex, two digits per byte, so 40 digits for 20 bytes;
    // the second image has none at all.
    EXPECT_EQ(report->images()[0].imageUUID(), "a0a1a2a3a4a5a6a7a8a9aaabacadaeafb0b1b2b3");
    EXPECT_FALSE(report->images()[1].hasImageUUID());
    ASSERT_TRUE(report->hasExceptionInfo());
    EXPECT_EQ(report->exceptionInfo()->exceptionName(), "std::runtime_error");
    EXPECT_EQ(report->exceptionInfo()->exceptionReason(), "boom");
}

// Process and exception sections are optional: the builder's default report leaves them out and
// still decodes.
TEST(CrashReportTest, OptionalSectionsMayBeAbsent) {
    ReportBuilder builder;
    builder.system.timestamp = 0;  // the writer could not read the clock
    auto report = CrashReport::initWithData(builder.bytes());
    ASSERT_TRUE(report);
    EXPECT_FALSE(report->hasProcessInfo());
    EXPECT_FALSE(report->processInfo());
    EXPECT_FALSE(report->hasExceptionInfo());
    // A timestamp of 0 reads as no timestamp, not as a date.
    EXPECT_FALSE(report->systemInfo().timestamp());
}

// A number no enumerator names was once loaded through the unpacker's C enumeration (undefined
// behaviour); it is kept as read, and the report decodes.
TEST(CrashReportTest, UnknownEnumerationNumbersAreKeptAsRead) {
    // The fixture holds an architecture number that no enumerator names.
    std::ifstream in(testsupport::fixturesDir() / "fuzz" / "crash_report" / "architecture-out-of-range.bin",
                     std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    ASSERT_FALSE(bytes.empty());
    platform::Error error;
    auto report = CrashReport::initWithData(bytes, &error);
    ASSERT_TRUE(report) << error.debugDescription();
    EXPECT_EQ(report->systemInfo().operatingSystem(), OperatingSystem::Linux);
    const int architecture = static_cast<int>(report->systemInfo().architecture());
    // Any value outside the named range passes, showing the number was kept rather than mapped
    // onto an enumerator.
    EXPECT_TRUE(architecture < 0 || architecture > static_cast<int>(Architecture::PPC64)) << architecture;
}

// Each image covers its base up to but not including base plus size; by these checks the default
// first image spans 0x400000 to 0x401FFF, a size of 0x2000.
TEST(CrashReportTest, ImageForAddressUsesHalfOpenRanges) {
    auto report = CrashReport::initWithData(ReportBuilder().bytes());
    ASSERT_TRUE(report);
    auto nameAt = [&](std::uint64_t address) -> std::string {
        const auto* image = report->imageForAddress(address);
        return image ? image->imageName() : "(none)";
    };
    EXPECT_EQ(nameAt(0x400000), "/usr/bin/qax");  // the base belongs to the image
    EXPECT_EQ(nameAt(0x401FFF), "/usr/bin/qax");
    EXPECT_EQ(nameAt(0x402000), "(none)");  // base + size does not
    EXPECT_EQ(nameAt(0x3FFFFF), "(none)");
    EXPECT_EQ(nameAt(0x7F0000001000), "/lib/libc.so.6");
    EXPECT_EQ(nameAt(~0ULL), "(none)");
}

TEST(CrashReportTest, DamagedFilesGiveTheirErrors) {
    // 65 zero bytes: only the length matters, one the decoder rejects for an image's build id.
    std::uint8_t longBuildId[65] = {};
    struct Case {
        const char* expected;  // the start of the error's description
        std::function<std::vector<std::uint8_t>()> file;
    };
    // Each file differs from a valid one by one change and must fail with the same domain and
    // code; only the description tells them apart.
    const Case table[] = {
        {"Could not decode truncated crash log",
         [] { return std::vector<std::uint8_t>{'c', 'r', 'a', 's', 'h', 'r', 'e', 'p'}; }},
        {"Could not decode truncated crash log",
         [] { return std::vector<std::uint8_t>{'c', 'r', 'a', 's', 'h', 'r', 'e', 'p', 1}; }},
        {"Could not decode invalid crash log header",
         [] {
             auto bytes = ReportBuilder().bytes();
             // The magic is compared exactly, so an upper-case first letter fails the header
             // check.
             bytes[0] = 'C';
             return bytes;
         }},
        {"Could not decode unsupported crash report version: 2", [] { return ReportBuilder().bytes(2); }},
        {"An unknown error occured decoding the crash report",
         [] {
             auto bytes = ReportBuilder().bytes();
             bytes.resize(bytes.size() - 3);  // cut inside the last field
             return bytes;
         }},
        {"An unknown error occured decoding the crash report",
         [] {
             // Magic and version are valid, but the 40 bytes after them all have the high bit set,
             // so the first varint of the body never ends before the data does.
             std::vector<std::uint8_t> bytes = {'c', 'r', 'a', 's', 'h', 'r', 'e', 'p', 1};
             bytes.insert(bytes.end(), 40, 0xFF);
             return bytes;
         }},
        {"An unknown error occured decoding the crash report",  // a required section is missing
         [] {
             ReportBuilder builder;
             builder.report.signal = nullptr;
             return builder.bytes();
         }},
        {"Crash report is missing thread state information",
         [] {
             ReportBuilder builder;
             // Zero threads or zero images still decode but are refused afterwards, each with its
             // own message rather than the generic one.
             builder.report.n_threads = 0;
             return builder.bytes();
         }},
        {"Crash report is missing binary image information",
         [] {
             ReportBuilder builder;
             builder.report.n_binary_images = 0;
             return builder.bytes();
         }},
        {"Invalid image binary UUID length",
         [&] {
             ReportBuilder builder;
             builder.images[0].uuid = {sizeof(longBuildId), longBuildId};
             return builder.bytes();
         }},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.expected);
        platform::Error error;
        EXPECT_FALSE(CrashReport::initWithData(c.file(), &error));
        EXPECT_TRUE(error.is(kCrashReporterErrorDomain, CrashReporterErrorCrashReportInvalid));
        // The whole description is compared, so each message must stay exactly as written.
        EXPECT_EQ(error.description(), c.expected);
    }
}

// crashreport prints what a crashed process said of itself (its name and path, the application's
// identifier, its images' names) without the bytes that would drive a terminal: escapes, the bell,
// direction overrides, ill-formed UTF-8. One report keeps one "Incident Identifier" at every printing;
// another report gets another.
TEST(CrashReportTest, CrashreportPrintsOneReportAlikeEveryTimeAndFiltered) {
    testsupport::TempHome home;
    // Mixes ordinary text with an ill-formed byte, escape sequences, a bell and a direction
    // override; the same string goes into the name, the path and the identifier.
    const char* hostile =
        "./ct\xFF\x1B]0;TITLE\x07\x1B[2J\xE2\x80\xAE"
        "evil";
    ReportBuilder builder;
    builder.process.process_name = text(hostile);
    builder.process.process_path = text(hostile);
    // A carriage return and line feed that would otherwise start a forged line of its own in the
    // log.
    builder.process.parent_process_name = text("sh\r\nForged: line");
    builder.report.process_info = &builder.process;
    builder.application.identifier = text(hostile);
    builder.images[0].name = text(
        "/tmp/\x1B[31mct\xE2\x80\xAE"
        "evil");  // the first frame's image
    ReportBuilder another;
    another.signal.address = 0x20;
    // Writes the report to a file in the temporary home, runs crashreport on it with its output
    // sent to a log file, expects exit status 0 and returns the log's text.
    const auto print = [&](const char* name, const ReportBuilder& report) {
        const auto file = home.path() / name;
        const auto bytes = report.bytes();
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        const auto log = home.path() / (std::string(name) + ".log");
        EXPECT_EQ(
            testsupport::runBuiltProgram("crashreport", "'" + file.string() + "' > '" + log.string() + "'"),
            0);
        std::ifstream in(log, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string first = print("hostile", builder);
    // Same bytes, same log: printing again changes nothing, the identifier included.
    EXPECT_EQ(print("hostile", builder), first);
    const auto identifier = [](const std::string& log) {
        const auto at = log.find("Incident Identifier: ");
        // From the label to the end of its line, or empty when the log has no such label.
        return at == std::string::npos ? std::string() : log.substr(at, log.find('\n', at) - at);
    };
    // The line must hold exactly 36 characters after the label; an empty result fails here instead
    // of slipping past the inequality below.
    EXPECT_EQ(identifier(first).size(), std::string("Incident Identifier: ").size() + 36) << first;
    // The other report differs only in its signal address, and that alone gives a different
    // identifier.
    EXPECT_NE(identifier(print("another", another)), identifier(first));

    const std::string shown = "./ct\xEF\xBF\xBD]0;TITLE[2Jevil";  // 0xFF as U+FFFD, the rest dropped
    // The [0] is the process id, left unset in this builder.
    EXPECT_NE(first.find("Process:         " + shown + " [0]\n"), std::string::npos) << first;
    EXPECT_NE(first.find("Path:            " + shown + "\n"), std::string::npos);
    EXPECT_NE(first.find("Identifier:      " + shown + "\n"), std::string::npos);
    // The CR and LF are dropped, so the forged text stays on the parent's line.
    EXPECT_NE(first.find("Parent Process:  shForged: line [0]\n"), std::string::npos);
    // Frame lines name the image by its file name, another line ends with its full path; both lose
    // the escape byte and the override.
    EXPECT_NE(first.find("0   [31mctevil "), std::string::npos);
    EXPECT_NE(first.find(" /tmp/[31mctevil\n"), std::string::npos);
    // None of the filtered bytes may appear anywhere in the log.
    for (const char* control : {"\x1B", "\x07", "\r", "\xE2\x80\xAE", "\xFF"})
        EXPECT_EQ(first.find(control), std::string::npos) << first;
}

TEST(CrashReporterTest, FoldersFollowTheApplicationIdentifier) {
    testsupport::TempHome home;
    // The slashes in the identifier become underscores, keeping it one folder name under the
    // home's .cache/QAX and the data folder.
    CrashReporter reporter("org.qax/tools/converter", "2.0");
    EXPECT_EQ(reporter.crashReportDirectory(),
              home.path() / ".cache/QAX" / CrashReporter::kDataFolderName / "org.qax_tools_converter");
    EXPECT_EQ(reporter.crashReportPath().filename(), "live_report.crashrep");
    EXPECT_EQ(reporter.queuedCrashReportDirectory().filename(), "queued_reports");

    // A bundle without an identifier: the process name stands in for it.
    platform::Bundle bare(home.path());
    CrashReporter unnamed(bare);
    EXPECT_EQ(unnamed.applicationIdentifier(), "crash");
    // A bundle without an identifier gives an empty version too.
    EXPECT_EQ(unnamed.applicationVersion(), "");
    EXPECT_EQ(unnamed.crashReportDirectory().filename(), "crash");
}

TEST(CrashReporterTest, LoadsAndPurgesThePendingReport) {
    testsupport::TempHome home;
    CrashReporter reporter("org.qax.converter", "1.0.0");
    EXPECT_FALSE(reporter.hasPendingCrashReport());
    platform::Error error;
    // Before any report exists, loading fails with an operating-system error whose underlying
    // error is ENOENT, the missing file.
    EXPECT_FALSE(reporter.loadPendingCrashReportData(&error));
    EXPECT_TRUE(error.is(kCrashReporterErrorDomain, CrashReporterErrorOperatingSystem));
    ASSERT_TRUE(error.underlyingError());
    EXPECT_EQ(error.underlyingError()->code(), ENOENT);

    auto bytes = ReportBuilder().bytes();
    std::filesystem::create_directories(reporter.crashReportDirectory());
    // Written where a crash would leave it, after creating its folder.
    std::ofstream(reporter.crashReportPath(), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(reporter.hasPendingCrashReport());
    auto data = reporter.loadPendingCrashReportData();
    ASSERT_TRUE(data);
    // The data comes back byte for byte, and it decodes.
    EXPECT_EQ(std::vector<std::uint8_t>(data->begin(), data->end()), bytes);
    EXPECT_TRUE(CrashReport::initWithData(bytes));

    EXPECT_TRUE(reporter.purgePendingCrashReport());
    EXPECT_FALSE(reporter.hasPendingCrashReport());
    // Once purged, nothing is left to purge, and a second purge fails with an operating-system
    // error.
    EXPECT_FALSE(reporter.purgePendingCrashReport(&error));
    EXPECT_TRUE(error.is(kCrashReporterErrorDomain, CrashReporterErrorOperatingSystem));
}

// Enabling changes the whole process, so it runs in a child process of its own.
TEST(CrashReporterTest, EnablesOncePerProcess) {
    // Without the variable this is the parent: with a temporary home set up, it reruns only this
    // test in a child with the variable set, and passes if the child exits 0.
    if (!std::getenv("QV_CRASH_ENABLING_CHILD")) {
        testsupport::TempHome home;
        EXPECT_EQ(testsupport::runThisTestBinary("CrashReporterTest.EnablesOncePerProcess",
                                                 {{"QV_CRASH_ENABLING_CHILD", "1"}}),
                  0);
        return;
    }
    CrashReporter reporter("org.qax.converter", "1.0.0");
    platform::Error error;
    ASSERT_TRUE(reporter.enableCrashReporter(&error)) << error.debugDescription();
    EXPECT_TRUE(reporter.isEnabled());
    // Reports hold register values: the folders are the user's alone.
    for (const auto& folder : {reporter.crashReportDirectory(), reporter.queuedCrashReportDirectory()}) {
        struct stat info {};
        ASSERT_EQ(stat(folder.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u) << folder;
    }

    // Fails the test when the call returns normally; only a CrashReporterException is caught, so
    // any other exception escapes the test.
    auto expectThrow = [](auto&& call, const std::string& message) {
        try {
            call();
            ADD_FAILURE() << "no exception: " << message;
        } catch (const CrashReporterException& exception) {
            EXPECT_EQ(exception.what(), message);
        }
    };
    // The same reporter cannot enable twice, and neither can another reporter with another
    // identifier: the limit is one per process, not per object.
    expectThrow([&] { reporter.enableCrashReporter(); }, "The crash reporter has alread been enabled");
    CrashReporter another("org.qax.other", "1");
    expectThrow([&] { another.enableCrashReporter(); }, "The crash reporter has alread been enabled");
    // Enabling registered the shared signal handler, so registering it again directly throws as
    // well.
    expectThrow([] { CrashSignalHandler::sharedHandler().registerHandlerWithCallback(nullptr, nullptr); },
                "Signal handler has already been registered");
}

TEST(CrashSignalHandlerTest, ASignalThatCannotBeHandledGivesThePosixError) {
    platform::Error error;
    // SIGKILL cannot be caught, so registering a handler for it fails, and the POSIX error EINVAL
    // comes back in the error.
    EXPECT_FALSE(CrashSignalHandler::sharedHandler().registerHandlerForSignal(SIGKILL, &error));
    EXPECT_TRUE(error.is(platform::kPosixErrorDomain, EINVAL));
}

}  // namespace
}  // namespace crash
