// The text manager: which analyzer answers, the engine's time-out and the cancellation of older
// queries, and how answers reach the requester on the main thread. The engine analyzer is a stand-in
// here that polls the engine's cancel hooks as a running tool does; time is virtual.
#include "query/QVTextManager.h"

#include "engine/runtime/Cancel.h"
#include "model/ModelNotifications.h"
#include "platform/Assert.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "platform/Text.h"
#include "query/CalcTextAnalyzer.h"
#include "query/EngineTextAnalyzer.h"
#include "query/JQEngine.h"
#include "query/QueryLimits.h"
#include "query/QueryNotifications.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

std::atomic<int64_t> virtualMicroseconds{0};
int64_t virtualClock() {
    return virtualMicroseconds;
}

// Stands in for the engine analyzer: "slow ..." runs until the time-out stops it (advancing the
// virtual clock as it works), "wait ..." runs until a newer query cancels it, "unit ..." answers.
class FakeEngineAnalyzer : public QVTextAnalyzerProtocol {
public:
    std::string identifier() const override { return EngineTextAnalyzer::kIdentifier; }
    std::string title() const override { return "fake"; }
    std::optional<QVCommandInfo> processText(const std::string& text) override {
        ++calls;
        if (text.rfind("slow", 0) == 0) {
            while (!JQEngine::isCancelRequestedByUser()) virtualMicroseconds += 100'000;
            lastReason = JQEngineVirtualCancel::getCancelReasonCurrentThread();
            return std::nullopt;
        }
        if (text.rfind("wait", 0) == 0) {
            waiting = true;
            while (!JQEngine::isCancelRequestedByUser()) std::this_thread::yield();
            lastReason = JQEngineVirtualCancel::getCancelReasonCurrentThread();
            return std::nullopt;
        }
        if (text.rfind("unit", 0) == 0 || text.rfind("part", 0) == 0) {
            QVCommandInfo info;
            info.command = std::make_shared<QVCommandNote>();
            info.inputString = text;
            info.debugString = "<note/>";
            // "part ..." is matched in its first word only, as a grammar matches a fragment.
            if (text.rfind("part", 0) == 0) info.unprocessedStrings = {{text.substr(4)}};
            return info;
        }
        return std::nullopt;
    }
    void notify(int event) override { events.push_back(event); }

    std::atomic<int> calls{0};
    std::atomic<int> lastReason{-1};
    std::atomic<bool> waiting{false};
    std::vector<int> events;
};

class Target : public QVTextManagerTarget {
public:
    void processTextManagerInfo(const std::shared_ptr<QVTextManagerInfo>& info) override {
        EXPECT_TRUE(platform::RunLoop::isMainThread());
        answers.push_back(info);
    }
    std::vector<std::shared_ptr<QVTextManagerInfo>> answers;
};

class TextManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::RunLoop::makeCurrentMain();
        JQEngineVirtualCancel::initTimeoutCanceller();
        engine::set_timeout_clock(&virtualClock);
        manager = std::make_unique<QVTextManager>(std::vector<std::shared_ptr<QVTextAnalyzerProtocol>>{
            std::make_shared<CalcTextAnalyzer>(), engineAnalyzer});
    }
    void TearDown() override {
        manager.reset();
        engine::set_timeout_clock(nullptr);
        JQEngineVirtualCancel::removeTimeoutCanceller();
    }

    std::shared_ptr<const QVTextRequest> request(const std::string& text) {
        return std::make_shared<QVTextRequest>(QVTextRequest{text, target});
    }
    // Lets every queued query end, then hands their answers over on the main thread.
    void settle() {
        manager->waitUntilAllOperationsAreFinished();
        while (platform::RunLoop::main().runOnce(platform::RunLoop::kDefaultMode, platform::Clock::now())) {
        }
    }
    double computation(const QVTextManagerInfo& info) {
        return dynamic_cast<const QVCommandComputation&>(*info.commandInfo()->command->children()->at(0))
            .computationResult();
    }

    std::shared_ptr<FakeEngineAnalyzer> engineAnalyzer = std::make_shared<FakeEngineAnalyzer>();
    std::shared_ptr<Target> target = std::make_shared<Target>();
    std::unique_ptr<QVTextManager> manager;
};

}  // namespace

TEST_F(TextManagerTest, EqualsSignGoesToTheCalculatorOnly) {
    manager->process(request("=2+3"));
    settle();
    ASSERT_EQ(target->answers.size(), 1u);
    EXPECT_EQ(computation(*target->answers[0]), 5);
    EXPECT_EQ(target->answers[0]->dictionary()->text, "=2+3");
    EXPECT_EQ(engineAnalyzer->calls, 0);
}

