/*
 * Tests a scenario-script player. Scenario::parse turns text into commands or a "file:line" error,
 * and ScenarioRunner plays those commands against an Application, returning an optional failure
 * whose description the tests compare as an exact string. The ScenarioTest fixture owns a
 * temporary home, used as every run's output directory, and an Application whose CounterDelegate
 * installs CounterScreen; play and playOn parse and run in one step and give nullopt on success.
 * The screens built here give their views identifiers, which scripts address as #id. Later tests
 * cover the bound on settle, alerts, Escape, rewriting goldens, the built uidemo program and an
 * on-screen run under Xvfb checked against the headless frame.
 */
#include "platform/Alert.h"
#include "platform/Languages.h"
#include "support/ChildProcess.h"
#include "support/FileContents.h"
#include "support/Golden.h"
#include "support/TempHome.h"
#include "support/ui/UiTestSupport.h"
#include "ui/controls/Button.h"
#include "ui/controls/Label.h"
#include "ui/controls/ScrollView.h"
#include "ui/present/AlertPresenter.h"
#include "ui/present/Application.h"
#include "ui/present/Scenario.h"
#include "ui/present/ViewController.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/ui/XvfbSupport.h"

using namespace platform::ui;

namespace {

// Returns "" when the text parses and the error's description otherwise, so one string comparison
// covers both outcomes.
std::string parseError(const std::string& text) {
    platform::Error error;
    // The file name "t.scn" is why every expected error below begins with "t.scn:".
    return Scenario::parse(text, "t.scn", &error) ? "" : error.description();
}

// A screen with a counter that taps raise, and a label shown after a one-shot timer.
class CounterScreen : public ViewController {
public:
    // The pad spans x 20..120 and y 100..200, so its centre is (70,150), the point the first test
    // taps by coordinates. Each tap increments taps_ and writes it into the "count" label, so the
    // label always shows the number of taps since load.
    void viewDidLoad() override {
        count_ = Label::create({20, 20, 200, 30});
        count_->setIdentifier("count");
        count_->setText("0");
        view().addSubview(count_);
        auto pad = View::create({20, 100, 100, 100});
        pad->setIdentifier("pad");
        pad->setBackgroundColor(Color::rgba(0.2f, 0.4f, 0.9f));
        auto tap = std::make_shared<TapGestureRecognizer>();
        tap->addTarget([this](GestureRecognizer&) { count_->setText(std::to_string(++taps_)); });
        pad->addGestureRecognizer(tap);
        view().addSubview(pad);
    }
    // Kept as a member so the tap handler can reach the label after viewDidLoad returns.
    std::shared_ptr<Label> count_;
    int taps_ = 0;
};

// Keeps the root controller in screen so tests can reach its view, for example to add layers or
// scroll views directly.
class CounterDelegate : public ApplicationDelegate {
public:
    bool didFinishLaunching(Application& app) override {
        screen = std::make_shared<CounterScreen>();
        app.setRootViewController(screen);
        return true;
    }
    std::shared_ptr<CounterScreen> screen;
};

class ScenarioTest : public uitest::UiTest {
protected:
    // Plays on the fixture's app_, so taps and counts carry over from one play call to the next
    // within a test.
    std::optional<std::string> play(const std::string& text, ScenarioRunner::Options options = {}) {
        return playOn(app_, text, options);
    }
    // Parse errors and run failures come back through the same optional string. options is taken
    // by value because outputDir is always overwritten with the temporary home, whatever the
    // caller passed.
    std::optional<std::string> playOn(Application& app, const std::string& text,
                                      ScenarioRunner::Options options = {}) {
        platform::Error error;
        auto scenario = Scenario::parse(text, "t.scn", &error);
        if (!scenario) return error.description();
        options.outputDir = home_.path();
        ScenarioRunner runner(app, options);
        if (auto failure = runner.run(*scenario)) return failure->description();
        return std::nullopt;
    }
    testsupport::TempHome home_;
    // Raw pointer kept for tests; ownership passes to app_ on the next line. Members initialise in
    // declaration order, so delegate_ is set before app_ takes it, and it stays valid as long as
    // app_ lives.
    CounterDelegate* delegate_ = new CounterDelegate;
    Application app_{std::unique_ptr<ApplicationDelegate>(delegate_)};
};

}  // namespace

