// Crash report files as the next launch finds them in the crash cache: decoded, or refused with an
// error, and a decoded report turned into the text crash log that is shown and sent. Inputs are tried
// as they are and behind a valid file header, so that mutations reach the report's message itself.
#include "crash/CrashReport.h"
#include "crash/ReportWriter.h"
#include "feedback/FCCrashReporting.h"

#include "QuietLog.h"

#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

namespace {

void decodeReport(std::span<const std::uint8_t> bytes) {
    platform::Error error;
    const auto report = crash::CrashReport::initWithData(bytes, &error);
    if (!report) {
        if (error.domain().empty()) std::abort();  // a refusal always says why
        return;
    }
    for (const auto& thread : report->threads()) {
        for (const auto& frame : thread.stackFrames()) report->imageForAddress(frame.instructionPointer());
    }
    CrashReporter::crashLogStringForReport(*report);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzing::quietLog();
    decodeReport({data, size});
    std::vector<std::uint8_t> file(crash::kCrashReportMagic,
                                   crash::kCrashReportMagic + sizeof crash::kCrashReportMagic);
    file.push_back(crash::kCrashReportVersion);
    file.insert(file.end(), data, data + size);
    decodeReport(file);
    return 0;
}
