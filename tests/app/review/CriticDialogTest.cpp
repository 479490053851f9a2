// The review dialog against the review service's stand-in over loopback TLS, through the web view's
// HTTP loader: what the first load sends, the page's actions tapped as a person taps them (token,
// review hash, finishing, cancelling, links elsewhere), pages from elsewhere that may not act, load
// failures, the footer, the orientation and keyboard, the countdown, the multipart body, and the
// dialog drawn over the window (PNG golden).
#include "app/review/CriticDialog.h"

#include "http/HttpRequest.h"
#include "http/ui/HttpWebLoader.h"
#include "net/Resolver.h"
#include "platform/Device.h"
#include "platform/Digest.h"
#include "platform/Languages.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/PlatformNotifications.h"
#include "platform/UserDefaults.h"
#include "support/ChildProcess.h"
#include "support/TempHome.h"
#include "support/net/ReviewServiceStandIn.h"
#include "support/ui/UiTestSupport.h"
#include "ui/Animation.h"
#include "ui/Render.h"
#include "ui/TouchSynthesizer.h"
#include "ui/controls/Pasteboard.h"
#include "ui/present/Application.h"
#include "ui/services/WebUrl.h"

#include <atomic>
#include <cstdlib>

using namespace platform::ui;
using testsupport::RecordedRequest;
using testsupport::ReviewServiceStandIn;

namespace {

constexpr const char* kKey = "5f0c3d9a1b7e2c4d6a8f0b1.20261213";
constexpr const char* kApp = "org.qax.converter";
// Set in the environment when the test binary runs itself again; the child test skips unless it is
// there.
constexpr const char* kChildVariable = "QV_REVIEW_CHILD";
// The single quotes make the id a case for escaping: the deviceId script must carry them as \'
// (see the first test).
const std::string kDeviceId = "dev-'1'";

// Hex MD5 of text, 32 characters long, as the first test checks against the query's hash.
std::string md5(const std::string& text) {
    return platform::Digest::hexHash(platform::Digest::Algorithm::MD5, text);
}

bool contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Waits until the network thread has handled what it was given, and its answers on the main loop.
void drainNetworkThread() {
    // A task on the network thread queues a second task there, so whatever earlier tasks queued in
    // their turn also runs first; the second task then hops to the main loop, which is spun until
    // it arrives, so answers posted to main before it have been handled too. The references to
    // locals stay valid because this function does not return until done is set.
    std::atomic<bool> done{false};
    auto& network = HttpRequest::threadForRequest();
    network.perform([&network, &done] {
        network.perform([&done] { platform::RunLoop::main().perform([&done] { done = true; }); });
    });
    testsupport::runLoopUntil([&] { return done.load(); });
}

// Runs the main loop until the dialog's page (and an error page it leads to) has loaded.
void waitForPage(CriticDialog& dialog) {
    // Not loading covers the review page and the error page a failed load turns into.
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return !dialog.webView().isLoading(); }));
}

// Writes each delegate message down as a word, in order; openExternal is the answer given when the
// dialog asks about opening a link in the browser, and it starts as yes.
struct Recorder : CriticDialogDelegate {
    void dialogDidSucceed(CriticDialog&) override { events.push_back("succeed"); }
    void dialogDidCancel(CriticDialog&) override { events.push_back("cancel"); }
    void dialogDidFailWithError(CriticDialog&, const platform::Error&) override { events.push_back("fail"); }
    bool dialogShouldOpenURLInExternalBrowser(CriticDialog&, const std::string& url) override {
        events.push_back("external " + url);
        return openExternal;
    }
    std::vector<std::string> events;
    bool openExternal = true;
};

// The client side of a run against the stand-in: names resolved only to it, the web view's loader.
class ReviewClient {
public:
    ReviewClient() {
        platform::net::Resolver::setOverridesOnly(true);
        WebView::setLoader(makeHttpWebLoader());
    }
    // Order matters: the loader goes first so no new load starts, the network thread is drained of
    // what is in flight, and only then are kept-alive connections expired (after the clock is
    // moved an hour on) and the name overrides dropped, which pending requests could still need.
    ~ReviewClient() {
        WebView::setLoader(nullptr);
        drainNetworkThread();
        platform::Clock::advance(std::chrono::hours(1));
        HttpRequest::expirePersistentConnections();
        platform::net::Resolver::clearOverrides();
        platform::net::Resolver::setOverridesOnly(false);
    }
};

