/*
 * Drives the application object through its life steps, link opening, modal presentation, turns
 * and navigation, checking what delegates, observers and view controllers hear and in what order.
 * RecordingDelegate and Page append one string per callback to a shared Log vector, so each test
 * compares that log with an expected sequence. ApplicationTest gives each test a fresh log and a
 * TempHome whose path also holds the xdg-open command used by the link tests. Tests that need a
 * real window start Xvfb and point DISPLAY and the SDL video driver at it. Alert presenters and
 * notification observers are process-wide, so each test that swaps or adds one restores or removes
 * it before it ends.
 */
#include "platform/Alert.h"
#include "platform/Folders.h"
#include "platform/NotificationCenter.h"
#include "platform/PlatformNotifications.h"
#include "support/FileContents.h"
#include "support/Strangers.h"
#include "support/TempHome.h"
#include "support/ui/UiTestSupport.h"
#include "ui/InterfaceOrientation.h"
#include "ui/Render.h"
#include "ui/TouchSynthesizer.h"
#include "ui/present/Application.h"
#include "ui/present/NavigationController.h"
#include "ui/present/ViewController.h"
#include "ui/services/DesktopCommand.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

// Last: X11 defines macros that other headers use as names.
#include "support/ui/DesktopStandIn.h"
#include "support/ui/XvfbSupport.h"

using namespace platform::ui;
using platform::NotificationCenter;

namespace {

using Log = std::vector<std::string>;

// Appends one short word per application callback to the caller's log. The log is held by
// reference, so it must outlive the delegate. didFinishLaunching returns add's true, so this
// delegate never refuses a launch.
class RecordingDelegate : public ApplicationDelegate {
public:
    explicit RecordingDelegate(Log& log) : log_(log) {}
    bool didFinishLaunching(Application&) override { return add("launched"); }
    void didBecomeActive(Application&) override { add("active"); }
    void willResignActive(Application&) override { add("resign"); }
    void didEnterBackground(Application&) override { add("background"); }
    void willEnterForeground(Application&) override { add("foreground"); }
    void willTerminate(Application&) override { add("terminate"); }
    void didReceiveMemoryWarning(Application&) override { add("memory"); }

private:
    bool add(const char* event) {
        log_.push_back(event);
        return true;
    }
    Log& log_;
};

// A controller that writes what it hears into a log, with its name.
class Page : public ViewController {
public:
    Page(std::string name, Log& log, bool turns = false) : name_(std::move(name)), log_(log), turns_(turns) {
        setTitle(name_);
    }
    void viewDidLoad() override { add("load"); }
    void viewWillAppear(bool) override { add("will-appear"); }
    void viewDidAppear(bool) override { add("did-appear"); }
    void viewWillDisappear(bool) override { add("will-disappear"); }
    void viewDidDisappear(bool) override { add("did-disappear"); }
    // turns_ false makes the screen accept portrait only; the rotation tests use this to lock a
    // screen.
    bool shouldAutorotateToInterfaceOrientation(int to) override {
        return turns_ || to == kOrientationPortrait;
    }
    // Logs the view's width at the time of the call. The rotation tests use it to see that
    // will-rotate runs while the view is still 320 wide and will-animate runs once it has the new
    // 480 width.
    void willRotateToInterfaceOrientation(int to, double) override {
        add("will-rotate " + std::to_string(to) + " at " + std::to_string(int(view().frame().size.width)));
    }
    void willAnimateRotationToInterfaceOrientation(int to, double) override {
        add("will-animate " + std::to_string(to) + " at " + std::to_string(int(view().frame().size.width)));
    }
    void didRotateFromInterfaceOrientation(int from) override { add("did-rotate " + std::to_string(from)); }

private:
    // Prefixes each event with the screen's name, giving entries such as "main did-appear".
    void add(const std::string& event) { log_.push_back(name_ + " " + event); }
    std::string name_;
    Log& log_;
    bool turns_;
};

// log_ is the log handed to the delegates that Application::main builds through its factory
// lambda.
class ApplicationTest : public uitest::UiTest {
protected:
    Log log_;
    testsupport::TempHome home_;
};

// The seven life-step notification names, observed in the first test so the posted count can be
// compared with the delegate's log.
const char* const kLifeNotifications[] = {
    kApplicationDidFinishLaunchingNotification,      kApplicationDidBecomeActiveNotification,
    kApplicationWillResignActiveNotification,        kApplicationDidEnterBackgroundNotification,
    kApplicationWillEnterForegroundNotification,     kApplicationWillTerminateNotification,
    kApplicationDidReceiveMemoryWarningNotification,
};

}  // namespace