TEST_F(TextManagerTest, TheEngineAnswersFirstAndTheCalculatorTakesWhatItDoesNotUnderstand) {
    manager->process(request("unit query"));
    settle();
    manager->process(request("6*7"));
    settle();
    manager->process(request("nothing at all"));
    settle();
    ASSERT_EQ(target->answers.size(), 3u);
    EXPECT_EQ(target->answers[0]->commandInfo()->debugString, "<note/>");
    EXPECT_EQ(computation(*target->answers[1]), 42);
    EXPECT_FALSE(target->answers[2]->commandInfo());  // still answered, with no result
    EXPECT_EQ(engineAnalyzer->calls, 3);
}

TEST_F(TextManagerTest, AnEngineReadingOfAPartOfTheQueryIsNoAnswer) {
    manager->process(request("part 4.5 million"));  // words left out: the calculator cannot read it either
    settle();
    manager->process(request("part ?!\u2026"));  // only punctuation left out
    settle();
    ASSERT_EQ(target->answers.size(), 2u);
    EXPECT_FALSE(target->answers[0]->commandInfo());
    ASSERT_TRUE(target->answers[0]->fragment());  // kept to be shown, never acted on
    EXPECT_EQ(target->answers[0]->fragment()->debugString, "<note/>");
    EXPECT_TRUE(target->answers[1]->commandInfo());
    EXPECT_FALSE(target->answers[1]->fragment());
}

TEST(QueryCoverage, OnlyBlanksAndPunctuationMayBeLeftOut) {
    struct Case {
        std::vector<std::string> leftOut;
        bool covers;
    };
    for (const Case& c : {
             Case{{}, true}, Case{{"  ", " ?"}, true},
             Case{{"\u00A0\u2009", ".,;:!\u00BF\u00A1\u2026"}, true},
             Case{{"4.5 million "}, false},  // a number
             Case{{" in cm"}, false},        // a target
             Case{{" please"}, false},       // a word: the grammar's to cover
             Case{{"-"}, false},             // a sign
             Case{{" \u00B0"}, false},       // a unit's symbol
             Case{{" $"}, false},            // a currency's
             Case{{"\""}, false},            // inches
         }) {
        QVCommandInfo info;
        info.unprocessedStrings = c.leftOut;
        EXPECT_EQ(QVCommandInfoCoversQuery(info), c.covers) << ::testing::PrintToString(c.leftOut);
    }
    EXPECT_TRUE(QVCommandInfoCoversQuery(QVCommandInfo{}));  // the calculator reads the whole text

    // A point or comma against the first digit understood was its number's decimal mark.
    const struct {
        const char* query;
        std::size_t location;  // where the understanding starts
        bool covers;
    } marks[] = {
        {".5.5 km", 2, false}, {",5,5 km", 2, false}, {"…,5 km", 2, false}, {"..5 km", 2, false},
        {"?,5 km", 1, true},   {"… 5 km", 2, true},   {"., km", 2, true},
    };
    for (const auto& c : marks) {
        QVCommandInfo info;
        info.inputString = c.query;
        info.inputLocation = c.location;
        const std::u16string query = platform::utf16FromUtf8(c.query);
        info.inputLength = query.size() - c.location;
        info.unprocessedStrings = {platform::utf8FromUtf16(query.substr(0, c.location))};
        EXPECT_EQ(QVCommandInfoCoversQuery(info), c.covers) << c.query;
    }
}

TEST_F(TextManagerTest, EmptyTextAndLoneEqualsAreAnsweredAtOnceAndBlanksNotAtAll) {
    EXPECT_EQ(manager->process(request("")), nullptr);
    EXPECT_EQ(manager->process(request("=")), nullptr);
    // Blanks alone, however many (the calculator would read them as not-a-number).
    for (const char* blank : {" ", "\t", "\u00A0", "   ", " \t\u2009\u202F "})
        EXPECT_NE(manager->process(request(blank)), nullptr);
    settle();
    ASSERT_EQ(target->answers.size(), 2u);
    EXPECT_FALSE(target->answers[0]->commandInfo());
    EXPECT_FALSE(target->answers[1]->commandInfo());
    EXPECT_EQ(engineAnalyzer->calls, 0);
}