class CriticDialogTest : public uitest::UiTest {
protected:
    CriticDialogTest() {
        authority_.trustForProcess();
        setenv("QV_REVIEW_HOST", service_.host().c_str(), 1);
        platform::UserDefaults::standardUserDefaults().resetForTesting();
        platform::Device::setOverrideForTesting(platform::Device::Field::InstallationId, kDeviceId);
        app_.setStatusBarHidden(true);
        // A dark screen under the dialog, as the main screen is.
        auto screen = View::create(app_.contentView().bounds());
        screen->setBackgroundColor(Color::rgba(0.08f, 0.08f, 0.08f, 1));
        app_.contentView().addSubview(screen);
        // The sink captures this and log_, which is why the destructor removes it before the
        // members go.
        platform::setLogSink([this](platform::LogLevel, std::string_view line) { log_.emplace_back(line); });
    }
    // Each step undoes one made by the constructor.
    ~CriticDialogTest() override {
        platform::setLogSink(nullptr);
        unsetenv("QV_REVIEW_HOST");
        platform::Device::setOverrideForTesting(platform::Device::Field::InstallationId, std::nullopt);
        platform::UserDefaults::standardUserDefaults().resetForTesting();
    }

    // A dialog shown over the window with its review page loaded and its pop-in over.
    std::shared_ptr<CriticDialog> show() {
        // The pop-in runs about 0.5 s (0.2 + 0.15 + 0.15 in the last test), so the extra 0.6 s
        // leaves the dialog at full scale before any tap or picture.
        auto dialog = CriticDialog::create(kKey, kApp);
        dialog->setDelegate(&recorder_);
        dialog->show();
        waitForPage(*dialog);
        runFor(0.6);
        return dialog;
    }

    // Taps the page's link to url where a person sees it.
    void tapLink(CriticDialog& dialog, const std::string& url) {
        // Flushing first makes the page's layout current. The page is scanned every 4 points
        // across and 3 down from (2, 2); the first point whose link is url is turned into window
        // coordinates (nullptr means the window) and tapped through the key window, so the touch
        // goes through hit testing as a person's would. A link smaller than the grid could be
        // missed.
        Transaction::flush();
        WebView& page = dialog.webView();
        for (float y = 2; y < page.bounds().size.height; y += 3)
            for (float x = 2; x < page.bounds().size.width; x += 4)
                if (page.linkAtPoint({x, y}) == url) {
                    TouchSynthesizer(app_.keyWindow()).tap(page.convertPointTo({x, y}, nullptr));
                    return;
                }
        ADD_FAILURE() << "no link to " << url << " on the page";
    }

    void tapButton(Button& button) {
        Transaction::flush();
        // The button's centre in window coordinates, after the layout is flushed.
        const Rect frame = button.convertRectTo(button.bounds(), nullptr);
        TouchSynthesizer(app_.keyWindow()).tap({frame.midX(), frame.midY()});
    }

    // True when any captured log line holds text anywhere in it.
    bool logged(const std::string& text) const {
        return std::any_of(log_.begin(), log_.end(),
                           [&](const std::string& line) { return line.find(text) != std::string::npos; });
    }

    testsupport::TempHome home_;
    testsupport::TestCertificateAuthority authority_{home_.path()};
    ReviewClient client_;
    ReviewServiceStandIn service_{authority_, kKey, kApp};
    Application app_{nullptr};
    Recorder recorder_;
    std::vector<std::string> log_;
};

}  // namespace

