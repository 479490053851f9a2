// The feedback client as the application starts it: a crash left by an earlier run is offered in a
// drawn alert and sent as a "Crash" issue to the tracker's stand-in, and an activation with an issue in
// the inbox pings the tracker two seconds later. Feedback sent through a proxy that asks for a login:
// the thanks and the login sheet one at a time. The composer's Send, and its text kept at a quit.
#include "support/app/LaunchTestSupport.h"

#include "app/settings/QVPreferencesViewController.h"
#include "feedback/FCIssueStore.h"
#include "feedback/FCRequestQueue.h"
#include "feedback/FCTransport.h"
#include "feedback/ui/FCIssueViewController.h"
#include "feedback/ui/FCIssuesViewController.h"
#include "feedback/ui/FCNotifier.h"
#include "feedback/ui/FCViewController.h"
#include "http/HttpRequest.h"
#include "http/ui/HttpLoginSheet.h"
#include "model/services/QVPreferenceKeys.h"
#include "net/NetworkReachability.h"
#include "platform/Base64.h"
#include "platform/Folders.h"
#include "platform/Languages.h"
#include "platform/RunLoop.h"
#include "support/ChildProcess.h"
#include "support/net/LoopbackHttpServer.h"
#include "support/net/LoopbackProxies.h"
#include "support/net/ScriptedReachability.h"
#include "support/tracker/TrackerStub.h"
#include "support/ui/UiTestSupport.h"
#include "ui/Render.h"
#include "ui/controls/TextView.h"
#include "ui/present/NavigationController.h"
#include "ui/present/PopoverController.h"
#include "ui/services/Photos.h"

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
    // An issue sent from the composer's transport, its thanks answered: the tracker can reply to it.
    void sendAnIssue() {
        static_cast<FCIssueTransport&>(FCRequestQueue::sharedInstance().issueTransport())
            .send("The wheel", "The wheel sticks", {});
        ASSERT_TRUE(tapButton("alert.button.0")) << "the thanks";
        ASSERT_TRUE(testsupport::runLoopUntil(
            [&] { return FCRequestQueue::sharedInstance().getQueueList().empty(); }));
    }
    // The tracker's staff reply to the first issue, and the next activation's ping brings the banner in.
    void repliesArrive() {
        runFor(1);
        ASSERT_TRUE(tracker_.addComment(tracker_.issues().at(0).key, "Fixed in the next version"));
        application().enterBackground();
        application().enterForeground();
        runFor(2);
        ASSERT_TRUE(testsupport::runLoopUntil([&] { return find("fc-banner") != nullptr; }));
        runFor(1);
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
            ASSERT_NO_FATAL_FAILURE(sendAnIssue());
        }
        ASSERT_NO_FATAL_FAILURE(repliesArrive());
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

