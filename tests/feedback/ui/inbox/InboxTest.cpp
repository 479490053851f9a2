// The inbox over a real issue store and send queue: three issues drawn with their markers and
// top-aligned details; what a tap on a sent, a queued and a given-up issue does; the issue thread with
// the user's balloons at the right and the other party's at the left, also after a turn; Compose and
// Reply; and the facade's screen accessors with and without the screens installed.
#include "InboxTesting.h"

#include "feedback/ui/FCImageUtils.h"
#include "feedback/ui/FCIssuePreviewCell.h"
#include "feedback/ui/FCIssueThreadCells.h"
#include "feedback/ui/FCIssueViewController.h"
#include "feedback/ui/FCIssuesViewController.h"
#include "feedback/ui/FCNotifier.h"
#include "feedback/ui/FCViewController.h"
#include "ui/present/NavigationController.h"

#include <fstream>

namespace inboxtesting {
namespace {

// Builds a comment by "me" when mine is true and by "Support" otherwise; the last argument is
// always left empty.
FCComment comment(const std::string& body, bool mine, platform::Value::Date date) {
    return FCComment(mine ? "me" : "Support", mine, body, date, std::nullopt);
}

// Fixture over the real issue store and send queue; its helpers fill the store, present the inbox
// through the facade and fetch drawn rows, so each test starts from the same three issues.
class InboxScreenTest : public InboxTest {
protected:
    // Three issues, newest first: a sent one with an unread reply, one given up, one still queued.
    void fillInbox() {
        // Only this issue is passed true and given a reply, and it is the one later shown with the
        // unread marker and counted by newIssueCount.
        addIssue("QAX-1", "Currency rates are a day late",
                 "The euro rate shown this morning was yesterday's.", at(10, 9), true, Sent::Yes,
                 {comment("Thanks, we are looking at the rate file.", false, at(12, 15))});
        addIssue("QAX-2", "Crash when turning the phone", "It closed while I turned it.", at(9, 8), false,
                 Sent::GivenUp);
        addIssue("QAX-3", "Add furlongs per fortnight", "Please.", at(8, 18), false, Sent::Queued);
    }
    // The inbox presented over the application, as the feedback entry shows it.
    FCIssuesViewController& presentInbox() {
        // The facade returns the navigation controller rather than the inbox itself; settle lets
        // the modal presentation finish before any row is read.
        auto navigation = FC::instance().issuesViewController();
        EXPECT_TRUE(navigation);
        host_->presentModalViewController(navigation, false);
        settle(0.5);
        // The inbox is the navigation stack's root, so front() is taken instead of the top.
        auto* holder = dynamic_cast<NavigationController*>(navigation.get());
        return dynamic_cast<FCIssuesViewController&>(*holder->viewControllers().front());
    }
    FCIssuePreviewCell& row(FCIssuesViewController& inbox, int index) {
        // cellForRow only yields drawn rows; the failed expectation names the index, but the
        // dereference still follows.
        auto* cell = dynamic_cast<FCIssuePreviewCell*>(inbox.tableView().cellForRow({0, index}));
        EXPECT_TRUE(cell) << index;
        return *cell;
    }
};

TEST_F(InboxScreenTest, FCScreensInboxOfThreeIssuesWithTheirMarkers) {
    fillInbox();
    FCIssuesViewController& inbox = presentInbox();
    EXPECT_EQ(inbox.title(), "Your Feedback");
    EXPECT_EQ(inbox.navigationItem().leftBarButtonItem()->title(), "Cancel");
    EXPECT_EQ(inbox.navigationItem().rightBarButtonItem()->title(), "New");
    // Three rows, one per issue, in newest-first order; row height is fixed at 70 whatever the
    // details hold.
    ASSERT_EQ(inbox.tableView().numberOfRows(0), 3);
    EXPECT_EQ(inbox.tableView().rectForRow({0, 1}).height(), 70);

    struct Row {
        const char* title;
        const char* details;  // before the padding
        const char* date;
        bool unread, notSent;
    } rows[] = {
        // With a reply: the reply and its date; without: the description and the last update.
        {"Currency rates are a day late", "Thanks, we are looking at the rate file.", "12/12/26, 3:00", true,
         false},
        {"Crash when turning the phone", "It closed while I turned it.", "12/9/26, 8:00", false, true},
        {"Add furlongs per fortnight", "Please.", "12/8/26, 6:00", false, false},
    };
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        FCIssuePreviewCell& cell = row(inbox, i);
        EXPECT_EQ(cell.titleLabel().text(), rows[i].title);
        // This is a starts-with test, because the label may carry pad lines after the text.
        EXPECT_EQ(cell.detailsLabel().text().rfind(rows[i].details, 0), 0u) << cell.detailsLabel().text();
        // Only the first 13 characters of the drawn date are compared.
        EXPECT_EQ(cell.dateLabel().text().substr(0, 13), std::string(rows[i].date).substr(0, 13));
        // Each marker's visibility must match exactly. The unread one shows only on the sent issue
        // with a reply, and the not-sent one only on the given-up issue.
        EXPECT_EQ(!cell.statusLabel().isHidden(), rows[i].unread);
        EXPECT_EQ(!cell.sentStatusLabel().isHidden(), rows[i].notSent);
        // Details start at the top: one line of text fills the second with a pad line.
        EXPECT_EQ(fcui::padLineCount(cell.detailsLabel()), 0);
    }
    // "Please." is one line, so alignTop appended one "\n " pad line to it.
    EXPECT_EQ(row(inbox, 2).detailsLabel().text(), "Please.\n ");
    // Renders the presented screen and compares it with the stored "inbox" reference image.
    expectReference(draw("inbox"), "inbox");
}

// padLineCount is measured before alignment, and alignTop appends one "\n " per counted pad. For
// example, "one line" in a three-line label gives 2 pads and becomes "one line\n \n ", while three
// real lines need none.
TEST_F(InboxScreenTest, DetailsAreAlignedToTheTopOfTheirLines) {
    struct Case {
        const char* text;
        int lines;
        int pads;
    } cases[] = {{"one line", 3, 2}, {"one line", 2, 1}, {"one line", 1, 0}, {"one\ntwo\nthree", 3, 0}};
    for (const auto& c : cases) {
        // A 200-wide, 60-high label with a 13-point font and word wrap, so none of the cases'
        // texts needs more than its own lines.
        Label label({0, 0, 200, 60});
        label.setFont(Font::systemFont(13));
        label.setNumberOfLines(c.lines);
        label.setLineBreakMode(LineBreakMode::WordWrap);
        label.setText(c.text);
        EXPECT_EQ(fcui::padLineCount(label), c.pads) << c.text << " in " << c.lines;
        fcui::alignTop(label);
        std::string padded = c.text;
        for (int i = 0; i < c.pads; ++i) padded += "\n ";
        EXPECT_EQ(label.text(), padded);
    }
}

TEST_F(InboxScreenTest, TappingAnIssueOpensItsThreadOnlyOnceItWasSent) {
    fillInbox();
    FCIssuesViewController& inbox = presentInbox();
    TouchSynthesizer touch(window());
    // The tap point is the row's middle in table coordinates, shifted up by the scroll offset and
    // converted to window coordinates with a null target view.
    const auto tapRow = [&](int index) {
        const Rect r = inbox.tableView().rectForRow({0, index});
        touch.tap(inbox.tableView().convertPointTo({r.midX(), r.midY() - inbox.tableView().contentOffset().y},
                                                   nullptr));
        settle(0.6);
    };

    struct Case {
        int row;
        const char* alertTitle;  // none: the thread opens
        const char* alertMessage;
    } cases[] = {
        {2, "Not Sent Yet",
         "This feedback is waiting to be sent. It will be sent as soon as the server can be reached."},
        {1, "Sending Failed",
         "This feedback could not be sent after many attempts and will not be sent again."},
    };
    // Row 2 is queued and row 1 was given up. Each tap must raise exactly one OK alert, leave no
    // row selected and push nothing.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        tapRow(c.row);
        const auto alerts = platform::Alert::visibleAlerts();
        ASSERT_EQ(alerts.size(), 1u);
        EXPECT_EQ(alerts[0]->title(), c.alertTitle);
        EXPECT_EQ(alerts[0]->message(), c.alertMessage);
        EXPECT_EQ(alerts[0]->buttonTitles(), std::vector<std::string>{"OK"});
        EXPECT_FALSE(inbox.tableView().indexPathForSelectedRow());
        EXPECT_EQ(inbox.navigationController()->viewControllers().size(), 1u);
        // Pressing button 0 closes the alert, so the next case again starts with none visible.
        alerts[0]->dismissWithClickedButtonIndex(0);
        settle(0.5);
    }

