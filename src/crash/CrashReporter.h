// The front of the crash library. Enabling it installs the fatal-signal handler and an uncaught-
// exception handler; from then on a crash writes the live report (ReportWriter.h) into the crash
// report folder, and the process ends of its signal. At a later launch the application asks
// whether a report is pending, loads its bytes (CrashReport.h decodes them) and purges it.
//
// The folder is Folders::caches()/org.qax.crashreporter/<application identifier> (a "/" in the
// identifier becomes "_"), private to the user: it holds register values and memory addresses. It is a
// folder of the program's own (platform::OwnFolder): what stands at the live report's name and is no
// file of ours (a link, a hard link, a FIFO, a folder) is set aside whole when the next launch looks,
// as the crash's own write sets it aside, and is never read.
//
//     crash::CrashReporter& reporter = crash::CrashReporter::sharedReporter();
//     if (reporter.hasPendingCrashReport()) {
//         if (auto bytes = reporter.loadPendingCrashReportData()) { /* keep or decode *bytes */ }
//         reporter.purgePendingCrashReport();
//     }
//     platform::Error error;
//     if (!reporter.enableCrashReporter(&error)) { /* log error.localizedDescription() */ }
#pragma once

#include "platform/Bundle.h"
#include "platform/Error.h"
#include "platform/OwnFolder.h"

#include <filesystem>
#include <optional>
#include <string>

namespace crash {

class CrashReporter {
public:
    // The folder under the caches folder that holds the reports of every application.
    static constexpr const char* kDataFolderName = "org.qax.crashreporter";
    static constexpr const char* kLiveReportFileName = "live_report.crashrep";
    static constexpr const char* kQueuedReportsFolderName = "queued_reports";

    // The process's reporter, for the main bundle's application; made at first use.
    static CrashReporter& sharedReporter();

    // A reporter for the application a bundle describes: the bundle's identifier (else the process
    // name, with a warning) and its CFBundleVersion (else ""). Throws CrashReporterException when
    // neither an identifier nor a process name is known.
    explicit CrashReporter(const platform::Bundle& bundle);
    CrashReporter(std::string applicationIdentifier, std::string applicationVersion);
    CrashReporter(const CrashReporter&) = delete;
    CrashReporter& operator=(const CrashReporter&) = delete;

    // Switches capture on for this process: creates the folders, prepares the report writer, installs
    // the signal and uncaught-exception handlers. Call it on the main thread: the signal handler's own
    // stack belongs to the calling thread, so only its stack overflows can be reported. False with *error
    // (the folder or a signal could not be set up). Throws CrashReporterException when a reporter was enabled
    // before in this process: capture is process-wide and is never switched off.
    bool enableCrashReporter(platform::Error* error = nullptr);
    bool isEnabled() const { return enabled_; }

    // True when a crash left a live report (what else stands at its name is set aside).
    bool hasPendingCrashReport() const;
    // The live report's bytes, or nullopt with *error (CrashReporterErrorOperatingSystem; ENOENT
    // underneath when there is none).
    std::optional<std::string> loadPendingCrashReportData(platform::Error* error = nullptr) const;
    // Deletes the live report; false with *error when it cannot be deleted (a missing one is an error).
    bool purgePendingCrashReport(platform::Error* error = nullptr);

    const std::string& applicationIdentifier() const { return applicationIdentifier_; }
    const std::string& applicationVersion() const { return applicationVersion_; }
    const std::filesystem::path& crashReportDirectory() const { return crashReportDirectory_; }
    std::filesystem::path crashReportPath() const;
    std::filesystem::path queuedCrashReportDirectory() const;
    // The folder of the live report, as the store is declared: "the crash reports", whose one file is
    // the live report.
    platform::OwnFolder reportFolder() const;

private:
    bool populateCrashReportDirectory(platform::Error* error) const;

    std::string applicationIdentifier_;
    std::string applicationVersion_;
    std::filesystem::path crashReportDirectory_;
    bool enabled_ = false;
};

}  // namespace crash
