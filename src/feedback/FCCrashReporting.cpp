#include "feedback/FCCrashReporting.h"
#include "feedback/FCLocalized.h"

#include "crash/CrashReporter.h"
#include "feedback/FC.h"
#include "feedback/FCIssueStore.h"
#include "feedback/FCRequestQueue.h"
#include "platform/Bundle.h"
#include "platform/Clock.h"
#include "platform/Device.h"
#include "platform/Folders.h"
#include "platform/KillPoint.h"
#include "platform/Log.h"
#include "platform/Random.h"
#include "platform/Text.h"
#include "platform/UserDefaults.h"

#include <sys/utsname.h>

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <ctime>

namespace {

std::unique_ptr<CrashReporter>& shared() {
    static std::unique_ptr<CrashReporter> reporter;
    return reporter;
}

std::string format(const char* pattern, ...) {
    va_list args;
    va_start(args, pattern);
    char buffer[1024];
    std::vsnprintf(buffer, sizeof buffer, pattern, args);
    va_end(args);
    return buffer;
}

std::string timeText(platform::Value::Date date, const char* pattern, bool local) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(date);
    std::tm parts{};
    if (local)
        localtime_r(&seconds, &parts);
    else
        gmtime_r(&seconds, &parts);
    char buffer[64];
    std::strftime(buffer, sizeof buffer, pattern, &parts);
    return buffer;
}

std::string codeType(crash::Architecture architecture) {
    switch (architecture) {
        case crash::Architecture::ARM:
        case crash::Architecture::PPC64:
            return "ARM (Native)";
        case crash::Architecture::X86_32:
            return "X86";
        case crash::Architecture::X86_64:
            return "X86-64";
        case crash::Architecture::PPC:
            return "PPC";
    }
    return "???";
}

std::string architectureName(crash::Architecture architecture) {
    switch (architecture) {
        case crash::Architecture::ARM:
            return "armv6";
        case crash::Architecture::X86_32:
            return "i386";
        case crash::Architecture::X86_64:
            return "x86_64";
        case crash::Architecture::PPC:
            return "ppc";
        case crash::Architecture::PPC64:
            return "ppc64";
    }
    return "???";
}

