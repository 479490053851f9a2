// Crash reports into the feedback client: the launch work over the capture library's pending report,
// the text crash log of packed reports, and the sender's question with its three answers ending in
// a "Crash" issue at the tracker stand-in.
#include "../FeedbackNetTesting.h"

#include "ReportBuilder.h"
#include "crash/CrashReporter.h"
#include "feedback/FCCrashReporting.h"
#include "platform/Alert.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/Folders.h"
#include "support/ChildProcess.h"
#include "support/FileContents.h"
#include "support/MemoryBudget.h"
#include "support/Strangers.h"
#include "support/tracker/TrackerStub.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <regex>

using namespace fctesting;

namespace {

char* text(const char* value) {
    return const_cast<char*>(value);
}

class FCCrashTest : public FeedbackNetTest {
protected:
    FCCrashTest() {
        previous_ = platform::Alert::setPresenter([this](const std::shared_ptr<platform::Alert>& alert) {
            shown_.push_back(alert);
            if (answer_ >= 0) alert->dismissWithClickedButtonIndex(answer_);
        });
    }
    ~FCCrashTest() override {
        CrashReporter::resetForTesting();
        platform::Alert::setPresenter(previous_);
    }

    // Leaves bytes as the capture library's pending report.
    void leavePendingReport(const std::vector<std::uint8_t>& bytes) {
        std::filesystem::create_directories(library_.crashReportDirectory());
        std::ofstream(library_.crashReportPath(), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // The launch work, without switching capture on in the test process.
    CrashReporter& launch() {
        CrashReporter::resetForTesting(std::make_unique<CrashReporter>(library_, false));
        return *CrashReporter::sharedCrashReporter();
    }
    // A few turns of the main loop, for what must not happen.
    static void spin() {
        for (int i = 0; i < 5; ++i)
            platform::RunLoop::main().runOnce(platform::RunLoop::kDefaultMode, platform::Clock::now());
    }
    std::size_t cachedCount() const {
        const auto dir = platform::Folders::caches() / "crashes";
        if (!std::filesystem::exists(dir)) return 0;
        return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir), {}));
    }

    crash::CrashReporter library_{"org.qax.fctest", "1.0"};
    std::vector<std::shared_ptr<platform::Alert>> shown_;
    int answer_ = -1;
    platform::Alert::Presenter previous_;
};

TEST_F(FCCrashTest, ReportingSwitchedOffCachesNothingAndAsksNothing) {
    platform::UserDefaults::standardUserDefaults().setBool(false, kCrashReportActivatedKey);
    leavePendingReport(crash::ReportBuilder().bytes());
    auto& reporter = launch();
    EXPECT_FALSE(reporter.crashReportActivated());
    EXPECT_EQ(cachedCount(), 0u);
    EXPECT_TRUE(library_.hasPendingCrashReport()) << "left alone";
    FCCrashSender sender;
    sender.promptThenMaybeSendCrashReports();
    EXPECT_TRUE(shown_.empty());
}

TEST_F(FCCrashTest, LaunchCachesADecodableReportOnceAndPurgesIt) {
    auto& defaults = platform::UserDefaults::standardUserDefaults();
    EXPECT_TRUE(defaults.objectForKey(kCrashReportActivatedKey).isNull());
    leavePendingReport(crash::ReportBuilder().bytes());
    auto& reporter = launch();
    EXPECT_TRUE(defaults.boolForKey(kCrashReportActivatedKey)) << "stored as on";
    EXPECT_EQ(cachedCount(), 1u);
    EXPECT_FALSE(library_.hasPendingCrashReport());
    EXPECT_EQ(defaults.integerForKey(kCrashReportAnalyzerStartedKey), 0);
    EXPECT_TRUE(reporter.hasPendingCrashReport());
    EXPECT_EQ(reporter.crashReports().size(), 1u);

    // The decoder crashed on the last launch's report: it is never decoded again, nor offered, but kept
    // aside in the cache, not lost.
    reporter.cleanCrashReports();
    leavePendingReport(crash::ReportBuilder().bytes());
    defaults.setInteger(1, kCrashReportAnalyzerStartedKey);
    EXPECT_FALSE(launch().hasPendingCrashReport());
    EXPECT_EQ(cachedCount(), 1u);
    EXPECT_EQ(platform::readWholeFile(
                  platform::Folders::caches() / "crashes" /
                  (crash::CrashReport::identifierOf(crash::ReportBuilder().bytes()) + ".undecoded"))
                  .value_or("")
                  .size(),
              crash::ReportBuilder().bytes().size());
    EXPECT_FALSE(library_.hasPendingCrashReport());
    EXPECT_EQ(defaults.integerForKey(kCrashReportAnalyzerStartedKey), 0);

    // Damaged bytes are not cached either.
    leavePendingReport({'c', 'r', 'a', 's', 'h', 'r', 'e', 'p', 1, 0xFF, 0xFF});
    EXPECT_FALSE(launch().hasPendingCrashReport());
}

