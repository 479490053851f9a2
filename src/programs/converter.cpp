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
#include "platform/Languages.h"
#include "platform/Locale.h"
#include "platform/RunLoop.h"
#include "query/QueryLimits.h"
#include "query/QueryRunner.h"
#include "rates/QVCurrencyFileManagerProvider.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>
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

// The byte length of the white-space character (Unicode White_Space) that ends text, or 0.
std::size_t blankAtEnd(std::string_view text) {
    if (text.empty()) return 0;
    const auto last = static_cast<unsigned char>(text.back());
    if (last == ' ' || (last >= '\t' && last <= '\r')) return 1;
    static constexpr std::string_view kWide[] = {
        "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81",
        "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86",
        "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8",
        "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};
    for (std::string_view blank : kWide) {
        if (text.ends_with(blank)) return blank.size();
    }
    return 0;
}

std::size_t blankAtStart(std::string_view text) {
    for (std::size_t length = 1; length <= 3 && length <= text.size(); ++length) {
        if (blankAtEnd(text.substr(0, length)) == length) return length;
    }
    return 0;
}

// The application's query editor drops the blanks around a slash before the text is analysed. One
// pass: each character is copied once and dropped at most once, however long the runs of blanks.
std::string tightenSlashes(std::string_view query) {
    std::string edited;
    edited.reserve(query.size());
    for (std::size_t i = 0; i < query.size();) {
        if (query[i] != '/') {
            edited += query[i++];
            continue;
        }
        while (std::size_t blank = blankAtEnd(edited)) edited.resize(edited.size() - blank);
        edited += '/';
        ++i;
        while (std::size_t blank = blankAtStart(query.substr(i))) i += blank;
    }
    return edited;
}

}  // namespace

int main(int argc, char** argv) try {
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
    QVCurrencyConversionManager::sharedManager().updateSources();
    QueryRunner runner(QVTextManager::sharedManager());
    bool allAnswered = true;
    for (const auto& query : queries) {
        // A query that fails on the way is one not understood; the others still get their lines.
        QueryAnswer answer;
        QVCommandResultText result;
        if (auto refusal = queryRefusal(query)) std::cerr << "converter: " << *refusal << "\n";
        try {
            answer = runner.ask(tightenSlashes(query));
            result = answer.resultText();
        } catch (const std::exception& error) {
            std::cerr << "converter: " << error.what() << "\n";
            answer = QueryAnswer();
            result = QVCommandResultText();
        }

        // One line per query, in order: the answer itself, or a plain word that the query was not understood.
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
    return allAnswered ? 0 : 1;
} catch (const std::exception& error) {
    std::cerr << "converter: " << error.what() << "\n";
    return 1;
}