    // Before any thread is opened, the sent issue with the unread reply is the one new issue.
    EXPECT_EQ(store().newIssueCount(), 1);
    tapRow(0);
    EXPECT_TRUE(platform::Alert::visibleAlerts().empty());
    ASSERT_EQ(inbox.navigationController()->viewControllers().size(), 2u);
    auto* thread = dynamic_cast<FCIssueViewController*>(inbox.navigationController()->topViewController());
    ASSERT_TRUE(thread);
    // The thread lists the issue's description as its first comment, followed by the reply.
    ASSERT_EQ(thread->comments().size(), 2u);
    EXPECT_EQ(thread->comments()[0].body(), "The euro rate shown this morning was yesterday's.");
    EXPECT_EQ(thread->comments()[1].body(), "Thanks, we are looking at the rate file.");
    EXPECT_EQ(store().newIssueCount(), 0) << "opening marks it read";
    // Opening the thread also hides the row's unread marker in the inbox.
    EXPECT_TRUE(row(inbox, 0).statusLabel().isHidden());
}

TEST_F(InboxScreenTest, ComposePresentsTheFacadesComposerAndReplyANewOne) {
    fillInbox();
    auto composer = std::make_shared<ViewController>();
    // The factory hands back the test's own controller, so compose() can be checked by identity
    // against the modal controller.
    FC::instance().registerScreen(FC::Screen::Feedback, [&] { return composer; });
    FCIssuesViewController& inbox = presentInbox();
    inbox.compose();
    settle(0.5);
    EXPECT_EQ(inbox.navigationController()->modalViewController(), composer.get());
    composer->dismissModalViewController(false);
    settle(0.5);

    // Pushes the thread by hand for the store's first new issue, QAX-1, instead of tapping its
    // row.
    auto thread = std::make_shared<FCIssueViewController>();
    thread->setIssue(*store().newIssueAtIndex(0));
    inbox.navigationController()->pushViewController(thread, false);
    settle(0.5);
    // The reply's draft as a released version kept it.
    std::ofstream(FC::instance().dataDirPath() / "reply-QAX-1.txt") << "Still a day late";
    // Reply is the thread's right bar button; it builds the composer, which loads the draft file
    // written above.
    thread->navigationItem().rightBarButtonItem()->trigger();
    settle(0.5);
    // A new composer replying to the issue, in a navigation controller of its own, showing its draft.
    ASSERT_TRUE(thread->feedbackController());
    EXPECT_EQ(thread->feedbackController()->title(), "Reply");
    ASSERT_TRUE(thread->feedbackController()->replyToIssue());
    EXPECT_EQ(thread->feedbackController()->replyToIssue()->key(), "QAX-1");
    EXPECT_EQ(thread->feedbackController()->descriptionField().text(), "Still a day late");
    // The composer is presented on the inbox's navigation controller, wrapped in a navigation
    // controller whose top is the thread's feedbackController.
    auto* presented =
        dynamic_cast<NavigationController*>(inbox.navigationController()->modalViewController());
    ASSERT_TRUE(presented);
    EXPECT_EQ(presented->topViewController(), thread->feedbackController().get());
    presented->dismissModalViewController(false);
    settle(0.5);

    // Presented modally, Cancel dismisses the inbox.
    ASSERT_TRUE(host_->modalViewController());
    // The left button is Cancel; it dismisses the whole modal inbox from the host.
    inbox.navigationItem().leftBarButtonItem()->trigger();
    settle(0.6);
    EXPECT_FALSE(host_->modalViewController());
}

