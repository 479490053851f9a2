// One feedback, one tracker issue, one inbox row: runs of the client against the tracker stand-in
// on 127.0.0.1 in which an upload's answer is lost (the program ends while a slow tracker holds it),
// then the client starts again; and the person's own reply, which never counts as a new one.
#include "../FeedbackNetTesting.h"

#include "feedback/FCPing.h"
#include "platform/Alert.h"
#include "support/tracker/TrackerStub.h"

#include <algorithm>

using namespace fctesting;
using testsupport::TrackerStub;

namespace {

class FCRequestIdTest : public FeedbackNetTest {
protected:
    FCRequestIdTest() {
        previous_ = platform::Alert::setPresenter([](const std::shared_ptr<platform::Alert>& alert) {
            alert->dismissWithClickedButtonIndex(alert->cancelButtonIndex());
        });
        options_ = FC::instance().options();
    }
    ~FCRequestIdTest() override {
        if (gate_) gate_->release();
        platform::Alert::setPresenter(previous_);
    }

    void send(const std::string& text) {
        static_cast<FCIssueTransport&>(queue().issueTransport()).send(text, text, {});
    }
    // The program ends (with whatever is on its way) and starts again on the same home.
    void relaunch() {
        FC::instance().shutDown();
        if (gate_) gate_->release();
        gate_.reset();
        resetAll(false);
        FC::instance().configureWithOptions(options_);
    }
    // A ping and the flush its answer starts, to their ends.
    void ping() {
        platform::Clock::advance(
            std::chrono::seconds(1));  // a later "sinceMillis" each time, and no cached answer
        FC::instance().pinger()->sendPing();
        ASSERT_TRUE(testsupport::runLoopUntil(
            [&] { return !FC::instance().pinger()->waitingForAnswer() && !queue().isFlushing(); }));
    }
    // A comment by the tracker's staff, later than the last answer.
    void staffComment(const std::string& key, const std::string& text) {
        platform::Clock::advance(std::chrono::seconds(1));
        ASSERT_TRUE(tracker_.addComment(key, text));
    }
    void slow() {
        gate_ = std::make_shared<testsupport::ResponseGate>();
        tracker_.setFault(TrackerStub::Fault::Slow, gate_);
    }
    // Sends text while the tracker is slow, until the tracker holds the answer to the first upload.
    void sendWhileSlow(const std::string& text) {
        const auto before = server_.requestCount();
        send(text);
        ASSERT_TRUE(testsupport::runLoopUntil([&] { return server_.requestCount() > before; }));
        ASSERT_TRUE(tracker_.waitUntilHeld());
    }
    std::size_t countOf(const std::string& path) const {
        const auto requests = server_.requests();
        return std::count_if(requests.begin(), requests.end(),
                             [&](const auto& r) { return r.path() == path; });
    }
    std::size_t trackerIssuesSaying(const std::string& text) const {
        const auto issues = tracker_.issues();
        return std::count_if(issues.begin(), issues.end(),
                             [&](const auto& i) { return i.description == text; });
    }
    // The inbox's rows, as "summary" each.
    static std::vector<std::string> inbox() {
        std::vector<std::string> rows;
        auto* store = FCIssueStore::instance();
        for (unsigned i = 0; i < static_cast<unsigned>(store->count()); ++i)
            if (auto issue = store->newIssueAtIndex(i)) rows.push_back(issue->summary());
        std::sort(rows.begin(), rows.end());
        return rows;
    }
    static void resetAll(bool settings) {
        FCRequestQueue::resetForTesting();
        FCIssueStore::resetForTesting();
        FC::resetForTesting();
        if (settings) platform::UserDefaults::standardUserDefaults().resetForTesting();
    }

