#include "platform/Alert.h"
#include "support/ui/UiTestSupport.h"
#include "ui/DeviceProfile.h"
#include "ui/Render.h"
#include "ui/TouchSynthesizer.h"
#include "ui/present/ActionSheet.h"
#include "ui/present/AlertPresenter.h"
#include "ui/present/Application.h"
#include "ui/present/ViewController.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace platform::ui;
using platform::Alert;

namespace {

using Log = std::vector<std::string>;

struct Heard : platform::AlertDelegate, ActionSheetDelegate {
    Log log;
    void alertClickedButtonAtIndex(Alert&, int index) override {
        log.push_back("clicked " + std::to_string(index));
    }
    void alertDidDismissWithButtonIndex(Alert&, int index) override {
        log.push_back("dismissed " + std::to_string(index));
    }
    void actionSheetClickedButtonAtIndex(ActionSheet&, int index) override {
        log.push_back("clicked " + std::to_string(index));
    }
    void actionSheetDidDismissWithButtonIndex(ActionSheet&, int index) override {
        log.push_back("dismissed " + std::to_string(index));
    }
};

class AlertSheetTest : public uitest::UiTest {
protected:
    void SetUp() override {
        app_.setRootViewController(screen_);
        Transaction::flush();
    }
    void tap(View& view) {
        TouchSynthesizer(app_.keyWindow())
            .tap(view.convertPointTo({view.bounds().midX(), view.bounds().midY()}, nullptr));
    }
    std::vector<std::string> titles(const detail::PanelView& panel) {
        std::vector<std::string> out;
        for (const auto& button : panel.buttons()) out.push_back(button->currentTitle());
        return out;
    }

    Application app_{nullptr};
    std::shared_ptr<ViewController> screen_ = std::make_shared<ViewController>();
};

}  // namespace

TEST_F(AlertSheetTest, AlertsFromHeadlessCodeAreDrawnAndAnsweredByTaps) {
    AlertPresenter presenter(app_.overlayView());
    presenter.install();
    struct Case {
        std::optional<std::string> cancel;
        std::vector<std::string> others;
        int tapped;
    } cases[] = {
        {"Cancel", {"Send"}, 0},
        {"Cancel", {"Send"}, 1},
        {std::nullopt, {"OK"}, 0},
        {"No", {"Yes", "Always"}, 2},
    };
    for (const Case& c : cases) {
        Heard heard;
        // What a subsystem without any UI does: make an alert and show it.
        auto alert = Alert::create("Send crash report?", "The application ended unexpectedly.", &heard,
                                   c.cancel, c.others);
        alert->show();
        Transaction::flush();
        detail::PanelView* panel = presenter.panelFor(*alert);
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(panel->superview(), &app_.overlayView());
        EXPECT_EQ(titles(*panel), alert->buttonTitles());
        if (c.cancel && c.others.size() == 1)
            app_.keyWindow().snapshot().writePNG(uitest::outputPath("present-alert.png"));
        tap(*panel->buttons()[static_cast<size_t>(c.tapped)]);
        EXPECT_EQ(heard.log,
                  (Log{"clicked " + std::to_string(c.tapped), "dismissed " + std::to_string(c.tapped)}));
        EXPECT_EQ(presenter.panelFor(*alert), nullptr);
        EXPECT_TRUE(Alert::visibleAlerts().empty());
    }
    // Dismissed by code, the drawn alert goes too.
    Heard heard;
    auto alert = Alert::create("Thank you", "", &heard, "OK");
    alert->show();
    alert->dismissWithClickedButtonIndex(0);
    EXPECT_TRUE(app_.overlayView().subviews().empty());
}

namespace {
// A screen that turns with the device, as a tablet's does.
class TurningScreen : public ViewController {
public:
    bool shouldAutorotateToInterfaceOrientation(int) override { return true; }
};
}  // namespace

