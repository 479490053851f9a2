// converter: answers unit-conversion queries typed in English or French.
// Each argument is a query; with none, one query is read per line of standard input. Each query goes
// through the text manager and the command processor on the main run loop, as in the application,
// and gives one line: "3 ft 4 in = 101.6 cm", "= 5", a category's label, or a conversion error's text.
//   --lang en|fr   the language of the queries and of the answers (and of their number formats when
//                  the environment names no locale)
//   --debug        adds the command markup and the time the analysis took
// Exit status 0 when every query gave a result, 1 otherwise (2 for a bad option).
#include "model/currency/QVCurrencyConversionManager.h"
#include "model/services/QVAppPreferences.h"
#include "platform/Clock.h"
#include "platform/Languages.h"
#include "platform/Locale.h"
#include "platform/RunLoop.h"
#include "query/QueryRunner.h"
#include "query/regex/RegexLayer.h"
#include "rates/QVApplicationStore.h"
#include "rates/QVCurrencyFileManagerProvider.h"
#include "rates/QVCurrencyYahooCoreDataProvider.h"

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
    platform::Locale::setCurrentIdentifier(language == "fr" ? "fr_FR" : "en_US");
}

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
            platform::setPreferredLanguages({argv[++i]});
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
    // Currency answers come from the rate file, the downloaded one or else the one the bundle ships.
    QVCurrencyConversionManager::sharedManager().setFileProvider(
        std::make_shared<QVCurrencyFileManagerProvider>());
    // Web quotes of the pairs converted, kept in the application's store; fetched only when a quote
    // service is configured.
    const std::unique_ptr<platform::ManagedObjectContext> store = QVApplicationStore::open();
    const auto webQuotes = std::make_shared<QVCurrencyYahooCoreDataProvider>(store.get());
    QVCurrencyConversionManager::sharedManager().setWebQuoteProvider(webQuotes);
    QVCurrencyConversionManager::sharedManager().updateSources();
    QueryRunner runner(QVTextManager::sharedManager());
    bool allAnswered = true;
    for (const auto& query : queries) {
        // The application's query editor drops the blanks around a slash before the text is analysed.
        const std::string edited =
            RegexLayer::stringByReplacingOccurrencesOfRegex(std::string_view(query), "\\s*/\\s*", "/")
                .value_or(query);
        const QueryAnswer answer = runner.ask(edited);

        // One line per query, in order: the answer itself, or a plain word that the query was not understood.
        const QVCommandResultText result = answer.resultText();
        allAnswered = allAnswered && result.isResult;
        std::cout << (result.text.empty() ? "not understood: " + query : result.text) << "\n";
        if (debug) {
            std::string markup = answer.commandInfo ? answer.commandInfo->debugString : std::string("(none)");
            while (!markup.empty() && (markup.back() == '\n' || markup.back() == '\r')) markup.pop_back();
            std::cout << "  markup: " << markup << "\n";
            char time[64];
            std::snprintf(time, sizeof time, "%.3f ms", answer.milliseconds);
            std::cout << "  analysis: " << time << "\n";
        }
    }
    std::cout.flush();
    // Quotes asked for are stored when their replies come, for the next run; each request ends by
    // its own time-out at the latest.
    const auto giveUp = platform::Clock::now() +
                        std::chrono::duration_cast<platform::Clock::duration>(
                            std::chrono::duration<double>(2 * HttpRequest::defaultTimeOutSeconds() + 1));
    while (webQuotes->requestsInFlight() > 0 && platform::Clock::now() < giveUp)
        platform::RunLoop::main().runUntil(platform::Clock::now() + std::chrono::milliseconds(20));
    QVCurrencyConversionManager::sharedManager().setWebQuoteProvider(nullptr);
    return allAnswered ? 0 : 1;
}