TEST_F(CriticDialogTest, TheFirstLoadSendsTheHashAndTheTokenFollowsOnceSaved) {
    auto dialog = show();
    // Showing loads only the review page, once.
    ASSERT_EQ(service_.requests().size(), 1u);
    const RecordedRequest first = service_.requests()[0];
    EXPECT_EQ(first.path(), "/connect/review");
    const auto query = ReviewServiceStandIn::queryOf(first.target);
    // Example: hash is MD5 over kKey then kApp joined, never over kApp alone.
    EXPECT_EQ(query.at("hash"), md5(std::string(kKey) + kApp));
    EXPECT_EQ(query.at("hash").size(), 32u);
    EXPECT_EQ(query.at("app"), kApp);
    // No token is saved yet, so the first load has no token header.
    EXPECT_FALSE(first.header("X-Critic-API"));
    EXPECT_EQ(dialog->title(), "Review QAX");
    // The quotes of the id arrive escaped, as scriptStringLiteral writes them.
    EXPECT_TRUE(contains(dialog->webView().evaluatedScripts(),
                         "(function(){ authHelper.deviceId = 'dev-\\'1\\'';})();"));
    // The portrait case: the attribute is removed rather than set.
    EXPECT_TRUE(
        contains(dialog->webView().evaluatedScripts(), "document.body.removeAttribute('orientation');"));

    // The page saves a token: it is on the shared pasteboard and goes with every later request.
    tapLink(*dialog, ReviewServiceStandIn::actionLink("saveusertoken", "tok-123"));
    // The token is read back from the pasteboard, which must be persistent so another process sees
    // it.
    EXPECT_EQ(CriticDialog::getCriticUserToken(), "tok-123");
    EXPECT_TRUE(CriticDialog::getPasteboard()->isPersistent());
    // An x-criticconnect action is handled in the dialog and requests nothing from the service.
    EXPECT_EQ(service_.requests().size(), 1u) << "an action loads nothing";

    // The footer leads to the about page and back to the review page.
    EXPECT_EQ(dialog->footerButton().currentTitle(), "Learn more about Critic...");
    tapButton(dialog->footerButton());
    waitForPage(*dialog);
    EXPECT_EQ(dialog->title(), "About Critic");
    EXPECT_EQ(dialog->footerButton().currentTitle(), "Back to Review");
    EXPECT_EQ(service_.requests().back().path(), "/connect/about");
    EXPECT_EQ(service_.requests().back().header("X-Critic-API"), "tok-123");
    tapButton(dialog->footerButton());
    waitForPage(*dialog);
    EXPECT_EQ(service_.requests().back().path(), "/connect/review");
    EXPECT_EQ(service_.requests().back().header("X-Critic-API"), "tok-123");
    EXPECT_EQ(dialog->footerButton().currentTitle(), "Learn more about Critic...");

    // Another process of this installation sends it too.
    const size_t before = service_.requests().size();
    // Runs this binary again, filtered to the child test with kChildVariable set; exit code 0
    // means the child passed. Its request must come on a new connection and still carry the token,
    // so the token travels through the shared pasteboard, not through memory.
    ASSERT_EQ(testsupport::runThisTestBinary("CriticDialogChild.*", {{kChildVariable, "1"}}), 0);
    ASSERT_EQ(service_.requests().size(), before + 1);
    EXPECT_EQ(service_.requests().back().header("X-Critic-API"), "tok-123");
    EXPECT_NE(service_.requests().back().connection, service_.requests()[before - 1].connection);
}

TEST(CriticDialogChild, SendsTheSavedToken) {
    if (std::getenv(kChildVariable) == nullptr)
        GTEST_SKIP() << "run by CriticDialogTest.TheFirstLoadSendsTheHashAndTheTokenFollowsOnceSaved";
    // A separate process has none of the fixture's setup, so it brings its own virtual time,
    // client and name override.
    platform::VirtualTimeScope virtualTime;
    ReviewClient client;
    platform::net::Resolver::setOverride(ReviewServiceStandIn::kServiceName, {"127.0.0.1"});
    auto dialog = CriticDialog::create(kKey, kApp);
    dialog->load();
    waitForPage(*dialog);
    EXPECT_EQ(dialog->title(), "Review QAX");
}

TEST_F(CriticDialogTest, TheSettingsGiveTheKeyAndTheHosts) {
    // The key comes from its setting and the application from the bundle's information.
    setenv("QV_REVIEW_API_KEY", kKey, 1);
    setenv("QV_REVIEW_TESTING_HOST", service_.host().c_str(), 1);
    unsetenv("QV_REVIEW_HOST");
    auto dialog = CriticDialog::create();
    // The testing host is in the environment, yet it is taken only when useTestingHost is called.
    EXPECT_EQ(dialog->apiHost(), "");
    dialog->useTestingHost();
    EXPECT_EQ(dialog->apiHost(), service_.host());
    dialog->load();
    waitForPage(*dialog);
    EXPECT_EQ(dialog->title(), "Review QAX");
    // The application id comes from the bundle's information, not from an argument.
    EXPECT_EQ(ReviewServiceStandIn::queryOf(service_.requests().back().target).at("app"), kApp);
    // Unset here so the settings do not reach later tests.
    unsetenv("QV_REVIEW_API_KEY");
    unsetenv("QV_REVIEW_TESTING_HOST");

    // A bare host name means https; a trailing slash goes.
    dialog->setApiHost("review.example.test/");
    EXPECT_EQ(dialog->apiHost(), "https://review.example.test");
}