// An alert showing while a tablet turns: out of sight while the turn runs, then in the middle of the
// window's new shape, its dimming over all of it. The picture is left in
// test-output/ui/present-alert-turned.png.
TEST_F(AlertSheetTest, AnAlertIsPlacedAgainAfterATurn) {
    DeviceProfile tablet;
    tablet.setIdiom(Idiom::Tablet);
    DeviceProfileScope device(tablet);
    Application app(nullptr);
    app.setRootViewController(std::make_shared<TurningScreen>());
    AlertPresenter presenter(app.overlayView());
    presenter.install();
    auto alert =
        Alert::create("Send crash report?", "The application ended unexpectedly.", nullptr, "No", {"Yes"});
    alert->show();
    Transaction::flush();
    detail::PanelView* panel = presenter.panelFor(*alert);
    ASSERT_NE(panel, nullptr);
    DeviceProfile::current().setOrientation(kOrientationLandscapeRight);
    EXPECT_TRUE(panel->isHidden()) << "while the window turns";
    runFor(Application::kRotationDuration + 0.1);
    const Size window = app.keyWindow().size();
    ASSERT_GT(window.width, window.height);
    EXPECT_FALSE(panel->isHidden());
    EXPECT_NEAR(panel->center().x, window.width / 2, 0.5);
    EXPECT_NEAR(panel->center().y, window.height / 2, 0.5);
    View* dim = app.overlayView().subviews().front().get();
    EXPECT_EQ(dim->frame(), (Rect{{0, 0}, window})) << "the dimming covers the new shape";
    app.keyWindow().snapshot().writePNG(uitest::outputPath("present-alert-turned.png"));
    alert->dismissWithClickedButtonIndex(0);
}

// Action sheets showing while a tablet turns, back and forth, a quarter at a time and twice in a row,
// one across the window (with a view added to it) and one in a view narrower than it (a pop-over's
// screen): what each shows is out of sight while the turn runs, then rests at the bottom of the
// window's new shape, as wide as its view is there, its dimming over all of it. A turn that starts
// while the sheets still slide up ends with them at rest too. Escape during a turn answers the front
// sheet, not what lies behind it; a finger on the other's button answers it. The pictures are left in
// test-output/ui/present-sheet-turned-*.png.
TEST_F(AlertSheetTest, SheetsRestInTheNewShapeAfterEveryTurnAndAnswerTaps) {
    DeviceProfile tablet;
    tablet.setIdiom(Idiom::Tablet);
    tablet.setScreenSize({768, 1024});
    DeviceProfileScope device(tablet);
    Application app(nullptr);
    auto screen = std::make_shared<TurningScreen>();
    app.setRootViewController(screen);
    // A view that keeps to the left part of the screen in every shape.
    auto narrow = View::create();
    screen->view().addSubview(narrow);
    const auto layOutNarrow = [&] { narrow->setFrame({40, 100, 320, app.keyWindow().size().height - 200}); };
    layOutNarrow();
    Transaction::flush();
    struct Shown {
        const char* what;
        View* in;
        Heard heard;
        std::shared_ptr<ActionSheet> sheet;
    };
    Shown shown[] = {{"across the window", &screen->view(), {}, nullptr},
                     {"in a narrow view", narrow.get(), {}, nullptr}};
    for (Shown& s : shown) {
        s.sheet = ActionSheet::create("Choose a picture\n\n\n", &s.heard, "Cancel", "Restore the default",
                                      {"Photos"});
        s.sheet->showInView(*s.in);
    }
    auto added = View::create({20, 30, 200, 40});
    added->setBackgroundColor(Color::rgba(0.2f, 0.8f, 0.2f));
    shown[0].sheet->addSubview(added);
    // The orientations in turn, the last back where it began; the first turn comes as the sheets slide
    // up, and one comes before the turn ahead of it is over.
    const std::vector<std::vector<int>> turns = {{kOrientationLandscapeRight},
                                                 {kOrientationPortrait},
                                                 {kOrientationLandscapeLeft, kOrientationPortraitUpsideDown},
                                                 {kOrientationLandscapeRight}};
    for (const auto& orientations : turns) {
        SCOPED_TRACE(orientations.back());
        for (const int orientation : orientations) {
            DeviceProfile::current().setOrientation(orientation);
            layOutNarrow();
        }
        for (const Shown& s : shown) {
            EXPECT_FALSE(s.sheet->isHidden()) << s.what << ": Escape would answer it";
            for (const auto& view : s.sheet->subviews())
                EXPECT_TRUE(view->isHidden()) << s.what << ", while the window turns";
        }
        runFor(Application::kRotationDuration + 0.5);
        const Rect window{{0, 0}, app.keyWindow().size()};
        for (const Shown& s : shown) {
            SCOPED_TRACE(s.what);
            const Rect frame = s.sheet->frame();
            const Rect in = s.in->convertRectTo(s.in->bounds(), nullptr);
            for (const auto& view : s.sheet->subviews()) EXPECT_FALSE(view->isHidden());
            EXPECT_FLOAT_EQ(frame.maxY(), window.maxY());
            EXPECT_FLOAT_EQ(frame.minX(), in.minX());
            EXPECT_FLOAT_EQ(frame.width(), in.width());
            EXPECT_GT(frame.minY(), window.minY());
        }
        for (const auto& view : app.overlayView().subviews())
            if (view != shown[0].sheet && view != shown[1].sheet)
                EXPECT_EQ(view->frame(), window) << "a dimming";
        if (orientations.back() == kOrientationLandscapeRight)
            app.keyWindow().snapshot().writePNG(uitest::outputPath("present-sheet-turned-landscape.png"));
    }
    // Back to portrait, with Escape pressed as the turn runs: the front sheet's Cancel.
    DeviceProfile::current().setOrientation(kOrientationPortrait);
    layOutNarrow();
    EXPECT_TRUE(app.keyWindow().escape());
    runFor(1);
    EXPECT_EQ(shown[1].heard.log, (Log{"clicked 2", "dismissed 2"}));
    EXPECT_TRUE(shown[0].heard.log.empty());
    EXPECT_FLOAT_EQ(shown[0].sheet->frame().maxY(), 1024);
    app.keyWindow().snapshot().writePNG(uitest::outputPath("present-sheet-turned-back.png"));
    // A finger on the other's Cancel.
    const auto& buttons = dynamic_cast<detail::PanelView&>(*shown[0].sheet->subviews().front()).buttons();
    const View& cancel = *buttons.at(2);
    const Point at = cancel.convertPointTo({cancel.bounds().midX(), cancel.bounds().midY()}, nullptr);
    const View* hit = app.keyWindow().rootView().hitTest(at);
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(hit->identifier().rfind("sheet.button.2", 0), 0u)
        << "nothing lies over it: " << hit->identifier();
    TouchSynthesizer(app.keyWindow()).tap(at);
    runFor(1);
    EXPECT_EQ(shown[0].heard.log, (Log{"clicked 2", "dismissed 2"}));
    EXPECT_TRUE(app.overlayView().subviews().empty());
}

