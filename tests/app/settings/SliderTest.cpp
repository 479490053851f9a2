// The speed slider under a finger on the virtual clock: the zone and the stepping for where the knob
// is held, the knob held to the track, the spring-back that stops the stepping, a touch off the knob's
// height ignored, a slider too narrow for zones; and the highlighted label's sweep.
#include "app/settings/QVCustomSliderView.h"
#include "app/settings/QVHighlightedLabel.h"
#include "startup/Program.h"
#include "support/TempHome.h"
#include "support/ui/UiTestSupport.h"
#include "ui/Animation.h"
#include "ui/Render.h"
#include "ui/TouchSynthesizer.h"
#include "ui/Transaction.h"
#include "ui/Window.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

using namespace platform::ui;

namespace {

// Counts the slider's step calls in each direction. The tests only see the stepping timer through
// these two counters, and every slider in this file reports to the same instance.
struct CountingDelegate : QVCustomSliderProtocol {
    int increases = 0;
    int decreases = 0;
    void increasingValue() override { ++increases; }
    void decreasingValue() override { ++decreases; }
};

// Turns the timer's interval into seconds as a double, so it can be compared with 0.2, 0.1 and so
// on within 1e-9.
double intervalOf(const platform::Timer& timer) {
    return std::chrono::duration<double>(timer.interval()).count();
}

class SliderTest : public uitest::UiTest {
protected:
    // Builds the slider 60 high at y 100 in a 320-wide root. The flush lays everything out before
    // any test reads a frame.
    void SetUp() override {
        auto root = View::create({0, 0, 320, 480});
        root->setBackgroundColor(Color::white(0.12f));
        slider_ = QVCustomSliderView::create({0, 100, 320, 60});
        slider_->setDelegate(&delegate_);
        for (bool left : {true, false}) {
            auto label = QVHighlightedLabel::create();
            label->setBackgroundColor(Color::clear());  // the arrows show through
            left ? slider_->setLeftLabel(label) : slider_->setRightLabel(label);
        }
        root->addSubview(slider_);
        window_ = std::make_unique<Window>(root);
        Transaction::flush();
    }
    void TearDown() override {
        window_.reset();
        slider_.reset();
        uitest::UiTest::TearDown();
    }
    // Reads the model value of the knob layer's position.x, not the value being presented.
    // std::get throws if the value is not stored as a double.
    float knobX() const {
        return static_cast<float>(std::get<double>(slider_->sliderButtonLayer().value("position.x")));
    }
    // A point of the slider, in the window.
    static Point at(float x, float y = 26) { return {x, 100 + y}; }

    // Declared before the slider and window, so these are built before them and destroyed after
    // them.
    testsupport::TempHome home_;
    programs::Program program_{"apptest", {.preferences = true, .mainLoop = true}};
    // Declared before slider_, so it outlives the slider, which holds only its address.
    CountingDelegate delegate_;
    std::shared_ptr<QVCustomSliderView> slider_;
    std::unique_ptr<Window> window_;
};

}  // namespace

// The knob is 68 wide and centred at 160, so 126 to 194. Each side label is 5 from the knob and 5
// from the edge: 5 to 121 and 199 to 315. The vertical inset of 1 centres height 50 in 52.
TEST_F(SliderTest, LaysOutTheKnobInTheMiddleOfASliderFiftyTwoHigh) {
    EXPECT_EQ(slider_->frame(), (Rect{0, 100, 320, 52}));
    // The first pass places the knob and the sides in the height it began with (60) and makes the
    // frame 52 high; the pass that change asks for centres them in 52.
    EXPECT_EQ(slider_->sliderButtonLayer().frame(), (Rect{126, 1, 68, 50}));
    EXPECT_EQ(slider_->leftLabel()->frame(), (Rect{5, 1, 116, 50}));
    EXPECT_EQ(slider_->rightLabel()->frame(), (Rect{199, 1, 116, 50}));
    EXPECT_TRUE(slider_->currentSpeed().empty());
    EXPECT_EQ(slider_->sliderTimer(), nullptr);
}

