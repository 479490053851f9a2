// The first responder of a window, accessibility elements, containers and posted notifications, and
// the device's input clicks and orientation notification.
#include "platform/NotificationCenter.h"
#include "platform/PlatformNotifications.h"
#include "support/ui/UiTestSupport.h"
#include "ui/Render.h"
#include "ui/TouchSynthesizer.h"
#include "ui/Window.h"
#include "ui/controls/Button.h"
#include "ui/controls/Label.h"

using namespace platform::ui;

namespace {

// A view that takes typed text, and may refuse to let go of it.
class Field : public View {
public:
    explicit Field(const Rect& frame, bool letsGo = true) : View(frame), letsGo_(letsGo) {}
    bool canBecomeFirstResponder() const override { return true; }
    // When this returns false, another field's becomeFirstResponder fails and resignFirstResponder
    // returns false, so the window keeps this field as first responder.
    bool canResignFirstResponder() const override { return letsGo_; }
    void setLetsGo(bool letsGo) { letsGo_ = letsGo; }

private:
    bool letsGo_;
};

// Draws two parts and stands for them as accessibility elements.
class TwoParts : public View {
public:
    using View::View;
    int accessibilityElementCount() override { return 2; }
    // Builds a fresh element on each call rather than keeping one; indexes outside 0 and 1 give
    // null, matching the fixed count of 2.
    std::shared_ptr<AccessibilityElement> accessibilityElementAt(int index) override {
        if (index < 0 || index > 1) return nullptr;
        auto element = std::make_shared<AccessibilityElement>(this);
        element->setAccessibilityLabel(index == 0 ? "Source unit" : "Target unit");
        element->setAccessibilityTraits(kAccessibilityTraitButton);
        // Element frames are in the view's own space: index 0 covers x 0 to 50 and index 1 covers
        // x 50 to 100, which the dump below shows unchanged under the container.
        element->setAccessibilityFrame({index * 50.0f, 0, 50, 20});
        return element;
    }
};

class ResponderTest : public uitest::UiTest {
protected:
    // The posted accessibility notifications are read through static Accessibility calls, so they
    // are cleared here to keep posts from earlier tests out of dumpPosted.
    void SetUp() override {
        root_ = View::create();
        window_ = std::make_unique<Window>(root_);
        Accessibility::clearPosted();
    }

    std::shared_ptr<View> root_;
    std::unique_ptr<Window> window_;
};

}  // namespace

TEST_F(ResponderTest, OneFirstResponderPerWindow) {
    auto first = std::make_shared<Field>(Rect{0, 0, 100, 30});
    auto second = std::make_shared<Field>(Rect{0, 40, 100, 30});
    // A field that is in no window cannot take first responder, even though it accepts.
    EXPECT_FALSE(first->becomeFirstResponder()) << "in no window";
    root_->addSubview(first);
    root_->addSubview(second);
    EXPECT_FALSE(root_->becomeFirstResponder()) << "a plain view cannot";

    EXPECT_TRUE(first->becomeFirstResponder());
    EXPECT_EQ(window_->firstResponder(), first.get());
    EXPECT_TRUE(second->becomeFirstResponder());
    EXPECT_FALSE(first->isFirstResponder());
    EXPECT_TRUE(second->isFirstResponder());

    // One that will not resign keeps it.
    second->setLetsGo(false);
    // The second field refuses to resign, so the first field's request fails and nothing changes.
    EXPECT_FALSE(first->becomeFirstResponder());
    EXPECT_FALSE(second->resignFirstResponder());
    EXPECT_EQ(window_->firstResponder(), second.get());
    // Allowed to resign again so that removing it below can take first responder away from it.
    second->setLetsGo(true);

    // A touch on a button elsewhere leaves it alone; leaving the window resigns it.
    auto button = Button::create(ButtonType::RoundedRect, {0, 100, 100, 40});
    root_->addSubview(button);
    // The point (50, 120) falls inside the button's frame (0, 100, 100, 40), so the tap reaches
    // the button and not either field.
    TouchSynthesizer(*window_).tap({50, 120});
    EXPECT_TRUE(second->isFirstResponder());
    second->removeFromSuperview();
    EXPECT_EQ(window_->firstResponder(), nullptr);
    EXPECT_TRUE(first->becomeFirstResponder());
    EXPECT_TRUE(first->resignFirstResponder());
    EXPECT_EQ(window_->firstResponder(), nullptr);
}