TEST(ScenarioParse, ErrorsNameTheFileAndLine) {
    // Comments, blank lines and leading spaces are accepted; "" means the script parsed.
    EXPECT_EQ(parseError("# only a comment\n\n  tap 1,2\nsettle\n"), "");
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"tap 1,2\njump 3\n", "t.scn:2: unknown command \"jump\""},
        {"\n\ntap\n", "t.scn:3: tap takes 1 argument(s), not 0"},
        {"pan 1,2 3,4 1 2\n", "t.scn:1: pan takes 2 to 3 argument(s), not 4"},
        {"type \"open\n", "t.scn:1: unclosed quote"},
        {"on watch tap 1,2\n", "t.scn:1: on takes phone, tablet or a language code, and a command"},
        {"on phone\n", "t.scn:1: on takes phone, tablet or a language code, and a command"},
        {"on tablet jump 3\n", "t.scn:1: unknown command \"jump\""},
        {"", "t.scn: holds no command"},
        {"# only a comment\n\n", "t.scn: holds no command"},
    };
    // Line numbers count from 1 and include blank lines; a script with no command at all gets an
    // error with no line number.
    for (const Case& c : cases) EXPECT_EQ(parseError(c.text), c.error);
}

TEST_F(ScenarioTest, CommandsDriveTheApplicationAndReportWhatFails) {
    // One tap by identifier and one by point both reach the pad, so the count reads 2.
    EXPECT_EQ(play("tap #pad\ntap 70,150\nexpect #count.text \"2\"\n"), std::nullopt);
    EXPECT_EQ(app_.state(), Application::State::Active);
    // A command for the other kind of device or another language is skipped; one for this device
    // and this language is played.
    EXPECT_EQ(play("language fr\non tablet tap #nowhere\non phone tap #pad\non tablet tap #pad\n"
                   "on en tap #nowhere\non fr tap #pad\n"),
              std::nullopt);
    // Clears the preferred languages after the script above chose fr, so later scripts do not run
    // in French.
    platform::setPreferredLanguages({});
    // 4 = the 2 taps above plus "on phone tap #pad" and "on fr tap #pad"; the tablet and en lines
    // were skipped without failing on #nowhere.
    EXPECT_EQ(play("expect #count.text \"4\""), std::nullopt);
    struct Case {
        const char* script;
        const char* failure;
    } cases[] = {
        {"expect #count.text \"9\"", "t.scn:1: #count.text is \"4\", not \"9\""},
        {"tap #nowhere", "t.scn:1: no visible view #nowhere"},
        {"tap 1;2", "t.scn:1: \"1;2\" is neither X,Y nor #id"},
        {"expect #count.colour \"red\"", "t.scn:1: a view of that kind has no key \"colour\""},
        {"alert 0", "t.scn:1: no alert is showing"},
        {"advance -1", "t.scn:1: \"-1\" is not a number of seconds"},
        {"snapshot ../escape", "t.scn:1: \"../escape\" is not a plain file name"},
        {"device toaster", "t.scn:1: unknown device \"toaster\""},
    };
    for (const Case& c : cases) EXPECT_EQ(play(c.script), c.failure);
    // Life and the clock.
    const auto start = platform::Clock::now();
    // advance moves platform::Clock forward by 2.5 s, checked to within 0.05 s; after foreground
    // the application is Active again.
    EXPECT_EQ(play("background\nadvance 2.5\nforeground\n"), std::nullopt);
    EXPECT_EQ(app_.state(), Application::State::Active);
    EXPECT_NEAR(std::chrono::duration<double>(platform::Clock::now() - start).count(), 2.5, 0.05);
}

