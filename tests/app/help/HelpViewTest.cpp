/*
 * Tests the help overlay that reveals its steps one after another. Steps are added as a picture
 * layer, a layer without a picture, or a flash step. startTransitions runs them as a chain of
 * transitions on the view's layer. Timing is checked by advancing runFor and sampling which step
 * layers are hidden and whether the "transition" animation is still on the layer. A tap tells the
 * delegate at once and leaves the chain running.
 */
#include "app/help/QVHelpView.h"
#include "support/TempHome.h"
#include "support/ui/UiTestSupport.h"
#include "ui/TouchSynthesizer.h"
#include "ui/Transaction.h"
#include "ui/Window.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

using platform::ui::Color;
using platform::ui::Rect;

namespace {

struct HelpRecorder : QVHelpProtocol {
    int finished = 0;
    // Counts the finish calls, to check that one tap reports once.
    void helpViewControllerDidFinish(QVHelpView&) override { ++finished; }
};

class HelpViewTest : public uitest::UiTest {
protected:
    void SetUp() override {
        root_ = platform::ui::View::create({0, 0, 320, 480});
        help_ = QVHelpView::create({0, 0, 320, 480});
        help_->setDelegate(&recorder_);
        root_->addSubview(help_);
        window_ = std::make_unique<platform::ui::Window>(root_);
    }
    // Which steps show at the current time, as '1' and '0'.
    std::string shown() const {
        std::string out;
        // Walks the steps in the order they were added, so "110" means the first two steps show
        // and the third is hidden.
        for (const auto& step : help_->steps()) out += step.layer->isHidden() ? '0' : '1';
        return out;
    }
    // The chain is taken as running while the view's layer still has an animation under the
    // "transition" key.
    bool transitionRunning() const { return help_->layer()->animationForKey("transition") != nullptr; }
    // The current media time, at which presentation values are sampled.
    static double mediaTime() { return platform::ui::mediaTime(); }

    testsupport::TempHome home_;
    HelpRecorder recorder_;
    std::shared_ptr<platform::ui::View> root_;
    std::shared_ptr<QVHelpView> help_;
    std::unique_ptr<platform::ui::Window> window_;
};

TEST_F(HelpViewTest, EachStepShowsWhenTheTransitionBeforeItEnds) {
    // A picture step, a step without a picture (0.5 s) and a flash step (appears for 1 s, flashes 0.6 s).
    help_->addTransitionLayerName("first", "closeButton.png", {10, 10, 44, 44});
    // A step without a picture keeps empty contents, which is checked below.
    help_->addTransitionLayerName("blank", std::nullopt, 0.5f, {0, 0, 100, 100});
    help_->addFlashTransitionName("MENU_HELP", Color::rgba(0.3f, 0.5f, 0.9f, 0.5f), {5, 100, 310, 316}, 0.6f,
                                  1);
    ASSERT_EQ(help_->steps().size(), 3u);
    EXPECT_EQ(shown(), "000");
    EXPECT_NE(help_->steps()[0].layer->contents(), nullptr);
    EXPECT_EQ(help_->steps()[1].layer->contents(), nullptr);
    // The flash step's layer spans the whole overlay, not the frame passed for the flash.
    EXPECT_EQ(help_->steps()[2].layer->frame(), help_->frame());
    EXPECT_NE(help_->steps()[2].textLayer->contents(), nullptr) << "MENU_HELP names its picture";

    // Nothing shows before this call; all three layers stay hidden.
    help_->startTransitions();
    // Step k shows at the end of the transition before it: 0.1, then +0.7, then +0.5; the last
    // transition runs 1 s after the flash step and ends the chain.
    struct Moment {
        double at;
        std::string shown;
        bool running;
    };
    // Each sample sits 0.05 s on either side of a switch (0.1, 0.8, 1.3 and 2.3 s), so a step that
    // appears or a chain that ends too early or too late fails.
    const Moment moments[] = {{0.05, "000", true}, {0.15, "100", true},  {0.75, "100", true},
                              {0.85, "110", true}, {1.25, "110", true},  {1.35, "111", true},
                              {2.25, "111", true}, {2.40, "111", false}, {5.0, "111", false}};
    double now = 0;
    for (const Moment& m : moments) {
        // The moments are absolute times from the start, so only the difference from the previous
        // one is advanced; now holds the time reached.
        runFor(m.at - now);
        now = m.at;
        SCOPED_TRACE("at " + std::to_string(m.at));
        EXPECT_EQ(shown(), m.shown);
        EXPECT_EQ(transitionRunning(), m.running);
    }

    // The flash ended on its last key values and holds them.
    const auto& flash = help_->steps()[2];
    // presentationValue returns a variant, and std::get<double> throws std::bad_variant_access if
    // the value held is not a double. The flash layer keeps 0.15 and the text layer keeps 1.0
    // after the flash ends.
    EXPECT_FLOAT_EQ(std::get<double>(flash.flashLayer->presentationValue("opacity", mediaTime())), 0.15);
    EXPECT_FLOAT_EQ(std::get<double>(flash.textLayer->presentationValue("opacity", mediaTime())), 1.0);
    EXPECT_EQ(flash.flashLayer->borderWidth(), 2);
    EXPECT_EQ(flash.flashLayer->cornerRadius(), 8);
    EXPECT_TRUE(window_->snapshot().writePNG(uitest::outputPath("app-help-overlay.png")));
}

TEST_F(HelpViewTest, OneStepEndsAfterTheTransitionThatFollowsIt) {
    // With one step, the step shows by 0.15 s and the transition after it (0.3 s) has ended by
    // 0.45 s.
    help_->addTransitionLayerName("only", std::nullopt, 0.3f, {0, 0, 10, 10});
    help_->startTransitions();
    runFor(0.15);
    EXPECT_EQ(shown(), "1");
    EXPECT_TRUE(transitionRunning());
    runFor(0.3);
    EXPECT_FALSE(transitionRunning());
}

TEST_F(HelpViewTest, ATapTellsTheDelegateAtOnceWithoutStoppingTheSequence) {
    help_->addTransitionLayerName("a", std::nullopt, 1, {0, 0, 10, 10});
    help_->addTransitionLayerName("b", std::nullopt, 1, {0, 0, 10, 10});
    help_->startTransitions();
    runFor(0.2);
    // The tap comes at 0.2 s. The delegate hears of it before any further time passes, and 1 s
    // later both steps show, so the chain went on.
    platform::ui::TouchSynthesizer(*window_).tap({160, 240});
    EXPECT_EQ(recorder_.finished, 1);
    runFor(1);
    EXPECT_EQ(shown(), "11");
}

}  // namespace