// Each case calls a list of Application members after launch and expects a delegate log. The first
// case, with no steps, shows that destroying the app adds nothing to the log.
TEST_F(ApplicationTest, LifeStepsReachTheDelegateAndObserversInOrder) {
    struct Case {
        // Pointers to parameterless Application members, called in order through app.*step.
        std::vector<void (Application::*)()> steps;
        Log expected;
    } cases[] = {
        {{}, {"launched", "active"}},
        {{&Application::enterBackground}, {"launched", "active", "resign", "background"}},
        {{&Application::enterBackground, &Application::enterForeground},
         {"launched", "active", "resign", "background", "foreground", "active"}},
        // Repeated or out-of-place steps do nothing.
        {{&Application::enterBackground, &Application::enterBackground, &Application::becomeActive},
         {"launched", "active", "resign", "background"}},
        {{&Application::enterForeground, &Application::resignActive, &Application::becomeActive},
         {"launched", "active", "resign", "active"}},
        // Quitting goes through the background (where the state is saved), then ends.
        {{&Application::terminate, &Application::terminate},
         {"launched", "active", "resign", "background", "terminate"}},
        {{&Application::receiveMemoryWarning}, {"launched", "active", "memory"}},
    };
    for (const Case& c : cases) {
        Log log;
        Log posted;
        // Every observer is registered under &posted as its owner, so one removeObserver(&posted)
        // drops all seven. The lambda captures name, so posted records which notification fired.
        for (const char* name : kLifeNotifications) {
            NotificationCenter::defaultCenter().addObserver(
                name, nullptr, [&posted, name](const platform::Notification&) { posted.push_back(name); },
                &posted);
        }
        {
            // The inner scope destroys the app before the observers are removed, so anything
            // posted during destruction would still be counted.
            Application app(std::make_unique<RecordingDelegate>(log));
            ASSERT_TRUE(app.launch());
            for (auto step : c.steps) (app.*step)();
        }
        NotificationCenter::defaultCenter().removeObserver(&posted);
        EXPECT_EQ(log, c.expected);
        // The same steps as notifications: each delegate call has its notification, launch aside
        // ("launched" is posted after the delegate call, so the counts agree).
        ASSERT_EQ(posted.size(), c.expected.size());
        // Only become-active notifications are counted by name. For example, the
        // background-then-foreground case expects two "active" entries and so two such
        // notifications.
        EXPECT_EQ(
            std::count(posted.begin(), posted.end(), std::string(kApplicationDidBecomeActiveNotification)),
            std::count(c.expected.begin(), c.expected.end(), "active"));
    }
}

TEST_F(ApplicationTest, SigtermInTheHeadlessLoopSendsToTheBackgroundThenEnds) {
    // Queued on the main run loop, so the signal is raised from inside the running loop once
    // Application::main has started it.
    platform::RunLoop::main().perform([] { std::raise(SIGTERM); });
    char name[] = "app";
    char* argv[] = {name, nullptr};
    // Application::main runs the headless loop. SIGTERM must take the app through resign and
    // background before terminate, and main must return 0.
    const int status =
        Application::main(1, argv, [this] { return std::make_unique<RecordingDelegate>(log_); });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(log_, (Log{"launched", "active", "resign", "background", "terminate"}));
}