// A number longer than an analysis takes reaches the analyzers written shorter with its value, whoever
// prepared the text; a text longer than a query can be is refused without an analysis.
TEST_F(TextManagerTest, LongNumbersAreShortenedAndOverlongTextsRefused) {
    for (const std::string& text :
         {"unit " + std::string(200, '1') + " m", "=" + std::string(300, '2') + "/2",
          "unit " + std::string(kQueryMaximumCharacters, 'x'),
          // Few characters as counted, but more bytes than any text of the limit's length.
          "unit " + std::string(kQueryMaximumBytes, '\x80')}) {
        manager->process(request(text));
        settle();  // a newer query would give up the queued one
    }
    ASSERT_EQ(target->answers.size(), 4u);
    ASSERT_TRUE(target->answers[0]->commandInfo());
    EXPECT_EQ(target->answers[0]->commandInfo()->inputString,
              "unit 1.111111111111111111111111111111111111111e199 m");
    EXPECT_DOUBLE_EQ(computation(*target->answers[1]), 1.111111111111111111111e299);
    EXPECT_FALSE(target->answers[2]->commandInfo());
    EXPECT_FALSE(target->answers[3]->commandInfo());
    EXPECT_EQ(engineAnalyzer->calls, 1);
}

TEST_F(TextManagerTest, AnEngineRunBeyondFiveSecondsTimesOutAndTheCalculatorAnswers) {
    const int64_t start = virtualMicroseconds;
    manager->process(request("slow 2*21"));
    settle();
    EXPECT_EQ(engineAnalyzer->lastReason, engine::CancelReasonTimeout);
    EXPECT_GT(virtualMicroseconds - start, 5'000'000);
    EXPECT_LE(virtualMicroseconds - start, 5'100'000);
    // The calculator gets the whole text, which it does not understand either.
    ASSERT_EQ(target->answers.size(), 1u);
    EXPECT_FALSE(target->answers[0]->commandInfo());
}

TEST_F(TextManagerTest, ANewerQueryCancelsTheRunningOneWhichDeliversNothing) {
    auto first = manager->process(request("wait 1+1"));
    while (!engineAnalyzer->waiting) std::this_thread::yield();
    manager->process(request("=3*3"));
    settle();
    EXPECT_TRUE(first->isCancelled());
    EXPECT_EQ(engineAnalyzer->lastReason, engine::CancelReasonCancelled);
    ASSERT_EQ(target->answers.size(), 1u);
    EXPECT_EQ(computation(*target->answers[0]), 9);
}

TEST_F(TextManagerTest, LanguageChangesReachEveryAnalyzerThenAreAnnounced) {
    std::vector<std::string> posted;
    auto& center = platform::NotificationCenter::defaultCenter();
    auto token = center.addObserver(
        kQVTextAnalyzerDidChangeNotification, nullptr, [&](const platform::Notification& n) {
            posted.push_back(n.name + " after " + std::to_string(engineAnalyzer->events.size()));
        });
    center.post(kQVNoteLanguageDidChangeNotification);
    center.post(kQVNamedEntitiesDidChangeNotification);
    center.removeObserver(token);
    EXPECT_EQ(engineAnalyzer->events, (std::vector<int>{0, 2}));
    EXPECT_EQ(posted, (std::vector<std::string>{"QV.TextAnalyzerDidChange after 1",
                                                "QV.TextAnalyzerDidChange after 2"}));
}

TEST_F(TextManagerTest, RequestsWithoutTargetAreProgrammingErrors) {
    EXPECT_THROW(manager->process(nullptr), platform::AssertionFailure);
    EXPECT_THROW(manager->process(std::make_shared<QVTextRequest>(QVTextRequest{"1", {}})),
                 platform::AssertionFailure);
}

// A batch has each query answered on its own thread: the same answers as through the queue, given
// before processNow returns, and a newer query still gives up an older queued one.
TEST_F(TextManagerTest, AQueryAnsweredInPlaceGetsTheAnswerOfTheQueue) {
    auto summary = [](const std::vector<std::shared_ptr<QVTextManagerInfo>>& answers) {
        std::string text;
        for (const auto& info : answers) {
            text += info->dictionary()->text + " -> ";
            text += info->commandInfo() ? info->commandInfo()->debugString : "(none)";
            if (info->fragment()) text += " part " + info->fragment()->debugString;
            text += "\n";
        }
        return text;
    };
    const char* texts[] = {"=2+3", "unit query", "6*7", "nothing at all", "part 4.5 million", "slow 1",
                           "",     "=",          " "};
    for (const char* text : texts) {
        manager->process(request(text));
        settle();
    }
    const std::string queued = summary(target->answers);
    target->answers.clear();
    for (const char* text : texts) {
        const std::size_t before = target->answers.size();
        manager->processNow(request(text));
        EXPECT_EQ(target->answers.size() - before, std::string_view(text) == " " ? 0u : 1u) << text;
    }
    EXPECT_EQ(summary(target->answers), queued);

    target->answers.clear();
    auto older = manager->process(request("wait 1+1"));
    while (!engineAnalyzer->waiting) std::this_thread::yield();
    manager->processNow(request("=3*3"));
    settle();
    EXPECT_TRUE(older->isCancelled());
    ASSERT_EQ(target->answers.size(), 1u);
    EXPECT_EQ(computation(*target->answers[0]), 9);
}
