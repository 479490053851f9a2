// The screens the speech service's replies bring up, in the application's window on the virtual
// clock: the banner (its image from the service stub on 127.0.0.1, taps that wait for the download
// and for events, the link opened), the web page (Open only for a page with a path, Done during a load
// closing once it ends) and the actions of an "X-Data" record carried out through them, a call
// reported before it is placed and a URL that is not http(s) refused.
#include "XDataHeader.h"
#include "platform/Base64.h"
#include "platform/Files.h"
#include "platform/Log.h"
#include "speech/bannerViewController.h"
#include "speech/speechXData.h"
#include "speech/ui/SpeechActionScreens.h"
#include "support/TempHome.h"
#include "support/net/LoopbackServer.h"
#include "support/net/SpeechServiceStub.h"
#include "support/ui/UiTestSupport.h"
#include "ui/Render.h"
#include "ui/TouchSynthesizer.h"
#include "ui/services/Outbox.h"

#include <filesystem>
#include <functional>

namespace {

using namespace platform::ui;
using speechui::SpeechActionScreens;

// Collects the error and URL lines that banners and actions log and drops audio and stream lines,
// so tests can read errors.back() for what was refused. serverReport hands back the string given
// at construction; the action tests pass the stub's /a/n, and their reports then show up in
// stub.reports().
class LoggedLines : public serverProtocol {
public:
    explicit LoggedLines(std::string report = {}) : report_(std::move(report)) {}
    std::string serverReport() override { return report_; }
    void logError(const std::string& text) override { errors.push_back(text); }
    void logURL(const std::string& text) override { urls.push_back(text); }
    void logAudio(const std::string&) override {}
    void logStream(const std::string&) override {}
    std::vector<std::string> errors, urls;

private:
    std::string report_;
};

// Each test gets an application whose root screen is main_, with the action screens installed so
// banners, web pages and composers are presented over it. front() is whichever screen is
// presenting at the moment. log_ collects log lines without a lock, unlike the speech fixture.
class SpeechActionScreensTest : public uitest::UiTest {
protected:
    SpeechActionScreensTest() {
        screens_.install();
        app_.setRootViewController(main_);
        platform::setLogSink([this](platform::LogLevel, std::string_view line) { log_.emplace_back(line); });
    }
    // Both global hooks are cleared, so a later test neither writes into this fixture's log_ nor
    // queues loads in its pending_ after they are destroyed.
    ~SpeechActionScreensTest() override {
        platform::setLogSink(nullptr);
        WebView::setLoader(nullptr);
    }
    ViewController* front() const { return screens_.presentingController(); }
    void check(const std::string& name) {
        // Pending layer changes are flushed first so the PNG shows the current layout rather than
        // the last committed one.
        Transaction::flush();
        render(*app_.keyWindow().rootView().layer(), mediaTime(), 1).writePNG(uitest::outputPath(name));
    }
    // Pages load from here, each when the test says so.
    void holdPages() {
        // Every page request is queued with its completion instead of loading, so a test decides
        // when each load ends and can look at the screen in between.
        WebView::setLoader([this](const WebRequest& request, auto completion) {
            pending_.emplace_back(request.url, std::move(completion));
        });
    }
    // Completes the load at index with a fixed HTML page whose URL is the request's own; at()
    // throws when no request with that index was queued.
    void finishPage(std::size_t index) {
        WebResponse response;
        response.contentType = "text/html; charset=utf-8";
        response.body = "<h1>Offer</h1><p>A page the speech service opened.</p>";
        response.url = pending_.at(index).first;
        pending_.at(index).second(response);
    }