TEST_F(ApplicationTest, SigtermEndsTheWindowThroughTheBackground) {
    uitest::Xvfb xvfb;
    // Without a display server the windowed path cannot run, so the test stops here.
    ASSERT_FALSE(xvfb.display().empty()) << "Xvfb did not start (Debian package xvfb)";
    // Points the window system at the Xvfb display for the rest of the test.
    uitest::EnvironmentScope display("DISPLAY", xvfb.display());
    uitest::EnvironmentScope driver("SDL_VIDEODRIVER", "x11");
    platform::RunLoop::main().perform([] { std::raise(SIGTERM); });
    char name[] = "app", window[] = "--window";
    char* argv[] = {name, window, nullptr};
    const int status =
        Application::main(2, argv, [this] { return std::make_unique<RecordingDelegate>(log_); });
    EXPECT_EQ(status, 0);
    // Only the first two and the last three entries are fixed. Focus changes in between may add
    // entries, hence at least five.
    ASSERT_GE(log_.size(), 5u);
    EXPECT_EQ(Log(log_.begin(), log_.begin() + 2), (Log{"launched", "active"}));
    // Focus may come and go while the window opens; the end is always the same.
    EXPECT_EQ(Log(log_.end() - 3, log_.end()), (Log{"resign", "background", "terminate"}));
}

// With no window, openURL only records. It returns true for a string with a scheme and false for
// one without, yet all three are kept in openedURLs and written one per line to opened-urls.log in
// the caches folder. canOpenURL calls are not recorded; a leading digit makes it refuse.
TEST_F(ApplicationTest, UrlsAreRecordedAndOnlyRecorded) {
    Application app(nullptr);
    EXPECT_TRUE(app.openURL("https://example.org/a b"));
    EXPECT_TRUE(app.openURL("mailto:someone@example.org"));
    EXPECT_FALSE(app.openURL("no scheme here"));
    EXPECT_TRUE(app.canOpenURL("tel:123"));
    EXPECT_FALSE(app.canOpenURL("1http://x"));
    const Log expected{"https://example.org/a b", "mailto:someone@example.org", "no scheme here"};
    EXPECT_EQ(app.openedURLs(), expected);
    // The file is read back line by line and must match the in-memory list exactly, the space in
    // the first URL included.
    std::ifstream file(platform::Folders::caches() / "opened-urls.log");
    Log lines;
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    EXPECT_EQ(lines, expected);
}

// The links log is a file of the program's own: whatever stands at its name (a link to a person's notes,
// a FIFO that would hold up the write for ever, a folder) is set aside whole, and the link is logged in a
// file of its own in its place.
TEST_F(ApplicationTest, TheLinksLogIsNeverWrittenThroughWhatStandsAtItsName) {
    namespace fs = std::filesystem;
    const fs::path log = platform::Folders::caches() / "opened-urls.log";
    const fs::path theirs = platform::Folders::caches().parent_path() / "notes.txt";
    fs::create_directories(log.parent_path());
    std::ofstream(theirs) << "my notes\n";
    // strangers() supplies the things placed at the log's name. Those that need root to create are
    // skipped for other users.
    for (const auto& stranger : testsupport::strangers()) {
        SCOPED_TRACE(stranger.what);
        if (stranger.needsRoot && geteuid() != 0) continue;
        // Both the log's path and its .damaged sibling are cleared each round, so nothing left by
        // the previous stranger can satisfy the checks.
        fs::remove_all(log);
        fs::remove_all(log.string() + ".damaged");
        stranger.put(log, theirs);
        Application app(nullptr);
        app.openURL("https://example.org/");
        EXPECT_EQ(testsupport::readFile(log), "https://example.org/\n");
        // symlink_status is used so that a link set aside counts as existing even when its target
        // does not.
        EXPECT_TRUE(fs::exists(fs::symlink_status(log.string() + ".damaged")));
        // The file the link pointed to must keep its text untouched.
        EXPECT_EQ(testsupport::readFile(theirs), "my notes\n");
    }
}