// Each kept report has a name of its own, its identity: two crashes kept within one second are two
// reports, and the same report copied again (by a launch that ended before it removed the live one) is
// still one.
TEST_F(FCCrashTest, EachCachedReportHasANameOfItsOwn) {
    crash::ReportBuilder first;
    crash::ReportBuilder second;
    second.system.timestamp += 1;
    for (const auto& bytes : {first.bytes(), second.bytes(), first.bytes()}) {
        leavePendingReport(bytes);
        launch();  // at the same virtual second
    }
    EXPECT_EQ(cachedCount(), 2u);
    auto& reporter = launch();
    ASSERT_TRUE(reporter.hasPendingCrashReport());
    EXPECT_EQ(reporter.crashReports().size(), 2u);
}

// The crash cache's files are the program's own: a link standing at a report's name, wherever it leads,
// is kept aside and never written through. A launch finding another caching a report waits for nothing and
// leaves the report where the crash left it; what copies killed midway left goes at the next launch that
// finds the cache free, and nothing else does.
TEST_F(FCCrashTest, ACachedReportIsNeverWrittenThroughALink) {
    namespace fs = std::filesystem;
    const fs::path cache = platform::Folders::caches() / "crashes";
    fs::create_directories(cache);
    const fs::path notes = home_.path() / "notes.txt";
    std::ofstream(notes) << "my notes\n";
    // A report is cached under its identity.
    const std::string name = crash::CrashReport::identifierOf(crash::ReportBuilder().bytes());
    fs::create_symlink(notes, cache / name);
    const std::vector<std::string> stale = {"800000000.tmp-a1B2c3", "-5.tmp-Zz9Yy8"};
    const std::vector<std::string> kept = {"notes.txt.tmp-a1B2c3", "800000000.tmp-toolong"};
    for (const auto& file : stale) std::ofstream(cache / file) << "half";
    for (const auto& file : kept) std::ofstream(cache / file) << "kept";
    leavePendingReport(crash::ReportBuilder().bytes());
    {
        const int holder = open(cache.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_EQ(flock(holder, LOCK_EX), 0);
        launch();
        close(holder);
        EXPECT_TRUE(library_.hasPendingCrashReport());
        EXPECT_TRUE(fs::is_symlink(cache / name));
        for (const auto& file : stale) EXPECT_TRUE(fs::exists(cache / file)) << file;
    }
    auto& reporter = launch();
    EXPECT_FALSE(library_.hasPendingCrashReport());
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(cache / name)));
    EXPECT_TRUE(fs::is_symlink(cache / (name + ".damaged")));
    EXPECT_EQ(platform::readWholeFile(notes), "my notes\n");
    EXPECT_TRUE(reporter.crashLogFor(cache / name));
    for (const auto& file : stale) EXPECT_FALSE(fs::exists(cache / file)) << file;
    for (const auto& file : kept) EXPECT_TRUE(fs::exists(cache / file)) << file;
}

// The crash cache is a folder a person can put anything in: a file far larger than any report (a stray
// disk image, a link to one) is no report, and is not read whole at every question to find that out.
TEST_F(FCCrashTest, AFileFarLargerThanAReportIsNoReportAndIsNotReadWhole) {
    auto& reporter = launch();
    const auto huge = reporter.crashesDir() / "700000000";
    std::ofstream(huge, std::ios::binary)
        .write(reinterpret_cast<const char*>(crash::ReportBuilder().bytes().data()), 64);
    std::filesystem::resize_file(huge, std::uintmax_t{2} << 30);  // sparse: no disk taken
    ASSERT_TRUE(reporter.hasPendingCrashReport());
    const auto result = testsupport::runsWithinMemory(
        std::size_t{256} << 20, [&] { return std::to_string(reporter.crashReports().size()) + " logs"; });
    EXPECT_TRUE(result.finished) << result.output;
    EXPECT_EQ(result.output, "0 logs");
}

