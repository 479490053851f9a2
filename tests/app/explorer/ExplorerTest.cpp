// The category explorer around the category views, and its rulers: layout per device, loading a
// category, the indicators, the buttons and the gestures; a picture of each for a person to look at.
#include "app/explorer/QVCategoryExplorerView.h"
#include "app/explorer/QVRulerLayer.h"
#include "model/commands/QVConversionDataManager.h"
#include "model/services/QVAppPreferences.h"
#include "model/services/QVAppServices.h"
#include "model/services/QVPreferenceKeys.h"
#include "model/units/QVConversionManager.h"
#include "platform/Clock.h"
#include "platform/Locale.h"
#include "platform/RunLoop.h"
#include "platform/UserDefaults.h"
#include "support/Golden.h"
#include "support/TempHome.h"
#include "support/toolkit/LoopbackSounds.h"
#include "support/ui/UiTestSupport.h"
#include "ui/DeviceProfile.h"
#include "ui/TouchSynthesizer.h"
#include "ui/Transaction.h"
#include "ui/Window.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using platform::Decimal;
using platform::ui::DeviceProfileScope;
using platform::ui::Idiom;
using platform::ui::Rect;

// Builds a device profile at screen scale 1 for the given idiom and orientation; only a tablet
// gets an explicit 768 by 1024 screen, so a phone keeps whatever size a fresh profile has.
platform::ui::DeviceProfile device(Idiom idiom, int orientation = platform::ui::kOrientationPortrait) {
    platform::ui::DeviceProfile profile;
    profile.setIdiom(idiom);
    profile.setScreenScale(1);
    if (idiom == Idiom::Tablet) profile.setScreenSize({768, 1024});
    profile.setOrientation(orientation);
    return profile;
}

// Stands in as the explorer's delegate and records each button callback by name, in the order
// received, so a test can compare the whole sequence at once.
struct ExplorerRecorder : QVUnitExplorerProtocol {
    std::vector<std::string> calls;
    // Starts at -1 so a test can tell whether the explorer ever forwarded an interval; a real
    // interval is compared against the view's own.
    double interval = -1;
    void setAccelerationUpdateInterval(double seconds) override { interval = seconds; }
    void didHitMenuButton() override { calls.push_back("menu"); }
    void showMinmaxPopup() override { calls.push_back("minmax"); }
    void showHelp() override { calls.push_back("help"); }
    void soundOnOff() override { calls.push_back("sound"); }
    void actionTapped() override { calls.push_back("action"); }
};

// Each test builds a window, root view and explorer through show(), under virtual time and a phone
// profile unless the test opens its own DeviceProfileScope on top. The recorder is declared before
// the explorer, so it is destroyed after it and the delegate pointer never outlives its target.
class ExplorerTest : public LoopbackSounds {
protected:
    // Releases the window before the explorer and root, then flushes pending layer transactions
    // and runs the main loop once at the current time, all before the base class's own teardown.
    void TearDown() override {
        window_.reset();
        explorer_.reset();
        root_.reset();
        platform::ui::Transaction::flush();
        platform::RunLoop::main().runOnce(platform::RunLoop::kDefaultMode, platform::Clock::now());
        LoopbackSounds::TearDown();
    }
    // The model is a shared singleton, so its state carries from one test to the next; every test
    // that needs a category sets it through useCategory first.
    static QVConversionDataManager& model() { return QVConversionDataManager::sharedManager(); }
    // Loads the shared model from the default conversion string for the type. The ASSERT inside
    // this void helper ends only the helper, not the calling test.
    static void useCategory(QVConversionUnitType type) {
        ASSERT_TRUE(model().populateFromString(*QVAppPreferences::defaultConversionForType(type)));
    }
    // The explorer as a window's root, laid out, showing the model's category.
    QVCategoryExplorerView& show(const Rect& frame, bool load = true) {
        // The window sizes its root to the screen: the explorer sits in it at its own frame.
        root_ = platform::ui::View::create({0, 0, frame.maxX(), frame.maxY()});
        // In landscape the explorer is clear over the main screen's dark background.
        root_->setBackgroundColor(platform::ui::Color::white(0.12f));
        // The delegate is set before the explorer joins the view tree, so anything it forwards
        // later goes to the recorder.
        explorer_ = QVCategoryExplorerView::create(frame);
        explorer_->setDelegate(&recorder_);
        root_->addSubview(explorer_);
        // The window is built around a root that already holds the explorer; replacing window_ on
        // a second show() discards the previous tree.
        window_ = std::make_unique<platform::ui::Window>(root_);
        // Sizes the explorer for the profile in effect now, before any category is loaded into it.
        explorer_->sizeFrameAndLayersToOrientation();
        // With load false the explorer stays empty; the layout test and the gesture-refusal test
        // rely on that.
        if (load)
            explorer_->loadExplorerViewWithConversionDataManagerForUnitType(model().conversionType(), false);
        // Flushes so the frames and layers are committed before the caller inspects them.
        platform::ui::Transaction::flush();
        return *explorer_;
    }
    // Converts fractional seconds to the clock's own duration and runs the main loop until that
    // deadline; under VirtualTimeScope this advances virtual time, for example 1.0 becomes one
    // clock second.
    static void runFor(double seconds) {
        platform::RunLoop::main().runUntil(
            platform::Clock::now() +
            std::chrono::duration_cast<platform::Clock::duration>(std::chrono::duration<double>(seconds)));
    }