// In a window the desktop opens the links the application is asked to open: http, https and mailto
// go to xdg-open (a stand-in first on PATH that records its arguments and ends as told) as its one
// argument. Another scheme (a web page's link may name anything), a control character, xdg-open
// failing or missing: an alert shows the address. Nothing is written to the headless log.
TEST_F(ApplicationTest, InAWindowLinksGoToTheDesktopAndAFailureShowsTheAddress) {
    uitest::Xvfb xvfb;
    ASSERT_FALSE(xvfb.display().empty()) << "Xvfb did not start (Debian package xvfb)";
    uitest::EnvironmentScope display("DISPLAY", xvfb.display());
    uitest::EnvironmentScope driver("SDL_VIDEODRIVER", "x11");
    // Held in an optional so it can be reset midway, removing xdg-open for the last check; its
    // folder path, kept in bin, is still used for PATH.
    std::optional<uitest::DesktopStandIn> browser;
    browser.emplace(home_.path(), "xdg-open", 0, uitest::DesktopStandIn::Ending::AtOnce);
    const std::filesystem::path bin = browser->bin();
    Log alerts;
    // Alerts are captured by message instead of being shown. The previous presenter is put back at
    // the end.
    const auto previous = platform::Alert::setPresenter(
        [&](const std::shared_ptr<platform::Alert>& alert) { alerts.push_back(alert->message()); });

    Application app(nullptr);
    std::string error;
    ASSERT_TRUE(app.keyWindow().openOnScreen(&error)) << error;
    ASSERT_TRUE(app.isOnScreen());
    // handedOver: xdg-open ran once with the URL as its argument. alert: the URL was shown.
    // Upper-case HTTP is handed over, so the scheme check ignores case. The last case is handed
    // over and still alerts, because the command exits with status 4.
    const struct {
        const char* url;
        int exitStatus;
        bool handedOver;
        bool alert;
    } cases[] = {
        {"https://qax.example.org/?a=1&b=$(x)", 0, true, false},
        {"mailto:ami@example.org?subject=Hi", 0, true, false},
        {"HTTP://qax.example.org/", 0, true, false},
        {"file:///etc/passwd", 0, false, true},
        {"javascript:alert(1)", 0, false, true},
        {"https://qax.example.org/\n--help", 0, false, true},
        {"no scheme here", 0, false, true},
        {"https://qax.example.org/gone", 4, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        browser->forgetRuns();
        browser->setStatus(c.exitStatus);
        alerts.clear();
        app.openURL(c.url);
        // Opening is asynchronous. The loop runs until no desktop command is left, so runs() and
        // the alerts are final when checked.
        platform::RunLoop::main().runUntil([] { return runningDesktopCommands() == 0; });
        EXPECT_EQ(browser->runs(), c.handedOver ? 1 : 0);
        // The recorded argument is the URL followed by one NUL byte.
        EXPECT_EQ(browser->record(), c.handedOver ? std::string(c.url) + '\0' : "");
        EXPECT_EQ(alerts, c.alert ? Log{c.url} : Log{});
    }
    browser.reset();
    alerts.clear();
    // PATH now names only the emptied folder, so xdg-open cannot be found and the address must
    // show as an alert.
    uitest::EnvironmentScope noDesktop("PATH", bin.string());
    app.openURL("https://qax.example.org/");
    EXPECT_EQ(alerts, Log{"https://qax.example.org/"}) << "without xdg-open";
    // In a window nothing goes to the headless log, not even after this failure.
    EXPECT_FALSE(std::filesystem::exists(platform::Folders::caches() / "opened-urls.log"));
    // Visible alerts are dismissed so none outlives the test.
    for (const auto& alert : platform::Alert::visibleAlerts()) alert->dismissWithClickedButtonIndex(0);
    platform::Alert::setPresenter(previous);
}

// A link tapped again and again while xdg-open still looks for a browser is handed over once, and a
// failure is said once; another link meanwhile opens on its own.
TEST_F(ApplicationTest, ALinkTappedAgainWhileItOpensIsHandedOverOnce) {
    uitest::Xvfb xvfb;
    ASSERT_FALSE(xvfb.display().empty()) << "Xvfb did not start (Debian package xvfb)";
    uitest::EnvironmentScope display("DISPLAY", xvfb.display());
    uitest::EnvironmentScope driver("SDL_VIDEODRIVER", "x11");
    // Exit status 4, a failure. No ending is given, so each run waits for answer(); this keeps the
    // command running while the taps repeat.
    uitest::DesktopStandIn browser(home_.path(), "xdg-open", 4);
    Log alerts;
    const auto previous = platform::Alert::setPresenter(
        [&](const std::shared_ptr<platform::Alert>& alert) { alerts.push_back(alert->message()); });
    Application app(nullptr);
    std::string error;
    ASSERT_TRUE(app.keyWindow().openOnScreen(&error)) << error;
    // Three taps on the same link start one command: runningDesktopCommands stays at 1.
    for (int tap = 0; tap < 3; ++tap) app.openURL("https://qax.example.org/slow");
    EXPECT_EQ(runningDesktopCommands(), 1);
    app.openURL("https://qax.example.org/other");
    EXPECT_EQ(runningDesktopCommands(), 2);
    // One answer per running command, so each ends with status 4.
    for (int run = runningDesktopCommands(); run > 0; --run) browser.answer();
    platform::RunLoop::main().runUntil([] { return runningDesktopCommands() == 0; });
    // The two failures may end in either order, so the alerts are sorted. Each link alerts once
    // despite the three taps.
    std::sort(alerts.begin(), alerts.end());
    EXPECT_EQ(alerts, (Log{"https://qax.example.org/other", "https://qax.example.org/slow"}));
    for (const auto& alert : platform::Alert::visibleAlerts()) alert->dismissWithClickedButtonIndex(0);
    platform::Alert::setPresenter(previous);
}

// For each transition style the presenting screen's view leaves the window while the modal is up
// and comes back when it goes. The log order is the same for every style.
TEST_F(ApplicationTest, ScreensAppearAndDisappearAroundModalsInEachStyle) {
    for (auto style : {ModalTransitionStyle::CoverVertical, ModalTransitionStyle::FlipHorizontal,
                       ModalTransitionStyle::CrossDissolve}) {
        Log log;
        Application app(nullptr);
        auto main = std::make_shared<Page>("main", log);
        app.setRootViewController(main);
        auto settings = std::make_shared<Page>("settings", log);
        settings->setModalTransitionStyle(style);
        bool presented = false, dismissed = false;
        main->presentModalViewController(settings, true, [&] { presented = true; });
        // The completion runs only when the animation ends, not inside presentModalViewController.
        EXPECT_FALSE(presented);
        runFor(1);
        EXPECT_TRUE(presented);
        // While the modal is presented, the main view is out of the hierarchy and the modal's view
        // sits directly in the application's content view.
        EXPECT_EQ(main->view().superview(), nullptr);
        EXPECT_EQ(settings->view().superview(), &app.contentView());
        EXPECT_EQ(settings->presentingViewController(), main.get());
        settings->dismissModalViewController(true, [&] { dismissed = true; });
        runFor(1);
        EXPECT_TRUE(dismissed);
        EXPECT_EQ(settings->view().superview(), nullptr);
        EXPECT_EQ(main->modalViewController(), nullptr);
        // On presenting, settings will-appear comes before main will-disappear. On dismissing,
        // main will-appear comes before settings will-disappear, and main did-appear comes last.
        const Log expected{"main load",
                           "main will-appear",
                           "main did-appear",
                           "settings load",
                           "settings will-appear",
                           "main will-disappear",
                           "main did-disappear",
                           "settings did-appear",
                           "main will-appear",
                           "settings will-disappear",
                           "settings did-disappear",
                           "main did-appear"};
        EXPECT_EQ(log, expected) << static_cast<int>(style);
    }
}

TEST_F(ApplicationTest, APresenterAmongOtherViewsComesBackInItsPlaceAndHearsItsSheetGo) {
    // As the settings on a phone: a screen whose view is one of the main screen's subviews, in a frame
    // of its own, presents a sheet; once the sheet goes, the screen is back above the same siblings, in
    // the same frame, and hears that the sheet closed.
    struct Settings : Page {
        using Page::Page;
        // Records each dismissed controller, so the test can check the presenter was told once,
        // with the sheet.
        void didDismissModalViewController(ViewController& dismissed) override {
            closed.push_back(&dismissed);
        }
        std::vector<ViewController*> closed;
    };
    // Both without and with animation, the settings view must return to index 1 among main's
    // subviews with its frame unchanged.
    for (bool animated : {false, true}) {
        Log log;
        Application app(nullptr);
        auto main = std::make_shared<Page>("main", log);
        app.setRootViewController(main);
        auto below = View::create({{0, 0}, {320, 40}});
        auto above = View::create({{0, 440}, {320, 40}});
        main->view().addSubview(below);
        auto settings = std::make_shared<Settings>("settings", log);
        settings->view().setFrame({{0, 20}, {320, 400}});
        // shared_from_this gives addSubview the shared pointer it takes for the settings view.
        main->view().addSubview(settings->view().shared_from_this());
        main->view().addSubview(above);
        auto sheet = std::make_shared<Page>("sheet", log);
        settings->presentModalViewController(sheet, animated);
        runFor(1);
        // Presenting takes the presenter's view out of main while the sheet shows.
        EXPECT_EQ(settings->view().superview(), nullptr);
        sheet->dismissModalViewController(animated);
        runFor(1);
        ASSERT_EQ(settings->view().superview(), &main->view()) << animated;
        const auto& siblings = main->view().subviews();
        ASSERT_EQ(siblings.size(), 3u) << animated;
        EXPECT_EQ(siblings[0], below);
        EXPECT_EQ(siblings[1].get(), &settings->view());
        EXPECT_EQ(siblings[2], above);
        EXPECT_EQ(settings->view().frame(), (Rect{{0, 20}, {320, 400}}));
        EXPECT_EQ(settings->closed, std::vector<ViewController*>{sheet.get()});
        EXPECT_EQ(sheet->view().superview(), nullptr);
    }
}

TEST_F(ApplicationTest, ModalStylesMoveTheNewScreenTheirOwnWay) {
    // Sampled halfway through the presentation: covering comes up from below, dissolving fades in,
    // flipping turns the window's screens about the vertical axis.
    Log log;
    Application app(nullptr);
    auto main = std::make_shared<Page>("main", log);
    app.setRootViewController(main);
    main->view().setBackgroundColor(Color::rgba(1, 0, 0));
    // With covering, the top still shows the red main screen and the bottom the rising blue modal.
    // A halfway dissolve of red over blue gives about 128 red and 127 blue. The flip leaves the
    // edge pixel at x=3 fully transparent. The tolerance is 12 per channel.
    struct Case {
        ModalTransitionStyle style;
        Point probe;
        Rgba expected;
    } cases[] = {
        {ModalTransitionStyle::CoverVertical, {160, 40}, {255, 0, 0, 255}},
        {ModalTransitionStyle::CoverVertical, {160, 460}, {0, 0, 255, 255}},
        {ModalTransitionStyle::CrossDissolve, {160, 240}, {128, 0, 127, 255}},
        {ModalTransitionStyle::FlipHorizontal, {3, 240}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        auto modal = std::make_shared<Page>("modal", log);
        modal->view().setBackgroundColor(Color::rgba(0, 0, 1));
        modal->setModalTransitionStyle(c.style);
        main->presentModalViewController(modal, true);
        // Flushing commits the animation so render can sample it at a later media time without
        // running the loop.
        Transaction::flush();
        // Half the style's duration; the flip has its own duration constant.
        const double half =
            (c.style == ModalTransitionStyle::FlipHorizontal ? ViewController::kFlipDuration
                                                             : ViewController::kModalDuration) /
            2;
        const Bitmap frame = render(*app.keyWindow().rootView().layer(), mediaTime() + half, 1);
        EXPECT_TRUE(uitest::near(frame.pixel(int(c.probe.x), int(c.probe.y)), c.expected, 12))
            << static_cast<int>(c.style) << " " << uitest::show(frame.pixel(int(c.probe.x), int(c.probe.y)));
        // The presentation finishes, the modal is dismissed without animation and the loop runs
        // briefly, so the next case starts from the main screen alone.
        runFor(1);
        main->dismissModalViewController(false);
        runFor(0.1);
    }
}

TEST_F(ApplicationTest, TurnsReachTheScreensThatAgreeIncludingAfterAModalGoes) {
    Log log;
    Application app(nullptr);
    auto main = std::make_shared<Page>("main", log, true);
    app.setRootViewController(main);
    auto locked = std::make_shared<Page>("locked", log, false);
    // Presented without animation; clearing the log next leaves only entries from the dismissal
    // and the turns.
    main->presentModalViewController(locked, false);
    log.clear();
    DeviceProfile::current().setOrientation(kOrientationLandscapeRight);  // the locked screen refuses
    EXPECT_EQ(app.interfaceOrientation(), kOrientationPortrait);
    // The locked modal keeps its 320-wide portrait frame.
    EXPECT_EQ(locked->view().frame().size.width, 320);
    main->dismissModalViewController(false);
    // After the modal goes, a new turn reaches main, which accepts it. Main logs will-rotate at
    // the old width of 320 and will-animate at 480. It logs did-rotate with the previous
    // orientation once kRotationDuration has passed.
    DeviceProfile::current().setOrientation(kOrientationLandscapeLeft);
    EXPECT_EQ(app.interfaceOrientation(), kOrientationLandscapeLeft);
    EXPECT_EQ(main->view().frame().size.width, 480);
    runFor(Application::kRotationDuration);
    // The numbers are the orientation constants printed as integers.
    const Log expected{"main will-appear", "locked will-disappear",     "locked did-disappear",
                       "main did-appear",  "main will-rotate 4 at 320", "main will-animate 4 at 480",
                       "main did-rotate 1"};
    EXPECT_EQ(log, expected);
}

// A turn takes its duration: the window has the new shape from its start, the screens hear that it
// is over only at its end, and the application says when it starts and ends. A turn during a turn
// ends the first one before it begins.
TEST_F(ApplicationTest, ATurnRunsOverItsDurationAndASecondTurnEndsTheFirst) {
    Log log, posted;
    auto& center = NotificationCenter::defaultCenter();
    for (const char* name : {kApplicationWillChangeStatusBarOrientationNotification,
                             kApplicationDidChangeStatusBarOrientationNotification})
        center.addObserver(
            name, nullptr, [&](const platform::Notification& n) { posted.push_back(n.name); }, this);
    Application app(nullptr);
    auto main = std::make_shared<Page>("main", log, true);
    app.setRootViewController(main);
    log.clear();
    DeviceProfile::current().setOrientation(kOrientationLandscapeRight);
    // isTurning is already true and the window already has its landscape size.
    EXPECT_TRUE(app.isTurning());
    EXPECT_EQ(app.keyWindow().size(), (Size{480, 320}));
    runFor(Application::kRotationDuration / 2);
    EXPECT_EQ(log, (Log{"main will-rotate 3 at 320", "main will-animate 3 at 480"}));
    // Halfway through, only the will-change notification has been posted.
    EXPECT_EQ(posted, (Log{kApplicationWillChangeStatusBarOrientationNotification}));
    // Turning back mid-turn first finishes the first turn: its did-rotate becomes entry 2, and the
    // second turn's entries follow.
    DeviceProfile::current().setOrientation(kOrientationPortrait);
    EXPECT_EQ(log.back(), "main will-animate 1 at 320");
    EXPECT_EQ(log[2], "main did-rotate 1") << "the first turn ended as the second began";
    runFor(Application::kRotationDuration);
    EXPECT_FALSE(app.isTurning());
    EXPECT_EQ(log.back(), "main did-rotate 3");
    // Four notifications: a will-change and a did-change for each of the two turns.
    EXPECT_EQ(posted.size(), 4u);
    center.removeObserver(this);
}

// A first screen that does not take the device's orientation starts in one it takes: a screen kept
// in portrait on a device held in landscape fills the window in portrait.
TEST_F(ApplicationTest, AFirstScreenStartsInAnOrientationItTakes) {
    // Set before the app exists, so interfaceOrientation reports the device's until a root screen
    // is set.
    DeviceProfile::current().setOrientation(kOrientationLandscapeRight);
    Application app(nullptr);
    EXPECT_EQ(app.interfaceOrientation(), kOrientationLandscapeRight) << "no window yet: the device's";
    Log log;
    auto locked = std::make_shared<Page>("locked", log, false);
    // A root screen that accepts only portrait makes the application choose portrait and size the
    // window 320 x 480.
    app.setRootViewController(locked);
    EXPECT_EQ(app.interfaceOrientation(), kOrientationPortrait);
    EXPECT_EQ(app.keyWindow().size(), (Size{320, 480}));
    EXPECT_EQ(locked->view().frame().size, (Size{320, 480}));
    EXPECT_EQ(interfaceOrientation(), kOrientationPortrait) << "every element reads the application's";
}

TEST_F(ApplicationTest, NavigationPushesAndPopsWithItsBarBackItemAndDelegate) {
    // Collects the title of each controller the navigation shows.
    struct Shown : NavigationControllerDelegate {
        Log shown;
        void didShowViewController(NavigationController&, ViewController& c, bool) override {
            shown.push_back(c.title());
        }
    } delegate;
    Log log;
    Application app(nullptr);
    auto list = std::make_shared<Page>("list", log);
    auto navigation = NavigationController::create(list);
    navigation->setDelegate(&delegate);
    app.setRootViewController(navigation);
    auto detail = std::make_shared<Page>("detail", log);
    navigation->pushViewController(detail, true);
    // Flushing commits the push's slide so the layer positions can be sampled at a later time.
    Transaction::flush();
    // Halfway through the slide both screens show, the new one coming from the right.
    const double t = mediaTime() + NavigationController::kSlideDuration / 2;
    // Each x is compared with 160, half the 320 width. Detail between 160 and 480 is still sliding
    // in from the right, and list below 160 is moving off to the left.
    EXPECT_LT(detail->view().layer()->presentationState(t).position.x, 160 + 320);
    EXPECT_GT(detail->view().layer()->presentationState(t).position.x, 160);
    EXPECT_LT(list->view().layer()->presentationState(t).position.x, 160);
    runFor(0.5);
    EXPECT_EQ(navigation->topViewController(), detail.get());
    EXPECT_EQ(detail->navigationController(), navigation.get());
    EXPECT_EQ(list->view().superview(), nullptr);
    auto& bar = navigation->navigationBar();
    ASSERT_NE(bar.backButton(), nullptr);
    EXPECT_EQ(bar.topItem()->title(), "detail");
    // The back button, tapped, pops the screen as well as its item.
    TouchSynthesizer(app.keyWindow()).tap(bar.backButton()->convertPointTo({10, 10}, nullptr));
    runFor(0.5);
    EXPECT_EQ(navigation->topViewController(), list.get());
    EXPECT_EQ(bar.items().size(), 1u);
    EXPECT_EQ(detail->parentViewController(), nullptr);
    // Popping the last screen returns null and leaves the root in place.
    EXPECT_EQ(navigation->popViewController(true), nullptr);  // the root stays
    EXPECT_EQ(delegate.shown, (Log{"list", "detail", "list"}));
    // On a push the new screen loads before the old one's will-disappear. Both push and pop
    // interleave the two screens' appear and disappear calls the same way.
    const Log expected{"list load",          "list will-appear",     "list did-appear",
                       "detail load",        "list will-disappear",  "detail will-appear",
                       "list did-disappear", "detail did-appear",    "detail will-disappear",
                       "list will-appear",   "detail did-disappear", "list did-appear"};
    EXPECT_EQ(log, expected);
}