    testsupport::TempHome home_;
    Application app_{nullptr};
    SpeechActionScreens screens_{app_};
    std::shared_ptr<ViewController> main_ = std::make_shared<ViewController>();
    std::vector<std::string> log_;
    // Each requested URL with the completion to call with a response or an error, in request
    // order.
    std::vector<std::pair<std::string, std::function<void(std::variant<WebResponse, platform::Error>)>>>
        pending_;
};

// Counts how often a banner reports that it has appeared.
struct Notified : bannerAppearedDelegate {
    void bannerAppeared() override { ++count; }
    int count = 0;
};

TEST_F(SpeechActionScreensTest, TheBannerWaitsForItsImageAndEventsBeforeATapOpensItsLink) {
    testsupport::SpeechServiceStub stub;
    LoggedLines servers;
    auto banner = bannerViewController::make(
        "320|50|" + stub.url("/banner.png") + "|https://example.org/offer", &servers);
    ASSERT_TRUE(banner);
    Notified notified;
    banner->displayBanner(&notified, false);
    runFor(1);
    auto* screen = screens_.screenFor(*banner);
    ASSERT_TRUE(screen);
    EXPECT_EQ(front(), screen);
    EXPECT_EQ(notified.count, 1) << "told once it is on screen";
    // Dismiss stays disabled until enableEvents is called below.
    EXPECT_FALSE(screen->dismissButton()->isEnabled());
    // Neither tap closes the screen: the first comes before the image has arrived, the second
    // before events are on, as front() still being screen shows.
    screen->tapped();  // while loading and before events
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return !banner->isLoading(); }));
    screen->tapped();  // loaded, events still off
    runFor(1);
    EXPECT_EQ(front(), screen);
    ASSERT_TRUE(screen->imageView()->image());
    // The view takes the 320 by 50 given in the banner string's first two fields.
    EXPECT_EQ(screen->imageView()->frame().size, (Size{320, 50}));
    banner->enableEvents();
    EXPECT_TRUE(screen->dismissButton()->isEnabled());
    check("speech-banner.png");

    TouchSynthesizer touches(app_.keyWindow());
    // A tap at 160,25, the middle of the 320 by 50 banner, opens its link and removes the screen.
    touches.tap({160, 25});
    runFor(1);
    EXPECT_EQ(front(), main_.get());
    EXPECT_EQ(app_.openedURLs(), std::vector<std::string>{"https://example.org/offer"});

    // "no, thanks" sends the next banner away and opens nothing.
    auto next = bannerViewController::make("320|50|" + stub.url("/banner.png") + "|https://example.org/next",
                                           &servers);
    ASSERT_TRUE(next);
    // This banner is loaded fully before its screen is looked for, and its dismiss button is
    // triggered directly rather than tapped.
    next->displayBanner(&notified, true);
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return !next->isLoading(); }));
    runFor(1);
    auto* nextScreen = screens_.screenFor(*next);
    ASSERT_TRUE(nextScreen);
    nextScreen->dismissButton()->trigger();
    runFor(1);
    EXPECT_EQ(front(), main_.get());
    // openedURLs still holds only the first banner's link.
    EXPECT_EQ(app_.openedURLs(), std::vector<std::string>{"https://example.org/offer"});
}

// A screen that turns with the device, as a tablet's main screen does.
class TurningScreen : public ViewController {
public:
    bool shouldAutorotateToInterfaceOrientation(int) override { return true; }
};

// The banner turns as the screen under it does: on a tablet it is laid out for the new shape, its
// toolbar across the foot; a phone's screen, which does not turn, keeps it in portrait. Escape is its
// "no, thanks": it goes, and no link is opened. The pictures are left in
// test-output/ui/speech-banner-turned-*.png.
TEST_F(SpeechActionScreensTest, TheBannerTurnsWithTheScreenUnderItAndEscapeDeclinesIt) {
    testsupport::SpeechServiceStub stub;
    LoggedLines servers;
    // Each pass builds its own Application and screens under a device profile scope, so the
    // fixture's app_ plays no part here.
    for (const bool tablet : {true, false}) {
        SCOPED_TRACE(tablet ? "tablet" : "phone");
        DeviceProfile profile;
        profile.setIdiom(tablet ? Idiom::Tablet : Idiom::Phone);
        DeviceProfileScope device(profile);
        Application app(nullptr);
        SpeechActionScreens screens(app);
        screens.install();
        std::shared_ptr<ViewController> under =
            tablet ? std::make_shared<TurningScreen>() : std::make_shared<ViewController>();
        app.setRootViewController(under);
        auto banner = bannerViewController::make(
            "320|50|" + stub.url("/banner.png") + "|https://example.org/offer", &servers);
        ASSERT_TRUE(banner);
        ASSERT_TRUE(testsupport::runLoopUntil([&] { return !banner->isLoading(); }));
        banner->displayBanner(nullptr, true);
        runFor(1);
        auto* screen = screens.screenFor(*banner);
        ASSERT_TRUE(screen);

        DeviceProfile::current().setOrientation(kOrientationLandscapeRight);
        runFor(1);
        const Size window = app.keyWindow().size();
        // After turning the device to landscape right, the window is wider than it is tall only
        // when the screen under the banner turns.
        EXPECT_EQ(window.width > window.height, tablet) << "the screen under it decides";
        EXPECT_EQ(screen->view().frame(), (Rect{{0, 0}, window}));
        const Rect bar = screen->toolBar()->convertRectTo(screen->toolBar()->bounds(), nullptr);
        // The toolbar, converted to window coordinates, is 44 high and sits flush with the bottom,
        // e.g. at y 724 in a window 768 high.
        EXPECT_EQ(bar, (Rect{0, window.height - 44, window.width, 44})) << "across the foot";
        Transaction::flush();
        render(*app.keyWindow().rootView().layer(), mediaTime(), 1)
            .writePNG(uitest::outputPath(std::string("speech-banner-turned-") +
                                         (tablet ? "tablet" : "phone") + ".png"));

        // escape returns true while there is a screen to leave, and false on the second call once
        // the banner is gone.
        ASSERT_TRUE(app.keyWindow().escape());
        runFor(1);
        EXPECT_EQ(screens.presentingController(), under.get()) << "declined";
        EXPECT_TRUE(app.openedURLs().empty());
        EXPECT_FALSE(app.keyWindow().escape()) << "nothing left to go back from";
    }
}