TEST_F(CriticDialogTest, HashReviewSignsTheArgumentWithTheKey) {
    auto dialog = show();
    tapLink(*dialog, ReviewServiceStandIn::actionLink("hashreview", "abc"));
    // The reverse order of the first load's hash: argument first, then the key. The script sets
    // the hash and posts the review from a timeout.
    EXPECT_EQ(dialog->webView().evaluatedScripts().back(),
              "(function(){ reviewHelper.data.hash = '" + md5(std::string("abc") + kKey) +
                  "'; window.setTimeout('reviewHelper.postreview();');})();");

    tapLink(*dialog, ReviewServiceStandIn::actionLink("unknownaction", "x"));
    // An unknown action is only logged: no delegate message, and the dialog stays shown.
    EXPECT_TRUE(logged("unhandled x-criticconnect scheme: x-criticconnect://unknownaction/x"));
    EXPECT_TRUE(recorder_.events.empty());
    EXPECT_EQ(dialog->superview(), &app_.keyWindow().rootView());
}

TEST_F(CriticDialogTest, FinishingAndCancellingFadeTheDialogOut) {
    struct Case {
        // The countdown kept after the dialog goes; -2 is the value criticConnectCountDown(true,
        // ...) stores, and 3 is the value set before each case, untouched.
        const char* action;  // nullptr: the close button
        const char* heard;
        std::int64_t countdown;  // after the dialog went
    };
    const Case cases[] = {
        {"finished", "succeed", -2},
        {"cancel", "cancel", 3},
        {"closedialog", "cancel", 3},
        {nullptr, "cancel", 3},
    };
    for (const Case& c : cases) {
        const std::string name = c.action ? c.action : "close button";
        // Reset every round because a finished review leaves -2 behind.
        platform::UserDefaults::standardUserDefaults().setInteger(3, CriticDialog::kCountdownDefaultsKey);
        recorder_.events.clear();
        auto dialog = show();
        if (c.action)
            tapLink(*dialog, ReviewServiceStandIn::actionLink(c.action));
        else
            tapButton(dialog->closeButton());
        EXPECT_EQ(recorder_.events, std::vector<std::string>{c.heard}) << name;
        // No load is left running once the dialog is dismissed.
        EXPECT_FALSE(dialog->loadingURL()) << name;
        // 0.15 s into the fade the opacity is strictly between its ends and the dialog is still
        // attached; by 0.45 s it has been removed.
        runFor(0.15);
        Transaction::flush();
        const float halfway = dialog->layer()->presentationState(mediaTime()).opacity;
        EXPECT_GT(halfway, 0.05f) << name;
        EXPECT_LT(halfway, 0.95f) << name;
        EXPECT_EQ(dialog->superview(), &app_.keyWindow().rootView()) << name;
        runFor(0.3);
        EXPECT_EQ(dialog->superview(), nullptr) << name;
        EXPECT_EQ(
            platform::UserDefaults::standardUserDefaults().integerForKey(CriticDialog::kCountdownDefaultsKey),
            c.countdown)
            << name;
    }

    // Without animation the dialog goes at once; an error is told as such.
    recorder_.events.clear();
    auto dialog = show();
    // With animation off the dialog is removed in this call, and the error is told as failure, not
    // cancel.
    dialog->dismissWithError(platform::Error("ReviewTest", 7, "gone"), false);
    EXPECT_EQ(dialog->superview(), nullptr);
    EXPECT_EQ(recorder_.events, std::vector<std::string>{"fail"});
}

TEST_F(CriticDialogTest, LinksElsewhereGoToTheBrowserUnlessTheDelegateSaysNo) {
    auto dialog = show();
    const std::string elsewhere = service_.foreignHost() + "/elsewhere";
    tapLink(*dialog, elsewhere);
    // The delegate answered yes, so the application opens the link.
    EXPECT_EQ(app_.openedURLs(), std::vector<std::string>{elsewhere});
    recorder_.openExternal = false;
    tapLink(*dialog, elsewhere);
    // The second answer is no: the delegate is asked again, but nothing more is opened.
    EXPECT_EQ(app_.openedURLs().size(), 1u);
    EXPECT_EQ(recorder_.events, (std::vector<std::string>{"external " + elsewhere, "external " + elsewhere}));
    runFor(0.1);
    // Neither tap made the dialog itself request anything: the service saw only the first load.
    EXPECT_EQ(service_.requests().size(), 1u) << "the dialog itself never loads it";
    EXPECT_EQ(dialog->title(), "Review QAX");
}