    TrackerStub tracker_{server_, "QAX", "key&=1", "/tracker"};
    std::shared_ptr<testsupport::ResponseGate> gate_;
    FCOptions options_;
    platform::Alert::Presenter previous_;
};

// A feedback refused (the connection reset), another sent while the tracker is slow; the program
// ends while the tracker holds its answer to the upload it took (one of the two), whose issue it
// made; the next run sends what is left. Whether the next run first pings (and learns the first is in) or
// first flushes (and sends it again), the tracker and the inbox hold each feedback once.
TEST_F(FCRequestIdTest, AnUploadWhoseAnswerWasLostMakesOneIssue) {
    for (const bool pingFirst : {true, false}) {
        SCOPED_TRACE(pingFirst ? "the next run pings first" : "the next run flushes first");
        const std::string first = pingFirst ? "first, reset" : "first again, reset";
        const std::string second = pingFirst ? "second, slow" : "second again, slow";
        tracker_.setFault(TrackerStub::Fault::Reset);
        send(first);
        ASSERT_TRUE(testsupport::runLoopUntil([&] { return !queue().isFlushing(); }));
        slow();
        sendWhileSlow(second);
        EXPECT_EQ(trackerIssuesSaying(first) + trackerIssuesSaying(second), 1u)
            << "one taken, its answer held";
        const auto uploadsBefore = countOf(kCreatePath);
        relaunch();
        EXPECT_EQ(countOf(kCreatePath), uploadsBefore) << "an ending program starts no upload";
        tracker_.setFault(TrackerStub::Fault::None);

        if (pingFirst) {
            const auto uploads = countOf(kCreatePath);
            testsupport::LogCapture log;
            ping();
            EXPECT_EQ(countOf(kCreatePath), uploads + 1) << "only the one the tracker did not report";
            // What the tracker had already is handled: said, but as no error.
            EXPECT_TRUE(log.containsAt(platform::LogLevel::Info, "already; not sending it again."))
                << testing::PrintToString(log.lines());
            EXPECT_FALSE(log.containsAt(platform::LogLevel::Error, "deleteItemsTheTrackerHas"));
        } else {
            queue().flushQueue();
            ASSERT_TRUE(testsupport::runLoopUntil([&] { return queue().getQueueList().empty(); }));
            ping();
        }
        EXPECT_TRUE(queue().getQueueList().empty());
        EXPECT_EQ(trackerIssuesSaying(first), 1u);
        EXPECT_EQ(trackerIssuesSaying(second), 1u);
        const auto rows = inbox();
        EXPECT_EQ(std::count(rows.begin(), rows.end(), first), 1) << testing::PrintToString(rows);
        EXPECT_EQ(std::count(rows.begin(), rows.end(), second), 1) << testing::PrintToString(rows);
    }
    EXPECT_EQ(tracker_.problems(), std::vector<std::string>{});
}

// A slow tracker: send ends while it holds the answer, inbox too (its ping is answered, its flush
// held), then the tracker is well again. One issue, and the inbox keeps one row for its request id.
TEST_F(FCRequestIdTest, ASlowTrackerMakesOneIssueAndTheInboxOneRow) {
    slow();
    sendWhileSlow("while the tracker is slow");
    relaunch();
    slow();
    ping();
    relaunch();
    tracker_.setFault(TrackerStub::Fault::None);
    ping();
    EXPECT_EQ(trackerIssuesSaying("while the tracker is slow"), 1u);
    EXPECT_EQ(inbox(), std::vector<std::string>{"while the tracker is slow"});
    EXPECT_TRUE(queue().getQueueList().empty());
}

// The person's own reply is no new reply, and leaves the issue read; the tracker's staff's next
// comment makes it unread again.
TEST_F(FCRequestIdTest, OnlyRepliesOfOthersMakeAnIssueUnread) {
    send("the ruler is upside down");
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return queue().getQueueList().empty(); }));
    const std::string key = tracker_.issues().at(0).key;
    staffComment(key, "which ruler?");
    ping();
    auto* store = FCIssueStore::instance();
    EXPECT_EQ(store->newIssueCount(), 1);
    auto issue = store->newIssueAtIndex(0);
    ASSERT_TRUE(issue);
    ASSERT_TRUE(store->markAsRead(*issue));

    platform::Clock::advance(std::chrono::seconds(1));
    static_cast<FCReplyTransport&>(queue().replyTransport()).sendReply(*issue, "the one of lengths", {});
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return queue().getQueueList().empty(); }));
    relaunch();
    ping();
    store = FCIssueStore::instance();
    EXPECT_EQ(store->newIssueCount(), 0) << "the person's own reply";
    EXPECT_EQ(store->loadCommentsFor(*store->newIssueAtIndex(0)).size(), 2u);

    staffComment(key, "fixed, thank you");
    ping();
    EXPECT_EQ(store->newIssueCount(), 1);
}

}  // namespace