    platform::VirtualTimeScope virtualTime_;
    // The default phone profile; cases that need another device push a scope of their own above
    // it.
    DeviceProfileScope device_{device(Idiom::Phone)};
    ExplorerRecorder recorder_;
    std::shared_ptr<platform::ui::View> root_;
    std::shared_ptr<QVCategoryExplorerView> explorer_;
    std::unique_ptr<platform::ui::Window> window_;
};

// Checks the frames of the gesture area, the holder, the buttons and the rulers for a phone and
// for a tablet in both orientations.
TEST_F(ExplorerTest, LaysOutPerDeviceAndOrientation) {
    struct Case {
        const char* name;
        platform::ui::DeviceProfile profile;
        Rect frame;
        Rect gesture, holder, help, sound, sourceMax, targetMin, leftRuler;
        float overlay;
        bool buttonsHidden;
    };
    // Worked numbers: the holder is centred in the gesture area, so on a phone x is (320-256)/2 =
    // 32 and y is (357-256)/2 = 50.5, and in tablet landscape y is (617-512)/2 = 52.5. The target
    // min label sits at the bottom-right corner, 320-40 = 280 and 400-16 = 384. The left ruler
    // runs from just below the first bound label down to the last one, 43+16 = 59 and 384-59 =
    // 325.
    const Case cases[] = {
        {"phone",
         device(Idiom::Phone),
         {0, 0, 320, 400},
         {0, 43, 320, 357},
         {32, 50.5f, 256, 256},
         {81, 0, 79, 43},
         {0, 0, 81, 34},
         {0, 43, 40, 16},
         {280, 384, 40, 16},
         {0, 59, 32, 325},
         75,
         false},
        {"tablet portrait",
         device(Idiom::Tablet),
         {0, 0, 768, 800},
         {0, 64, 768, 736},
         {128, 112, 512, 512},
         {226, 0, 158, 86},
         {64, 0, 162, 68},
         {0, 100, 40, 16},
         {728, 784, 40, 16},
         {0, 116, 32, 668},
         150,
         false},
        {"tablet landscape",
         device(Idiom::Tablet, platform::ui::kOrientationLandscapeLeft),
         {0, 0, 576, 700},
         {0, 83, 576, 617},
         {32, 52.5f, 512, 512},
         {0, 0, 0, 0},
         {60, 0, 162, 68},
         {0, 83, 40, 16},
         {536, 684, 40, 16},
         {0, 99, 32, 585},
         110,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeviceProfileScope scope(c.profile);
        QVCategoryExplorerView& explorer = show(c.frame, false);
        EXPECT_EQ(explorer.gestureArea()->frame(), c.gesture);
        EXPECT_EQ(explorer.host()->frame(), c.holder);
        EXPECT_EQ(explorer.host()->superview(), explorer.gestureArea().get());
        // In landscape the command buttons are hidden, and the help button's frame is not checked
        // there.
        if (!c.buttonsHidden) {
            EXPECT_EQ(explorer.commandButtons()[0]->frame(), c.help);
        }
        // The sound button, index 2, is checked in every case, hidden or not.
        EXPECT_EQ(explorer.commandButtons()[2]->frame(), c.sound);
        for (const auto& button : explorer.commandButtons()) EXPECT_EQ(button->isHidden(), c.buttonsHidden);
        EXPECT_EQ(explorer.boundButtons()[0]->frame(), c.sourceMax);
        EXPECT_EQ(explorer.boundButtons()[3]->frame(), c.targetMin);
        EXPECT_EQ(explorer.leftRuler()->frame(), c.leftRuler);
        // The right ruler mirrors the left one at the frame width minus 32, for example 320-32 =
        // 288 on a phone.
        Rect right = c.leftRuler;
        right.origin.x = c.frame.width() - 32;
        EXPECT_EQ(explorer.rightRuler()->frame(), right);
        EXPECT_EQ(explorer.overlayHeight(), c.overlay);
    }
}

TEST_F(ExplorerTest, LoadsACategoryFramedAndTitledAndKeepsTheOldViewForOneWithout) {
    DeviceProfileScope scope(device(Idiom::Tablet, platform::ui::kOrientationLandscapeLeft));
    useCategory(QVConversionUnitTypeTemperature);
    QVCategoryExplorerView& explorer = show({0, 0, 576, 700});
    const auto view = explorer.categoryView();
    ASSERT_TRUE(view);
    EXPECT_EQ(view->conversionType(), QVConversionUnitTypeTemperature);
    const float h = 700;
    // Worked numbers for h = 700: y is (512-700)/2 + 16 = -78 and the height is 684, so the
    // temperature view starts above the 512-point holder.
    EXPECT_EQ(view->frame(), Rect(0, (512 - h) / 2 + 16, 512, h - 16));
    // The view's explorer delegate is the holder, not the explorer itself.
    EXPECT_EQ(view->unitExplorerDelegate(), explorer.host().get());
    // The interval the view asks for has been passed on to the explorer's delegate.
    EXPECT_EQ(recorder_.interval, view->accelerationUpdateInterval());
    ASSERT_TRUE(explorer.currentSourceMaxValue());
    EXPECT_EQ(explorer.boundButtons()[0]->currentTitle(),
              QVAppServices::formattedStringForNumber(*view->sourceMaxValue()));
    EXPECT_EQ(explorer.boundButtons()[3]->currentTitle(),
              QVAppServices::formattedStringForNumber(*view->targetMinValue()));

    // A category without a view: the old one stays, stopped.
    for (int type : {0, 19, 22}) {
        // Loading with animation, each of these types leaves the very same view object in place,
        // compared by pointer.
        explorer.loadExplorerViewWithConversionDataManagerForUnitType(type, true);
        EXPECT_EQ(explorer.categoryView(), view) << type;
    }
    // Another category replaces it, flipping the gesture area only when animated (in landscape).
    EXPECT_TRUE(explorer.gestureArea()->layer()->animationKeys().empty());
    useCategory(QVConversionUnitTypeLength);
    // An update without animation must leave the gesture area's layer without animations.
    explorer.updateExplorerViewWithConversionDataManagerWithAnimation(false);
    EXPECT_TRUE(explorer.gestureArea()->layer()->animationKeys().empty());
    explorer.loadExplorerViewWithConversionDataManagerForUnitType(QVConversionUnitTypeLength, true);
    // Loading with animation in landscape adds an animation to the gesture area's layer.
    EXPECT_FALSE(explorer.gestureArea()->layer()->animationKeys().empty());
    ASSERT_TRUE(explorer.categoryView());
    EXPECT_EQ(explorer.categoryView()->conversionType(), QVConversionUnitTypeLength);
    // The earlier view has left the holder, so only the new one remains.
    EXPECT_EQ(explorer.host()->subviews().size(), 1u);
    // Unlike the temperature view, the length view fills the 512-point holder exactly.
    EXPECT_EQ(explorer.categoryView()->frame(), Rect(0, 0, 512, 512));
}

TEST_F(ExplorerTest, BoundTitlesFollowTheNumberOfDigits) {
    struct Case {
        QVConversionUnitType type;
        // Source max, source min, target max, target min; with no digit, then with four.
        std::vector<std::string> none, four;
    };
    // With no digits the bounds are rounded to whole numbers, for example -459.67 becomes -460 and
    // 32.8084 becomes 33.
    const Case cases[] = {
        {QVConversionUnitTypeTemperature,
         {"1,340", "-460", "727", "-273"},
         {"1,340.33", "-459.67", "726.85", "-273.15"}},
        {QVConversionUnitTypeLength, {"10", "0", "33", "0"}, {"10", "0", "32.8084", "0"}},
    };
    // User defaults are shared by the process, so each case sets the digit count itself before
    // loading.
    auto& defaults = platform::UserDefaults::standardUserDefaults();
    const auto titles = [](const QVCategoryExplorerView& explorer) {
        std::vector<std::string> shown;
        for (const auto& button : explorer.boundButtons()) shown.push_back(button->currentTitle());
        return shown;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // Reset to zero because the previous case leaves it at four.
        defaults.setInteger(0, kQVNumberOfDigitsKey);
        useCategory(c.type);
        EXPECT_EQ(titles(show({0, 0, 320, 400})), c.none) << "on loading";
        // The titles are written when the view loads or updates, not when the setting changes.
        defaults.setInteger(4, kQVNumberOfDigitsKey);
        // explorer_ is the same explorer that show() returned just before.
        EXPECT_EQ(titles(*explorer_), c.none);
        explorer_->updateExplorerViewWithConversionDataManagerWithAnimation(false);
        EXPECT_EQ(titles(*explorer_), c.four) << "on updating";
    }
}

// A bound's label shows its whole number, however long (ten kilometres are 32,808 feet, and a
// French number has spaces between its thousands): it grows from its side, the numbers on the
// right ending at the explorer's edge. Short numbers keep the label's own width.
TEST_F(ExplorerTest, BoundLabelsShowTheirWholeNumber) {
    struct Case {
        const char* locale;
        const char* bounds;  // of the length category's default conversion: source and target
        const char* targetMax;
    } cases[] = {
        {"fr_FR", "0|100000|0|328083.98950131233595800524934383202", "328\u202F083,99"},
        {"en_US", "0|100000|0|328083.98950131233595800524934383202", "328,083.99"},
        {"fr_FR", "0|10|0|32.808398950131233595800524934383202", "32,81"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + " " + c.targetMax);
        platform::Locale::setCurrentIdentifier(c.locale);
        // Keeps the default length conversion up to and including its fourth '|' from the end,
        // then appends the case's four bound fields. Each rfind starts one character before the
        // previous separator, so four passes land on the fourth-to-last one.
        std::string conversion = *QVAppPreferences::defaultConversionForType(QVConversionUnitTypeLength);
        size_t fields = conversion.size();
        for (int i = 0; i < 4; ++i) fields = conversion.rfind('|', fields - 1);
        ASSERT_TRUE(model().populateFromString(conversion.substr(0, fields + 1) + c.bounds));
        QVCategoryExplorerView& explorer = show({0, 0, 320, 400});
        const auto bounds = explorer.boundButtons();
        // Index 2 is the target max label, whose number is the longest.
        EXPECT_EQ(bounds[2]->currentTitle(), c.targetMax);
        for (size_t i = 0; i < bounds.size(); ++i) {
            const auto& label = *bounds[i];
            // Measured against a very wide box of height 16, so any width the label needs to show
            // the whole title counts.
            EXPECT_GE(label.frame().width(), label.sizeThatFits({1e4f, 16}).width) << label.currentTitle();
            // Short numbers keep at least the 40-point width the labels have by default.
            EXPECT_GE(label.frame().width(), 40);
            // The two source labels start at the explorer's left edge; the two target labels end
            // at its right edge, 320.
            if (i < 2) EXPECT_EQ(label.frame().minX(), 0);
            if (i >= 2) EXPECT_EQ(label.frame().maxX(), 320);
        }
        // The picture is only written out for a person to look at; it is not compared.
        window_->snapshot().writePNG(uitest::outputPath(std::string("explorer-bounds-") + c.locale + ".png"));
    }
    // The locale is process-wide, so it is set back for the tests that follow.
    platform::Locale::setCurrentIdentifier("en_US");
}

TEST_F(ExplorerTest, IndicatorsFollowThePercentageTurnedForInvertedUnits) {
    useCategory(QVConversionUnitTypeFuel);
    QVCategoryExplorerView& explorer = show({0, 0, 320, 400});
    const auto& units = QVConversionManager::sharedManager();
    // The test needs exactly one inverted unit between source and target, or it would check only
    // one of the two branches.
    const bool sourceInverted = units.isUnitInvertedFromSI(model().sourceUnit());
    const bool targetInverted = units.isUnitInvertedFromSI(model().targetUnit());
    ASSERT_NE(sourceInverted, targetInverted) << "the fuel conversion shows both cases";
    // An inverted unit's ruler shows the complement, 100 - 30 = 70.
    explorer.animatePercentage(30);
    EXPECT_FLOAT_EQ(explorer.leftRuler()->currentIndicatorPercentage(), sourceInverted ? 70 : 30);
    EXPECT_FLOAT_EQ(explorer.rightRuler()->currentIndicatorPercentage(), targetInverted ? 70 : 30);
}

TEST_F(ExplorerTest, ButtonsTellTheDelegateAndBoundButtonsDoNothing) {
    useCategory(QVConversionUnitTypeLength);
    QVCategoryExplorerView& explorer = show({0, 0, 320, 400});
    // Titles are saved before the taps so any change made by tapping would show.
    const std::vector<std::string> titles = {explorer.boundButtons()[0]->currentTitle(),
                                             explorer.boundButtons()[1]->currentTitle()};
    // Touch-up on every bound button must neither reach the delegate nor change its title.
    for (const auto& bound : explorer.boundButtons())
        bound->sendActionsForControlEvents(platform::ui::kControlEventTouchUpInside);
    EXPECT_TRUE(recorder_.calls.empty());
    EXPECT_EQ(explorer.boundButtons()[0]->currentTitle(), titles[0]);
    for (const auto& button : explorer.commandButtons())
        button->sendActionsForControlEvents(platform::ui::kControlEventTouchUpInside);
    // The callbacks arrive in the order of commandButtons: help, menu, sound, then action.
    EXPECT_EQ(recorder_.calls, (std::vector<std::string>{"help", "menu", "sound", "action"}));
}

TEST_F(ExplorerTest, GesturesReachTheViewAndAreRefusedWithoutOne) {
    // No category is loaded, so there is no view to receive the pan.
    QVCategoryExplorerView& empty = show({0, 0, 320, 400}, false);
    platform::ui::TouchSynthesizer touches(*window_);
    touches.pan({160, 300}, {160, 120}, 10);
    // Nothing was recorded in the holder without a view.
    EXPECT_TRUE(empty.host()->percentages().empty());

    useCategory(QVConversionUnitTypeLength);
    // A second show() replaces the empty explorer and its window with one that has the length
    // category loaded.
    QVCategoryExplorerView& explorer = show({0, 0, 320, 400});
    platform::ui::TouchSynthesizer moves(*window_);
    moves.tap({160, 200});
    moves.pan({160, 300}, {160, 120}, 10);
    // Once a view is present, the pan leaves percentages in the holder.
    EXPECT_FALSE(explorer.host()->percentages().empty());
    // The rulers follow what the view announced (metres and feet rise with the value).
    EXPECT_FLOAT_EQ(explorer.leftRuler()->currentIndicatorPercentage(),
                    explorer.host()->percentages().back());
}

// What the explorer shows, one part a line: frames, bound titles and the indicators' places.
std::string explorerDump(const QVCategoryExplorerView& explorer) {
    // One line per frame, with each bound's title and each ruler's indicator on an indented line
    // beneath it, so any change shows up as a line diff against the golden file.
    std::ostringstream out;
    const auto rect = [&out](const char* name, const Rect& r) {
        out << name << " (" << r.origin.x << ", " << r.origin.y << ", " << r.size.width << ", "
            << r.size.height << ")\n";
    };
    rect("gesture area", explorer.gestureArea()->frame());
    rect("holder", explorer.host()->frame());
    // The category view line appears only when a view is loaded.
    if (const auto& view = explorer.categoryView()) rect("category view", view->frame());
    const char* bounds[] = {"source max", "source min", "target max", "target min"};
    for (size_t i = 0; i < 4; ++i) {
        rect(bounds[i], explorer.boundButtons()[i]->frame());
        out << "  title " << explorer.boundButtons()[i]->currentTitle() << "\n";
    }
    // Both rulers are written in the same format; the label is chosen by comparing against the
    // left ruler.
    for (const auto* ruler : {explorer.leftRuler().get(), explorer.rightRuler().get()}) {
        rect(ruler == explorer.leftRuler().get() ? "left ruler" : "right ruler", ruler->frame());
        out << "  indicator " << ruler->currentIndicatorPercentage() << " % at " << ruler->indicatorPosition()
            << "\n";
    }
    return out.str();
}

// Golden dumps and reference pictures in tests/fixtures/app/explorer/ (QV_UPDATE_GOLDENS=1 writes them
// again); the pictures are also left in the test output for a person to look at.
TEST_F(ExplorerTest, ThreeCategoriesOnAPhoneAndATabletMatchTheGoldenDumps) {
    struct Case {
        const char* name;
        platform::ui::DeviceProfile profile;
        Rect frame;
    };
    const Case cases[] = {{"phone", device(Idiom::Phone), {0, 0, 320, 416}},
                          {"tablet-landscape",
                           device(Idiom::Tablet, platform::ui::kOrientationLandscapeLeft),
                           {0, 0, 576, 704}}};
    // The golden text files and reference pictures are read from the fixtures directory.
    const std::filesystem::path goldens = testsupport::fixturesDir() / "app" / "explorer";
    for (const Case& c : cases) {
        DeviceProfileScope scope(c.profile);
        // Three categories on each of two devices, giving six dump and picture pairs.
        for (QVConversionUnitType type :
             {QVConversionUnitTypeLength, QVConversionUnitTypeTemperature, QVConversionUnitTypeCurrency}) {
            // The name joins the device name and the type's numeric value, and it names all three
            // files.
            const std::string name = std::string(c.name) + "-" + std::to_string(type);
            SCOPED_TRACE(name);
            useCategory(type);
            // Seeding before show() makes the currency view's random draw repeat from run to run.
            std::srand(1);  // the currency view puts a treasure drawn at random in its safe
            show(c.frame);
            // Lets one virtual second of run loop pass before the dump and the picture are taken.
            runFor(1.0);
            const std::string dump = explorerDump(*explorer_);
            testsupport::expectMatchesGolden(dump, goldens / (name + ".txt"));
            const platform::ui::Bitmap picture = window_->snapshot();
            // The picture goes to the test output whether or not it matches the reference.
            EXPECT_TRUE(picture.writePNG(uitest::outputPath("app-explorer-" + name + ".png")));
            uitest::expectMatchesReference(picture, goldens / (name + ".png"));
        }
    }
}

// --- The ruler.

TEST(RulerTest, ScaleAndTicksPerDevice) {
    struct Case {
        const char* name;
        platform::ui::DeviceProfile profile;
        int ticks, gap;
        float length;
    };
    // The scale length is the ticks plus the gaps between them, so the phone's is 41 + 40 x 4 =
    // 201 points.
    const Case cases[] = {
        {"phone", device(Idiom::Phone), 41, 4, 41 + 40 * 4},
        {"tablet portrait", device(Idiom::Tablet), 111, 5, 111 + 110 * 5},
        {"tablet landscape", device(Idiom::Tablet, platform::ui::kOrientationLandscapeRight), 81, 5,
         81 + 80 * 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeviceProfileScope scope(c.profile);
        // The scale depends only on the profile that is current when it is asked for.
        const auto scale = QVRulerLayer::currentScale();
        EXPECT_EQ(scale.ticks, c.ticks);
        EXPECT_EQ(scale.gap, c.gap);
        EXPECT_EQ(scale.length(), c.length);
        QVRulerLayer ruler(0);
        ruler.setFrame({0, 0, 32, 1000});
        // The scale is centred in the ruler and rounded down: on a phone (1000-201)/2 = 399.5
        // gives 399.
        EXPECT_EQ(ruler.scaleTop(), std::floor((1000 - c.length) / 2));
    }
    // A 32-point ruler: long, medium and short ticks of 12, 9 and 6; a wide one scales them.
    EXPECT_EQ(QVRulerLayer::tickLength(0, 32), 12);
    EXPECT_EQ(QVRulerLayer::tickLength(20, 32), 12);
    EXPECT_EQ(QVRulerLayer::tickLength(5, 32), 9);
    EXPECT_EQ(QVRulerLayer::tickLength(7, 32), 6);
    EXPECT_EQ(QVRulerLayer::tickLength(10, 240), 20);
}

TEST(RulerTest, IndicatorMovesOverADurationProportionalToTheDistance) {
    platform::VirtualTimeScope time;
    DeviceProfileScope scope(device(Idiom::Phone));
    auto ruler = std::make_shared<QVRulerLayer>(1);
    // Before a layout there is no height: the move is at once.
    ruler->animateIndicatorPercentage(50);
    ASSERT_TRUE(ruler->indicatorLayer()->animationForKey("position.y"));
    EXPECT_EQ(ruler->indicatorLayer()->animationForKey("position.y")->duration(), 0);

    ruler->setFrame({0, 0, 32, 400});
    const float top = ruler->scaleTop(), length = QVRulerLayer::currentScale().length();
    EXPECT_FLOAT_EQ(ruler->currentIndicatorPercentage(), 50) << "kept across the layout";
    // With a 400-point frame on a phone, top is floor((400-201)/2) = 99, so 50 % sits at 99 + 0.5
    // + 100.5 = 200.
    EXPECT_FLOAT_EQ(ruler->indicatorPosition(), top + 0.5f + length / 2);
    // The 16-point indicator is centred on its position, here y = 200 - 8 = 192.
    EXPECT_EQ(ruler->indicatorLayer()->frame(), Rect(0, ruler->indicatorPosition() - 8, 16, 16));
    ASSERT_TRUE(ruler->indicatorLayer()->animationForKey("opacity"));

    ruler->animateIndicatorPercentage(100);
    // 100 % sits at the top of the scale and 0 % at its bottom, so a higher percentage is drawn
    // higher up.
    EXPECT_FLOAT_EQ(ruler->indicatorPosition(), top + 0.5f);
    ruler->animateIndicatorPercentage(0);
    EXPECT_FLOAT_EQ(ruler->indicatorPosition(), top + 0.5f + length);
    // From 0 % the indicator sits at 300.5, so it moves up 200 points, half of the 400-point
    // height, which takes 0.2 s.
    ruler->translateIndicatorToPosition(ruler->indicatorPosition() - 200);  // half the height
    EXPECT_NEAR(ruler->indicatorLayer()->animationForKey("position.y")->duration(), 0.2, 1e-6);
    // A move of zero distance is given a zero duration.
    ruler->translateIndicatorToPosition(ruler->indicatorPosition());
    EXPECT_EQ(ruler->indicatorLayer()->animationForKey("position.y")->duration(), 0);
}

}  // namespace
