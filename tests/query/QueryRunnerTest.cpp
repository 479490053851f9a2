// Asking and waiting: every kind of query comes back, answered or not, without hanging.
#include "query/QueryRunner.h"

#include "platform/RunLoop.h"
#include "query/EngineTextAnalyzer.h"

#include <gtest/gtest.h>

namespace {

// Understands "unit ..." (an empty note) and nothing else.
class UnitAnalyzer : public QVTextAnalyzerProtocol {
public:
    std::string identifier() const override { return EngineTextAnalyzer::kIdentifier; }
    std::string title() const override { return "units"; }
    std::optional<QVCommandInfo> processText(const std::string& text) override {
        if (text.rfind("unit", 0) != 0) return std::nullopt;
        QVCommandInfo info;
        info.command = std::make_shared<QVCommandNote>();
        info.inputString = text;
        info.debugString = "<note/>";
        return info;
    }
    void notify(int) override {}
};

}  // namespace

TEST(QueryRunner, EveryQueryComesBackAnsweredOrNot) {
    platform::RunLoop::makeCurrentMain();
    QVTextManager manager({std::make_shared<UnitAnalyzer>()});
    QueryRunner runner(manager);
    const struct {
        const char* query;
        bool answered, understood;
    } cases[] = {
        {"unit 5", true, true}, {"5 nothing", true, false},  // an answer that holds nothing
        {"=", true, false},                                  // answered at once, without an operation
        {" ", false, false},     // a lone blank: the operation ends with no answer at all
        {"unit 6", true, true},  // and the next query is answered as usual
    };
    for (const auto& c : cases) {
        const QueryAnswer answer = runner.ask(c.query);
        EXPECT_EQ(answer.answered, c.answered) << '"' << c.query << '"';
        EXPECT_EQ(answer.commandInfo.has_value(), c.understood) << '"' << c.query << '"';
        if (answer.commandInfo) {
            EXPECT_EQ(answer.commandInfo->inputString, c.query);
        } else {
            EXPECT_TRUE(answer.resultText().text.empty());
        }
    }
}