TEST_F(AlertSheetTest, SheetButtonNumberingFollowsDestructiveOthersCancel) {
    struct Case {
        std::optional<std::string> cancel, destructive;
        std::vector<std::string> others;
        std::vector<std::string> added;
        std::optional<int> cancelIndexSet;
        std::vector<std::string> order;
        int cancelIndex, destructiveIndex, firstOther;
    } cases[] = {
        {"Cancel",
         std::nullopt,
         {"Mail", "Copy", "SMS"},
         {},
         {},
         {"Mail", "Copy", "SMS", "Cancel"},
         3,
         -1,
         0},
        {"Cancel", "Delete", {"Keep"}, {}, {}, {"Delete", "Keep", "Cancel"}, 2, 0, 1},
        {std::nullopt, "Delete", {}, {"Later"}, {}, {"Delete", "Later"}, -1, 0, 1},
        {std::nullopt, std::nullopt, {}, {"Cancel", "One", "Two"}, 0, {"Cancel", "One", "Two"}, 0, -1, 1},
        {"Cancel", std::nullopt, {"Mail"}, {"Print"}, {}, {"Mail", "Print", "Cancel"}, 2, -1, 0},
    };
    for (const Case& c : cases) {
        auto sheet = ActionSheet::create("Share", nullptr, c.cancel, c.destructive, c.others);
        for (const auto& title : c.added) sheet->addButtonWithTitle(title);
        if (c.cancelIndexSet) sheet->setCancelButtonIndex(*c.cancelIndexSet);
        EXPECT_EQ(sheet->buttonTitles(), c.order);
        EXPECT_EQ(sheet->cancelButtonIndex(), c.cancelIndex);
        EXPECT_EQ(sheet->destructiveButtonIndex(), c.destructiveIndex);
        EXPECT_EQ(sheet->firstOtherButtonIndex(), c.firstOther);
    }
}

