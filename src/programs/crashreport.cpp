// crashreport: prints the text crash log of a crash report file, by default the report the last
// crash of the application left (before its next launch takes it).
//
//   crashreport [FILE]
//
// Exit status 0 when the report decoded; 1 when there is none or it does not decode.
#include "crash/CrashReport.h"
#include "crash/CrashReporter.h"
#include "feedback/FCCrashReporting.h"
#include "platform/MappedData.h"
#include "startup/Program.h"

#include <iostream>

int main(int argc, char** argv) {
    const programs::Program program("crashreport");
    if (argc > 2) {
        std::cerr << "usage: crashreport [FILE]\n";
        return 2;
    }
    std::shared_ptr<platform::MappedData> data;
    std::string error;
    if (argc == 2) {
        data = platform::MappedData::map(argv[1], &error);
    } else {
        platform::Error failure;
        data = crash::CrashReporter::sharedReporter().loadPendingCrashReportData(&failure);
        error = failure.description();
    }
    if (!data) {
        std::cerr << "crashreport: no report: " << error << "\n";
        return 1;
    }
    platform::Error failure;
    auto report = crash::CrashReport::initWithData(data->span(), &failure);
    if (!report) {
        std::cerr << "crashreport: " << failure.description() << "\n";
        return 1;
    }
    std::cout << CrashReporter::crashLogStringForReport(*report);
    return 0;
}