TEST_F(ResponderTest, AccessibilityElementsInReadingOrder) {
    auto panel = View::create({10, 20, 200, 100});
    auto title = Label::create({0, 0, 200, 20});
    title->setText("Result");
    auto parts = std::make_shared<TwoParts>(Rect{0, 30, 100, 20});
    auto button = Button::create(ButtonType::Custom, {0, 60, 40, 40});
    button->setAccessibilityLabel("Help");
    button->setAccessibilityHint("Shows how to write a query");
    auto hidden = Label::create({0, 0, 10, 10});
    hidden->setText("hidden");
    hidden->setHidden(true);
    for (const std::shared_ptr<View>& view :
         std::initializer_list<std::shared_ptr<View>>{title, parts, button, hidden})
        panel->addSubview(view);
    root_->addSubview(panel);

    // The hidden label is left out. The container's frame is in window coordinates: the panel's
    // origin (10, 20) plus the view's (0, 30) gives (10, 50). The Help button, at (0, 60) in the
    // panel, ends up at (10, 80).
    EXPECT_EQ(Accessibility::dumpElements(*root_),
              "accessibility staticText \"Result\" frame=(10.00, 20.00, 200.00, 20.00)\n"
              "container (10.00, 50.00, 100.00, 20.00)\n"
              "  accessibility button \"Source unit\" frame=(0.00, 0.00, 50.00, 20.00)\n"
              "  accessibility button \"Target unit\" frame=(50.00, 0.00, 50.00, 20.00)\n"
              "accessibility button \"Help\" hint=\"Shows how to write a query\" frame=(10.00, 80.00, 40.00, "
              "40.00)\n");
    // The tree dump carries the same, under each view's layer.
    Transaction::flush();
    const std::string dump = dumpTree(*root_->layer(), mediaTime());
    // The six spaces of indentation place the element under the layer of the view it belongs to,
    // inside the tree dump.
    EXPECT_NE(dump.find("\n      accessibility button \"Target unit\""), std::string::npos) << dump;
}

TEST_F(ResponderTest, PostedAccessibilityNotificationsAreKeptInOrder) {
    Accessibility::post(AccessibilityNotification::LayoutChanged);
    Accessibility::post(AccessibilityNotification::Announcement, "Converted");
    Accessibility::post(AccessibilityNotification::ScreenChanged);
    EXPECT_EQ(Accessibility::dumpPosted(), "layoutChanged\nannouncement \"Converted\"\nscreenChanged\n");
    // Each post is stamped with the virtual clock's time, and the clock does not move between the
    // post and this check.
    EXPECT_EQ(Accessibility::posted().at(1).time, mediaTime());
    Accessibility::clearPosted();
    EXPECT_EQ(Accessibility::dumpPosted(), "");
}

TEST_F(ResponderTest, DeviceCountsInputClicksAndPostsItsTurns) {
    DeviceProfile& device = DeviceProfile::current();
    device.playInputClick();
    device.playInputClick();
    EXPECT_EQ(device.inputClickCount(), 2);

    int turns = 0;
    auto& center = platform::NotificationCenter::defaultCenter();
    // The token lets the observer be removed before counting, so later posts do not reach this
    // test's local variable.
    const auto token = center.addObserver(kDeviceOrientationDidChangeNotification, nullptr,
                                          [&](const platform::Notification&) { ++turns; });
    device.setOrientation(kOrientationLandscapeLeft);
    // Only two of these calls count: the first LandscapeLeft and the final Portrait. A repeated
    // orientation, a value that is not an orientation, and a change on a profile other than the
    // current one post nothing.
    device.setOrientation(kOrientationLandscapeLeft);  // no change
    device.setOrientation(7);                          // not an orientation
    DeviceProfile other;
    other.setOrientation(kOrientationLandscapeRight);  // not the current device
    device.setOrientation(kOrientationPortrait);
    center.removeObserver(token);
    EXPECT_EQ(turns, 2);
}
