/*
 * CrashReporter places a per-application folder under the caches folder. enableCrashReporter
 * creates that folder, fills the process-wide ProcessCapture, prepares unwinding, memory reads and
 * thread suspension, and registers crashrep_crash_callback with that capture's context. It also
 * installs a terminate handler that turns uncaught exceptions into reports. It may succeed only
 * once per process. In a later run, hasPendingCrashReport, loadPendingCrashReportData and
 * purgePendingCrashReport reach the written report through an OwnFolder whose predicate matches
 * only kLiveReportFileName.
 */
#include "crash/CrashReporter.h"

#include "crash/CrashReport.h"
#include "crash/CrashReporterError.h"
#include "crash/CrashSignalHandler.h"
#include "crash/FrameWalker.h"
#include "crash/ReportWriter.h"
#include "crash/ThreadSuspender.h"
#include "platform/Folders.h"
#include "platform/Log.h"

#include <cxxabi.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>

namespace crash {
namespace {

// What the crash callback reads. Never destroyed, so that a crash while the process exits still
// finds it intact.
struct ProcessCapture {
    // Set only after every step of enabling succeeds. It is checked along with the reporter's own
    // flag, so a second CrashReporter object cannot enable a second time.
    bool enabled = false;
    crashrep_log_writer_t writer;
    std::string reportPath;  // zero-terminated copy for the callback, which cannot build paths
    std::string asidePath;   // the same, for what stands in the report's place and is none of ours
    // Holds pointers to writer and to both path strings, so none of them may be reassigned after
    // enabling.
    crashrep_crash_context_t context{};
};

// The empty destructor never destroys value, so the capture outlives static destruction.
union NeverDestroyedCapture {
    ProcessCapture value;
    NeverDestroyedCapture() : value() {}
    ~NeverDestroyedCapture() {}
};

ProcessCapture& processCapture() {
    static NeverDestroyedCapture holder;
    return holder.value;
}

std::string demangled(const char* name) {
    int status = 0;
    // __cxa_demangle returns a malloc'd buffer or null. On failure the raw name is kept, and
    // free(nullptr) does nothing.
    char* readable = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    std::string result = status == 0 && readable ? readable : name;
    std::free(readable);
    return result;
}

// An uncaught exception becomes a report with an exception section and signal SIGTRAP.
[[noreturn]] void terminateWithReport() {
    static std::atomic<bool> entered{false};
    // Only the first thread sees false here. Every later one waits in pause() without returning.
    if (entered.exchange(true)) {
        // Another thread is already reporting; the process ends with its signal.
        for (;;) pause();
    }
    // When terminate runs with no active exception, there is nothing to report and the process
    // aborts.
    if (std::exception_ptr current = std::current_exception()) {
        const std::type_info* type = abi::__cxa_current_exception_type();
        std::string reason;
        // The exception is rethrown only to read what(). Exceptions not derived from
        // std::exception leave the reason empty.
        try {
            std::rethrow_exception(current);
        } catch (const std::exception& exception) {
            reason = exception.what();
        } catch (...) {
        }
        crashrep_log_writer_set_exception(&processCapture().writer,
                                          type ? demangled(type->name()) : "unknown", std::move(reason));
        // The exception is stored in the writer before the signal, so the crash callback can add
        // it to the report. Should raise return, std::abort ends the process.
        raise(SIGTRAP);
    }
    std::abort();
}

std::string processName() {
    return program_invocation_short_name ? program_invocation_short_name : "";
}

std::string identifierFromBundle(const platform::Bundle& bundle) {
    // An empty identifier falls back to the process name just as a missing one does.
    if (auto identifier = bundle.infoString("CFBundleIdentifier"); identifier && !identifier->empty())
        return *identifier;
    std::string name = processName();
    if (name.empty()) throw CrashReporterException("Can not determine process identifier or process name");
    platform::log(platform::LogLevel::Warning,
                  "[CrashReporter] Warning -- bundle identifier, using process name " + name);
    return name;
}

std::string versionFromBundle(const platform::Bundle& bundle) {
    // A missing version becomes "", and an empty one is kept as it is.
    if (auto version = bundle.infoString("CFBundleVersion")) return *version;
    platform::log(platform::LogLevel::Warning, "[CrashReporter] Warning -- bundle version unavailable");
    return "";
}

// mkdir with owner-only permissions; an existing folder is fine.
bool makePrivateFolder(const std::filesystem::path& path, platform::Error* error) {
    if (mkdir(path.c_str(), 0700) == 0 || errno == EEXIST) return true;
    platform::Error cause = platform::posixError(errno, path.string());
    populateError(error, crashReporterError(CrashReporterErrorOperatingSystem,
                                            "Could not create the crash report folder", &cause));
    return false;
}

}  // namespace

CrashReporter& CrashReporter::sharedReporter() {
    // Built from the main bundle on first call. It throws when neither a bundle identifier nor a
    // process name is found.
    static CrashReporter reporter(platform::Bundle::mainBundle());
    return reporter;
}

CrashReporter::CrashReporter(const platform::Bundle& bundle)
    : CrashReporter(identifierFromBundle(bundle), versionFromBundle(bundle)) {}

CrashReporter::CrashReporter(std::string applicationIdentifier, std::string applicationVersion)
    : applicationIdentifier_(std::move(applicationIdentifier)),
      applicationVersion_(std::move(applicationVersion)) {
    std::string escaped = applicationIdentifier_;
    // The identifier becomes one path component: "a/b" turns into "a_b".
    std::replace(escaped.begin(), escaped.end(), '/', '_');
    crashReportDirectory_ = platform::Folders::caches() / kDataFolderName / escaped;
}

std::filesystem::path CrashReporter::crashReportPath() const {
    return crashReportDirectory_ / kLiveReportFileName;
}

std::filesystem::path CrashReporter::queuedCrashReportDirectory() const {
    return crashReportDirectory_ / kQueuedReportsFolderName;
}

platform::OwnFolder CrashReporter::reportFolder() const {
    return platform::OwnFolder(crashReportDirectory_, {"the crash reports", [](std::string_view name) {
                                                           return name == kLiveReportFileName;
                                                       }});
}

bool CrashReporter::populateCrashReportDirectory(platform::Error* error) const {
    // The folders are made parent first, because mkdir makes one level only. The && chain stops at
    // the first failure, whose error is already set.
    return makePrivateFolder(crashReportDirectory_.parent_path(), error) &&
           makePrivateFolder(crashReportDirectory_, error) &&
           makePrivateFolder(queuedCrashReportDirectory(), error);
}

bool CrashReporter::enableCrashReporter(platform::Error* error) {
    ProcessCapture& capture = processCapture();
    // A second call throws instead of returning false, even when the first one failed partway.
    if (enabled_ || capture.enabled)
        throw CrashReporterException("The crash reporter has alread been enabled");
    if (!populateCrashReportDirectory(error)) return false;

    // The paths are built here because the callback cannot build them at crash time.
    capture.reportPath = crashReportPath().string();
    capture.asidePath = capture.reportPath + ".damaged";
    crashrep_log_writer_init(&capture.writer, applicationIdentifier_, applicationVersion_);
    capture.context = {&capture.writer, capture.reportPath.c_str(), capture.asidePath.c_str()};
    // These preparations happen before the handler is registered, so they are not left to the
    // callback.
    plframe_unwind_prepare();
    if (!plframe_read_prepare() || !prepareThreadSuspension()) {
        // errno is still the one set by whichever preparation failed.
        platform::Error cause = platform::posixError(errno);
        populateError(error, crashReporterError(CrashReporterErrorOperatingSystem,
                                                "Could not prepare the crash report writer", &cause));
        return false;
    }
    if (!CrashSignalHandler::sharedHandler().registerHandlerWithCallback(crashrep_crash_callback,
                                                                         &capture.context, error))
        return false;
    // Installed only after the handler is registered, so the SIGTRAP raised by terminateWithReport
    // reaches it.
    std::set_terminate(terminateWithReport);
    capture.enabled = enabled_ = true;
    return true;
}

bool CrashReporter::hasPendingCrashReport() const {
    // Only a crash of ours writes there, and it writes a regular file with one name: anything else is
    // none, wherever it leads, and is set aside.
    const platform::OwnFolder folder = reportFolder();
    // holdsFile is only asked when prepareInPlace succeeds.
    return folder.prepareInPlace(kLiveReportFileName) && folder.holdsFile(kLiveReportFileName);
}

std::optional<std::string> CrashReporter::loadPendingCrashReportData(platform::Error* error) const {
    // Reading is capped at kLargestFile.
    auto read = reportFolder().read(kLiveReportFileName, CrashReport::kLargestFile);
    if (read.found == platform::OwnFolder::Found::File) return std::move(read.bytes);
    // A missing report gets an ENOENT error naming the path. Any other outcome passes on the
    // folder's own reason in read.why.
    if (read.found == platform::OwnFolder::Found::Missing) {
        platform::Error cause = platform::posixError(ENOENT, crashReportPath().string());
        populateError(
            error, crashReporterError(
                       CrashReporterErrorOperatingSystem,
                       "cannot open " + crashReportPath().string() + ": " + std::strerror(ENOENT), &cause));
    } else {
        populateError(error, crashReporterError(CrashReporterErrorOperatingSystem, read.why));
    }
    return std::nullopt;
}

bool CrashReporter::purgePendingCrashReport(platform::Error* error) {
    const platform::OwnFolder folder = reportFolder();
    std::string why;
    // Anything other than a regular file under that name is reported as ENOENT and left in place.
    if (!folder.holdsFile(kLiveReportFileName)) {
        platform::Error cause = platform::posixError(ENOENT, crashReportPath().string());
        populateError(error, crashReporterError(CrashReporterErrorOperatingSystem,
                                                "Could not remove the pending crash report", &cause));
        return false;
    }
    if (folder.remove(kLiveReportFileName, &why)) return true;
    populateError(error, crashReporterError(CrashReporterErrorOperatingSystem,
                                            "Could not remove the pending crash report: " + why));
    return false;
}

}  // namespace crash
