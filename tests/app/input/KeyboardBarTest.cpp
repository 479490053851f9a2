// The keys above the keyboard: where they sit per device, the code each reports with its click, the
// beep of a touch down, the long press of the square/cube key, and a picture of the bar.
#include "app/input/QVKeyboardBar.h"
#include "model/services/QVAppPreferences.h"
#include "model/services/QVPreferenceKeys.h"
#include "platform/UserDefaults.h"
#include "support/TempHome.h"
#include "support/toolkit/LoopbackSounds.h"
#include "support/ui/UiTestSupport.h"
#include "ui/GestureRecognizer.h"
#include "ui/TouchSynthesizer.h"
#include "ui/Window.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using platform::UserDefaults;
using platform::ui::Button;
using platform::ui::DeviceProfile;
using platform::ui::Point;
using platform::ui::Rect;
using platform::ui::TouchPhase;
using platform::ui::Window;

namespace {

// Keeps the reported key codes in the order of the taps.
struct KeyRecorder : QVKeyboardBarProtocol {
    std::vector<int> codes;
    void didHitKeyboardBarKey(int key) override { codes.push_back(key); }
};

// Sounds play on a loopback device, in a temporary home whose settings have their defaults.
class KeyboardBarTest : public LoopbackSounds {
protected:
    void TearDown() override {
        // The window and the views are released before the flush and the run-loop pass, and
        // LoopbackSounds::TearDown runs last.
        window_.reset();
        bar_.reset();
        root_.reset();
        // Leave no open implicit transaction or queued work for the next test.
        platform::ui::Transaction::flush();
        // One pass of the main run loop in its default mode, up to the current clock time.
        platform::RunLoop::main().runOnce(platform::RunLoop::kDefaultMode, platform::Clock::now());
        LoopbackSounds::TearDown();
    }

    // A bar across a window of the device's width, resting on its keyboard.
    void makeBar() {
        // The width comes from the current device profile, so a profile scope active when makeBar
        // is called decides the layout.
        const float width = DeviceProfile::current().orientedScreenSize().width;
        root_ = platform::ui::View::create({0, 0, width, 480});
        // The bar is created with height 0 and then resized to its desired height. It rests at y
        // 100 in the root.
        bar_ = QVKeyboardBar::create({0, 100, width, 0});
        bar_->setFrame({0, 100, width, bar_->desiredHeight()});
        bar_->setDelegate(&recorder_);
        root_->addSubview(bar_);
        // Assigning a new window destroys the one from any earlier makeBar in the same test.
        window_ = std::make_unique<Window>(root_);
        // Lays out the bar now, so that key frames are final before any test reads them.
        bar_->layoutIfNeeded();
    }
    Point centreOf(const Button& key) const {
        // Key frames are relative to the bar, so the bar's origin is added. For the phone's dollar
        // key (33, 4, 30, 44) this gives (48, 126).
        const Rect f = key.frame();
        return {bar_->frame().minX() + f.midX(), bar_->frame().minY() + f.midY()};
    }
    // The stored square/cube choice: true means the key types square.
    static bool squareChoice() { return UserDefaults::standardUserDefaults().boolForKey(kQVSquareChoiceKey); }

