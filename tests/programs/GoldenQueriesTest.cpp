// Golden tables of English and French queries through the whole road, as the application runs it:
// the typed text prepared (QueryText.h), the text manager with the real analyzers and the bundle's
// engine resources, the command processor, the rate file the bundle ships, and the result line the
// converter prints. Each table is tests/query/golden/<lang>.tsv or <lang>-<form>.tsv; each row: the
// query, the markup of its analysis ("(none)": not understood), the printed result ("*": not checked).
// The rows of a <lang>-fragments table must be matched in part, so that each still shows a part reading
// turned away.
#include "engine/tools/ToolDispatcher.h"
#include "model/ModelNotifications.h"
#include "platform/Languages.h"
#include "platform/Locale.h"
#include "platform/NotificationCenter.h"
#include "query/QueryRunner.h"
#include "query/QueryText.h"
#include "startup/Program.h"
#include "startup/rates/RateSources.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>

namespace {

struct GoldenRow {
    std::string query, markup, printed;
};

std::filesystem::path goldenDir() {
    return testsupport::fixturesDir().parent_path() / "query" / "golden";
}

std::vector<GoldenRow> readTable(const std::string& name) {
    std::ifstream in(goldenDir() / name);
    std::vector<GoldenRow> rows;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        const auto tab1 = line.find('\t');
        const auto tab2 = line.find('\t', tab1 + 1);
        if (tab1 == std::string::npos || tab2 == std::string::npos) continue;
        rows.push_back({line.substr(0, tab1), line.substr(tab1 + 1, tab2 - tab1 - 1), line.substr(tab2 + 1)});
    }
    return rows;
}

std::vector<std::string> goldenTables() {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(goldenDir(), error))
        if (entry.path().extension() == ".tsv") names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class GoldenQueries : public ::testing::TestWithParam<std::string> {};

}  // namespace

TEST_P(GoldenQueries, AnswerAsRecorded) {
    if (!engine::find_tool("Locate") || !engine::find_tool("Concord"))
        GTEST_SKIP() << "the engine lacks its matching tools";
    const std::string table = GetParam();
    const std::string language = table.substr(0, 2);
    testsupport::TempHome home;
    platform::setPreferredLanguages({language});
    platform::Locale::setCurrentIdentifier(language == "fr" ? "fr_FR" : "en_US");
    // The model's unit names follow the language as in the application: on its notification.
    platform::NotificationCenter::defaultCenter().post(kQVNoteLanguageDidChangeNotification);
    // The converter's start-up. A fresh home has no downloaded rates and no stored quotes: currencies
    // convert at the rates the bundle ships.
    const programs::Program program("golden", {.preferences = true, .mainLoop = true});
    programs::RateSources rates;
    rates.serve();
    const auto rows = readTable(table);
    ASSERT_GE(rows.size(), table == language + ".tsv" ? 100u : 1u) << table;
    const bool fragments = table.find("-fragments") != std::string::npos;
    size_t passed = 0;
    {
        QVTextManager manager;
        QueryRunner runner(manager);
        for (const auto& row : rows) {
            const QueryAnswer answer = runner.ask(preparedQueryText(row.query));
            ASSERT_TRUE(answer.answered) << row.query;
            const std::string markup = answer.commandInfo ? answer.commandInfo->debugString : "(none)";
            const std::string printed = answer.resultText().text;
            const bool asRecorded = markup == row.markup &&
                                    (!answer.commandInfo || row.printed == "*" || printed == row.printed) &&
                                    (!fragments || answer.fragment);
            EXPECT_TRUE(asRecorded) << row.query << "\n  markup  " << markup << "\n  printed " << printed
                                    << (fragments && !answer.fragment ? "\n  no part was matched" : "");
            passed += asRecorded;
        }
    }
    std::cout << table << ": " << passed << " of " << rows.size() << " queries as recorded\n";
    platform::Locale::setCurrentIdentifier("");
    platform::setPreferredLanguages({});
    platform::NotificationCenter::defaultCenter().post(kQVNoteLanguageDidChangeNotification);
}

INSTANTIATE_TEST_SUITE_P(Tables, GoldenQueries, ::testing::ValuesIn(goldenTables()), [](const auto& info) {
    std::string name = info.param.substr(0, info.param.size() - 4);
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
});