namespace {

// What a person can and cannot touch: a pad under a cover, a shelf that scrolls with rows below its
// fold, a label inside a button, a hidden pad and one beside the window. A touch that lands names
// what it reached in the label "reached".
class ReachScreen : public ViewController {
public:
    // Geometry: "cover" (175..225, 55..105) sits over the centre (200,80) of "under" (150..250,
    // 30..130). "away" starts at x 330, beside the window. The shelf is 160 tall over 400 of
    // content in 100-point rows, so at first only row 0 and part of row 1 are inside it, and rows
    // 2 and 3 are out.
    void viewDidLoad() override {
        reached_ = Label::create({0, 0, 320, 20});
        reached_->setIdentifier("reached");
        view().addSubview(reached_);
        view().addSubview(pad("under", {150, 30, 100, 100}));
        view().addSubview(pad("cover", {175, 55, 50, 50}));
        view().addSubview(pad("away", {330, 30, 50, 50}));
        auto ghost = pad("ghost", {20, 30, 50, 50});
        ghost->setHidden(true);
        view().addSubview(ghost);
        auto shelf = ScrollView::create({20, 150, 200, 160});
        shelf->setIdentifier("shelf");
        shelf->setContentSize({200, 400});
        for (int i = 0; i < 4; ++i)
            shelf->addSubview(pad("shelf-" + std::to_string(i), {0, 100.0f * i, 200, 100}));
        view().addSubview(shelf);
        auto button = Button::create(ButtonType::Custom, {20, 320, 120, 40});
        button->setIdentifier("go");
        // Writes "go" so that a tap on the caption can be seen to have reached the button.
        button->addTarget(this, kControlEventTouchUpInside, [this](Control&) { reached_->setText("go"); });
        auto caption = Label::create({10, 5, 100, 30});
        caption->setIdentifier("go-caption");
        caption->setText("Go");
        button->addSubview(caption);
        view().addSubview(button);
    }

private:
    // Each pad's tap writes its own name into "reached"; name is captured by value so every pad
    // reports itself.
    std::shared_ptr<View> pad(const std::string& name, const Rect& frame) {
        auto view = View::create(frame);
        view->setIdentifier(name);
        auto tap = std::make_shared<TapGestureRecognizer>();
        tap->addTarget([this, name](GestureRecognizer&) { reached_->setText(name); });
        view->addGestureRecognizer(tap);
        return view;
    }
    std::shared_ptr<Label> reached_;
};

class ReachDelegate : public ApplicationDelegate {
public:
    bool didFinishLaunching(Application& app) override {
        app.setRootViewController(std::make_shared<ReachScreen>());
        return true;
    }
};

}  // namespace

// A tap by identifier lands only where a person's finger could: a view covered at its centre, scrolled
// out of its scroll view, beside the window or hidden is refused, and nothing is touched; once the
// shelf is scrolled, its last row is reached, and a label inside a button reaches the button.
TEST_F(ScenarioTest, TapsByIdentifierReachOnlyWhatAPersonCouldTouch) {
    // A separate Application with ReachDelegate; the fixture's app_ plays no part in this test.
    Application app(std::make_unique<ReachDelegate>());
    auto play = [&](const std::string& text) { return playOn(app, text); };
    // ASSERT because each refused case below checks that "reached" still reads "cover".
    ASSERT_EQ(play("tap #cover\nexpect #reached.text \"cover\"\n"), std::nullopt);
    struct Case {
        const char* script;
        const char* failure;
    } refused[] = {
        {"tap #under", "t.scn:1: #under is covered at its centre by #cover"},
        {"longpress #under", "t.scn:1: #under is covered at its centre by #cover"},
        {"tap #shelf-3", "t.scn:1: #shelf-3 is scrolled out of its scroll view"},
        {"pan #shelf-2 #shelf-0", "t.scn:1: #shelf-2 is scrolled out of its scroll view"},
        {"tap #away", "t.scn:1: #away lies outside the window"},
        {"tap #ghost", "t.scn:1: no visible view #ghost"},
    };
    // After each refused command "reached" must still say "cover": nothing else took the touch.
    for (const Case& c : refused) {
        SCOPED_TRACE(c.script);
        EXPECT_EQ(play(c.script), c.failure);
        EXPECT_EQ(play("expect #reached.text \"cover\""), std::nullopt) << "nothing else was touched";
    }
    // Row 1's centre is at window (120,300), so the pan drags 300 points upward, more than the 240
    // (400 − 160) the content can move. Afterwards the test expects shelf-3 to be reachable and
    // shelf-0 to be scrolled out.
    EXPECT_EQ(play("pan #shelf-1 120,0 0.5\nsettle\ntap #shelf-3\nexpect #reached.text \"shelf-3\"\n"
                   "tap #go-caption\nexpect #reached.text \"go\"\n"),
              std::nullopt);
    EXPECT_EQ(play("tap #shelf-0"), "t.scn:1: #shelf-0 is scrolled out of its scroll view");
}