    platform::VirtualTimeScope virtualTime_;
    // Every test runs on the phone profile unless a case sets a scope of its own.
    platform::ui::DeviceProfileScope device_{uitest::phone()};
    KeyRecorder recorder_;
    std::shared_ptr<platform::ui::View> root_;
    std::shared_ptr<QVKeyboardBar> bar_;
    std::unique_ptr<Window> window_;
};

TEST_F(KeyboardBarTest, KeysSitWhereTheDeviceTablePutsThem) {
    struct Case {
        platform::ui::Idiom idiom;
        float width;
        // x and width of: local currency, dollar, euro, pound, to, slash, micro, degree, square/cube.
        std::vector<std::pair<float, float>> keys;
        float top, height;
    };
    // Phone keys are 30 wide on a stride of 32 (1, 33, 65, 97). The 50-wide "to" key sits at 135
    // and the next key at 193 (135 + 50 + 8), and the last key ends at 319. The bar height is the
    // key height plus the top inset twice: 44 + 2 × 4 = 52 on a phone and 62 + 2 × 6 = 74 on a
    // tablet.
    const std::vector<Case> cases{
        {platform::ui::Idiom::Phone,
         320,
         {{1, 30}, {33, 30}, {65, 30}, {97, 30}, {135, 50}, {193, 30}, {225, 30}, {257, 30}, {289, 30}},
         4,
         44},
        {platform::ui::Idiom::Tablet,
         768,
         {{4, 64}, {75, 64}, {146, 64}, {217, 64}, {344, 80}, {487, 64}, {558, 64}, {629, 64}, {700, 64}},
         6,
         62},
    };
    for (const Case& c : cases) {
        DeviceProfile profile = uitest::phone();
        profile.setIdiom(c.idiom);
        // The tablet case needs a 768-wide screen so that makeBar lays the bar out across 768
        // points.
        if (c.idiom == platform::ui::Idiom::Tablet) profile.setScreenSize({768, 1024});
        platform::ui::DeviceProfileScope scope(profile);
        makeBar();
        // The gradient is the first sublayer, so it draws under the keys, and it covers the bar's
        // whole bounds.
        EXPECT_EQ(bar_->gradientLayer(), bar_->layer()->sublayers().front());
        EXPECT_EQ(bar_->gradientLayer()->frame(), bar_->bounds());
        const std::vector<std::shared_ptr<Button>> keys{
            bar_->localCurrencyButton(), bar_->dollarButton(), bar_->euroButton(),
            bar_->poundButton(),         bar_->toButton(),     bar_->slashButton(),
            bar_->microButton(),         bar_->degreeButton(), bar_->squareCubeButton()};
        for (size_t i = 0; i < keys.size(); ++i) {
            SCOPED_TRACE("width " + std::to_string(c.width) + " key " + std::to_string(i));
            EXPECT_EQ(keys[i]->frame(), Rect(c.keys[i].first, c.top, c.keys[i].second, c.height));
            // Every key needs a background image for its normal state.
            EXPECT_NE(keys[i]->backgroundImageForState(platform::ui::kControlStateNormal), nullptr);
        }
        EXPECT_EQ(bar_->desiredHeight(), c.idiom == platform::ui::Idiom::Tablet ? 74 : 52);
    }
}

TEST_F(KeyboardBarTest, TheKeyboardUnderItTakesItsHeightByDeviceAndOrientation) {
    struct Case {
        platform::ui::Idiom idiom;
        int orientation;
        float keyboard;
    };
    const Case cases[] = {
        {platform::ui::Idiom::Phone, platform::ui::kOrientationPortrait, 214},
        {platform::ui::Idiom::Phone, platform::ui::kOrientationLandscapeLeft, 162},
        {platform::ui::Idiom::Tablet, platform::ui::kOrientationPortraitUpsideDown, 264},
        {platform::ui::Idiom::Tablet, platform::ui::kOrientationLandscapeRight, 352},
    };
    for (const Case& c : cases) {
        DeviceProfile profile = uitest::phone();
        profile.setIdiom(c.idiom);
        profile.setOrientation(c.orientation);
        platform::ui::DeviceProfileScope scope(profile);
        // A bar made without a frame already gives the keyboard height of the active device and
        // orientation.
        EXPECT_EQ(QVKeyboardBar::create()->keyboardHeight(), c.keyboard) << c.orientation;
    }
}

TEST_F(KeyboardBarTest, EachKeyReportsItsCodeAndClicks) {
    for (const bool square : {true, false}) {
        // The choice is stored before makeBar, because a new bar reads it when it is created.
        UserDefaults::standardUserDefaults().setBool(square, kQVSquareChoiceKey);
        makeBar();
        recorder_.codes.clear();
        const int clicks = DeviceProfile::current().inputClickCount();
        platform::ui::TouchSynthesizer touch(*window_);
        // The taps follow the code order, not the left-to-right layout. The local currency key is
        // drawn first but reports 3.
        for (const auto& key :
             {bar_->dollarButton(), bar_->euroButton(), bar_->poundButton(), bar_->localCurrencyButton(),
              bar_->toButton(), bar_->slashButton(), bar_->microButton(), bar_->degreeButton()})
            touch.tap(centreOf(*key));
        touch.tap(centreOf(*bar_->squareCubeButton()));
        // The square/cube key reports 8 while square is chosen and 9 while cube is chosen.
        const std::vector<int> expected{0, 1, 2, 3, 4, 5, 6, 7, square ? 8 : 9};
        EXPECT_EQ(recorder_.codes, expected);
        // Each of the nine taps adds one input click.
        EXPECT_EQ(DeviceProfile::current().inputClickCount() - clicks, 9);
        EXPECT_EQ(bar_->squareCubeButton()->currentTitle(), square ? "\u00B2" : "\u00B3");
        EXPECT_EQ(bar_->toButton()->currentTitle(), " in ");
    }

    // Without a delegate the keys still click and report to no one.
    bar_->setDelegate(nullptr);
    // After the delegate is cleared, a tap still clicks once and reports no code.
    recorder_.codes.clear();
    const int clicks = DeviceProfile::current().inputClickCount();
    platform::ui::TouchSynthesizer(*window_).tap(centreOf(*bar_->euroButton()));
    EXPECT_TRUE(recorder_.codes.empty());
    EXPECT_EQ(DeviceProfile::current().inputClickCount() - clicks, 1);
}

TEST_F(KeyboardBarTest, AKeyBeepsWhenTheFingerGoesDownWhileSoundsAreOn) {
    for (const bool sounds : {true, false}) {
        SCOPED_TRACE(sounds ? "sounds on" : "sounds off");
        UserDefaults::standardUserDefaults().setBool(sounds, kQVSoundsKey);
        makeBar();
        recorder_.codes.clear();
        render(1);
        platform::ui::TouchSynthesizer touch(*window_);
        const Point at = centreOf(*bar_->euroButton());
        touch.down(1, at);
        // This second-long render follows the touch down, and the key has not typed yet.
        const std::vector<float> down = render(1);
        EXPECT_TRUE(recorder_.codes.empty()) << "the key types on the lift";
        if (sounds) {
            EXPECT_EQ(manager().soundName(), "keybeep");
            ASSERT_NE(manager().player(), nullptr);
            // The whole beep, and nothing after it.
            const double heard = static_cast<double>(soundingFrames(down)) / kRate;
            EXPECT_GT(heard, 0.5 * manager().player()->duration());
            EXPECT_LE(heard, manager().player()->duration() + 0.01);
        } else {
            // With sounds off, the peak stays under 1e-3.
            EXPECT_LT(testsupport::peak(down), 1e-3f);
        }
        // The lift types the key and makes no second sound.
        touch.up(1, at);
        // The euro key reports code 1 on the lift, and the render after it is silent.
        EXPECT_EQ(recorder_.codes, std::vector<int>{1});
        EXPECT_LT(testsupport::peak(render(1)), 1e-3f);
    }
}

TEST_F(KeyboardBarTest, AHeldPressSwitchesSquareAndCubeAndTypesNothing) {
    makeBar();
    ASSERT_TRUE(squareChoice());
    auto key = bar_->squareCubeButton();
    platform::ui::TouchSynthesizer touch(*window_);
    const Point at = centreOf(*key);

    // Just short of the long tap: an ordinary tap of the key shown.
    touch.down(1, at);
    // A hold of 0.7 s stays under the long-press time, while 0.8 s below passes it. So the
    // threshold lies between the two.
    touch.wait(0.7);
    EXPECT_TRUE(key->isHighlighted());
    touch.up(1, at);
    EXPECT_EQ(recorder_.codes, std::vector<int>{8});
    // A wait after the lift shows that a short tap never toggles the choice later.
    touch.wait(1);
    EXPECT_TRUE(squareChoice());

    // Held past it: the key turns to cube at once, loses its highlight, and the lift types nothing.
    touch.down(1, at);
    // The switch happens during the hold, before the lift. The tag follows the title and becomes 3
    // for cube.
    touch.wait(0.8);
    EXPECT_TRUE(key->consumedTap());
    EXPECT_FALSE(key->isHighlighted());
    EXPECT_EQ(key->currentTitle(), "\u00B3");
    EXPECT_EQ(key->tag(), 3);
    EXPECT_FALSE(squareChoice());
    touch.wait(1);
    // This lift follows the switch and adds no code, so the list still holds only the first 8.
    touch.up(1, at);
    EXPECT_EQ(recorder_.codes, std::vector<int>{8});

    // Another long press toggles back; a short tap now types square again.
    touch.down(1, at);
    // The long press toggles back to square, and the short tap after it types 8 and clears
    // consumedTap.
    touch.wait(0.8);
    touch.up(1, at);
    EXPECT_TRUE(squareChoice());
    touch.tap(at);
    EXPECT_EQ(recorder_.codes, (std::vector<int>{8, 8}));
    EXPECT_FALSE(key->consumedTap());

    // A new bar reads the stored choice.
    UserDefaults::standardUserDefaults().setBool(false, kQVSquareChoiceKey);
    // A new bar takes its title from the stored choice, here cube.
    EXPECT_EQ(QVKeyboardBar::create()->squareCubeButton()->currentTitle(), "\u00B3");
}

TEST_F(KeyboardBarTest, APressTheSystemCancelsNeverTogglesLater) {
    makeBar();
    auto key = bar_->squareCubeButton();
    const Point at = centreOf(*key);
    platform::ui::TouchSynthesizer touch(*window_);
    touch.down(1, at);
    touch.wait(0.3);
    // The cancelled phase is sent straight to the window, with no lift.
    window_->sendTouches({{1, TouchPhase::Cancelled, at}});
    // A 2 s wait after the cancel covers the long-press time several times over, so a pending
    // toggle would have fired by now.
    touch.wait(2);
    EXPECT_TRUE(squareChoice());
    EXPECT_FALSE(key->consumedTap());
    EXPECT_EQ(key->currentTitle(), "\u00B2");
    EXPECT_TRUE(recorder_.codes.empty());
}

TEST_F(KeyboardBarTest, PictureOfThePhoneBar) {
    makeBar();
    // Fixed gradient colors and a black background give a stable picture and a definite gap color.
    bar_->gradientLayer()->setColors(
        {platform::ui::Color::rgba(0.55f, 0.58f, 0.63f), platform::ui::Color::rgba(0.33f, 0.35f, 0.4f)});
    window_->rootView().setBackgroundColor(platform::ui::Color::black());
    const auto picture = window_->snapshot();
    ASSERT_FALSE(picture.isEmpty());
    EXPECT_TRUE(picture.writePNG(uitest::outputPath("app-keyboard-bar.png")));
    // A key cap is light, the gap between keys shows the gradient.
    const auto cap = picture.pixel(static_cast<int>(centreOf(*bar_->dollarButton()).x), 100 + 10);
    // x 32 lies between the local currency key (1 to 31) and the dollar key (33 to 63). y 126 is
    // the keys' mid-height: 100 + 4 + 22.
    const auto gap = picture.pixel(32, 100 + 26);
    // uitest::show prints both pixels if the comparison fails.
    EXPECT_GT(cap.r, gap.r) << uitest::show(cap) << " " << uitest::show(gap);
}

}  // namespace