TEST_F(InboxScreenTest, FCScreensThreadShowsTheUsersMessagesAtTheRight) {
    FCIssue issue =
        addIssue("QAX-4", "Pressure in bar", "Bar should be offered for tyres.", at(11, 10), true, Sent::Yes,
                 {comment("Do you mean the pressure category?", false, at(11, 12)),
                  comment("Yes, next to psi, where tyre pressures are usually given.", true, at(11, 13))});
    auto thread = std::make_shared<FCIssueViewController>();
    thread->setIssue(issue);
    // Wrapping the thread in a navigation controller gives it the bar that holds the Reply button.
    host_->presentModalViewController(NavigationController::create(thread), false);
    settle(1);

    EXPECT_EQ(thread->navigationItem().rightBarButtonItem()->title(), "Reply");
    // Section 0 holds the summary cell and section 1 the messages. Its three rows are the
    // description followed by the two comments, in order.
    ASSERT_EQ(thread->tableView().numberOfSections(), 2);
    ASSERT_EQ(thread->tableView().numberOfRows(1), 3);
    const float width = thread->tableView().bounds().width();
    const auto bubbleOf = [&](int i) -> FCMessageBubble& {
        auto* cell = dynamic_cast<FCMessageBubble*>(thread->tableView().cellForRow({1, i}));
        EXPECT_TRUE(cell) << i;
        return *cell;
    };
    struct Case {
        int row;
        bool right;
        const char* image;
    } cases[] = {{0, true, "Balloon_1"}, {1, false, "Balloon_2"}, {2, true, "Balloon_1"}};
    // Right balloons end at the content width, and their label starts 12 inside the balloon. Left
    // balloons start at 0, and their label starts at 20.
    const auto check = [&](float contentWidth) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.row);
            FCMessageBubble& cell = bubbleOf(c.row);
            const Rect balloon = cell.bubble().frame();
            if (c.right) {
                EXPECT_FLOAT_EQ(balloon.maxX(), contentWidth);
                EXPECT_FLOAT_EQ(cell.label().frame().minX(), balloon.minX() + 12);
            } else {
                EXPECT_FLOAT_EQ(balloon.minX(), 0);
                EXPECT_FLOAT_EQ(cell.label().frame().minX(), 20);
            }
            ASSERT_TRUE(cell.bubble().image());
            // The cap widths differ per side (20 right, 25 left). The image is identified by
            // matching its top-left pixel against the named image.
            EXPECT_EQ(cell.bubble().image()->leftCapWidth(), c.right ? 20 : 25);
            EXPECT_EQ(cell.bubble().image()->pixel(0, 0), Image::named(c.image)->pixel(0, 0));
            // Each balloon sits 2 points below its cell's detail line.
            EXPECT_FLOAT_EQ(balloon.minY(), cell.detailLabelHeight() + 2);
            EXPECT_FALSE(cell.detailLabel().text().empty());
        }
    };
    check(width);
    const auto* summary = dynamic_cast<FCMessageCell*>(thread->tableView().cellForRow({0, 0}));
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->title().text(), "Pressure in bar");
    expectReference(draw("thread"), "thread");

    // Turned, the rows are measured again and the user's balloons keep to the right edge.
    DeviceProfile::current().setOrientation(kOrientationLandscapeRight);
    settle(1);
    // The rotation callback is called directly, with the orientation it came from, so the rows are
    // measured again.
    thread->didRotateFromInterfaceOrientation(kOrientationPortrait);
    settle(0.1);
    EXPECT_GT(thread->tableView().bounds().width(), width);
    // The same checks are rerun against the wider landscape width.
    check(thread->tableView().bounds().width());
    draw("thread-landscape");
}