TEST_F(SpeechActionScreensTest, ABannerLinkThatIsNotAWebPageIsNotOpened) {
    LoggedLines servers;
    auto banner =
        bannerViewController::make("320|50|http://127.0.0.1:1/none.png|file:///etc/passwd", &servers);
    ASSERT_TRUE(banner);
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return !banner->isLoading(); }));
    banner->displayBanner(nullptr, true);
    runFor(1);
    ASSERT_TRUE(screens_.screenFor(*banner));
    EXPECT_FALSE(screens_.screenFor(*banner)->imageView()->image()) << "a failed download shows no image";
    screens_.screenFor(*banner)->tapped();
    runFor(1);
    EXPECT_EQ(front(), main_.get()) << "dismissed all the same";
    EXPECT_TRUE(app_.openedURLs().empty());
    // Even without an image and with its link refused, a tap dismisses the screen; the refusal is
    // logged with the link right after the colon.
    EXPECT_EQ(servers.errors.back(), "banner link refused:file:///etc/passwd");
}

TEST_F(SpeechActionScreensTest, TheWebPageHidesOpenWithoutAPathAndDoneWaitsForTheLoad) {
    holdPages();
    struct Case {
        std::string url;
        bool open;
    };
    // A URL with no path hides Open and keeps no most recent page; one with a path shows Open and
    // keeps it.
    for (const Case& c : {Case{"http://example.org", false}, Case{"http://example.org/offers/today", true}}) {
        screens_.presentWebPage(c.url);
        runFor(1);
        auto* page = dynamic_cast<speechui::webViewController*>(front());
        ASSERT_TRUE(page) << c.url;
        EXPECT_EQ(page->openShown(), c.open) << c.url;
        EXPECT_EQ(page->mostRecentPage().has_value(), c.open) << c.url;
        EXPECT_FALSE(page->doneButton()->isEnabled()) << "Done waits while the page loads";
        // The page just presented made the last request in pending_.
        finishPage(pending_.size() - 1);
        runFor(1);
        EXPECT_TRUE(page->doneButton()->isEnabled());
        check(c.open ? "speech-web-open.png" : "speech-web-host.png");
        // The host-only page leaves through Done; the other one leaves through Open, which also
        // hands its URL to the application.
        if (!c.open) {
            page->doneButtonPressed();
            runFor(1);
            EXPECT_EQ(front(), main_.get());
            continue;
        }
        page->openButtonPressed();
        runFor(1);
        EXPECT_EQ(front(), main_.get());
        EXPECT_EQ(app_.openedURLs(), std::vector<std::string>{c.url});
    }

    // Done during a load closes the page once the load has ended.
    screens_.presentWebPage("http://example.org/slow");
    runFor(1);
    auto* page = dynamic_cast<speechui::webViewController*>(front());
    ASSERT_TRUE(page);
    // Done pressed before the load ends leaves the page up and sets exitWhenDone; finishing the
    // load then closes it.
    page->doneButtonPressed();
    runFor(1);
    EXPECT_EQ(front(), page) << "still loading";
    EXPECT_TRUE(page->exitWhenDone());
    finishPage(pending_.size() - 1);
    runFor(1);
    EXPECT_EQ(front(), main_.get());
}

