// crashreport: prints the text crash log of a crash report file, by default the report the last
// crash of the application left (before its next launch takes it).
//
//   crashreport [FILE]
//
// The report's texts (the process's name and path, its images) are printed without the control and
// direction characters a crashed process could put there to drive the terminal, and the "Incident
// Identifier" is made from the report's bytes: the same report prints the same identifier.
//
// Exit status 0 when the report decoded; 1 when there is none or it does not decode.
#include "crash/CrashReport.h"
#include "crash/CrashReporter.h"
#include "feedback/FCCrashReporting.h"
#include "platform/Files.h"
#include "startup/CommandLine.h"
#include "startup/Program.h"

#include <iostream>
#include <string>

namespace {

constexpr programs::CommandLine kCommandLine{
    .name = "crashreport",
    .description = R"(Prints a crash report as a text crash log: the report FILE, or by default the
one the application's last crash left (before its next launch takes it). The
report's texts are printed without control or direction characters; its
"Incident Identifier" is made from its bytes, the same at every printing.)",
    .operands = "[FILE]",
    .epilogue = R"(Exit status:
  0  the report decoded
  1  there is no report, or it does not decode)",
};

}  // namespace

int main(int argc, char** argv) {
    const auto arguments = kCommandLine.parse(argc, argv);
    const programs::Program program("crashreport");
    std::optional<std::string> data;
    std::string error;
    if (!arguments.operands().empty()) {
        const std::string file(arguments.operands()[0]);
        data = platform::readRegularFile(file, crash::CrashReport::kLargestFile, &error);
        if (!data) return program.fail(error);
    } else {
        platform::Error failure;
        data = crash::CrashReporter::sharedReporter().loadPendingCrashReportData(&failure);
        error = failure.description();
    }
    if (!data) return program.fail("no report: " + error);
    platform::Error failure;
    auto report = crash::CrashReport::initWithData(
        std::span(reinterpret_cast<const std::uint8_t*>(data->data()), data->size()), &failure);
    if (!report) return program.fail(failure.description());
    std::cout << CrashReporter::crashLogStringForReport(*report);
    return 0;
}