// The knob travels from 34 to 286: half its width of 68 in from each edge, 126 either side of 160.
// The zone follows the distance from 160 as a share of 126. For example, 200 is 40 away, about
// 0.32, giving zone 2; 223 is 63 away, exactly 0.5, giving zone 3; 300 is held at 286, giving zone
// 6. The label on the side the knob moves toward is hidden.
TEST_F(SliderTest, TheZoneFollowsTheDistanceFromTheMiddle) {
    const struct {
        float x;
        float knob;
        const char* zone;  // empty: at rest
        double interval;
        bool leftShown, rightShown;
    } cases[] = {
        {160, 160, "", 0, true, true},
        {170, 170, "customSliderSpeed1", 0.2, true, false},
        {200, 200, "customSliderSpeed2", 0.1, true, false},  // 40 / 126
        {120, 120, "customSliderSpeed2", 0.1, false, true},
        {223, 223, "customSliderSpeed3", 0.05, true, false},  // 0.5
        {250, 250, "customSliderSpeed4", 0.01, true, false},
        {270, 270, "customSliderSpeed5", 0.001, true, false},
        {300, 286, "customSliderSpeed6", 0.0001, true, false},  // held to the track
        {-50, 34, "customSliderSpeed6", 0.0001, false, true},
    };
    for (const auto& c : cases) {
        slider_->moveSlider(c.x);
        EXPECT_FLOAT_EQ(knobX(), c.knob) << c.x;
        // The raw finger position is recorded even where the knob is held to the track, as with
        // 300 against 286.
        EXPECT_FLOAT_EQ(slider_->currentSliderPos(), c.x);
        EXPECT_EQ(slider_->currentSpeed(), c.zone) << c.x;
        // Only a named zone is expected to have a timer.
        if (*c.zone) {
            ASSERT_NE(slider_->sliderTimer(), nullptr) << c.x;
            EXPECT_NEAR(intervalOf(*slider_->sliderTimer()), c.interval, 1e-9) << c.x;
        }
        EXPECT_EQ(!slider_->leftLabel()->isHidden(), c.leftShown) << c.x;
        EXPECT_EQ(!slider_->rightLabel()->isHidden(), c.rightShown) << c.x;
        // Ends the touch, so each case starts from rest at 160.
        slider_->touchesEnded({});
    }
}

// Holding at 200 (zone 2, every 0.1 s) for 1 s gives exactly 10 increases, and moving right only
// ever increases.
TEST_F(SliderTest, AHeldKnobStepsAtItsZoneUntilReleasedAndAgainWhenHeldAgain) {
    TouchSynthesizer fingers(*window_);
    fingers.down(1, at(160));
    fingers.move(1, at(200));
    EXPECT_EQ(slider_->currentSpeed(), "customSliderSpeed2");
    fingers.wait(1.0);
    EXPECT_EQ(delegate_.increases, 10) << "every 0.1 s";
    EXPECT_EQ(delegate_.decreases, 0);

    // Past the end the knob is held at 286, the sixth zone; a late timer fires once per pass.
    fingers.move(1, at(300));
    EXPECT_FLOAT_EQ(knobX(), 286);
    EXPECT_EQ(slider_->currentSpeed(), "customSliderSpeed6");
    const int before = delegate_.increases;
    // The 0.0001 s interval is shorter than a pass, so only a rise in the count is checked, not an
    // exact number.
    fingers.wait(0.05);
    EXPECT_GT(delegate_.increases, before);

    // Let go: the knob springs back and the stepping stops.
    fingers.up(1, at(300));
    EXPECT_FLOAT_EQ(knobX(), 160);
    EXPECT_TRUE(slider_->currentSpeed().empty());
    EXPECT_EQ(slider_->sliderTimer(), nullptr);
    const int released = delegate_.increases;
    fingers.wait(1.0);
    EXPECT_EQ(delegate_.increases, released);

    // The same zone as before starts the stepping again, this time downwards.
    fingers.down(1, at(160));
    fingers.move(1, at(120));
    EXPECT_EQ(slider_->currentSpeed(), "customSliderSpeed2");
    fingers.wait(0.5);
    EXPECT_EQ(delegate_.decreases, 5);
    fingers.up(1, at(120));
}

// Each finger goes down at the knob and moves to 250, which would be zone 4 if it counted. The y
// values are above the slider, the knob's top and bottom edges (1 and 51, which are excluded), and
// below it.
TEST_F(SliderTest, ATouchAboveOrBelowTheKnobDoesNotMoveIt) {
    TouchSynthesizer fingers(*window_);
    const Rect knob = slider_->sliderButtonLayer().frame();
    // Only strictly between the knob's top and bottom does a finger move it.
    for (float y : {-30.0f, knob.minY(), knob.maxY(), 90.0f}) {
        fingers.down(1, at(160));
        fingers.move(1, at(250, y));
        EXPECT_FLOAT_EQ(knobX(), 160) << y;
        EXPECT_TRUE(slider_->currentSpeed().empty()) << y;
        fingers.up(1, at(250, y));
    }
    // Waiting 1 s after all four tries proves no timer was ever started.
    fingers.wait(1);
    EXPECT_EQ(delegate_.increases + delegate_.decreases, 0);
}

// touchesCancelled resets the slider just as touchesEnded does: the timer is gone and the knob is
// back at 160.
TEST_F(SliderTest, ACancelledTouchStopsTheSteppingAsALiftedOneDoes) {
    slider_->moveSlider(250);
    ASSERT_NE(slider_->sliderTimer(), nullptr);
    slider_->touchesCancelled({});
    EXPECT_EQ(slider_->sliderTimer(), nullptr);
    EXPECT_FLOAT_EQ(knobX(), 160);
}