// The first settle clears launch work, so the timing below measures only what the test adds.
TEST_F(ScenarioTest, SettleRunsOutTimersAndAnimationsWithinItsBound) {
    ASSERT_EQ(play("settle"), std::nullopt);
    bool fired = false, late = false;
    // A 5-second timer that settle has to run out.
    platform::RunLoop::main().performAfterDelay(uitest::UiTest::duration(5), [&] { fired = true; });
    auto spinner = Layer::create();
    delegate_->screen->view().layer()->addSublayer(spinner);
    BasicAnimation spin("opacity");
    spin.setRepeatCount(std::numeric_limits<double>::infinity());
    spinner->addAnimation(spin, "spin");  // repeats for ever: settle does not wait for it
    const auto start = platform::Clock::now();
    EXPECT_EQ(play("settle"), std::nullopt);
    EXPECT_TRUE(fired);
    // Less than 6 s passed: settle advanced to the 5 s timer but did not wait on the endlessly
    // repeating animation.
    EXPECT_LT(std::chrono::duration<double>(platform::Clock::now() - start).count(), 6);
    // A scroll view moving its content on its own is waited for.
    auto scroller = ScrollView::create({0, 0, 100, 100});
    scroller->setContentSize({100, 1000});
    delegate_->screen->view().addSubview(scroller);
    // An animated scroll; settle returns only once it has finished, as the final offset and a
    // movingCount of zero show.
    scroller->setContentOffset({0, 500}, true);
    EXPECT_EQ(play("settle"), std::nullopt);
    EXPECT_EQ(scroller->contentOffset().y, 500);
    EXPECT_EQ(ScrollView::movingCount(), 0);
    // A timer past the bound: settle gives up after 30 s of virtual time.
    const auto pastTheBound =
        platform::RunLoop::main().performAfterDelay(uitest::UiTest::duration(100), [&] { late = true; });
    const auto again = platform::Clock::now();
    EXPECT_EQ(play("settle"), std::nullopt);
    EXPECT_FALSE(late);
    // The clock moved about 30 s, the bound on settle, and the 100 s timer did not fire.
    EXPECT_NEAR(std::chrono::duration<double>(platform::Clock::now() - again).count(), 30, 0.1);
    pastTheBound->invalidate();  // it would outlive the test's frame
}

// Heard records each clicked button index in click order.
TEST_F(ScenarioTest, AlertCommandClicksTheOldestAlert) {
    struct Heard : platform::AlertDelegate {
        std::vector<int> clicked;
        void alertClickedButtonAtIndex(platform::Alert&, int index) override { clicked.push_back(index); }
    } heard;
    // The presenter shows alerts in the overlay view, which lets scripts query them as #alert.
    AlertPresenter presenter(app_.overlayView());
    presenter.install();
    ASSERT_EQ(play("settle"), std::nullopt);
    auto first = platform::Alert::create("First", "", &heard, "Cancel", {"OK"});
    auto second = platform::Alert::create("Second", "", &heard, std::nullopt, {"OK"});
    first->show();
    second->show();
    // Only the first alert is answered; it has a Cancel and an OK button, so index 2 does not
    // exist.
    EXPECT_EQ(play("alert 2"), "t.scn:1: the alert \"First\" has no button 2");
    // One alert shows at a time: the second waits until the first is answered.
    EXPECT_EQ(play("expect #alert.title.text \"First\""), std::nullopt);
    EXPECT_EQ(play("alert 1\nsettle\nexpect #alert.title.text \"Second\"\nalert 0\n"), std::nullopt);
    // 1 is First's OK and 0 is Second's only button, OK, since Second has no cancel button.
    EXPECT_EQ(heard.clicked, (std::vector<int>{1, 0}));
}