TEST_F(AlertSheetTest, SheetSlidesUpOnTheOverlayAndTellsItsDelegate) {
    Heard heard;
    auto sheet = ActionSheet::create("Share the result", &heard, "Cancel", "Delete", {"Mail", "Copy"});
    sheet->showInView(screen_->view());
    runFor(1);
    EXPECT_EQ(sheet->superview(), &app_.overlayView());
    EXPECT_FLOAT_EQ(sheet->frame().maxY(), 480);
    app_.keyWindow().snapshot().writePNG(uitest::outputPath("present-sheet.png"));
    auto* cancel = app_.keyWindow().rootView().hitTest({160, 445});
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(cancel->identifier().rfind("sheet.button.3", 0), 0u) << cancel->identifier();
    TouchSynthesizer(app_.keyWindow()).tap({160, 445});
    EXPECT_EQ(heard.log, Log{"clicked 3"});
    runFor(1);
    EXPECT_EQ(heard.log, (Log{"clicked 3", "dismissed 3"}));
    EXPECT_EQ(sheet->superview(), nullptr);
    EXPECT_TRUE(app_.overlayView().subviews().empty());

    // Shown in a view narrower than the window (a pop-over's screen on a tablet), the sheet is as
    // wide as that view, at the window's bottom.
    auto narrow = View::create({60, 100, 200, 300});
    screen_->view().addSubview(narrow);
    auto inside = ActionSheet::create("Digits", nullptr, "Cancel", std::nullopt);
    inside->showInView(*narrow);
    runFor(1);
    EXPECT_EQ(inside->frame().minX(), 60);
    EXPECT_EQ(inside->frame().width(), 200);
    EXPECT_FLOAT_EQ(inside->frame().maxY(), 480);
    inside->dismissWithClickedButtonIndex(0, false);
}

// A sheet still showing when the application goes (a quit with the mail's "Delete Draft" sheet up)
// goes with it, each way it was shown and held: nothing is left for the leak checker at exit.
TEST_F(AlertSheetTest, ASheetShowingWhenTheApplicationGoesGoesWithIt) {
    std::weak_ptr<ActionSheet> left[2];
    {
        Application app(nullptr);
        auto screen = std::make_shared<ViewController>();
        app.setRootViewController(screen);
        Transaction::flush();
        for (auto& weak : left) {
            auto sheet = ActionSheet::create("Discard?", nullptr, "Cancel", "Delete", {"Save"});
            sheet->showInView(screen->view());
            weak = sheet;
        }
        runFor(1);
        ASSERT_FALSE(left[0].expired()) << "shown, the sheet stays without its maker holding it";
    }
    runFor(1);
    for (const auto& weak : left) EXPECT_TRUE(weak.expired());
}

TEST_F(AlertSheetTest, SheetTitleLinesMakeRoomForAddedViews) {
    auto plain = ActionSheet::create("Digits", nullptr, std::nullopt, std::nullopt, {"Done"});
    auto roomy = ActionSheet::create("Digits\n\n\n\n\n\n", nullptr, std::nullopt, std::nullopt, {"Done"});
    auto picker = View::create({20, 40, 280, 80});
    picker->setBackgroundColor(Color::rgba(0.2f, 0.8f, 0.2f));
    roomy->addSubview(picker);
    plain->showInView(screen_->view());
    runFor(1);
    const float plainHeight = plain->frame().height();
    plain->dismissWithClickedButtonIndex(0, false);
    roomy->showInView(screen_->view());
    runFor(1);
    EXPECT_GT(roomy->frame().height(), plainHeight + 80);
    EXPECT_EQ(picker->superview(), roomy.get());
    app_.keyWindow().snapshot().writePNG(uitest::outputPath("present-sheet-picker.png"));
    // The added view lies between the title and the button.
    const auto& done = roomy->subviews().front()->subviews().back();
    EXPECT_GT(done->convertPointTo({0, 0}, nullptr).y, picker->convertPointTo({0, 80}, nullptr).y);
    roomy->dismissWithClickedButtonIndex(0, false);
    runFor(0.1);
}