// The crash cache and the live report against what a person may put at their names (the table every
// store is tried with): set aside whole, said, never followed, offered or sent, even when what it leads
// to is a crash report; the person's file stays as it was.
TEST_F(FCCrashTest, WhatStandsAtAReportsNameIsSetAsideNeverOffered) {
    namespace fs = std::filesystem;
    answerCreate();
    const auto report = crash::ReportBuilder().bytes();
    const fs::path theirs = home_.path() / "their-report";
    std::ofstream(theirs, std::ios::binary)
        .write(reinterpret_cast<const char*>(report.data()), static_cast<std::streamsize>(report.size()));
    const fs::path cache = platform::Folders::caches() / "crashes";
    answer_ = 1;
    for (const bool live : {false, true}) {
        for (const testsupport::Stranger& stranger : testsupport::strangers()) {
            SCOPED_TRACE(std::string(live ? "live report: " : "cached report: ") + stranger.what);
            if (stranger.needsRoot && geteuid() != 0) continue;
            fs::create_directories(cache);
            fs::create_directories(library_.crashReportDirectory());
            const fs::path at = live ? library_.crashReportPath() : cache / "800000000";
            stranger.put(at, theirs);
            testsupport::LogCapture log;
            auto& reporter = launch();
            EXPECT_FALSE(reporter.hasPendingCrashReport());
            FCCrashSender().promptThenMaybeSendCrashReports();
            EXPECT_FALSE(fs::exists(fs::symlink_status(at)));
            EXPECT_TRUE(fs::exists(fs::symlink_status(at.string() + ".damaged")));
            EXPECT_TRUE(log.contains(at.string() + " was " + stranger.said)) << stranger.said;
            fs::remove_all(at.string() + ".damaged");
        }
    }
    EXPECT_EQ(cachedCount(), 0u);
    EXPECT_TRUE(shown_.empty());
    spin();
    EXPECT_EQ(server_.requestCount(), 0u);
    EXPECT_EQ(testsupport::readBytes(theirs), report);
    EXPECT_EQ(fs::hard_link_count(theirs), 1u);
}

// A cached report that cannot be read for now (no permission, no descriptor left), its bytes whole, is
// neither sent nor deleted nor set aside: the command says why and the report stays for the next time,
// which sends it once.
TEST_F(FCCrashTest, AReportThatCannotBeReadNowStaysInTheCache) {
    namespace fs = std::filesystem;
    answerCreate();
    const auto report = crash::ReportBuilder().bytes();
    const fs::path cache = platform::Folders::caches() / "crashes";
    fs::create_directories(cache);
    const fs::path file = cache / "800000000";
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(report.data()), static_cast<std::streamsize>(report.size()));
    // The child calls nothing of the fixture (see Trouble::descriptorsLeft).
    crash::CrashReporter& library = library_;
    for (const testsupport::Trouble& trouble : testsupport::troubles()) {
        SCOPED_TRACE(trouble.what);
        EXPECT_TRUE(trouble.run(file, [&] {
            platform::setLogSink([](platform::LogLevel, std::string_view) {});
            CrashReporter::resetForTesting(std::make_unique<CrashReporter>(library, false));
            auto& reporter = *CrashReporter::sharedCrashReporter();
            std::string why;
            bool left = !reporter.cachedReport(file, &why) && why.find(trouble.said) != std::string::npos;
            if (trouble.descriptorsLeft) {
                FCCrashSender sender;
                left = left && reporter.hasPendingCrashReport();
                sender.sendCrashReports();
                left = left && sender.queued().empty() && sender.unqueued().size() == 1 &&
                       sender.unqueued()[0].report == file &&
                       sender.unqueued()[0].reason.find(trouble.said) != std::string::npos;
            }
            platform::setLogSink({});
            return left;
        }));
        EXPECT_EQ(testsupport::readBytes(file), report);
        EXPECT_FALSE(fs::exists(file.string() + ".damaged"));
    }
    answer_ = 1;
    launch();
    FCCrashSender sender;
    sender.promptThenMaybeSendCrashReports();
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return server_.requestCount() == 1; }));
    EXPECT_EQ(cachedCount(), 0u);
}