TEST_F(CriticDialogTest, APageReachedByARedirectMayNotAct) {
    auto dialog = show();
    dialog->loadURL(service_.host() + "/connect/redirect", "GET", {}, {});
    waitForPage(*dialog);
    EXPECT_EQ(dialog->title(), "Elsewhere");
    EXPECT_EQ(dialog->webView().url(), service_.foreignHost() + "/elsewhere");
    // Counted now so that any script an action might run would show as growth.
    const size_t scripts = dialog->webView().evaluatedScripts().size();
    for (const char* link : {"saveusertoken/stolen", "hashreview/abc", "finished"})
        tapLink(*dialog, std::string("x-criticconnect://") + link);
    // None of the three actions from the foreign page has an effect: no token, no script, no
    // delegate message.
    EXPECT_EQ(CriticDialog::getCriticUserToken(), std::nullopt);
    EXPECT_EQ(dialog->webView().evaluatedScripts().size(), scripts);
    EXPECT_TRUE(recorder_.events.empty());
    EXPECT_EQ(dialog->superview(), &app_.keyWindow().rootView());
    EXPECT_TRUE(logged("ignored an x-criticconnect action of a page outside the review service"));
}

TEST_F(CriticDialogTest, FailedLoadsShowTheLocalErrorPageButACancelledOneDoesNot) {
    auto dialog = show();
    // A load stopped at once is a cancellation: the dialog keeps its page instead of showing an
    // error page.
    dialog->load();
    dialog->webView().stopLoading();
    runFor(0.1);
    EXPECT_FALSE(dialog->webView().isLoading());
    EXPECT_EQ(dialog->title(), "Review QAX");

    // With the service stopped, the load fails and the local "No connection" page comes from the
    // bundle folder, whose URL ends in a slash.
    service_.stop();
    dialog->load();
    waitForPage(*dialog);
    EXPECT_EQ(dialog->title(), "No connection");
    const std::string folder = fileUrlOfPath(testsupport::bundleDir() / "CriticConnect.bundle");
    EXPECT_EQ(dialog->webView().url(), folder + "/");

    // Without a service, or with one that is not https, a page says at once that none is set up:
    // the connection is not to blame.
    for (const std::string& host :
         {std::string(), "http://" + std::string(ReviewServiceStandIn::kServiceName)}) {
        auto local = CriticDialog::create(kKey, kApp);
        // An empty host and a plain http one both leave apiHost empty, which is what gives the
        // "not set up" page.
        local->setApiHost(host);
        EXPECT_EQ(local->apiHost(), "") << host;
        local->load();
        waitForPage(*local);
        EXPECT_EQ(local->title(), "Reviews not set up") << host;
    }
    // The local pages are plain file names of the dialog's folder.
    for (const char* name : {"../Info.plist", "images/close.png", "", ".."}) {
        dialog->loadLocalURL(name);
        EXPECT_FALSE(dialog->webView().isLoading()) << name;
    }
}

