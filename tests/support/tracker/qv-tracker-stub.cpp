// qv-tracker-stub: the issue tracker's stand-in on 127.0.0.1, for trying the feedback client by hand.
// Prints its base URL (for QV_FEEDBACK_URL), then reads commands from standard input:
//   list                 the issues with their comments
//   comment KEY TEXT     a comment by the tracker's staff on issue KEY
//   fault NAME           none, 500, 404, 400, null, html or reset, for every request until "fault none";
//                        slow takes the uploads but holds their answers (the updates are answered)
//                        until then
//   quit
//
//   qv-tracker-stub [--project P] [--api-key K] [--minutes N]
// Defaults: project "ZERIRAZURIZIVA", API key "", one hour of life. It ends with its standard input.
#include "startup/CommandLine.h"
#include "startup/StandardStreams.h"
#include "support/tracker/TrackerStub.h"

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <map>
#include <string>

using testsupport::TrackerStub;

namespace {

constexpr programs::Option kOptions[] = {
    programs::text("project", "P", "the project's key (default ZERIRAZURIZIVA)"),
    programs::text("api-key", "K", "the API key it expects (default none)"),
    programs::whole("minutes", "N", 1, 7 * 24 * 60, "its lifetime in minutes (default 60)"),
};

constexpr programs::CommandLine kCommandLine{
    .name = "qv-tracker-stub",
    .description = R"(The issue tracker's stand-in on 127.0.0.1, for trying the feedback client by
hand. Prints its base URL (for QV_FEEDBACK_URL), then reads commands from
standard input, and ends with it (or at "quit"):
  list                 the issues with their comments
  comment KEY TEXT     a comment by the tracker's staff on issue KEY
  fault NAME           none, 500, 404, 400, null, html or reset, for every
                       request until "fault none"; slow takes the uploads but
                       holds their answers (the updates are answered) until then
  quit)",
    .options = kOptions,
    .epilogue = R"(Exit status: 0, 1 when standard input cannot be read, 2 for a usage error.)",
};

}  // namespace

int main(int argc, char** argv) {
    const auto arguments = kCommandLine.parse(argc, argv);
    const std::string project(arguments.text("project").value_or("ZERIRAZURIZIVA"));
    const std::string apiKey(arguments.text("api-key").value_or(""));
    const int minutes = static_cast<int>(arguments.whole("minutes").value_or(60));
    testsupport::LoopbackHttpServer::Options options;
    options.limits.lifetime = std::chrono::minutes(minutes);
    testsupport::LoopbackHttpServer server(options);
    TrackerStub tracker(server, project, apiKey);
    std::cout << tracker.baseUrl() << std::endl;

    const std::map<std::string, TrackerStub::Fault> faults = {
        {"none", TrackerStub::Fault::None},    {"500", TrackerStub::Fault::ServerError},
        {"404", TrackerStub::Fault::NotFound}, {"null", TrackerStub::Fault::Null},
        {"html", TrackerStub::Fault::Html},    {"reset", TrackerStub::Fault::Reset},
        {"slow", TrackerStub::Fault::Slow},    {"400", TrackerStub::Fault::Refused}};
    // Opened when the fault changes or the stub ends, so that no held answer outlives it.
    std::shared_ptr<testsupport::ResponseGate> gate;
    auto openGate = [&gate] {
        if (gate) gate->release();
        gate.reset();
    };
    std::string line;
    while (std::getline(std::cin, line)) {
        const auto space = line.find(' ');
        const auto command = line.substr(0, space);
        const auto rest = space == std::string::npos ? "" : line.substr(space + 1);
        if (command == "quit") break;
        if (command == "list") {
            for (const auto& issue : tracker.issues()) {
                std::cout << issue.key << " [" << issue.type << "] " << issue.summary << "\n";
                for (const auto& part : issue.parts)
                    std::cout << "    part " << part.name << " " << part.fileName << " " << part.contentType
                              << "\n";
                for (const auto& comment : issue.comments)
                    std::cout << "    " << comment.username << ": " << comment.text << "\n";
            }
            for (const auto& problem : tracker.problems()) std::cout << "problem: " << problem << "\n";
            std::cout << "." << std::endl;
        } else if (command == "comment") {
            const auto gap = rest.find(' ');
            const bool ok =
                gap != std::string::npos && tracker.addComment(rest.substr(0, gap), rest.substr(gap + 1));
            std::cout << (ok ? "ok" : "no such issue") << std::endl;
        } else if (command == "fault" && faults.count(rest)) {
            openGate();
            if (faults.at(rest) == TrackerStub::Fault::Slow)
                gate = std::make_shared<testsupport::ResponseGate>();
            tracker.setFault(faults.at(rest), gate);
            std::cout << "ok" << std::endl;
        } else if (!command.empty()) {
            std::cout << "commands: list, comment KEY TEXT, fault none|500|404|400|null|html|reset|slow, quit"
                      << std::endl;
        }
    }
    const int reason = errno;
    openGate();
    if (std::ferror(stdin)) {
        std::cerr << "qv-tracker-stub: " << programs::standardInputFailure(reason) << "\n";
        return 1;
    }
    return 0;
}