TEST_F(InboxScreenTest, ANewCommentReloadsTheThread) {
    // Added without replies, the thread holds just the description, shown as a system-user comment
    // by "Author".
    FCIssue issue = addIssue("QAX-5", "Typography", "Points and picas.", at(5, 10), false);
    auto thread = std::make_shared<FCIssueViewController>();
    thread->setIssue(issue);
    thread->tableView().layoutIfNeeded();
    ASSERT_EQ(thread->tableView().numberOfRows(1), 1);
    EXPECT_TRUE(thread->comments()[0].systemUser());
    EXPECT_EQ(thread->comments()[0].author(), "Author");
    ASSERT_TRUE(store().insertComment(comment("Didot points too?", false, at(6, 9)), "QAX-5"));
    // Posting the notification reloads the thread at once; the counts below are read without
    // settling.
    platform::NotificationCenter::defaultCenter().post(kFCNewCommentCreatedNotification);
    EXPECT_EQ(thread->tableView().numberOfRows(1), 2);
    EXPECT_EQ(thread->comments().back().body(), "Didot points too?");
}

TEST_F(InboxScreenTest, FacadeAccessorsAndNotifierFrames) {
    EXPECT_TRUE(FC::instance().notifier()) << "start made the banner";
    // A 320 x 480 phone's application frame: 460 high below the status bar, or the whole screen when
    // the status bar is hidden (as in qax). Either way the banner rests whole on the window's foot.
    const FCRect app{0, 20, 320, 460};
    // A 320-wide, 480-high screen gives the same frames for either input. The banner starts at y
    // 500, below the window, and ends at 440, which is 480 minus its 40 height.
    for (const FCRect& frame : {app, FCRect{0, 0, 320, 480}}) {
        EXPECT_EQ(FC::instance().notifierStartFrame(frame), (FCRect{0, 500, 320, 40}));
        EXPECT_EQ(FC::instance().notifierEndFrame(frame), (FCRect{0, 440, 320, 40}));
    }
    auto icon = FCScreenFactory::feedbackIcon();
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->size().width, 30);

    // A data source whose frames replace the computed ones unchanged; the notifier's toolbar takes
    // the start frame.
    struct Frames : FCCustomDataSource {
        std::optional<FCRect> notifierStartFrame() override { return FCRect{10, 600, 100, 30}; }
        std::optional<FCRect> notifierEndFrame() override { return FCRect{10, 300, 100, 30}; }
    } frames;
    const FCOptions options = FC::instance().options();
    FC::instance().configureWithOptions(options, &frames);
    EXPECT_EQ(FC::instance().notifierStartFrame(app), (FCRect{10, 600, 100, 30}));
    EXPECT_EQ(FC::instance().notifierEndFrame(app), (FCRect{10, 300, 100, 30}));
    auto* notifier = static_cast<FCNotifier*>(FC::instance().notifier().get());
    ASSERT_TRUE(notifier);
    EXPECT_EQ(notifier->toolbar().frame(), (Rect{10, 600, 100, 30}));
    // Configures again with the same options and no data source, so the facade stops consulting
    // the local frames.
    FC::instance().configureWithOptions(options);

    // A new facade without the screens registered has neither inbox nor banner.
    FC::resetForTesting();
    FC::instance().configureWithOptions(options);
    EXPECT_FALSE(FC::instance().issuesViewController());
    EXPECT_FALSE(FC::instance().notifier());
}

}  // namespace
}  // namespace inboxtesting