// A tablet turned after the application started: the banner rests where a launch in the new
// orientation puts it, whether the replies came before the turn or after it, its text centred across
// it and its tap taking the whole band; it is out of sight while the window turns. The inbox that tap
// slides in fills the window and follows a turn too, and once its Cancel slid it away it stays out of
// sight through the next. The pictures are left in test-output/ui/app-replies-{banner,inbox}-turned-*.png.
TEST_F(FeedbackTest, TheRepliesBannerFollowsATurnOfTheTablet) {
    using namespace platform::ui;
    const struct {
        const char* name;
        int from, to;
        bool repliesFirst;  // the banner shows before the turn
    } cases[] = {
        {"to-landscape", kOrientationPortrait, kOrientationLandscapeLeft, false},
        {"to-landscape-showing", kOrientationPortrait, kOrientationLandscapeRight, true},
        {"to-portrait-showing", kOrientationLandscapeLeft, kOrientationPortrait, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DeviceProfileScope scope(device(Idiom::Tablet, c.from));
        platform::UserDefaults::standardUserDefaults().setInteger(5, kQVUsageCountKey);
        launch();
        if (tracker_.issues().empty()) {
            ASSERT_NO_FATAL_FAILURE(sendAnIssue());
        }
        if (c.repliesFirst) {
            ASSERT_NO_FATAL_FAILURE(repliesArrive());
        }
        DeviceProfile::current().setOrientation(c.to);
        runFor(0.1);
        EXPECT_EQ(find("fc-banner"), nullptr) << "out of sight while the window turns";
        runFor(0.9);
        if (!c.repliesFirst) {
            ASSERT_NO_FATAL_FAILURE(repliesArrive());
        }

        const Size window = application().keyWindow().size();
        ASSERT_EQ(window.width > window.height, c.to != kOrientationPortrait);
        const Rect resting{0, window.height - 40, window.width, 40};
        ASSERT_NE(find("fc-banner"), nullptr);
        EXPECT_EQ(find("fc-banner")->frame(), resting);
        EXPECT_EQ(find("fc-banner-button")->frame(), resting);
        EXPECT_EQ(find("fc-banner-label")->frame().width(), window.width);
        snapshot(std::string("app-replies-banner-turned-") + c.name + ".png");

        ASSERT_TRUE(tapButton("fc-banner-button"));
        EXPECT_EQ(find("fc-banner"), nullptr);
        const auto& notifier = *static_cast<const FCNotifier*>(FC::instance().notifier().get());
        const View& inbox = notifier.navigationController().view();
        EXPECT_EQ(inbox.frame(), (Rect{0, 0, window.width, window.height}));
        DeviceProfile::current().setOrientation(c.from);
        runFor(1);
        EXPECT_EQ(inbox.frame(), (Rect{0, 0, window.height, window.width})) << "turned back";
        snapshot(std::string("app-replies-inbox-turned-") + c.name + ".png");
        // Its Cancel slides it below the window's foot, and there it stays through a turn.
        notifier.issuesViewController().navigationItem().leftBarButtonItem()->trigger();
        runFor(1);
        DeviceProfile::current().setOrientation(c.to);
        runFor(1);
        EXPECT_GE(inbox.frame().minY(), application().keyWindow().size().height) << "out of sight";
        quit();
    }
}

// The reply sheet a person opens from the inbox's thread, over the inbox, follows a turn of the
// tablet: it covers the window's new shape, as the inbox under it does, with its text view across it.
// The pictures are left in test-output/ui/app-replies-reply-turned-*.png.
TEST_F(FeedbackTest, TheInboxsReplySheetFollowsATurnOfTheTablet) {
    using namespace platform::ui;
    DeviceProfileScope scope(device(Idiom::Tablet, kOrientationPortrait));
    platform::UserDefaults::standardUserDefaults().setInteger(5, kQVUsageCountKey);
    launch();
    ASSERT_NO_FATAL_FAILURE(sendAnIssue());
    ASSERT_NO_FATAL_FAILURE(repliesArrive());
    ASSERT_TRUE(tapButton("fc-banner-button"));
    runFor(1);
    const auto& notifier = *static_cast<const FCNotifier*>(FC::instance().notifier().get());
    FCIssuesViewController& inbox = notifier.issuesViewController();
    inbox.tableView().delegate()->didSelectRow(inbox.tableView(), {0, 0});
    runFor(1);
    auto* thread = dynamic_cast<FCIssueViewController*>(inbox.navigationController()->topViewController());
    ASSERT_NE(thread, nullptr);
    thread->navigationItem().rightBarButtonItem()->trigger();
    runFor(1);
    ViewController* sheet = inbox.navigationController()->modalViewController();
    ASSERT_NE(sheet, nullptr);
    for (const int orientation : {kOrientationLandscapeLeft, kOrientationPortrait}) {
        SCOPED_TRACE(orientation);
        DeviceProfile::current().setOrientation(orientation);
        runFor(1);
        const Size window = application().keyWindow().size();
        ASSERT_EQ(window.width > window.height, orientation != kOrientationPortrait);
        EXPECT_EQ(sheet->view().convertRectTo(sheet->view().bounds(), nullptr), (Rect{{0, 0}, window}));
        const View& text = thread->feedbackController()->descriptionField();
        EXPECT_EQ(text.convertRectTo(text.bounds(), nullptr).width(), window.width);
        snapshot(std::string("app-replies-reply-turned-") +
                 (orientation == kOrientationPortrait ? "portrait" : "landscape") + ".png");
    }
    // Closed after a turn, the sheet leaves the inbox under it in the new shape.
    DeviceProfile::current().setOrientation(kOrientationLandscapeRight);
    runFor(1);
    thread->feedbackController()->dismiss();
    runFor(1);
    const View& under = notifier.navigationController().view();
    EXPECT_EQ(under.frame(), Application::applicationFrame());
    EXPECT_EQ(under.frame().width(), application().keyWindow().size().width);
    snapshot("app-replies-reply-closed-turned.png");
    quit();
}

// Feedback sent through a proxy that asks for a login: the thanks and the proxy's login sheet come one
// after the other, never both at once, and once both are answered the issue reaches the tracker through
// the proxy with the credentials typed. The sheet says the password goes to the proxy in the clear, and
// says it in the interface's language. Escape answers each as its OK and its Cancel would. A password
// the proxy refuses brings the sheet back saying so, with the user name tried. The pictures are left in
// test-output/ui/app-feedback-proxy-*.png.
TEST_F(FeedbackTest, ThroughAProxyAskingForALoginTheThanksAndTheLoginSheetComeOneAtATime) {
    using platform::ui::Idiom;
    const struct {
        const char* name;
        Idiom idiom;
        const char* language;
        bool escape;
        const char* prompt;
        const char* footer;
        const char* refused;  // the prompt after a wrong password, which the case types first
    } cases[] = {
        {"escape", Idiom::Phone, "en", true, "Login to this proxy server.",
         "Password will be sent in the clear.", nullptr},
        {"phone-en", Idiom::Phone, "en", false, "Login to this proxy server.",
         "Password will be sent in the clear.", "The user name or password was refused."},
        {"tablet-fr", Idiom::Tablet, "fr", false, "Connexion à ce serveur mandataire.",
         "Le mot de passe sera envoyé en clair.", "Nom d'utilisateur ou mot de passe refusé."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform::ui::DeviceProfileScope scope(device(c.idiom));
        platform::setPreferredLanguages({c.language});
        // Credentials typed for the proxy last as long as the session; an inbox with an issue would open
        // in place of the composer.
        HttpRequest::clearSession();
        std::filesystem::remove_all(FC::instance().dataDirPath());
        FCRequestQueue::resetForTesting();
        FCIssueStore::resetForTesting();
        testsupport::LoopbackHttpProxy::Options options;
        options.requiredAuthorization = "Basic " + platform::base64Encode(std::string_view("ann:secret"));
        testsupport::LoopbackHttpProxy proxy(options);
        setenv("http_proxy", ("127.0.0.1:" + std::to_string(proxy.port())).c_str(), 1);
        const std::size_t before = tracker_.issues().size();
        platform::UserDefaults::standardUserDefaults().setInteger(5, kQVUsageCountKey);
        launch();
        openPreferences().showFeedback();
        runFor(1);
        typeInto("composer.text", "The wheel sticks");
        ASSERT_TRUE(tapButton("composer.send"));
        ASSERT_TRUE(
            testsupport::runLoopUntil([] { return HttpAuthenticationDialog::currentDialog() != nullptr; }));
        runFor(1);
        auto* presenter = dynamic_cast<HttpLoginSheetPresenter*>(HttpAuthenticationDialog::presenter());
        ASSERT_NE(presenter, nullptr);
        ASSERT_NE(presenter->sheet(), nullptr);
        ASSERT_NE(find("alert.title"), nullptr) << "the thanks";
        EXPECT_EQ(presenter->sheet()->presentingViewController(), nullptr)
            << "the login sheet waits its turn";
        snapshot(std::string("app-feedback-proxy-thanks-") + c.name + ".png");

        if (c.escape) {
            EXPECT_TRUE(application().keyWindow().escape());
            runFor(1);
        } else {
            ASSERT_TRUE(tapButton("alert.button.0"));
        }
        EXPECT_EQ(find("alert.title"), nullptr);
        HttpLoginSheetController* sheet = presenter->sheet();
        ASSERT_NE(sheet, nullptr);
        ASSERT_NE(sheet->presentingViewController(), nullptr) << "its turn came";
        EXPECT_EQ(sheet->dialog().prompt(), c.prompt);
        EXPECT_EQ(sheet->dialog().titleForFooterInSection(0), c.footer);
        snapshot(std::string("app-feedback-proxy-login-") + c.name + ".png");

        if (c.escape) {
            EXPECT_TRUE(application().keyWindow().escape());
            runFor(1);
            EXPECT_EQ(presenter->sheet(), nullptr) << "cancelled";
            EXPECT_EQ(tracker_.issues().size(), before);
        } else {
            sheet->field(HttpAuthenticationPresenter::Field::UserName)->insertText("ann");
            if (c.refused) {
                sheet->field(HttpAuthenticationPresenter::Field::Password)->insertText("wrong");
                const auto first = HttpAuthenticationDialog::currentDialog();  // kept: a new one differs
                ASSERT_TRUE(tapButton("login.login"));
                ASSERT_TRUE(testsupport::runLoopUntil([&] {
                    const auto current = HttpAuthenticationDialog::currentDialog();
                    return current != nullptr && current != first && presenter->sheet() != nullptr &&
                           presenter->sheet()->presentingViewController() != nullptr;
                }));
                runFor(1);
                sheet = presenter->sheet();
                EXPECT_EQ(sheet->dialog().prompt(), c.refused);
                EXPECT_EQ(sheet->field(HttpAuthenticationPresenter::Field::UserName)->text(), "ann");
                EXPECT_EQ(sheet->field(HttpAuthenticationPresenter::Field::Password)->text(), "");
                snapshot(std::string("app-feedback-proxy-refused-") + c.name + ".png");
            }
            sheet->field(HttpAuthenticationPresenter::Field::Password)->insertText("secret");
            ASSERT_TRUE(tapButton("login.login"));
            ASSERT_TRUE(testsupport::runLoopUntil([&] { return tracker_.issues().size() == before + 1; }));
            EXPECT_EQ(tracker_.issues().back().description, "The wheel sticks");
            EXPECT_EQ(proxy.requests().back().header("Proxy-Authorization"), options.requiredAuthorization);
            EXPECT_EQ(presenter->sheet(), nullptr);
        }
        unsetenv("http_proxy");
        quit();
    }
    platform::setPreferredLanguages({});
}

// The composer's Send is off while only blanks are typed; Escape closes it; text typed and a picture
// attached, not sent, are kept when the application quits, and the composer shows them again at the
// next launch, saying they are a draft, until they are sent.
TEST_F(FeedbackTest, TheComposerSendsNoBlanksAndKeepsItsTextAndPictureAcrossAQuit) {
    {
        platform::ui::ImageContext red({40, 30}, 1);
        red.setFillColor(platform::ui::Color::rgba(1, 0, 0));
        red.fillRect({0, 0, 40, 30});
        std::filesystem::create_directories(platform::ui::photosFolder());
        ASSERT_TRUE(red.image()->writePNG(platform::ui::photosFolder() / "red.png"));
    }
    auto composer = []() -> FCViewController& {
        auto navigation = std::dynamic_pointer_cast<platform::ui::NavigationController>(
            FC::instance().feedbackViewController());
        return static_cast<FCViewController&>(*navigation->viewControllers().front());
    };
    platform::UserDefaults::standardUserDefaults().setInteger(5, kQVUsageCountKey);
    launch();
    openPreferences().showFeedback();
    runFor(1);
    // The bar draws its buttons afresh when one changes: each look finds Send anew.
    auto sendIsOn = [&] {
        auto* send = dynamic_cast<platform::ui::Control*>(find("composer.send"));
        return send != nullptr && send->isEnabled();
    };
    ASSERT_NE(find("composer.send"), nullptr);
    EXPECT_FALSE(sendIsOn());
    typeInto("composer.text", "  \n ");
    EXPECT_FALSE(sendIsOn()) << "blanks only";
    typeInto("composer.text", "The wheel");
    EXPECT_TRUE(sendIsOn());
    composer().addScreenshot();
    ASSERT_NE(composer().imagePicker(), nullptr);
    composer().imagePicker()->choosePhoto(0);
    // The photo is decoded off the main thread; its end wakes the loop.
    while (composer().imagePicker() && composer().imagePicker()->isChoosing())
        platform::RunLoop::main().runOnce();
    runFor(1);
    ASSERT_EQ(composer().attachments().size(), 1u);
    snapshot("app-feedback-composer-typed.png");
    // Escape closes it as Close does; the text stays with it.
    EXPECT_TRUE(application().keyWindow().escape());
    runFor(1);
    EXPECT_EQ(find("composer.text"), nullptr);
    quit();
    EXPECT_EQ(platform::ui::draftsOfPurpose(FCViewController::kNewIssueDraftPurpose).size(), 1u);
    // A new process: a new feedback client, with a new composer.
    FC::instance().shutDown();
    FC::resetForTesting();

    platform::UserDefaults::standardUserDefaults().setInteger(5, kQVUsageCountKey);
    launch();
    openPreferences().showFeedback();
    runFor(1);
    auto* text = dynamic_cast<platform::ui::TextView*>(find("composer.text"));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), "  \n The wheel") << "offered again";
    ASSERT_EQ(composer().attachments().size(), 1u) << "with its picture";
    EXPECT_EQ(composer().attachments()[0].name(), "screenshot");
    EXPECT_TRUE(composer().showsDraft()) << "said to be a draft";
    // Drawn at the size of its view, not squeezed into the one it had before the keyboard came.
    platform::ui::Transaction::flush();
    const platform::ui::Bitmap drawn = platform::ui::render(*text->layer(), platform::ui::mediaTime(), 1);
    int inked = 0;
    for (int y = 0; y < drawn.height(); ++y) {
        bool ink = false;
        for (int x = 0; x < drawn.width() && !ink; ++x) {
            const auto p = drawn.pixel(x, y);
            ink = p.a > 0 && p.r < 100 && p.g < 100 && p.b < 100;
        }
        inked += ink;
    }
    EXPECT_GE(inked, 10) << "the text's height in pixels";
    snapshot("app-feedback-composer-draft.png");
    ASSERT_TRUE(tapButton("composer.send"));
    ASSERT_TRUE(tapButton("alert.button.0")) << "the thanks";
    EXPECT_TRUE(platform::ui::draftsOfPurpose(FCViewController::kNewIssueDraftPurpose).empty())
        << "sent: no draft is left";
}

}  // namespace