std::string lastComponent(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

// A text of the report as the log shows it: the report holds what the crashed process said of itself (its
// name, its path, the names of its images), which may be made to drive a terminal.
std::string shown(const std::string& text) {
    return platform::printableText(text);
}
std::string shown(const std::optional<std::string>& text) {
    return text ? shown(*text) : "???";
}

std::string osBuild() {
    utsname name{};
    if (uname(&name) != 0) return "-";
    return name.version;
}

// The signal's code and where it came from: the fault address, or for a signal that a process
// sent (which has none) the sender's process id, kept in the address's low 32 bits.
std::string exceptionCodes(const crash::CrashReportSignalInfo& signal) {
    const auto code = shown(signal.code());
    if (code == "SI_USER" || code == "SI_TKILL" || code == "SI_QUEUE")
        return code + format(" from pid %" PRIu64, signal.address() & 0xFFFFFFFFu);
    return code + format(" at 0x%" PRIx64, signal.address());
}

// Of a report kept from the decoder, which crashed on it.
constexpr const char* kUndecodedSuffix = ".undecoded";

// The namespace of the request ids made from a crash report's identity and the installation's.
constexpr std::array<std::uint8_t, 16> kCrashRequestNamespace = {
    0x5b, 0x1e, 0x7a, 0x40, 0x2c, 0x93, 0x4d, 0x0f, 0x8e, 0x61, 0xd2, 0x37, 0xa4, 0x05, 0xc8, 0x19};

// Whether name is that of a report the launch caches: its identity (a UUID's form), or the seconds
// since 2001 ("%.0f") that named the reports earlier launches cached.
bool isCachedReportName(std::string_view name) {
    const auto isHex = [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
    };
    if (name.size() == 36)
        return std::all_of(name.begin(), name.end(), [&](char c) { return isHex(c) || c == '-'; });
    if (name.starts_with('-')) name.remove_prefix(1);
    return !name.empty() &&
           std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

// --- CrashReporter ---

void CrashReporter::enableCrashReporter() {
    if (!shared()) shared() = std::make_unique<CrashReporter>(crash::CrashReporter::sharedReporter());
}

CrashReporter* CrashReporter::sharedCrashReporter() {
    return shared().get();
}

void CrashReporter::resetForTesting(std::unique_ptr<CrashReporter> replacement) {
    shared() = std::move(replacement);
}

platform::OwnFolder CrashReporter::crashCacheAt(std::filesystem::path folder) {
    return platform::OwnFolder(std::move(folder),
                               {"the crash cache", [](std::string_view name) {
                                    if (name.ends_with(kUndecodedSuffix))
                                        name.remove_suffix(std::string_view(kUndecodedSuffix).size());
                                    return isCachedReportName(name);
                                }});
}

CrashReporter::CrashReporter(crash::CrashReporter& library, bool switchCaptureOn)
    : library_(library), cache_(crashCacheAt(platform::Folders::caches() / "crashes")) {
    auto& defaults = platform::UserDefaults::standardUserDefaults();
    if (defaults.objectForKey(kCrashReportActivatedKey).isNull())
        defaults.setBool(true, kCrashReportActivatedKey);
    activated_ = defaults.boolForKey(kCrashReportActivatedKey);
    if (!activated_) return;
    crashesDir_ = cache_.path();
    cache_.make();
    // What a copy killed midway left goes at the launch that finds the cache free.
    cache_.sweepOnce();
    if (library_.hasPendingCrashReport()) handleCrashReport();
    if (!switchCaptureOn || library_.isEnabled()) return;
    platform::Error error;
    if (!library_.enableCrashReporter(&error))
        platform::log(
            platform::LogLevel::Warning,
            "119 -[CrashReporter init] Warning: Could not enable crash reporter: " + error.description());
}

void CrashReporter::handleCrashReport() {
    // Every copy into the cache holds its folder. A launch copying the same report at this moment is not
    // waited for: the report stays where the crash left it until one of them has cached it.
    const platform::FolderLock cacheLock = cache_.lockIfFree();
    if (!cacheLock.held()) return;
    auto& defaults = platform::UserDefaults::standardUserDefaults();
    const bool analyzerCrashed = defaults.integerForKey(kCrashReportAnalyzerStartedKey) != 0;
    const auto data = library_.loadPendingCrashReportData();
    if (data && !data->empty()) {
        const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(data->data()), data->size());
        bool decodes = false;
        if (!analyzerCrashed) {
            // The flag is up only while the decoding it guards runs: a launch that finds it up knows the
            // decoding of this report ended the last one, not the copy.
            defaults.setInteger(1, kCrashReportAnalyzerStartedKey);
            defaults.synchronize();
            platform::killPoint("crash.decoding");
            decodes = crash::CrashReport::initWithData(bytes).has_value();
            defaults.setInteger(0, kCrashReportAnalyzerStartedKey);
            defaults.synchronize();
        }
        // Named by its identity: a copy made again (the last launch ended before it removed the live
        // report) lands on itself, and two crashes never share a name. A report the decoder crashed on
        // would crash every launch that reads it: it is kept beside the others, under a name no
        // question reads, for a person to look at.
        const auto name = crash::CrashReport::identifierOf(bytes) + (analyzerCrashed ? kUndecodedSuffix : "");
        std::string error;
        // A file of the cache's own: a link standing at its name is set aside, never written through.
        if ((decodes || analyzerCrashed) && !cache_.write(name, *data, &error)) {
            // A full disk: the report stays where the crash left it, for a launch with room.
            cachingFailure_ = "cannot copy the crash report " + library_.crashReportPath().string() +
                              " into the crash cache: " + error;
            platform::log(platform::LogLevel::Warning, *cachingFailure_);
        } else if (analyzerCrashed) {
            platform::log(platform::LogLevel::Warning, "the crash report " +
                                                           library_.crashReportPath().string() +
                                                           " stopped its decoding last time; it is kept as " +
                                                           (crashesDir_ / name).string() + " and not sent");
        }
        platform::killPoint("crash.copied");
    }
    if (analyzerCrashed && !cachingFailure_) {
        defaults.setInteger(0, kCrashReportAnalyzerStartedKey);
        defaults.synchronize();
    }
    if (!cachingFailure_) library_.purgePendingCrashReport();
}

bool CrashReporter::hasPendingCrashReport() {
    if (!activated_) return false;
    if (crashFiles_.empty()) {
        auto names = cache_.names();
        std::sort(names.begin(), names.end());
        for (const auto& name : names) {
            // Only what the launch names as reports: a person's files, and a report kept from the
            // decoder, are no question's; what is no file of ours at a report's name is set aside.
            if (!isCachedReportName(name) || !cache_.prepareInPlace(name)) continue;
            if (const auto stamp = cache_.stamp(name); stamp && stamp.size > 0)
                crashFiles_.push_back(cache_.file(name));
        }
    }
    return !crashFiles_.empty();
}

std::vector<std::string> CrashReporter::crashReports() const {
    std::vector<std::string> logs;
    for (const auto& file : crashFiles_)
        if (auto log = crashLogFor(file)) logs.push_back(std::move(*log));
    return logs;
}

std::optional<std::string> CrashReporter::crashLogFor(const std::filesystem::path& file) const {
    const auto report = cachedReport(file);
    if (!report) return std::nullopt;
    return crashLogStringForReport(*report);
}

std::optional<crash::CrashReport> CrashReporter::cachedReport(const std::filesystem::path& file,
                                                              std::string* unreadable) const {
    const std::string name = file.filename().native();
    const auto read = cache_.read(name, crash::CrashReport::kLargestFile);
    if (read.found == platform::OwnFolder::Found::Unreadable && unreadable) *unreadable = read.why;
    if (read.found != platform::OwnFolder::Found::File || read.bytes.empty()) return std::nullopt;
    auto report = crash::CrashReport::initWithData(
        std::span(reinterpret_cast<const std::uint8_t*>(read.bytes.data()), read.bytes.size()));
    // Kept for a person to look at, never offered again.
    if (!report) cache_.setAsideDamaged(name, "a crash report that does not decode");
    return report;
}

std::string CrashReporter::requestIdFor(const std::string& incidentIdentifier) {
    // The installation's id too: the tracker takes the reports of every installation, and one
    // installation's report is never another's.
    const std::string name = FC::instance().getUUID() + "\n" + incidentIdentifier;
    return "fc-" + platform::nameBasedUuidString(
                       kCrashRequestNamespace,
                       std::span(reinterpret_cast<const std::uint8_t*>(name.data()), name.size()));
}

void CrashReporter::cleanCrashReports() {
    for (const auto& file : crashFiles_) cache_.remove(file.filename().native());
    crashFiles_.clear();
}

void CrashReporter::removeCrashReport(const std::filesystem::path& file) {
    cache_.remove(file.filename().native());
    std::erase(crashFiles_, file);
}

std::string CrashReporter::crashLogStringForReport(const crash::CrashReport& report) {
    std::string log;
    auto line = [&log](const std::string& text) { log += text + "\n"; };
    const auto& system = report.systemInfo();
    const auto architecture = system.architecture();
    const auto& process = report.processInfo();

    line("Incident Identifier: " + report.incidentIdentifier());
    line("CrashReporter Key:   " + FC::instance().getUUID());
    line("Hardware Model:       " + platform::Device::machine() + "," + platform::Device::systemVersion());
    line("Process:         " + (process ? shown(process->processName()) : "???") + " [" +
         (process ? std::to_string(process->processID()) : "???") + "]");
    line("Path:            " + (process ? shown(process->processPath()) : "???"));
    line("Identifier:      " + shown(report.applicationInfo().applicationIdentifier()));
    line("Version:         " + shown(report.applicationInfo().applicationVersion()));
    line("Code Type:       " + codeType(architecture));
    line("Parent Process:  " + (process ? shown(process->parentProcessName()) : "???") + " [" +
         (process ? std::to_string(process->parentProcessID()) : "???") + "]");
    line("");
    line("Date/Time:       " +
         (system.timestamp() ? timeText(*system.timestamp(), "%Y-%m-%d %H:%M:%S +0000", false) : "???"));
    const char* osName = system.operatingSystem() == crash::OperatingSystem::iPhoneSimulator ? "Mac OS X"
                         : system.operatingSystem() == crash::OperatingSystem::Linux         ? "Linux"
                                                                                             : "iPhone OS";
    line(std::string("OS Version:      ") + osName + " " + shown(system.operatingSystemVersion()) + " (" +
         osBuild() + ")");
    line("Report Version:  104");
    line("");
    line("Exception Type:  " + shown(report.signalInfo().name()));
    line("Exception Codes: " + exceptionCodes(report.signalInfo()));
    const crash::CrashReportThreadInfo* crashed = nullptr;
    for (const auto& thread : report.threads())
        if (thread.crashed()) {
            if (!crashed) line("Crashed Thread:  " + std::to_string(thread.threadNumber()));
            crashed = &thread;  // the register block is the last crashed thread's
        }
    line("");
    if (report.exceptionInfo()) {
        line("Application Specific Information:");
        line("*** Terminating app due to uncaught exception '" +
             shown(report.exceptionInfo()->exceptionName()) + "', reason: '" +
             shown(report.exceptionInfo()->exceptionReason()) + "'");
        line("");
    }
    for (const auto& thread : report.threads()) {
        line(format(thread.crashed() ? "Thread %ld Crashed:" : "Thread %ld:", thread.threadNumber()));
        long index = 0;
        for (const auto& frame : thread.stackFrames()) {
            const auto pc = frame.instructionPointer();
            const auto* image = report.imageForAddress(pc);
            const std::uint64_t base = image ? image->imageBaseAddress() : 0;
            const std::string name = image ? shown(lastComponent(image->imageName())) : "???";
            line(format("%-4ld%-36s0x%08" PRIx64 " 0x%" PRIx64 " + %" PRId64, index++, name.c_str(), pc, base,
                        static_cast<std::int64_t>(image ? pc - base : 0)));
        }
        line("");
    }
    if (crashed) {
        line(format("Thread %ld crashed with %s Thread State:", crashed->threadNumber(),
                    codeType(architecture).c_str()));
        const auto& registers = crashed->registers();
        const char* pattern = architecture == crash::Architecture::X86_64 ? "%6s:\t0x%016" PRIx64 " "
                                                                          : "%6s:\t0x%08" PRIx64 " ";
        for (std::size_t i = 0; i < registers.size(); ++i) {
            if (i > 0 && i % 4 == 0) log += "\n";
            log += format(pattern, shown(registers[i].registerName()).c_str(), registers[i].registerValue());
        }
        if ((registers.size() + 1) % 3 != 0) log += "\n";
        log += "\n";
    }
    line("Binary Images:");
    for (const auto& image : report.images())
        line(format("0x%" PRIx64 " - 0x%" PRIx64 "  ", image.imageBaseAddress(),
                    image.imageBaseAddress() + image.imageSize()) +
             shown(lastComponent(image.imageName())) + " " + architectureName(architecture) + " <" +
             shown(image.imageUUID()) + "> " + shown(image.imageName()));
    return log;
}

// --- FCCrashTransport ---

std::optional<std::string> FCCrashTransport::makeUrlFor(const std::optional<std::string>&) const {
    return resolve("rest/mconnect/" + FC::instance().getAPIVersion() + "/issue/create?" +
                   encodeCommonParameters());
}

bool FCCrashTransport::send(const std::string& summary, const std::string& description,
                            const std::string& crashLog, std::string* error,
                            const std::optional<std::string>& requestId) {
    auto& fc = FC::instance();
    platform::Value::Dictionary params;
    params["summary"] = platform::Value(summary);
    params["type"] = platform::Value(fc.issueTypeNameFor(FC::kIssueKindCrash, "Crash"));
    const auto name =
        fc.getAppName() + "-" + timeText(platform::Clock::currentDate(), "%Y-%m-%d-%H-%M", true) + ".crash";
    FCAttachmentItem log(name, platform::Value::Data(crashLog.begin(), crashLog.end()),
                         FCAttachmentItem::kPayload, "text/plain", name);
    return enqueue(description, {log}, std::move(params), std::nullopt, error, nullptr, requestId)
        .has_value();
}

// --- FCCrashSender ---

FCCrashSender::FCCrashSender()
    : transport_(std::make_unique<FCCrashTransport>(std::make_unique<FCCreateIssueDelegate>())) {}

FCCrashSender::~FCCrashSender() {
    if (alert_) alert_->setDelegate(nullptr);
}

void FCCrashSender::promptThenMaybeSendCrashReports() {
    auto* reporter = CrashReporter::sharedCrashReporter();
    if (!reporter || !reporter->hasPendingCrashReport()) return;
    if (platform::UserDefaults::standardUserDefaults().boolForKey(kAutomaticallySendCrashReportsKey)) {
        sendCrashReports();
        return;
    }
    auto message = fcLocalized("CrashDataFoundDescription");
    if (auto at = message.find("%@"); at != std::string::npos)
        message.replace(at, 2, FC::instance().getAppName());
    alert_ = platform::Alert::create(fcLocalized("CrashDataFoundTitle"), message, this, fcLocalized("No"),
                                     {fcLocalized("Yes"), fcLocalized("Always")});
    alert_->show();
}

void FCCrashSender::alertDidDismissWithButtonIndex(platform::Alert&, int index) {
    alert_.reset();
    auto* reporter = CrashReporter::sharedCrashReporter();
    if (index == 0) {
        if (reporter) reporter->cleanCrashReports();
    } else if (index == 1) {
        sendCrashReports();
    } else if (index == 2) {
        auto& defaults = platform::UserDefaults::standardUserDefaults();
        defaults.setBool(true, kAutomaticallySendCrashReportsKey);
        defaults.synchronize();
        sendCrashReports();
    }
}

std::string FCCrashSender::descriptionFor(const std::string& crashLog) {
    // 500 characters, not bytes: a path in the log may hold letters of several bytes.
    std::size_t end = 0;
    for (int characters = 0; end < crashLog.size() && characters < 500; ++characters) do
            ++end;
        while (end < crashLog.size() && (static_cast<unsigned char>(crashLog[end]) & 0xC0) == 0x80);
    return crashLog.substr(0, end) + "...\n(truncated)";
}

void FCCrashSender::sendCrashReports() {
    unqueued_.clear();
    queued_.clear();
    auto* reporter = CrashReporter::sharedCrashReporter();
    if (!reporter) return;
    // One run queues the cache's reports at a time: another run that listed the same reports finds
    // them gone, or queued already.
    const platform::FolderLock cacheLock = reporter->crashCache().lock();
    auto& queue = FCRequestQueue::sharedInstance();
    // A copy: each report leaves the list as it goes.
    for (const auto& file : std::vector(reporter->crashFiles())) {
        if (!cacheLock.held() && !cacheLock.failure().empty()) {
            unqueued_.push_back({file, cacheLock.failure()});
            continue;
        }
        // Deleted only once its log is safely in the outbox; a report that gives no log goes too (set
        // aside when damaged), but one that cannot be read for now stays.
        std::string unreadable;
        const auto report = reporter->cachedReport(file, &unreadable);
        if (!unreadable.empty()) {
            unqueued_.push_back({file, unreadable});
            continue;
        }
        if (report) {
            const auto requestId = CrashReporter::requestIdFor(report->incidentIdentifier());
            // Queued by a run that ended before it deleted the report: in the outbox still, or sent
            // (the inbox keeps the issue's request id).
            auto* store = FCIssueStore::instance();
            const bool queuedBefore =
                queue.hasItem(requestId) || (store && store->issueExistsIssueByUUID(requestId));
            std::string error;
            const auto log = queuedBefore ? std::string() : CrashReporter::crashLogStringForReport(*report);
            if (!queuedBefore &&
                !transport_->send("Crash report", descriptionFor(log), log, &error, requestId)) {
                unqueued_.push_back({file, error});
                continue;
            }
            queued_.push_back(requestId);
            platform::killPoint("crash.queued");
        }
        reporter->removeCrashReport(file);
    }
    FC::instance().flushRequestQueue();
}