TEST_F(FCCrashTest, TextCrashLogOfAnArmReport) {
    crash::ReportBuilder builder;
    builder.system.architecture = CRASHREP__ARCHITECTURE__ARM;
    builder.signal.address = 0xFFFFFFFF80000004ull;
    static const char* names[16] = {"r0", "r1", "r2",  "r3",  "r4", "r5", "r6", "r7",
                                    "r8", "r9", "r10", "r11", "ip", "sp", "lr", "pc"};
    Crashrep__CrashReport__Thread__RegisterValue values[16];
    Crashrep__CrashReport__Thread__RegisterValue* pointers[16];
    for (int i = 0; i < 16; ++i) {
        values[i] = CRASHREP__CRASH_REPORT__THREAD__REGISTER_VALUE__INIT;
        values[i].name = text(names[i]);
        values[i].value = 0x1000u + i;
        pointers[i] = &values[i];
    }
    builder.thread.n_registers = 16;
    builder.thread.registers = pointers;
    builder.frames[1].pc = 0x12345;  // in no image
    auto report = crash::CrashReport::initWithData(builder.bytes());
    ASSERT_TRUE(report);
    const auto log = CrashReporter::crashLogStringForReport(*report);

    EXPECT_NE(log.find("Code Type:       ARM (Native)\n"), std::string::npos) << log;
    EXPECT_NE(log.find("OS Version:      Linux 6.1.0-18-amd64 ("), std::string::npos);
    EXPECT_NE(log.find("Exception Type:  SIGSEGV\nException Codes: SEGV_MAPERR at 0xffffffff80000004\n"),
              std::string::npos);
    EXPECT_NE(log.find("Crashed Thread:  0\n"), std::string::npos);
    EXPECT_NE(log.find("0   qax                                 0x00401234 0x400000 + 4660\n"),
              std::string::npos);
    EXPECT_NE(log.find("1   ???                                 0x00012345 0x0 + 0\n"), std::string::npos);
    EXPECT_NE(log.find("Thread 0 crashed with ARM (Native) Thread State:\n"
                       "    r0:\t0x00001000     r1:\t0x00001001     r2:\t0x00001002     r3:\t0x00001003 \n"),
              std::string::npos);
    EXPECT_NE(log.find("    lr:\t0x0000100e     pc:\t0x0000100f \n\nBinary Images:\n"), std::string::npos)
        << "four full lines, then two line breaks";
    EXPECT_NE(
        log.find("0x400000 - 0x402000  qax armv6 <a0a1a2a3a4a5a6a7a8a9aaabacadaeafb0b1b2b3> /usr/bin/qax\n"),
        std::string::npos);
    EXPECT_NE(log.find("0x7f0000000000 - 0x7f0000010000  libc.so.6 armv6 <??\?> /lib/libc.so.6\n"),
              std::string::npos);
    EXPECT_NE(log.find("Process:         ??? [???]\nPath:            ???\n"), std::string::npos);

    // On x86-64 the registers take sixteen digits and the images the report's architecture.
    auto x86 = crash::CrashReport::initWithData(crash::ReportBuilder().bytes());
    const auto x86Log = CrashReporter::crashLogStringForReport(*x86);
    EXPECT_NE(x86Log.find("   rip:\t0x0000000000401234 \n"), std::string::npos) << x86Log;
    EXPECT_NE(x86Log.find("qax x86_64 <"), std::string::npos);
    EXPECT_NE(x86Log.find("Code Type:       X86-64\n"), std::string::npos);
}

TEST_F(FCCrashTest, DescriptionIsTheLogsStartAndAlwaysSaysTruncated) {
    const std::string shortLog(300, 'x');
    EXPECT_EQ(FCCrashSender::descriptionFor(shortLog), shortLog + "...\n(truncated)");
    const std::string longLog = std::string(500, 'a') + "tail";
    EXPECT_EQ(FCCrashSender::descriptionFor(longLog), std::string(500, 'a') + "...\n(truncated)");
}

