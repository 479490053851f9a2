// converter: answers unit-conversion queries typed in English or French.
// Each argument is a query; with none, one query is read per line of standard input. Each query goes
// through the text manager and the command processor on the main run loop, as in the application,
// and gives one line: "3 ft 4 in = 101.6 cm", "= 5", a category's label, or a conversion error's text.
//   --lang en|fr   the language of the queries and of the answers (and of their number formats when
//                  the environment names no locale)
//   --debug        adds the command markup and the time the analysis took
// Exit status 0 when every query gave a result, 1 otherwise (2 for a bad option).
#include "model/commands/QVCommandNode.h"
#include "model/services/QVAppPreferences.h"
#include "model/services/QVStopwatch.h"
#include "platform/Languages.h"
#include "platform/Locale.h"
#include "platform/RunLoop.h"
#include "query/QVCommandResultText.h"
#include "query/QVTextManager.h"
#include "query/regex/RegexLayer.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

namespace {

// In a build tree the bundle is build/<tree>/bundle, two folders above this program; installed, it
// lies beside it (the platform's default), and QV_BUNDLE_DIR overrides both.
void findBundle() {
    if (const char* dir = std::getenv("QV_BUNDLE_DIR"); dir && *dir) return;
    std::error_code error;
    const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || std::filesystem::exists(program.parent_path() / "bundle")) return;
    const auto buildTree = program.parent_path().parent_path().parent_path() / "bundle";
    if (std::filesystem::exists(buildTree)) setenv("QV_BUNDLE_DIR", buildTree.c_str(), 1);
}

// With no locale of its own (unset, C or POSIX) the environment says nothing about number formats, and
// answers follow the chosen language's: a French reader takes "3,500 m" for three and a half metres.
void formatNumbersFor(const std::string& language) {
    for (const char* name : {"LC_ALL", "LC_NUMERIC", "LANG"}) {
        const char* value = std::getenv(name);
        if (!value || !*value) continue;
        const std::string locale = value;
        if (locale != "C" && locale.rfind("C.", 0) != 0 && locale != "POSIX") return;
        break;
    }
    platform::Locale::setCurrentIdentifierForTesting(language == "fr" ? "fr_FR" : "en_US");
}

class Answer : public QVTextManagerTarget {
public:
    void processTextManagerInfo(const std::shared_ptr<QVTextManagerInfo>& info) override {
        this->info = info;
    }
    std::shared_ptr<QVTextManagerInfo> info;
};

}  // namespace

int main(int argc, char** argv) {
    findBundle();
    bool debug = false;
    std::vector<std::string> queries;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--debug") {
            debug = true;
        } else if (argument == "--lang" && i + 1 < argc &&
                   (std::string(argv[i + 1]) == "en" || std::string(argv[i + 1]) == "fr")) {
            platform::setPreferredLanguagesForTesting({argv[++i]});
            formatNumbersFor(argv[i]);
        } else if (argument == "--lang") {
            std::cerr << "converter: --lang takes en or fr\n";
            return 2;
        } else {
            queries.push_back(argument);
        }
    }
    if (argc == 1 || queries.empty()) {
        for (std::string line; std::getline(std::cin, line);) queries.push_back(line);
    }

    QVAppPreferences::registerPreferences();
    platform::RunLoop::makeCurrentMain();
    auto& mainLoop = platform::RunLoop::main();
    auto& manager = QVTextManager::sharedManager();
    bool allAnswered = true;
    for (const auto& query : queries) {
        auto answer = std::make_shared<Answer>();
        QVStopwatch stopwatch;
        // The application's query editor drops the blanks around a slash before the text is analysed.
        const std::string edited =
            RegexLayer::stringByReplacingOccurrencesOfRegex(std::string_view(query), "\\s*/\\s*", "/")
                .value_or(query);
        auto operation = manager.process(std::make_shared<QVTextRequest>(QVTextRequest{edited, answer}));
        // An operation may end without an answer (a lone blank); its answer, if any, is queued first.
        while (!answer->info && !(operation && operation->isFinished()) && operation) {
            mainLoop.runUntil([&] { return answer->info != nullptr || operation->isFinished(); },
                              platform::Clock::now() + std::chrono::milliseconds(5));
        }
        while (!answer->info && mainLoop.runOnce(platform::RunLoop::kDefaultMode, platform::Clock::now())) {
        }
        const double milliseconds = stopwatch.elapsedTime();

        // One line per query, in order: the answer itself, or a plain word that the query was not understood.
        std::string line = "not understood: " + query;
        bool understood = false;
        if (answer->info && answer->info->commandInfo()) {
            auto result = resultTextForCommand(
                QVCommandProcessor().contextualize(answer->info->commandInfo()->command));
            understood = result.isResult;
            if (!result.text.empty()) line = result.text;
        }
        allAnswered = allAnswered && understood;
        std::cout << line << "\n";
        if (debug) {
            const auto& info = answer->info ? answer->info->commandInfo() : std::nullopt;
            std::string markup = info ? info->debugString : std::string("(none)");
            while (!markup.empty() && (markup.back() == '\n' || markup.back() == '\r')) markup.pop_back();
            std::cout << "  markup: " << markup << "\n";
            char time[64];
            std::snprintf(time, sizeof time, "%.3f ms", milliseconds);
            std::cout << "  analysis: " << time << "\n";
        }
    }
    std::cout.flush();
    return allAnswered ? 0 : 1;
}
