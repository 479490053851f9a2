// The feedback client as the application starts it: a crash left by an earlier run is offered in a
// drawn alert and sent as a "Crash" issue to the tracker's stand-in, and an activation with an issue in
// the inbox pings the tracker two seconds later.
#include "support/app/LaunchTestSupport.h"

#include "feedback/FCIssueStore.h"
#include "feedback/FCRequestQueue.h"
#include "feedback/FCTransport.h"
#include "model/services/QVPreferenceKeys.h"
#include "net/NetworkReachability.h"
#include "platform/Folders.h"
#include "support/ChildProcess.h"
#include "support/net/LoopbackHttpServer.h"
#include "support/net/ScriptedReachability.h"
#include "support/tracker/TrackerStub.h"
#include "support/ui/UiTestSupport.h"

#include <cstdlib>

using namespace apptest;

namespace {

constexpr const char* kUpdatesPath = "/tracker/rest/mconnect/1.0/issue/updates";

class FeedbackTest : public LaunchTest {
protected:
    void SetUp() override {
        LaunchTest::SetUp();
        FCRequestQueue::resetForTesting();
        FCIssueStore::resetForTesting();
        platform::net::ReachabilityService::setShared(reachability_);
        setReachable(true);
        setenv("QV_FEEDBACK_URL", tracker_.baseUrl().c_str(), 1);
        setenv("QV_FEEDBACK_PROJECT", "QAX", 1);
        setenv("QV_FEEDBACK_API_KEY", "key", 1);
    }
    void TearDown() override {
        LaunchTest::TearDown();
        unsetenv("QV_FEEDBACK_URL");
        unsetenv("QV_FEEDBACK_PROJECT");
        unsetenv("QV_FEEDBACK_API_KEY");
        FCRequestQueue::resetForTesting();
        FCIssueStore::resetForTesting();
        platform::net::ReachabilityService::setShared(nullptr);
    }
    void setReachable(bool on) {
        reachability_->setFlags("127.0.0.1",
                                on ? std::optional<std::uint32_t>(platform::net::kReachabilityFlagReachable)
                                   : std::optional<std::uint32_t>(0));
    }
    std::size_t pings() const {
        std::size_t count = 0;
        for (const auto& request : server_.requests()) count += request.target.rfind(kUpdatesPath, 0) == 0;
        return count;
    }

    platform::ui::DeviceProfileScope phone_{device(platform::ui::Idiom::Phone)};
    std::shared_ptr<testsupport::ScriptedReachability> reachability_ =
        std::make_shared<testsupport::ScriptedReachability>();
    testsupport::LoopbackHttpServer server_;
    testsupport::TrackerStub tracker_{server_, "QAX", "key", "/tracker"};
};

TEST_F(FeedbackTest, ACrashOfTheLastRunIsOfferedInTheWindowAndYesSendsItToTheTracker) {
    // The crash handler must be the program's own, not the sanitizer's.
    const int status = testsupport::runProgram(
        QV_CRASHTARGET_PATH, {"segv"},
        {{"ASAN_OPTIONS",
          "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0:"
          "handle_sigtrap=0:use_sigaltstack=0:detect_stack_use_after_return=0:detect_leaks=0"}});
    ASSERT_NE(status, 0);
    // crashtarget and the application share the bundle's identifier, so its report is the
    // application's. The launch work runs here as the client's start would, capture left off.
    const auto reports = platform::Folders::caches() / crash::CrashReporter::kDataFolderName;
    ASSERT_TRUE(std::filesystem::is_directory(reports));
    crash::CrashReporter library(std::filesystem::directory_iterator(reports)->path().filename().string(),
                                 "");
    ASSERT_TRUE(library.hasPendingCrashReport());
    ::CrashReporter::resetForTesting(std::make_unique<::CrashReporter>(library, false));

    platform::UserDefaults::standardUserDefaults().setInteger(5, kQVUsageCountKey);
    launch();
    runFor(2.9);
    EXPECT_EQ(find("alert.title"), nullptr) << "the question waits three seconds";
    runFor(0.2);
    ASSERT_NE(find("alert.title"), nullptr) << "the question is drawn in the window";
    application().keyWindow().snapshot().writePNG(uitest::outputPath("app-crash-question.png"));
    ASSERT_TRUE(tapButton("alert.button.1")) << "Yes";
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return tracker_.issues().size() == 1; }));
    EXPECT_EQ(tracker_.problems(), std::vector<std::string>{});
    const auto issue = tracker_.issues().at(0);
    EXPECT_EQ(issue.type, "Crash");
    ASSERT_EQ(issue.parts.size(), 2u);
    EXPECT_NE(issue.parts[1].body.find("Exception Type:  SIGSEGV\n"), std::string::npos);
}