// The dialog speaks the interface's language, its own texts and its local pages alike, and tells a
// service that is not set up from a connection that fails; the page that says none is set up has no
// footer button, which would do nothing there. Escape closes the dialog.
TEST_F(CriticDialogTest, TheDialogSpeaksTheInterfacesLanguageAndTellsNotSetUpFromNoConnection) {
    struct Case {
        const char* language;
        const char* title;
        const char* footer;
        const char* notSetUp;
        const char* noConnection;
    };
    const Case cases[] = {
        {"en", "Review on Critic", "Learn more about Critic...", "Reviews not set up", "No connection"},
        {"fr", "Critique sur Critic", "En savoir plus sur Critic...", "Avis non configurés",
         "Pas de connexion"},
    };
    // Stopped, so each dialog's load fails as a connection would, while the unset one has no
    // service at all.
    service_.stop();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        // Set per case and cleared after the loop, so later tests speak the default language.
        platform::setPreferredLanguages({c.language});
        auto dialog = CriticDialog::create(kKey, kApp);
        EXPECT_EQ(dialog->title(), c.title);
        EXPECT_EQ(dialog->footerButton().currentTitle(), c.footer);
        dialog->load();
        waitForPage(*dialog);
        EXPECT_EQ(dialog->title(), c.noConnection);

        auto unset = CriticDialog::create(kKey, kApp);
        unset->setApiHost("");
        unset->show();
        waitForPage(*unset);
        runFor(0.6);
        EXPECT_EQ(unset->title(), c.notSetUp);
        // Nothing to learn more about without a service: no button that does nothing.
        EXPECT_TRUE(unset->footerButton().isHidden());
        EXPECT_FALSE(dialog->footerButton().isHidden()) << "a service that cannot be reached has one";
        // Nor an empty band where it would stand: the page reaches down to the frame's border.
        const Rect page = unset->webView().convertRectTo(unset->webView().bounds(), nullptr);
        const Rect frame = unset->convertRectTo(unset->bounds(), nullptr);
        // The page ends 11 points above the frame's bottom, the same inset it keeps on the sides,
        // leaving no band for a footer.
        EXPECT_EQ(page.maxY(), frame.maxY() - 11);
        const Bitmap picture = app_.keyWindow().snapshot();
        picture.writePNG(uitest::outputPath("review-dialog-not-set-up-" + std::string(c.language) + ".png"));
        // A point 16 points above the frame's bottom, inside the page; the footer's grey is 179,
        // as the last test shows.
        const Rgba foot = picture.pixel(int(page.minX() + 4), int(frame.maxY() - 16));
        EXPECT_FALSE(uitest::near(foot, Rgba{179, 179, 179, 255})) << uitest::show(foot);
        // Escape closes it as its close button does.
        EXPECT_TRUE(app_.keyWindow().escape());
        runFor(1);
        EXPECT_EQ(unset->superview(), nullptr);
    }
    platform::setPreferredLanguages({});
}

TEST_F(CriticDialogTest, TheOrientationReachesThePageAndTheKeyboardInsetsAreUndone) {
    auto dialog = show();
    EXPECT_EQ(dialog->frame(), (Rect{10, 10, 300, 460}));
    const Rect portraitPage = dialog->webView().frame();
    // Orientations 3 and 4 give the page an orientation of 90 and 2 takes it away; the dialog's
    // frame swaps width and height with them.
    const std::pair<int, const char*> turns[] = {
        {3, "document.body.setAttribute('orientation', 90);"},
        {2, "document.body.removeAttribute('orientation');"},
        {4, "document.body.setAttribute('orientation', 90);"},
    };
    for (auto [orientation, script] : turns) {
        DeviceProfile::current().setOrientation(orientation);
        runFor(0.5);
        EXPECT_EQ(dialog->orientation(), orientation);
        EXPECT_EQ(dialog->webView().evaluatedScripts().back(), script) << orientation;
    }
    EXPECT_EQ(dialog->frame(), (Rect{10, 10, 460, 300}));
    app_.keyWindow().snapshot().writePNG(uitest::outputPath("review-dialog-landscape.png"));
    const Rect landscapePage = dialog->webView().frame();
    const float title = dialog->titleLabel().frame().size.height;

    auto& center = platform::NotificationCenter::defaultCenter();
    center.post(kKeyboardWillShowNotification);
    // The keyboard undoes the page's insets: it grows 20 points on each side and by the title's
    // height at the top and bottom, so height gains 40 + 2 × title.
    EXPECT_EQ(dialog->webView().frame(),
              (Rect{landscapePage.origin.x - 20, landscapePage.origin.y - 20 - title,
                    landscapePage.size.width + 40, landscapePage.size.height + 40 + 2 * title}));
    // A turn while the keyboard shows is left for later.
    const size_t scripts = dialog->webView().evaluatedScripts().size();
    // While the keyboard shows, the turn is held back: the orientation stays 4 and no script runs.
    DeviceProfile::current().setOrientation(3);
    runFor(0.5);
    EXPECT_EQ(dialog->orientation(), 4);
    EXPECT_EQ(dialog->webView().evaluatedScripts().size(), scripts);
    center.post(kKeyboardWillHideNotification);
    // Posted twice: the second hide must not move the page again, which leaves the landscape frame
    // exactly.
    center.post(kKeyboardWillHideNotification);
    EXPECT_EQ(dialog->webView().frame(), landscapePage);

    DeviceProfile::current().setOrientation(1);
    runFor(0.5);
    EXPECT_EQ(dialog->webView().frame(), portraitPage);
    center.post(kKeyboardWillShowNotification);
    EXPECT_TRUE(dialog->isShowingKeyboard());
    // The keyboard is noted, but portrait keeps its insets.
    EXPECT_EQ(dialog->webView().frame(), portraitPage) << "no insets in portrait";
    center.post(kKeyboardWillHideNotification);
}