// "key escape" passes only when what answered Escape closes within a second (at once, or sliding
// away) or something comes in front of it (a question); one that stays fails, naming it, as does
// Escape with nothing to answer it.
TEST_F(ScenarioTest, EscapeFailsWhenNothingCloses) {
    // Starts from a settled application so that Escape meets only the panes this test adds.
    ASSERT_EQ(play("settle"), std::nullopt);
    View& overlay = app_.overlayView();
    // Each call puts a new 200×200 pane with the given identifier on top of the overlay.
    auto pane = [&](const char* name) {
        auto view = View::create({20, 20, 200, 200});
        view->setIdentifier(name);
        overlay.addSubview(view);
        return view;
    };
    // escape is what the pane's Escape action does, and failure is the runner's expected result.
    struct Case {
        const char* name;
        std::function<void(const std::shared_ptr<View>&)> escape;
        std::optional<std::string> failure;
    } cases[] = {
        {"hides", [](const std::shared_ptr<View>& v) { v->setHidden(true); }, std::nullopt},
        {"slides",
         [](const std::shared_ptr<View>& v) {
             // 0.4 s is within the one second allowed for a pane to slide away.
             platform::RunLoop::main().performAfterDelay(uitest::UiTest::duration(0.4),
                                                         [v] { v->removeFromSuperview(); });
         },
         std::nullopt},
        {"asks",
         [&](const std::shared_ptr<View>&) {
             // The question lands in front of the pane that answered, and it has its own way back.
             auto question = pane("question");
             // Holds the question weakly, so the action does not keep alive the view it is set on.
             question->setEscapeAction([weak = std::weak_ptr<View>(question)] {
                 if (auto q = weak.lock()) q->removeFromSuperview();
             });
         },
         std::nullopt},
        {"stays", [](const std::shared_ptr<View>&) {},
         "t.scn:1: escape: nothing closed (#stays still answers it)"},
        {"lingers",
         [](const std::shared_ptr<View>& v) {
             // 3 s is past the one second allowed, so this pane still counts as answering.
             platform::RunLoop::main().performAfterDelay(uitest::UiTest::duration(3),
                                                         [v] { v->removeFromSuperview(); });
         },
         "t.scn:1: escape: nothing closed (#lingers still answers it)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto view = pane(c.name);
        // c refers into cases, which outlives the loop, so capturing it by reference is valid.
        view->setEscapeAction([weak = std::weak_ptr<View>(view), &c] {
            if (auto v = weak.lock()) c.escape(v);
        });
        EXPECT_EQ(play("key escape"), c.failure);
        // Removes this pane and anything the case added, such as the question, so the next case
        // starts with an empty overlay.
        view->removeFromSuperview();
        // Iterates over a copy because removeFromSuperview changes the overlay's subview list.
        for (const auto& left : std::vector<std::shared_ptr<View>>(overlay.subviews()))
            left->removeFromSuperview();
        // Runs out pending removal timers from "slides" and "lingers" before the next case.
        ASSERT_EQ(play("settle"), std::nullopt);
    }
    // With the overlay empty, no view has an Escape action.
    EXPECT_EQ(play("key escape"), "t.scn:1: escape: nothing showing has a way back");
}

// QV_UPDATE_GOLDENS=1, and no other value, rewrites golden files: in the scenario runner and in the
// tests' own golden helper alike.
TEST_F(ScenarioTest, OnlyQV_UPDATE_GOLDENSSetTo1RewritesGoldens) {
    // Saves the variable's current value so the end of the test can restore or unset it.
    const char* before = std::getenv("QV_UPDATE_GOLDENS");
    const std::string saved = before ? before : "";
    const auto golden = home_.path() / "golden";
    std::filesystem::create_directories(golden);
    struct Case {
        const char* value;  // null: unset
        bool rewrites;
    } cases[] = {{nullptr, false}, {"0", false}, {"", false}, {"yes", false}, {"1", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        // setenv and unsetenv are POSIX; a null value stands for the unset case.
        c.value ? setenv("QV_UPDATE_GOLDENS", c.value, 1) : unsetenv("QV_UPDATE_GOLDENS");
        // A fresh stale golden in each case, so a rewrite is seen only if this case made it.
        std::ofstream(golden / "screen.txt") << "stale\n";
        // goldenDir makes "dump screen" compare its output, written into the home, against the
        // golden file.
        const auto failure = play("dump screen\n", {.goldenDir = golden});
        // The test helper reads the same variable and must agree with the runner.
        EXPECT_EQ(testsupport::updatingGoldens(), c.rewrites);
        if (c.rewrites) {
            EXPECT_EQ(failure, std::nullopt);
            EXPECT_EQ(testsupport::readFile(golden / "screen.txt"),
                      testsupport::readFile(home_.path() / "screen.txt"));
        } else {
            EXPECT_NE(failure.value_or("").find("dump screen differs from"), std::string::npos)
                << failure.value_or("no failure");
            EXPECT_EQ(testsupport::readFile(golden / "screen.txt"), "stale\n");
        }
    }
    // Restores the variable as it was before the test.
    before ? setenv("QV_UPDATE_GOLDENS", saved.c_str(), 1) : unsetenv("QV_UPDATE_GOLDENS");
}

// Paths are single-quoted so they reach the program as one argument each. A status of 0 means the
// tour passed against its goldens.
TEST(ScenarioProgram, UidemoTourMatchesItsGoldenDumps) {
    testsupport::TempHome home;
    const auto fixtures = testsupport::fixturesDir() / "ui" / "present";
    const int status = testsupport::runBuiltProgram(
        "uidemo", "scenario '" + (fixtures / "tour.scn").string() + "' --out '" + home.path().string() +
                      "' --golden '" + (fixtures / "golden").string() + "'");
    EXPECT_EQ(status, 0) << "see the scenario's message above";
    for (const char* name : {"alert.png", "end.png", "sheet.txt"})
        EXPECT_TRUE(std::filesystem::exists(home.path() / name));
}

// Plays the script headless, keeps the final frame, then plays the same script in a real window
// under Xvfb and compares the two.
TEST_F(ScenarioTest, InTheWindowItEndsOnTheHeadlessFrame) {
    const std::string script = "device phone\ntap #pad\ntap #pad\nsettle\nsnapshot last\n";
    ASSERT_EQ(play(script), std::nullopt);
    const Bitmap headless = app_.keyWindow().snapshot();

    uitest::Xvfb xvfb;
    ASSERT_FALSE(xvfb.display().empty()) << "Xvfb did not start (Debian package xvfb)";
    uitest::EnvironmentScope display("DISPLAY", xvfb.display());
    uitest::EnvironmentScope driver("SDL_VIDEODRIVER", "x11");
    Application onScreen(std::make_unique<CounterDelegate>());
    platform::Error error;
    auto scenario = Scenario::parse(script, "t.scn", &error);
    // onScreen runs against a real window; goldenDir is left empty so nothing is compared.
    ScenarioRunner runner(onScreen, {.outputDir = home_.path(), .goldenDir = {}, .onScreen = true});
    ASSERT_EQ(runner.run(*scenario), std::nullopt);
    platform::ui::Window& window = onScreen.keyWindow();
    // Presents and syncs so the X server holds the drawn frame before readScreen reads it.
    window.presentFrame();
    uitest::syncDisplay(window.nativeDisplay());
    const Bitmap seen =
        uitest::readScreen(xvfb.display(), window.nativeWindow(), headless.width(), headless.height());
    ASSERT_FALSE(seen.isEmpty());
    seen.writePNG(uitest::outputPath("present-scenario-screen.png"));
    // Passes when fewer than one percent of the headless frame's pixels differ.
    EXPECT_LT(uitest::differingPixels(headless, seen, 8), headless.width() * headless.height() / 100);
}