TEST_F(SpeechActionScreensTest, ActionsOfARecordAreCarriedOutThroughTheScreens) {
    testsupport::SpeechServiceStub stub;
    holdPages();
    struct Case {
        std::string name;
        int command;
        std::string target;
        std::string opened;  // by the URL opener
        std::string page;    // the web page presented
        std::string error;   // logged instead
        bool reported = true;
    };
    // Command 2 turns the target into a tel: URL, and command 3 presents a web page, adding http:
    // to a target without a scheme. A target with any other scheme is refused and logged, and it
    // is not reported.
    const std::vector<Case> cases = {
        {"call", 2, "5551234", "tel:5551234", "", ""},
        {"url with its scheme", 3, "https://example.org/a", "", "https://example.org/a", ""},
        {"url without", 3, "//example.org/b", "", "http://example.org/b", ""},
        {"not a web page", 3, "httpx://example.org/c", "", "",
         "response URL scheme refused: httpx://example.org/c", false},
    };
    // The number of reports expected so far; each reported case adds one, and the wait below
    // checks the stub has exactly that many.
    std::size_t reports = 0;
    for (const Case& c : cases) {
        // A fresh logger per case, so errors.back() belongs to this case only.
        auto servers = std::make_shared<LoggedLines>(stub.url("/a/n"));
        speechXData action(xDataHeader(c.command, "", {c.target}, "id-" + c.name), std::nullopt, servers);
        const std::size_t opened = app_.openedURLs().size();
        EXPECT_TRUE(action.dialogNotify(nullptr)) << c.name << ": one target acts at once";
        runFor(1);
        if (c.reported) ++reports;
        // For a case that is not reported, the count already matches, so this returns at once.
        ASSERT_TRUE(testsupport::runLoopUntil([&] { return stub.reports().size() == reports; })) << c.name;
        if (c.reported) {
            EXPECT_EQ(stub.reports().back().id, "id-" + c.name);
            EXPECT_EQ(stub.reports().back().command, std::to_string(c.command));
        }
        // Only the call case adds a URL to those the application opened.
        EXPECT_EQ(app_.openedURLs().size(), opened + (c.opened.empty() ? 0 : 1)) << c.name;
        if (!c.opened.empty()) {
            EXPECT_EQ(app_.openedURLs().back(), c.opened);
        }
        auto* page = dynamic_cast<speechui::webViewController*>(front());
        EXPECT_EQ(page != nullptr, !c.page.empty()) << c.name;
        if (page) {
            EXPECT_EQ(pending_.back().first, c.page);
            // Done is pressed while the page is still loading, then the load is finished, so the
            // page closes before the next case begins.
            page->doneButtonPressed();
            finishPage(pending_.size() - 1);
            runFor(1);
        }
        if (!c.error.empty()) {
            EXPECT_EQ(servers->errors.back(), c.error);
        }
    }

    // An unknown command does nothing but say so.
    auto servers = std::make_shared<LoggedLines>(stub.url("/a/n"));
    // Command 4 is not one the action handles; dialogNotify still returns true and only a log line
    // shows it.
    speechXData strange(xDataHeader(4, "", {"x"}, ""), std::nullopt, servers);
    EXPECT_TRUE(strange.dialogNotify(nullptr));
    EXPECT_EQ(log_.back(), "strange command id ignored");

    // An SMS: the composer over the screen, its Send leaving recipient and body in the outbox.
    speechXData sms(xDataHeader(1, "Meet at 6", {"+15550100"}, "s1"), std::nullopt, servers);
    EXPECT_TRUE(sms.dialogNotify(nullptr));
    runFor(1);
    ASSERT_NE(front(), main_.get());
    check("speech-sms.png");
    Transaction::flush();
    const std::string dump = dumpTree(*app_.keyWindow().rootView().layer(), mediaTime());
    // The layer tree dump must contain the body text, which shows the composer displays it.
    EXPECT_NE(dump.find("Meet at 6"), std::string::npos) << dump;
    // The SMS is reported as command 1, one report past those of the cases above.
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return stub.reports().size() == reports + 1; }));
    EXPECT_EQ(stub.reports().back().command, "1");
    const std::shared_ptr<speechui::actionSMS> composer = screens_.lastSMS();
    ASSERT_TRUE(composer);
    // The composer comes up not editing. send closes it and writes the recipient and the body
    // separated by a blank line.
    EXPECT_FALSE(composer->composer().isEditing());
    composer->composer().send();
    runFor(1);
    EXPECT_EQ(front(), main_.get());
    ASSERT_TRUE(composer->composer().writtenFile());
    EXPECT_EQ(platform::readWholeFile(*composer->composer().writtenFile()).value(),
              "To: +15550100\n\nMeet at 6");
}

TEST_F(SpeechActionScreensTest, WithoutListeningAChoiceEndsAsIfNothingMatched) {
    auto servers = std::make_shared<LoggedLines>();
    // Command 3 with two label and URL pairs asks the user to choose; with the microphone off
    // nothing is heard, so no voice response is given and no page is presented.
    speechXData choice(xDataHeader(3, "", {"yes", "http://example.org/a", "no", "http://example.org/b"}, ""),
                       std::nullopt, servers);
    EXPECT_TRUE(choice.dialogNotify(nullptr)) << "the microphone stays off";
    EXPECT_FALSE(choice.voiceResponse());
    runFor(1);
    EXPECT_EQ(front(), main_.get());
}

}  // namespace
