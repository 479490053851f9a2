// Golden tables of English and French queries through the whole road, as the application runs it:
// the text manager with the real analyzers and the bundle's engine resources, the command processor,
// and the result line the converter prints. Each row: the query, the markup of its analysis, the
// printed result (tests/query/golden/<lang>.tsv).
#include "engine/tools/ToolDispatcher.h"
#include "model/services/QVAppPreferences.h"
#include "platform/Languages.h"
#include "platform/Locale.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "query/QueryRunner.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

struct GoldenRow {
    std::string query, markup, printed;
};

std::vector<GoldenRow> readTable(const std::string& language) {
    std::ifstream in(testsupport::fixturesDir().parent_path() / "query" / "golden" / (language + ".tsv"));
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

class GoldenQueries : public ::testing::TestWithParam<std::pair<const char*, const char*>> {};

}  // namespace

TEST_P(GoldenQueries, AnswerAsRecorded) {
    if (!engine::find_tool("Locate") || !engine::find_tool("Concord"))
        GTEST_SKIP() << "the engine lacks its matching tools";
    const auto [language, locale] = GetParam();
    testsupport::TempHome home;
    platform::setPreferredLanguages({language});
    platform::Locale::setCurrentIdentifier(locale);
    // The model's unit names follow the language as in the application: on its notification.
    platform::NotificationCenter::defaultCenter().post("QV.NoteLanguageDidChange");
    QVAppPreferences::registerPreferences();
    platform::RunLoop::makeCurrentMain();
    auto rows = readTable(language);
    ASSERT_GE(rows.size(), 100u);
    {
        QVTextManager manager;
        QueryRunner runner(manager);
        for (const auto& row : rows) {
            const QueryAnswer answer = runner.ask(row.query);
            ASSERT_TRUE(answer.answered) << row.query;
            EXPECT_EQ(answer.commandInfo ? answer.commandInfo->debugString : "(none)", row.markup)
                << row.query;
            if (!answer.commandInfo || row.printed == "*") continue;
            EXPECT_EQ(answer.resultText().text, row.printed) << row.query;
        }
    }
    platform::Locale::setCurrentIdentifier("");
    platform::setPreferredLanguages({});
    platform::NotificationCenter::defaultCenter().post("QV.NoteLanguageDidChange");
}

INSTANTIATE_TEST_SUITE_P(Languages, GoldenQueries,
                         ::testing::Values(std::make_pair("en", "en_US"), std::make_pair("fr", "fr_FR")),
                         [](const auto& info) { return std::string(info.param.first); });