TEST_F(FCCrashTest, AnswersNoYesAndAlways) {
    answerCreate();
    auto& defaults = platform::UserDefaults::standardUserDefaults();
    FCCrashSender sender;
    // Each crash leaves a report of its own (its time differs).
    int crashes = 0;
    const auto nextReport = [&] {
        crash::ReportBuilder report;
        report.system.timestamp += ++crashes;
        return report.bytes();
    };

    // "No" deletes the cached reports.
    leavePendingReport(nextReport());
    launch();
    answer_ = 0;
    sender.promptThenMaybeSendCrashReports();
    ASSERT_EQ(shown_.size(), 1u);
    EXPECT_EQ(shown_[0]->buttonTitles(), (std::vector<std::string>{"No", "Yes", "Always"}));
    EXPECT_EQ(cachedCount(), 0u);
    EXPECT_FALSE(CrashReporter::sharedCrashReporter()->hasPendingCrashReport());

    // "Yes" queues the report as a "Crash" issue with its log attached, and sends it.
    leavePendingReport(nextReport());
    launch();
    answer_ = 1;
    sender.promptThenMaybeSendCrashReports();
    EXPECT_EQ(cachedCount(), 0u);
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return server_.requestCount() == 1; }));
    const auto upload = server_.requests().at(0);
    const auto parts = partsOf(upload);
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0], (std::pair<std::string, std::string>{"issue", "issue.json"}));
    EXPECT_TRUE(
        std::regex_match(parts[1].second, std::regex(".+-\\d{4}-\\d\\d-\\d\\d-\\d\\d-\\d\\d\\.crash")))
        << parts[1].second;
    EXPECT_EQ(parts[1].first, parts[1].second);
    EXPECT_NE(upload.bodyText().find(R"("type":"Crash")"), std::string::npos);
    EXPECT_NE(upload.bodyText().find(R"("summary":"Crash report")"), std::string::npos);
    EXPECT_NE(upload.bodyText().find("Exception Type:  SIGSEGV"), std::string::npos);
    EXPECT_FALSE(defaults.boolForKey(kAutomaticallySendCrashReportsKey));

    // "Always" is remembered: the next report goes without a question.
    leavePendingReport(nextReport());
    launch();
    answer_ = 2;
    sender.promptThenMaybeSendCrashReports();
    EXPECT_TRUE(defaults.boolForKey(kAutomaticallySendCrashReportsKey));
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return server_.requestCount() == 2; }));
    leavePendingReport(nextReport());
    launch();
    answer_ = -1;
    sender.promptThenMaybeSendCrashReports();
    EXPECT_EQ(shown_.size(), 3u) << "no third question";
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return server_.requestCount() == 3; }));
}

TEST_F(FCCrashTest, ACrashBecomesACrashIssueAtTheNextLaunch) {
    testsupport::TrackerStub tracker(server_, "QAX", "key&=1", "/tracker");
    // The crash handler must be the program's own, not the sanitizer's.
    const int status = testsupport::runProgram(
        QV_CRASHTARGET_PATH, {"segv"},
        {{"ASAN_OPTIONS",
          "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0:"
          "handle_sigtrap=0:use_sigaltstack=0:detect_stack_use_after_return=0:detect_leaks=0"}});
    EXPECT_NE(status, 0);
    // The next launch of the same application: crashtarget's reports are under its identifier.
    const auto reports = platform::Folders::caches() / crash::CrashReporter::kDataFolderName;
    ASSERT_TRUE(std::filesystem::is_directory(reports));
    const auto application = std::filesystem::directory_iterator(reports)->path().filename().string();
    crash::CrashReporter library(application, "");
    ASSERT_TRUE(library.hasPendingCrashReport());
    CrashReporter::resetForTesting(std::make_unique<CrashReporter>(library, false));
    EXPECT_FALSE(library.hasPendingCrashReport());
    EXPECT_EQ(cachedCount(), 1u);

    answer_ = 1;
    FCCrashSender sender;
    sender.promptThenMaybeSendCrashReports();
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return tracker.issues().size() == 1; }));
    EXPECT_EQ(tracker.problems(), std::vector<std::string>{});
    const auto issue = tracker.issues().at(0);
    EXPECT_EQ(issue.type, "Crash");
    EXPECT_EQ(issue.summary, "Crash report");
    ASSERT_EQ(issue.parts.size(), 2u);
    const auto& log = issue.parts[1];
    EXPECT_TRUE(std::regex_match(log.fileName, std::regex(".+-\\d{4}-\\d\\d-\\d\\d-\\d\\d-\\d\\d\\.crash")))
        << log.fileName;
    EXPECT_EQ(log.contentType, "text/plain");
    EXPECT_NE(log.body.find("Exception Type:  SIGSEGV\n"), std::string::npos) << log.body;
    EXPECT_NE(log.body.find(std::string(" ") + QV_CRASHTARGET_PATH + "\n"), std::string::npos) << "its image";
}

}  // namespace
