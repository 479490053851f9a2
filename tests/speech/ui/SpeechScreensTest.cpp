// The speech pop-ups drawn over the application's window on the virtual clock: the pictures of the
// loading and record pop-ups in their states (left in test-output/ui/ for a person to look at and
// compared with the references), the appear and dismiss animations with interaction suspended, key
// status handed to the pop-up's window and back, the box's geometry, and Escape as each one's Cancel.
#include "speech/SPPopup.h"
#include "speech/ui/SPPopupScreen.h"
#include "speech/ui/SpeechImages.h"
#include "support/ui/UiTestSupport.h"
#include "ui/Render.h"
#include "ui/present/Application.h"
#include "ui/present/ViewController.h"

#include <cmath>
#include <cstdlib>
#include <functional>
#include <numbers>

namespace {

using namespace platform::ui;
using speechui::SPPopupScreen;

// Records each delegate callback as a string, in call order, so a test can compare the whole
// sequence; a button press with a null button is recorded as "pressed none".
struct Recorder : SPLoadingPopupDelegate {
    void willPresentPopup(SPPopup*) override { events.push_back("will present"); }
    void didPresentPopup(SPPopup*) override { events.push_back("did present"); }
    void willDismissPopup(SPPopup*) override { events.push_back("will dismiss"); }
    void didDismissPopup(SPPopup*) override { events.push_back("did dismiss"); }
    void popupDidPressButton(SPPopup*, SPPopupButton* button) override {
        events.push_back(button ? "pressed " + button->title : "pressed none");
    }
    void popupDidCancel(SPPopup*) override { events.push_back("cancel"); }
    std::vector<std::string> events;
};

// Puts a popup screen over an application that has a plain root view controller; each test shows
// popups and advances the virtual clock with runFor.
class SpeechScreens : public uitest::UiTest {
protected:
    // The screen is installed before the root view controller is set, so the application already
    // has it when its window is made.
    SpeechScreens() {
        screen_.install();
        app_.setRootViewController(std::make_shared<ViewController>());
    }
    // The presenter is set on SPPopup as a whole, not on this fixture, so it is cleared here;
    // otherwise the next test would find a presenter left over from this one.
    ~SpeechScreens() override { SPPopup::setPresenter(nullptr); }

    // Flushes pending layer changes first, so the render shows what was set up to now. It then
    // draws the key window's root layer at the current media time and at the device's screen
    // scale.
    Bitmap picture() {
        Transaction::flush();
        return render(*app_.keyWindow().rootView().layer(), mediaTime(),
                      DeviceProfile::current().screenScale());
    }
    // Leaves the picture for a person and compares it with its reference, pixel by pixel within a small
    // tolerance (QV_UPDATE_GOLDENS=1 writes the reference instead).
    void check(const std::string& name) {
        const Bitmap shown = picture();
        // The same name "speech-<name>.png" is used for the copy left in the output folder and for
        // the reference it is compared with.
        const std::string file = "speech-" + name + ".png";
        shown.writePNG(uitest::outputPath(file));
        uitest::expectMatchesReference(shown, std::filesystem::path(QV_SPEECH_UI_REFERENCES) / file, 8);
    }
    // Returns the views the screen made for this popup. If the popup has none on screen, the test
    // is marked failed.
    const speechui::SPPopupViews& views(const SPPopup& popup) {
        const speechui::SPPopupViews* shown = screen_.viewsFor(popup);
        EXPECT_TRUE(shown);
        return *shown;
    }