TEST_F(CriticDialogTest, TheLaunchCountdownCountsDownThenStays) {
    auto& defaults = platform::UserDefaults::standardUserDefaults();
    // Needing 3 launches with nothing stored, the first call gives 2, then each call counts down
    // to -1, where it stays.
    const std::int64_t expected[] = {2, 1, 0, -1, -1, -1};
    for (std::int64_t value : expected) EXPECT_EQ(CriticDialog::criticConnectCountDown(false, 3), value);
    // Finishing stores -2, and later calls keep it.
    EXPECT_EQ(CriticDialog::criticConnectCountDown(true, 3), -2);
    EXPECT_EQ(defaults.integerForKey(CriticDialog::kCountdownDefaultsKey), -2);
    EXPECT_EQ(CriticDialog::criticConnectCountDown(false, 3), -2);

    // What is not a number starts again from the launches required.
    defaults.setString("soon", CriticDialog::kCountdownDefaultsKey);
    // Example: a stored string with 5 required restarts the count, 5 - 1 = 4.
    EXPECT_EQ(CriticDialog::criticConnectCountDown(false, 5), 4);
    // It outlives the process: the value is in the saved defaults.
    EXPECT_EQ(defaults.savedDomain().at(std::string(CriticDialog::kCountdownDefaultsKey)).integer(), 4);
}

TEST_F(CriticDialogTest, OnlyShortVisibleTokensAreKept) {
    // Kept: 1 to 512 characters, no spaces, no CR or LF, ASCII only; a refused token leaves the
    // last kept one, so the 512 x's stay.
    const std::pair<std::string, bool> cases[] = {
        {"tok-123", true},     {std::string(512, 'x'), true}, {std::string(513, 'x'), false},
        {"", false},           {"two words", false},          {"line\nfeed", false},
        {"carriage\r", false}, {"caf\xc3\xa9", false},
    };
    for (const auto& [token, kept] : cases) {
        EXPECT_EQ(CriticDialog::setCriticUserToken(token), kept) << token;
        if (kept) {
            EXPECT_EQ(CriticDialog::getCriticUserToken(), token);
        }
    }
    EXPECT_EQ(CriticDialog::getCriticUserToken(), std::string(512, 'x'));

    // A line feed in the page's action is refused and logged, and the token stays.
    auto dialog = show();
    WebRequest action;
    // The token decodes to a line feed plus a header line; it is refused, and the log does not
    // repeat its text.
    action.url = "x-criticconnect://saveusertoken/a%0AX-Other:%201";
    dialog->shouldStartLoadWithRequest(dialog->webView(), action, WebViewNavigationType::LinkClicked);
    EXPECT_EQ(CriticDialog::getCriticUserToken(), std::string(512, 'x'));
    EXPECT_TRUE(logged("refused a user token"));
    EXPECT_FALSE(logged("X-Other"));

    // A token another program left with a line break is not sent.
    CriticDialog::getPasteboard()->setString("bad\r\nX-Other: 1");
    dialog->load();
    waitForPage(*dialog);
    EXPECT_FALSE(service_.requests().back().header("X-Critic-API"));
    EXPECT_FALSE(service_.requests().back().header("X-Other"));
}

TEST(CriticDialogScripts, ValuesAreWrittenAsScriptStringLiterals) {
    const std::pair<const char*, const char*> cases[] = {
        {"0f3a", "0f3a"},
        {"it's", "it\\'s"},
        {"back\\slash \"quoted\"", "back\\\\slash \\\"quoted\\\""},
        {"line\nbreak\r", "line\\x0abreak\\x0d"},
        {"</script>", "\\x3c/script\\x3e"},
        {"a\xe2\x80\xa8"
         "b\xe2\x80\xa9"
         "c",
         "a\\u2028b\\u2029c"},
        {"caf\xc3\xa9", "caf\xc3\xa9"},
    };
    for (auto [text, literal] : cases) EXPECT_EQ(CriticDialog::scriptStringLiteral(text), literal) << text;
}

