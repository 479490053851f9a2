// Controls under touches: the events a touch sends in order (down, up inside or outside with the
// 70-point rule, cancel, value changed), the highlight that follows the finger, and the target list.
#include "support/ui/UiTestSupport.h"
#include "ui/Window.h"
#include "ui/controls/Button.h"
#include "ui/controls/Switch.h"

using namespace platform::ui;

namespace {

// One touch that play sends as finger 1: its phase and the point in the window where it lands.
struct Step {
    TouchPhase phase;
    Point at;
};

class ControlTest : public uitest::UiTest {
protected:
    // Each test gets a new root view inside a new window, so controls added to root_ can be
    // reached by window_->sendTouches.
    void SetUp() override {
        root_ = View::create();
        window_ = std::make_unique<Window>(root_);
    }

    // Plays steps (finger 1) into the window; the events and, after each step, the highlight.
    std::pair<std::string, std::string> play(Control& control, const std::vector<Step>& steps) {
        std::string events, highlights;
        // Each event bit maps to the word recorded for it. events collects the words,
        // space-separated, in the order the control sends them, and highlights gains one character
        // per step.
        const std::pair<unsigned, const char*> names[] = {{kControlEventTouchDown, "down"},
                                                          {kControlEventValueChanged, "valueChanged"},
                                                          {kControlEventTouchUpInside, "upInside"},
                                                          {kControlEventTouchUpOutside, "upOutside"},
                                                          {kControlEventTouchCancel, "cancel"}};
        for (const auto& [event, name] : names) {
            // Every target is registered with this as owner, so removeTarget(this) below drops all
            // five. Without that, a second play on the same control, as the switch test does,
            // would record each event twice.
            control.addTarget(this, event, [&events, name = name](Control&) {
                events += events.empty() ? "" : " ";
                events += name;
            });
        }
        for (const Step& step : steps) {
            window_->sendTouches({{1, step.phase, step.at}});
            // Sampled after the step is delivered: for the tap, "10" means highlighted after Began
            // and no longer after Ended.
            highlights += control.isHighlighted() ? '1' : '0';
        }
        control.removeTarget(this);
        return {events, highlights};
    }

    std::shared_ptr<View> root_;
    std::unique_ptr<Window> window_;
};

constexpr TouchPhase B = TouchPhase::Began, M = TouchPhase::Moved, E = TouchPhase::Ended,
                     C = TouchPhase::Cancelled;

}  // namespace

TEST_F(ControlTest, TouchesSendTheirEventsInOrder) {
    // The button covers (50, 50) to (150, 90); "outside" starts 70 points beyond that.
    struct Case {
        const char* name;
        std::vector<Step> steps;
        bool enabled;
        const char* events;
        const char* highlights;
    };
    // x 210 is 60 beyond the right edge at 150, so the finger still counts as inside and the
    // highlight stays. y 170 is 80 below the bottom at 90, so it is outside: the highlight drops
    // on the move and the release is upOutside. y 200 is 110 out and y 80 is back inside, giving
    // 1, 0, 1, 0. A touch that begins off the button sends nothing even after it moves onto it.
    const Case cases[] = {
        {"tap", {{B, {70, 70}}, {E, {70, 70}}}, true, "down upInside", "10"},
        {"released 60 points to the right",
         {{B, {70, 70}}, {M, {210, 70}}, {E, {210, 70}}},
         true,
         "down upInside",
         "110"},
        {"released 80 points below",
         {{B, {70, 70}}, {M, {70, 170}}, {E, {70, 170}}},
         true,
         "down upOutside",
         "100"},
        {"out and back in",
         {{B, {70, 70}}, {M, {70, 200}}, {M, {70, 80}}, {E, {70, 80}}},
         true,
         "down upInside",
         "1010"},
        {"cancelled", {{B, {70, 70}}, {C, {70, 70}}}, true, "down cancel", "10"},
        {"disabled", {{B, {70, 70}}, {E, {70, 70}}}, false, "", "00"},
        {"began elsewhere", {{B, {10, 10}}, {M, {70, 70}}, {E, {70, 70}}}, true, "", "000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new button per case, removed again at the end, so no highlight or tracking state
        // carries into the next case.
        auto button = Button::create(ButtonType::RoundedRect, {50, 50, 100, 40});
        button->setEnabled(c.enabled);
        root_->addSubview(button);
        const auto [events, highlights] = play(*button, c.steps);
        EXPECT_EQ(events, c.events);
        EXPECT_EQ(highlights, c.highlights);
        button->removeFromSuperview();
    }
}

TEST_F(ControlTest, SwitchSendsValueChangedOnlyWhenTheUserChangesIt) {
    auto toggle = Switch::create({20, 20});
    root_->addSubview(toggle);
    // The first tap turns the switch from off to on, so valueChanged falls between down and
    // upInside.
    EXPECT_EQ(play(*toggle, {{B, {40, 30}}, {E, {40, 30}}}).first, "down valueChanged upInside");
    EXPECT_TRUE(toggle->isOn());
    // Dragged towards "on" while on: it stays, nothing changed.
    EXPECT_EQ(play(*toggle, {{B, {40, 30}}, {M, {80, 30}}, {E, {80, 30}}}).first, "down upInside");
    EXPECT_TRUE(toggle->isOn());
    toggle->setOn(false);  // from code: no event
    // A cancelled touch changes nothing: the switch stays off and no valueChanged is sent.
    EXPECT_EQ(play(*toggle, {{B, {100, 30}}, {C, {100, 30}}}).first, "down cancel");
    EXPECT_FALSE(toggle->isOn());
}

TEST_F(ControlTest, TargetsRunInOrderAndAreRemovedByOwner) {
    auto button = Button::create();
    std::string calls;
    int ownerA = 0, ownerB = 0;
    // One owner and one action for two event bits: the action runs for either event.
    button->addTarget(&ownerA, kControlEventTouchUpInside | kControlEventTouchDown,
                      [&](Control&) { calls += "a"; });
    button->addTarget(&ownerB, kControlEventTouchUpInside, [&](Control&) { calls += "b"; });
    button->addTarget(&ownerA, kControlEventValueChanged, [&](Control&) { calls += "v"; });
    EXPECT_EQ(button->allControlEvents(),
              kControlEventTouchUpInside | kControlEventTouchDown | kControlEventValueChanged);
    // Actions run in the order they were added: a, then b.
    button->sendActionsForControlEvents(kControlEventTouchUpInside);
    EXPECT_EQ(calls, "ab");
    button->removeTarget(&ownerA, kControlEventTouchUpInside);
    // ownerA now keeps only its TouchDown entry, so sending both bits runs a once for down and b
    // once for upInside, adding "ab".
    button->sendActionsForControlEvents(kControlEventTouchUpInside | kControlEventTouchDown);
    EXPECT_EQ(calls, "abab");
    // Removing an owner without a mask drops every entry it has. allControlEvents is the union of
    // what remains, here only ownerB's upInside.
    button->removeTarget(&ownerA);
    EXPECT_EQ(button->allControlEvents(), kControlEventTouchUpInside);
}

TEST_F(ControlTest, StatesCombineAndShowInAccessibilityTraits) {
    auto button = Button::create(ButtonType::Custom);
    EXPECT_EQ(button->state(), kControlStateNormal);
    // State bits combine: selected and disabled together, and both show up in the traits string.
    button->setSelected(true);
    button->setEnabled(false);
    EXPECT_EQ(button->state(), kControlStateSelected | kControlStateDisabled);
    EXPECT_EQ(describeTraits(button->accessibilityTraits()), "button selected notEnabled");
}