    // Declared before screen_ because screen_ is built from it, and members are built in the order
    // they are declared.
    Application app_{nullptr};
    SPPopupScreen screen_{app_};
    Recorder recorder_;
};

TEST_F(SpeechScreens, TheLoadingPopupSpinsInItsBox) {
    auto popup = SPLoadingPopup::make();
    popup->setDelegate(&recorder_);
    popup->show();
    runFor(0.5);
    const speechui::SPPopupViews& shown = views(*popup);
    EXPECT_EQ(shown.title->text(), "Loading...");
    // The expected counts are 5, 0 and 3 at 0.5, 0.6 and 0.9 seconds after show, so the spinner's
    // count wraps between the first two readings.
    EXPECT_EQ(shown.spinner->progressAt(mediaTime()), 5);
    runFor(0.1);
    EXPECT_EQ(shown.spinner->progressAt(mediaTime()), 0);
    check("loading-step0");
    runFor(0.3);
    EXPECT_EQ(shown.spinner->progressAt(mediaTime()), 3);
    check("loading-step3");
    popup->cancel();
    runFor(0.5);
    // Half a second after cancel, the screen has taken its views away and no window holds
    // key-level status.
    EXPECT_FALSE(screen_.viewsFor(*popup));
    EXPECT_EQ(app_.keyLevelWindow(), nullptr);
}

TEST_F(SpeechScreens, TheRecordPopupFillsItsMicrophoneThenClosesWithAMark) {
    struct Case {
        std::string name;
        float level;
    };
    // Each level gets its own popup, which is dismissed before the next one is made, so only one
    // is on screen per picture.
    for (const Case& c :
         {Case{"record-level0", 0}, Case{"record-level50", 0.5f}, Case{"record-level100", 1}}) {
        auto popup = SPRecordPopup::make();
        popup->show();
        runFor(0.5);
        popup->setLevel(c.level);
        EXPECT_EQ(views(*popup).microphone->level(), c.level);
        check(c.name);
        popup->dismiss(false);
    }

    auto popup = SPRecordPopup::make();
    popup->setDelegate(&recorder_);
    popup->show();
    runFor(0.5);
    const speechui::SPPopupViews& shown = views(*popup);
    // Two buttons, half the row each.
    EXPECT_EQ(shown.cancelButton->frame().size.width, std::floor((286.0 - 22) / 2) - 2);
    EXPECT_EQ(shown.button->frame().size.width, std::floor((286.0 - 22) / 2) - 2);
    EXPECT_EQ(shown.cancelButton->frame().origin.x, 11);
    EXPECT_EQ(shown.button->frame().origin.x, 286 - 11 - shown.button->frame().size.width);
    EXPECT_EQ(shown.box->bounds().size, (Size{286, 286}));
    // Pressing Done moves the popup to processing. The box shrinks to 286 by 180, and one button,
    // 264 wide and titled "Cancel", spans the row.
    shown.button->sendActionsForControlEvents(kControlEventTouchUpInside);  // Done
    runFor(0.5);
    EXPECT_EQ(popup->state(), 1);
    EXPECT_EQ(shown.box->bounds().size, (Size{286, 180}));
    EXPECT_EQ(shown.button->frame().size.width, 286 - 22);
    EXPECT_EQ(shown.button->currentTitle(), "Cancel");
    check("record-processing");
    popup->dismissWithSuccess(true);
    runFor(0.5);
    EXPECT_EQ(shown.mark->text(), "\u2714");
    check("record-finished");
    // Two more seconds let the result mark go away; after that the screen holds no views for the
    // popup.
    runFor(2);
    EXPECT_FALSE(screen_.viewsFor(*popup));

    // Failing while still recording, with the one-button layout.
    auto single = SPRecordPopup::make();
    // Without Done, the cancel button is hidden by alpha 0 and the main button itself reads
    // "Cancel".
    single->setShowsDoneButton(false);
    single->show();
    runFor(0.5);
    EXPECT_EQ(views(*single).cancelButton->alpha(), 0);
    EXPECT_EQ(views(*single).button->currentTitle(), "Cancel");
    check("record-one-button");
    single->dismissWithSuccess(false);
    runFor(0.5);
    EXPECT_EQ(views(*single).mark->text(), "\u2718");
    EXPECT_EQ(views(*single).box->bounds().size, (Size{286, 180}));
    check("record-failed");
    runFor(2);
}

// Escape is the Cancel of each pop-up that has one: the "Loading..." pop-up's one button, the record
// pop-up's Cancel beside Done (never Done), its one button, and its Cancel while it processes; a pop-up
// showing its result mark has nothing left to cancel.
TEST_F(SpeechScreens, EscapeIsThePopupsCancel) {
    // Each case builds its popup in some state before it is shown, and lists the delegate events
    // that Escape must produce.
    const struct {
        const char* name;
        std::function<std::shared_ptr<SPPopup>()> make;
        std::vector<std::string> told;
    } cases[] = {
        {"loading", [] { return SPLoadingPopup::make(); }, {"cancel"}},
        {"recording", [] { return SPRecordPopup::make(); }, {"cancel"}},
        {"recording, one button",
         [] {
             auto popup = SPRecordPopup::make();
             popup->setShowsDoneButton(false);
             return popup;
         },
         {"cancel"}},
        {"processing",
         [] {
             auto popup = SPRecordPopup::make();
             // Pressing Done before show means the popup is already processing when it appears.
             popup->pressButton(&popup->button());  // Done
             return popup;
         },
         {"cancel"}},
        {"finished",
         [] {
             auto popup = SPRecordPopup::make();
             // A popup that has already finished must report nothing when Escape is pressed.
             popup->dismissWithSuccess(true);
             return popup;
         },
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto popup = c.make();
        popup->setDelegate(&recorder_);
        popup->show();
        runFor(0.5);
        // The present callbacks are cleared first, so only what Escape causes is compared.
        recorder_.events.clear();
        // Every case, the finished one included, has an escape target; in the finished case the
        // target simply reports nothing.
        EXPECT_NE(app_.keyWindow().escapeTarget(), nullptr);
        app_.keyWindow().escape();
        EXPECT_EQ(recorder_.events, c.told);
        popup->dismiss(false);
        // Two seconds let each popup's dismissal finish before the next case shows its own.
        runFor(2);
    }
}

TEST_F(SpeechScreens, TheBoxGrowsInAndShrinksOutWhileInteractionWaits) {
    auto popup = SPLoadingPopup::make();
    popup->setDelegate(&recorder_);
    // The start time is taken before show, so each step's time is measured from the moment the
    // popup appeared.
    const double start = mediaTime();
    popup->show();
    // The flush attaches the appear animations, so their presentation values can be sampled at any
    // future time without running the clock.
    Transaction::flush();
    const speechui::SPPopupViews& shown = views(*popup);
    EXPECT_EQ(app_.keyLevelWindow(), shown.window.get());
    struct Step {
        double at;
        double scale;
        double vignette;
    };
    const double presented = SPPopup::kAppearSeconds;
    // Worked example: the scale goes from 0.01 to 1.1 over the first 0.2 seconds, so at 0.1 it is
    // halfway, (0.01 + 1.1) / 2 = 0.555. It then drops to 0.9 a fifteenth of a second later and
    // settles at 1 when the appear ends. Over the first 0.2 seconds the vignette's opacity goes 0,
    // 0.5, 1.
    for (const Step& s : {Step{0, 0.01, 0}, Step{0.1, 0.555, 0.5}, Step{0.2, 1.1, 1},
                          Step{0.2 + 1.0 / 15, 0.9, 1}, Step{presented, 1, 1}}) {
        const LayerTransform transform =
            std::get<LayerTransform>(shown.box->layer()->presentationValue("transform", start + s.at));
        EXPECT_NEAR(transform.scaleX, s.scale, 1e-6) << s.at;
        EXPECT_NEAR(std::get<double>(shown.background->layer()->presentationValue("opacity", start + s.at)),
                    s.vignette, 1e-6)
            << s.at;
    }
    // Just before the appear ends, interaction is still ignored and only "will present" has been
    // told. Just after it ends, both have changed.
    runFor(presented - 0.01);
    EXPECT_TRUE(app_.isIgnoringInteractionEvents());
    EXPECT_EQ(recorder_.events, (std::vector<std::string>{"will present"}));
    runFor(0.02);
    EXPECT_FALSE(app_.isIgnoringInteractionEvents());
    EXPECT_EQ(recorder_.events.back(), "did present");

    const double leaving = mediaTime();
    popup->dismiss();
    Transaction::flush();
    EXPECT_TRUE(app_.isIgnoringInteractionEvents());
    const double gone = leaving + SPPopup::kDismissSeconds;
    EXPECT_NEAR(std::get<LayerTransform>(shown.box->layer()->presentationValue("transform", gone)).scaleX,
                0.6, 1e-6);
    EXPECT_NEAR(std::get<double>(shown.background->layer()->presentationValue("opacity", gone)), 0, 1e-6);
    runFor(SPPopup::kDismissSeconds - 0.01);
    // The popup's window keeps key-level status until the dismiss animation has run out, and only
    // then hands it back.
    EXPECT_EQ(app_.keyLevelWindow(), views(*popup).window.get());
    runFor(0.02);
    EXPECT_FALSE(app_.isIgnoringInteractionEvents());
    EXPECT_EQ(app_.keyLevelWindow(), nullptr) << "the application's window is key again";
    EXPECT_EQ(recorder_.events.back(), "did dismiss");
}

struct Turning : ViewController {
    // Allows every orientation, so that turn() really rotates the interface.
    bool shouldAutorotateToInterfaceOrientation(int) override { return true; }
};

TEST_F(SpeechScreens, TurningTheInterfaceKeepsTheBoxInTheMiddle) {
    app_.setRootViewController(std::make_shared<Turning>());
    auto popup = SPLoadingPopup::make();
    popup->show();
    runFor(0.5);
    app_.keyWindow().turn();  // landscape right
    runFor(1);
    const speechui::SPPopupViews& shown = views(*popup);
    // Because the window itself has turned, the box keeps no rotation of its own. The background
    // covers the landscape 480 by 320, and the box sits at its center, (240, 160).
    EXPECT_EQ(shown.box->layer()->transform().rotation, 0) << "the window itself has turned";
    EXPECT_EQ(shown.background->bounds().size, (Size{480, 320}));
    EXPECT_EQ(shown.box->center(), (Point{240, 160}));
    check("loading-landscape");
    popup->dismiss(false);
}

TEST_F(SpeechScreens, RoundRectRunsDownTheLeftSideFirstAndRoundsEachCorner) {
    PathBuilder builder;
    // Worked example for x 10, y 20, width 100, height 50, radius 8. The path starts at (10, 28),
    // which is y plus r, and runs down to (10, 62), which is 70 - 8. It then goes right to (102,
    // 70), up to (110, 28) and across to (18, 20). A quarter-turn arc of radius 8 follows each
    // line, giving nine elements in all.
    speechui::CGContextAddRoundRect(builder, 10, 20, 100, 50, 8);
    const Path path = builder.build();
    const auto& e = path.elements();
    ASSERT_EQ(e.size(), 9u);
    EXPECT_EQ(e[0].type, Path::ElementType::MoveTo);
    EXPECT_EQ((Point{e[0].values[0], e[0].values[1]}), (Point{10, 28}));
    EXPECT_EQ((Point{e[1].values[0], e[1].values[1]}), (Point{10, 62}));
    EXPECT_EQ((Point{e[3].values[0], e[3].values[1]}), (Point{102, 70}));
    EXPECT_EQ((Point{e[5].values[0], e[5].values[1]}), (Point{110, 28}));
    EXPECT_EQ((Point{e[7].values[0], e[7].values[1]}), (Point{18, 20}));
    for (int arc : {2, 4, 6, 8}) {
        EXPECT_EQ(e[arc].type, Path::ElementType::Arc);
        EXPECT_EQ(e[arc].values[2], 8);
        EXPECT_NEAR(std::abs(e[arc].values[4]), std::numbers::pi / 2, 1e-6);
    }
    const Rect box = path.boundingBox();
    EXPECT_EQ(box, (Rect{{10, 20}, {100, 50}}));
}

class SpeechScreensAtScale2 : public SpeechScreens {
protected:
    // This member is built after the base fixture's constructor has run; picture() reads the
    // screen scale at each render, so the renders use scale 2.
    DeviceProfileScope twice_{uitest::phone(2)};
};

TEST_F(SpeechScreensAtScale2, PicturesComeFromTheLargerArrays) {
    EXPECT_EQ(speechui::speechPicture(speechui::SpeechPicture::Logo)->pixelWidth(), 159);
    // The 159-pixel logo at scale 2 is 159 / 2 = 79.5 points wide.
    EXPECT_EQ(speechui::speechPicture(speechui::SpeechPicture::Logo)->size().width, 79.5);
    EXPECT_EQ(speechui::speechPicture(speechui::SpeechPicture::Microphone)->pixelWidth(), 400);
    EXPECT_EQ(speechui::speechPicture(speechui::SpeechPicture::Microphone)->format(), PixelFormat::RGB24);
    auto popup = SPRecordPopup::make();
    popup->show();
    runFor(0.5);
    popup->setLevel(0.5f);
    check("record-level50@2x");
    popup->dismiss(false);
}

TEST(SpeechScreenPictures, OneXPicturesAtScaleOne) {
    DeviceProfileScope once{uitest::phone(1)};
    for (auto [picture, width, height] : {std::tuple{speechui::SpeechPicture::Button, 11, 43},
                                          std::tuple{speechui::SpeechPicture::ButtonPressed, 11, 43},
                                          std::tuple{speechui::SpeechPicture::DefaultButton, 11, 43},
                                          std::tuple{speechui::SpeechPicture::Logo, 79, 30},
                                          std::tuple{speechui::SpeechPicture::Microphone, 200, 200}}) {
        const auto image = speechui::speechPicture(picture);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->pixelWidth(), width);
        EXPECT_EQ(image->pixelHeight(), height);
    }
    // Bytes that are not a PNG produce no image.
    EXPECT_FALSE(speechui::UIImageWithCharacterArray(reinterpret_cast<const unsigned char*>("not a png"), 9));
}

}  // namespace