// At 68 the slider is exactly as wide as the knob, and at 40 it is narrower. In both cases the
// knob stays at width / 2 for x at 0, at the width and at 500, and no zone or timer appears. These
// sliders are never put in a window.
TEST_F(SliderTest, ASliderNoWiderThanTheKnobHasNoZones) {
    for (float width : {68.0f, 40.0f}) {
        auto narrow = QVCustomSliderView::create({0, 0, width, 52});
        narrow->setDelegate(&delegate_);
        for (float x : {0.0f, width, 500.0f}) {
            narrow->moveSlider(x);
            EXPECT_FLOAT_EQ(
                static_cast<float>(std::get<double>(narrow->sliderButtonLayer().value("position.x"))),
                width / 2)
                << width << " " << x;
            EXPECT_TRUE(narrow->currentSpeed().empty());
            EXPECT_EQ(narrow->sliderTimer(), nullptr);
        }
    }
}

// Straight after setup only the left label's left shade is animating. After 0.6 s the right
// label's is too. The snapshot is only written out to look at; it is not compared with anything.
TEST_F(SliderTest, TheSideLabelsSweepTheRightOneHalfASecondLater) {
    EXPECT_NE(slider_->leftLabel()->leftLayer().animationForKey(QVHighlightedLabel::kAnimationKey), nullptr);
    EXPECT_EQ(slider_->rightLabel()->leftLayer().animationForKey(QVHighlightedLabel::kAnimationKey), nullptr);
    runFor(0.6);
    EXPECT_NE(slider_->rightLabel()->leftLayer().animationForKey(QVHighlightedLabel::kAnimationKey), nullptr);

    const Bitmap picture = window_->snapshot();
    picture.writePNG(uitest::outputPath("speed-slider.png"));
}

using HighlightedLabelTest = uitest::UiTest;

// In a 100-wide label the window is 15 wide at x 0, the left shade lies one label width to its
// left, and the right shade starts at the window's right edge (15). All three stay hidden until an
// animation starts.
TEST_F(HighlightedLabelTest, TheWindowAndShadesSweepAcrossAndRest) {
    auto label = QVHighlightedLabel::create({0, 0, 100, 30});
    label->setNeedsLayout();
    label->layoutIfNeeded();
    EXPECT_EQ(label->centerLayer().frame(), (Rect{0, 0, 15, 30}));
    EXPECT_EQ(label->leftLayer().frame(), (Rect{-100, 0, 100, 30}));
    EXPECT_EQ(label->rightLayer().frame(), (Rect{15, 0, 100, 30}));
    EXPECT_EQ(label->animationDuration(), 2.0f);
    for (const Layer* part : {&label->centerLayer(), &label->leftLayer(), &label->rightLayer()})
        EXPECT_TRUE(part->isHidden());

    // Each row moves its layer by one label width, plus 100 from the left or minus 100 from the
    // right. The third keyframe repeats the second, so the layer rests at the far end for the
    // second half of the cycle.
    const struct {
        bool fromLeft;
        const Layer* layer;
        double values[3];
    } cases[] = {
        {true, &label->centerLayer(), {0, 100, 100}},  {true, &label->leftLayer(), {-100, 0, 0}},
        {true, &label->rightLayer(), {15, 115, 115}},  {false, &label->centerLayer(), {100, 0, 0}},
        {false, &label->leftLayer(), {0, -100, -100}}, {false, &label->rightLayer(), {115, 15, 15}},
    };
    for (const auto& c : cases) {
        label->startAnimationFromLeft(c.fromLeft);
        // The flush commits the animation before it is looked up. Time is measured from just after
        // the flush.
        Transaction::flush();
        auto animation = std::dynamic_pointer_cast<const KeyframeAnimation>(
            c.layer->animationForKey(QVHighlightedLabel::kAnimationKey));
        ASSERT_NE(animation, nullptr);
        EXPECT_EQ(animation->keyPath(), "position.x");
        ASSERT_EQ(animation->values().size(), 3U);
        for (size_t i = 0; i < 3; ++i) EXPECT_EQ(std::get<double>(animation->values()[i]), c.values[i]) << i;
        EXPECT_FALSE(animation->autoreverses());
        EXPECT_FLOAT_EQ(animation->duration(), 2.0f);
        EXPECT_FALSE(c.layer->isHidden());
        // Across in the first half of the cycle, at the far end in the second, and again.
        const double begin = mediaTime();
        const auto xAt = [&](double t) {
            return std::get<double>(c.layer->presentationValue("position.x", begin + t));
        };
        // At 0.5 s the layer is halfway; for the window from the left that is (0 + 100) / 2 = 50.
        // At 2.5 s it is halfway again, because the 2 s cycle repeats without reversing.
        EXPECT_NEAR(xAt(0.5), (c.values[0] + c.values[1]) / 2, 0.5);
        EXPECT_NEAR(xAt(1.5), c.values[1], 0.5);
        EXPECT_NEAR(xAt(2.5), (c.values[0] + c.values[1]) / 2, 0.5);
    }

    // Stopping hides all three layers again and removes their keyed animations.
    label->stopAnimation();
    for (const Layer* part : {&label->centerLayer(), &label->leftLayer(), &label->rightLayer()}) {
        EXPECT_TRUE(part->isHidden());
        EXPECT_EQ(part->animationForKey(QVHighlightedLabel::kAnimationKey), nullptr);
    }
}