TEST_F(CriticDialogTest, FormsArePostedAsOneWellFormedMultipartBody) {
    auto dialog = show();
    const std::string tricky = "--0xKhTmLbOuNdArY-\r\n--";
    // The lower-case method is sent as POST, and the query's space, & and = come out as %20, %26
    // and %3D.
    dialog->loadURL(service_.host() + "/connect/echo", "post", {{"q", "a b&c=d"}},
                    {{"stars", "5"}, {"na\"me\r\nX-Injected: 1", tricky}});
    waitForPage(*dialog);
    const RecordedRequest echo = service_.requests().back();
    EXPECT_EQ(echo.method, "POST");
    EXPECT_EQ(echo.target, "/connect/echo?q=a%20b%26c%3Dd");
    const std::string type = echo.header("Content-Type").value_or("");
    ASSERT_NE(type.find("multipart/form-data"), std::string::npos) << type;
    // The boundary is read from the Content-Type header rather than assumed.
    const std::string boundary = type.substr(type.find("boundary=") + 9);
    const std::string body = echo.bodyText();
    EXPECT_TRUE(
        body.starts_with("--" + boundary + "\r\nContent-Disposition: form-data; name=\"stars\"\r\n\r\n5\r\n"))
        << body;
    // The field name's quote and CR LF are percent-encoded, so no header line can be injected; the
    // value is kept as it is, ending before the closing boundary.
    EXPECT_NE(
        body.find("name=\"na%22me%0D%0AX-Injected: 1\"\r\n\r\n" + tricky + "\r\n--" + boundary + "--\r\n"),
        std::string::npos)
        << body;
    EXPECT_TRUE(body.ends_with("\r\n--" + boundary + "--\r\n")) << body;
    // The boundary never occurs inside a value, even one shaped like a boundary.
    EXPECT_EQ(tricky.find(boundary), std::string::npos);
    EXPECT_EQ(body.find("\r\nX-Injected"), std::string::npos);
}

TEST_F(CriticDialogTest, TheDialogPopsInAndIsDrawnOverTheWindow) {
    auto popping = CriticDialog::create(kKey, kApp);
    popping->show();
    Transaction::flush();
    // The pop-in starts at scale 0.001, overshoots to 1.1 at 0.2 s, falls back to 0.9 at 0.35 s
    // and settles at 1 by 0.5 s.
    EXPECT_NEAR(popping->layer()->presentationState(mediaTime()).transform.scaleX, 0.001, 1e-6);
    const std::pair<double, double> steps[] = {{0.2, 1.1}, {0.15, 0.9}, {0.15, 1}};
    for (auto [after, scale] : steps) {
        runFor(after);
        Transaction::flush();
        EXPECT_NEAR(popping->layer()->presentationState(mediaTime()).transform.scaleX, scale, 0.03) << after;
    }
    waitForPage(*popping);
    // Removed at once, without animation, before the dialog that is photographed is shown.
    popping->dismissWithSuccess(false, false);

    auto dialog = show();
    Bitmap picture = app_.keyWindow().snapshot();
    picture.writePNG(uitest::outputPath("review-dialog.png"));
    uitest::expectMatchesReference(picture, testsupport::fixturesDir() / "app" / "review-dialog.png");

    // The title band, the footer band, the page and the frame around them.
    const Rect titleFrame = dialog->titleLabel().convertRectTo(dialog->titleLabel().bounds(), nullptr);
    const Rect footerFrame = dialog->footerButton().convertRectTo(dialog->footerButton().bounds(), nullptr);
    const Rect pageFrame = dialog->webView().convertRectTo(dialog->webView().bounds(), nullptr);
    EXPECT_TRUE(uitest::near(picture.pixel(int(titleFrame.origin.x + 4), int(titleFrame.midY())),
                             Rgba{185, 0, 0, 255}))
        << uitest::show(picture.pixel(int(titleFrame.origin.x + 4), int(titleFrame.midY())));
    EXPECT_TRUE(uitest::near(picture.pixel(int(footerFrame.origin.x + 4), int(footerFrame.midY())),
                             Rgba{179, 179, 179, 255}));
    EXPECT_TRUE(uitest::near(picture.pixel(int(pageFrame.maxX() - 3), int(pageFrame.maxY() - 3)),
                             Rgba{255, 255, 255, 255}));
    // The outer frame, 0.3 grey at 0.8 over the dark screen.
    EXPECT_TRUE(uitest::near(picture.pixel(15, 200), Rgba{65, 65, 65, 255}, 3))
        << uitest::show(picture.pixel(15, 200));
    EXPECT_EQ(dialog->iconView().frame(), (Rect{11, 10, 21, 21}));
    EXPECT_TRUE(dialog->iconView().image());
    EXPECT_TRUE(dialog->closeButton().currentImage());
}
