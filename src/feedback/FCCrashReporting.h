// Crash reports into the feedback client. At launch CrashReporter moves a report left by an
// earlier crash into its crash cache ("crashes" under the caches folder) and switches capture on
// again; FCCrashSender later asks the user, turns each cached report into a text crash log in the
// usual incident layout and queues it as a new issue of type "Crash" through FCCrashTransport. The cache
// is a folder of the program's own (platform::OwnFolder, declared by crashCacheAt): a copy into it holds
// its lock, and reads and writes alike set aside what stands at a report's name and is no file of ours (a
// link, a hard link, a FIFO, a folder), never following or waiting on it; what copies killed midway left
// goes at the next launch that finds the cache free. A report whose bytes do not decode is set aside as
// damaged; one that cannot be read for now stays, and is said.
//
// Each crash is reported once, whatever step a kill cuts short. A report keeps one identity from the
// crash to the tracker, made from its bytes (crash::CrashReport::identifierOf): its name in the cache,
// the "Incident Identifier" of its log, and (with the installation's id) the request id of its queue
// item. So a copy made again lands on itself, a report queued before a kill is not queued again, and
// each step (copy, then removal of the live report; queue, then removal from the cache) is either not
// done yet or done when the next run looks.
#pragma once

#include "crash/CrashReport.h"
#include "feedback/FCTransport.h"
#include "platform/Alert.h"
#include "platform/OwnFolder.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

inline constexpr const char* kCrashReportActivatedKey = "CrashReportActivated";
inline constexpr const char* kCrashReportAnalyzerStartedKey = "CrashReportAnalyzerStarted";
inline constexpr const char* kAutomaticallySendCrashReportsKey = "AutomaticallySendCrashReports";

namespace crash {
class CrashReporter;
}

class CrashReporter {
public:
    // Makes the process's reporter once (its launch work runs then).
    static void enableCrashReporter();
    // nullptr until enableCrashReporter() has run.
    static CrashReporter* sharedCrashReporter();
    // For tests: replaces the shared reporter (capture, once on, stays on for the process).
    static void resetForTesting(std::unique_ptr<CrashReporter> replacement = nullptr);

    // Launch work over a capture library reporter: caches a pending report, then switches capture
    // on unless switchCaptureOn is false (tests that must not install signal handlers).
    explicit CrashReporter(crash::CrashReporter& library, bool switchCaptureOn = true);

    // The crash cache in folder, as the store is declared: "the crash cache", whose files are the cached
    // reports and those kept from the decoder.
    static platform::OwnFolder crashCacheAt(std::filesystem::path folder);

    bool crashReportActivated() const { return activated_; }
    const std::filesystem::path& crashesDir() const { return crashesDir_; }
    const platform::OwnFolder& crashCache() const { return cache_; }

    // Whether the crash cache holds reports (the list, once filled, is kept).
    bool hasPendingCrashReport();
    // The cached reports hasPendingCrashReport listed and that are still there.
    const std::vector<std::filesystem::path>& crashFiles() const { return crashFiles_; }
    // The text crash log of each cached report that decodes.
    std::vector<std::string> crashReports() const;
    // The text crash log of one cached report (one of crashFiles()); nullopt when it is empty, cannot be
    // read or does not decode (then it is set aside as damaged).
    std::optional<std::string> crashLogFor(const std::filesystem::path& file) const;
    // The decoded report of one cached file; nullopt as for crashLogFor, with *unreadable saying why
    // when the file is there but cannot be read for now (it is left as it is).
    std::optional<crash::CrashReport> cachedReport(const std::filesystem::path& file,
                                                   std::string* unreadable = nullptr) const;
    // Deletes the listed cached reports.
    void cleanCrashReports();
    // Deletes one of them.
    void removeCrashReport(const std::filesystem::path& file);
    // Why the report an earlier crash left could not be copied into the crash cache at launch (it
    // then stays where the crash left it, for the next launch); nullopt when none failed.
    const std::optional<std::string>& cachingFailure() const { return cachingFailure_; }

    // The text crash log of report.
    static std::string crashLogStringForReport(const crash::CrashReport& report);
    // The request id of the queue item of a report of that incident identifier, in this installation.
    static std::string requestIdFor(const std::string& incidentIdentifier);

private:
    void handleCrashReport();

    crash::CrashReporter& library_;
    platform::OwnFolder cache_;
    bool activated_ = true;
    std::filesystem::path crashesDir_;  // the cache's, once activated
    std::vector<std::filesystem::path> crashFiles_;
    std::optional<std::string> cachingFailure_;
};

class FCCrashTransport : public FCTransport {
public:
    using FCTransport::FCTransport;
    std::optional<std::string> getType() const override { return "CREATE"; }
    std::optional<std::string> makeUrlFor(const std::optional<std::string>& issueKey) const override;
    // Queues one crash report: the log attached as "<app>-yyyy-MM-dd-HH-mm.crash"; false with *error
    // when the queue cannot keep it. With requestId, its item has that id, and one queued already under
    // it is left as it is.
    bool send(const std::string& summary, const std::string& description, const std::string& crashLog,
              std::string* error = nullptr, const std::optional<std::string>& requestId = std::nullopt);
};

class FCCrashSender : public platform::AlertDelegate {
public:
    FCCrashSender();
    ~FCCrashSender() override;

    // Asks whether to send the cached reports (or sends them at once after "Always").
    void promptThenMaybeSendCrashReports();
    // Queues each cached report and deletes it once the queue keeps it; a report the queue cannot
    // keep, or that cannot be read for now, stays in the cache, listed by unqueued(). A report queued already
    // (by a run cut short before it deleted the report) is not queued again.
    void sendCrashReports();
    void alertDidDismissWithButtonIndex(platform::Alert& alert, int index) override;

    // The description sent for a log: its first 500 characters and "...\n(truncated)".
    static std::string descriptionFor(const std::string& crashLog);

    struct Unqueued {
        std::filesystem::path report;  // still in the crash cache
        std::string reason;
    };
    // The reports the last sendCrashReports could not queue.
    const std::vector<Unqueued>& unqueued() const { return unqueued_; }
    // The queue items of the reports the last sendCrashReports queued, or found queued.
    const std::vector<std::string>& queued() const { return queued_; }

private:
    std::unique_ptr<FCCrashTransport> transport_;
    std::vector<Unqueued> unqueued_;
    std::vector<std::string> queued_;
    std::shared_ptr<platform::Alert> alert_;
};