TEST_F(FeedbackTest, AnActivationWithAnIssueInTheInboxPingsTwoSecondsLater) {
    server_.on("GET", kUpdatesPath, [](const testsupport::RecordedRequest&) {
        return testsupport::HttpResponse::text(200, "null");
    });
    platform::UserDefaults::standardUserDefaults().setInteger(5, kQVUsageCountKey);
    launch();
    runFor(3);
    EXPECT_EQ(pings(), 0u) << "no ping while the inbox is empty";

    setReachable(false);  // the issue stays in the outbox; the inbox holds it
    auto& queue = FCRequestQueue::sharedInstance();
    auto item = queue.issueTransport().qeueItemWith("it broke", {}, {{"summary", platform::Value("s")}},
                                                    std::nullopt);
    ASSERT_TRUE(queue.addItem(item));

    application().enterBackground();
    application().enterForeground();
    runFor(1.9);
    EXPECT_EQ(pings(), 0u);
    runFor(0.1);
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return pings() == 1; }));
}

// qax hides the status bar: the banner that says replies came rests whole on the window's foot, on a
// phone and a tablet (in landscape too, where the menu's round help button once stood under the start of
// its text), and no button of the menu lies under it. Its pictures are left in
// test-output/ui/app-replies-banner-*.png.
TEST_F(FeedbackTest, TheRepliesBannerRestsWholeOnTheWindowsFoot) {
    struct Case {
        platform::ui::Idiom idiom;
        int orientation;
        const char* name;
    } cases[] = {{platform::ui::Idiom::Tablet, platform::ui::kOrientationPortrait, "tablet"},
                 {platform::ui::Idiom::Phone, platform::ui::kOrientationPortrait, "phone"},
                 {platform::ui::Idiom::Tablet, platform::ui::kOrientationLandscapeLeft, "tablet-landscape"}};
    for (const Case& c : cases) {
        const bool tablet = c.idiom == platform::ui::Idiom::Tablet;
        SCOPED_TRACE(c.name);
        platform::ui::DeviceProfileScope scope(device(c.idiom, c.orientation));
        platform::UserDefaults::standardUserDefaults().setInteger(5, kQVUsageCountKey);
        launch();
        ASSERT_TRUE(application().isStatusBarHidden());
        if (tablet) {
            static_cast<FCIssueTransport&>(FCRequestQueue::sharedInstance().issueTransport())
                .send("The wheel", "The wheel sticks", {});
            ASSERT_TRUE(tapButton("alert.button.0")) << "the thanks";
            ASSERT_TRUE(testsupport::runLoopUntil(
                [&] { return FCRequestQueue::sharedInstance().getQueueList().empty(); }));
        }
        runFor(1);
        ASSERT_TRUE(tracker_.addComment(tracker_.issues().at(0).key, "Fixed in the next version"));
        application().enterBackground();
        application().enterForeground();
        runFor(2);
        ASSERT_TRUE(testsupport::runLoopUntil([&] { return find("fc-banner") != nullptr; }));
        runFor(1);
        const platform::ui::Rect banner = find("fc-banner")->frame();
        const platform::ui::Size window = application().keyWindow().size();
        EXPECT_EQ(banner.maxY(), window.height);
        EXPECT_EQ(banner.width(), window.width);
        for (const char* button : {"menuHelpButton", "preferencesButton", "soundButton", "actionButton"}) {
            const platform::ui::View* view = find(button);
            if (view == nullptr) continue;
            const platform::ui::Rect at = view->convertRectTo(view->bounds(), nullptr);
            EXPECT_FALSE(at.minX() < banner.maxX() && banner.minX() < at.maxX() &&
                         at.minY() < banner.maxY() && banner.minY() < at.maxY())
                << button << " lies under the banner";
        }
        application().keyWindow().snapshot().writePNG(
            uitest::outputPath(std::string("app-replies-banner-") + c.name + ".png"));
        quit();
    }
}

}  // namespace
