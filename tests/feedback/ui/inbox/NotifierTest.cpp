// The new-replies banner: its text for one and for several issues with new replies and none at 0;
// drawn where it stops; a tap slides the inbox in and its Cancel slides it out; a window that never
// comes is waited for three times and then logged; and against the tracker stand-in, a reply the
// tracker's staff adds shows the banner after the application's next activation.
#include "InboxTesting.h"

#include "feedback/ui/FCIssuesViewController.h"
#include "feedback/ui/FCNotifier.h"
#include "platform/Log.h"
#include "support/tracker/TrackerStub.h"

namespace inboxtesting {
namespace {

class NotifierTest : public InboxTest {
protected:
    FCNotifier& notifier() {
        auto* notifier = static_cast<FCNotifier*>(FC::instance().notifier().get());
        EXPECT_TRUE(notifier);
        return *notifier;
    }
    bool bannerShown() { return notifier().toolbar().superview() != nullptr; }
};

// Unread issues build up from case to case: each pass adds only the ones still missing, so by the
// case for 2 the store holds QAX-1 and QAX-2 unread plus the read READ-0, READ-1 and READ-2, and
// the banner must say "2 issues have new replies". The read rows check that issues without new
// replies never add to the count.
TEST_F(NotifierTest, BannerTextFollowsTheCountOfIssuesWithNewReplies) {
    struct Case {
        int unread;
        const char* text;  // none: no banner
    } cases[] = {{0, nullptr},
                 {1, "1 issue has new replies"},
                 {2, "2 issues have new replies"},
                 {3, "3 issues have new replies"}};
    // Counts the unread issues made so far over all cases, so no key is inserted twice.
    int made = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.unread);
        while (made < c.unread) {
            ++made;
            addIssue("QAX-" + std::to_string(made), "Issue " + std::to_string(made), "Text", at(made, 9),
                     true);
        }
        addIssue("READ-" + std::to_string(c.unread), "Read", "Text", at(1, 1), false);
        // The notification makes the notifier count again; the half-second settle lets the banner
        // finish arriving before it is checked.
        platform::NotificationCenter::defaultCenter().post(kFCReceivedCommentsNotification);
        settle(0.5);
        EXPECT_EQ(bannerShown(), c.text != nullptr);
        if (c.text) {
            EXPECT_EQ(notifier().label().text(), c.text);
        }
        // Taking the toolbar and the button out by hand means the next case starts with no banner,
        // so bannerShown() reports only what that case's notification did.
        notifier().toolbar().removeFromSuperview();
        notifier().button().removeFromSuperview();
    }
}

TEST_F(NotifierTest, FCScreensBannerSlidesInAndATapOpensTheInbox) {
    addIssue("QAX-1", "Currency rates are a day late", "Yesterday's rate.", at(10, 9), true);
    platform::NotificationCenter::defaultCenter().post(kFCReceivedCommentsNotification);
    settle(0.1);
    // After 0.1 s the toolbar's drawn position is still below the centre it ends at (y 460 for the
    // frame 0, 440, 320, 40), so the check catches a banner that jumps into place instead of
    // moving.
    const float midway = notifier().toolbar().layer()->presentationState(mediaTime()).position.y;
    EXPECT_GT(midway, 460) << "on its way";
    EXPECT_LT(midway, 520);
    settle(0.5);
    EXPECT_EQ(notifier().toolbar().frame(), (Rect{0, 440, 320, 40}));
    EXPECT_EQ(notifier().button().frame(), (Rect{0, 440, 320, 40}));
    EXPECT_EQ(notifier().label().text(), "1 issue has new replies");
    expectReference(draw("banner"), "banner");

    // The tap lands at the centre of the button's final frame.
    TouchSynthesizer(window()).tap({160, 460});
    settle(0.6);
    EXPECT_FALSE(bannerShown());
    EXPECT_FALSE(notifier().button().superview());
    // The inbox frame starts at y 20 and runs to 480, the bottom of the window; after Cancel its
    // top must sit at 480, fully off screen.
    View& inbox = notifier().navigationController().view();
    EXPECT_EQ(inbox.frame(), (Rect{0, 20, 320, 460}));
    EXPECT_EQ(notifier().issuesViewController().tableView().numberOfRows(0), 1);
    EXPECT_FALSE(notifier().issuesViewController().isModal());
    draw("banner-inbox");

    notifier().issuesViewController().navigationItem().leftBarButtonItem()->trigger();
    settle(0.6);
    EXPECT_EQ(inbox.frame().minY(), 480) << "Cancel slides it off the bottom of the screen";
}

TEST_F(NotifierTest, AWindowThatNeverComesIsWaitedForThreeTimes) {
    std::vector<std::string> lines;
    // The sink is cleared before the ASSERT below, because the lambda holds a reference to the
    // local lines and an early return would otherwise leave it pointing at a destroyed vector.
    platform::setLogSink([&](platform::LogLevel, std::string_view line) { lines.emplace_back(line); });
    addIssue("QAX-1", "One", "Text", at(10, 9), true);
    app_.reset();  // no application, no window
    platform::NotificationCenter::defaultCenter().post(kFCReceivedCommentsNotification);
    // Nothing may be logged in the first 14 s of waiting; by 16 s exactly one line must have come.
    settle(14);
    EXPECT_TRUE(lines.empty());
    settle(2);
    platform::setLogSink(nullptr);
    ASSERT_EQ(lines.size(), 1u);
    // The message is matched exactly as logged, spelling included, so changing the logged wording
    // means changing this string too.
    EXPECT_NE(lines[0].find("notify In-App notification for replies can not be displayed since keyWindow was "
                            "never intialised."),
              std::string::npos)
        << lines[0];
    EXPECT_FALSE(notifier().view());
}

TEST_F(NotifierTest, AReplyFromTheTrackerShowsTheBannerAfterTheNextActivation) {
    testsupport::TrackerStub tracker(server_, "QAX", "key&=1", "/tracker/");
    setReachable(true);
    auto item = queue().issueTransport().qeueItemWith(
        "The euro rate is late", {}, {{"summary", platform::Value("Late rates")}}, std::nullopt);
    ASSERT_TRUE(queue().addItem(item));
    flushAndSettle(item.uuid());
    ASSERT_EQ(tracker.issues().size(), 1u) << ::testing::PrintToString(tracker.problems());
    // The issue just sent has no replies yet, so it must not count as new.
    EXPECT_EQ(store().newIssueCount(), 0);

    ASSERT_TRUE(tracker.addComment(tracker.issues()[0].key, "Fixed in the next rate file."));
    app_->launch();  // active: the ping goes two seconds later
    settle(1.9);
    EXPECT_FALSE(bannerShown());
    // At 1.9 s after launch there is no banner yet; moving the clock forward 100 ms reaches the
    // two-second mark at which the ping is expected.
    platform::Clock::advance(std::chrono::milliseconds(100));
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return bannerShown(); }));
    settle(0.5);
    EXPECT_EQ(store().newIssueCount(), 1);
    EXPECT_EQ(notifier().label().text(), "1 issue has new replies");
    EXPECT_EQ(notifier().toolbar().frame(), (Rect{0, 440, 320, 40}));
    EXPECT_TRUE(tracker.problems().empty()) << ::testing::PrintToString(tracker.problems());
}

}  // namespace
}  // namespace inboxtesting
