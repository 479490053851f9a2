/*
 * Tests popover placement and dismissal. The first test calls PopoverController::place on a fixed
 * 768 x 1024 screen. It checks the chosen arrow, that the frame stays inside the screen's margins,
 * and that the frame lies one arrow length from the anchor rectangle. The second presents a
 * popover in a live application and checks that only a tap outside the bubble asks the delegate.
 * It also checks that dismissing from code tells no one.
 */
#include "support/ui/UiTestSupport.h"
#include "ui/TouchSynthesizer.h"
#include "ui/present/Application.h"
#include "ui/present/PopoverController.h"

#include <gtest/gtest.h>

using namespace platform::ui;

TEST(Popover, ArrowTakesTheFirstPermittedSideWithRoom) {
    // A 768 x 1024 screen, content 300 x 200 (bubble 316 x 216 with its border).
    const Rect screen{0, 0, 768, 1024};
    const Size content{300, 200};
    // "near the top" ends at y=50, leaving room below for the 216-tall bubble, so the arrow points
    // up. The tall rectangle covers nearly the whole height, so a side is chosen, and left comes
    // first. With a single permitted side, that side is expected.
    struct Case {
        const char* where;
        Rect rect;
        unsigned arrows;
        unsigned expected;
    } cases[] = {
        {"near the top", {350, 20, 60, 30}, kPopoverArrowDirectionAny, kPopoverArrowDirectionUp},
        {"near the bottom", {350, 970, 60, 30}, kPopoverArrowDirectionAny, kPopoverArrowDirectionDown},
        {"at the left, sideways",
         {20, 500, 60, 30},
         kPopoverArrowDirectionLeft | kPopoverArrowDirectionRight,
         kPopoverArrowDirectionLeft},
        {"at the right, sideways",
         {690, 500, 60, 30},
         kPopoverArrowDirectionLeft | kPopoverArrowDirectionRight,
         kPopoverArrowDirectionRight},
        {"a tall rectangle", {350, 10, 60, 1000}, kPopoverArrowDirectionAny, kPopoverArrowDirectionLeft},
        {"near the bottom, up only", {350, 970, 60, 30}, kPopoverArrowDirectionUp, kPopoverArrowDirectionUp},
        {"middle, down only", {350, 500, 60, 30}, kPopoverArrowDirectionDown, kPopoverArrowDirectionDown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        const auto [frame, direction] = PopoverController::place(c.rect, screen, content, c.arrows);
        EXPECT_EQ(direction, c.expected);
        // Inside the screen's margins, the arrow's side next to the rectangle.
        const Rect inner = screen.insetBy(PopoverController::kScreenMargin, PopoverController::kScreenMargin);
        EXPECT_GE(frame.minX(), inner.minX());
        EXPECT_LE(frame.maxX(), inner.maxX());
        EXPECT_GE(frame.minY(), inner.minY());
        EXPECT_LE(frame.maxY(), inner.maxY());
        const float a = PopoverController::kArrowSize;
        // Up means the bubble lies below the rectangle, one arrow length from its bottom edge.
        // Down, left and right apply the same rule on their own sides.
        switch (direction) {
            case kPopoverArrowDirectionUp:
                EXPECT_FLOAT_EQ(frame.minY(), c.rect.maxY() + a);
                break;
            case kPopoverArrowDirectionDown:
                EXPECT_FLOAT_EQ(frame.maxY(), c.rect.minY() - a);
                break;
            case kPopoverArrowDirectionLeft:
                EXPECT_FLOAT_EQ(frame.minX(), c.rect.maxX() + a);
                break;
            case kPopoverArrowDirectionRight:
                EXPECT_FLOAT_EQ(frame.maxX(), c.rect.minX() - a);
                break;
        }
    }
}

class PopoverTest : public uitest::UiTest {};

TEST_F(PopoverTest, OnlyATapOutsideTellsTheDelegate) {
    struct Heard : PopoverControllerDelegate {
        int asked = 0, dismissed = 0;
        bool allow = false;
        // The comma expression counts the question, then returns allow.
        bool popoverControllerShouldDismissPopover(PopoverController&) override { return ++asked, allow; }
        void popoverControllerDidDismissPopover(PopoverController&) override { ++dismissed; }
    } heard;
    Application app(nullptr);
    auto screen = std::make_shared<ViewController>();
    app.setRootViewController(screen);
    auto content = std::make_shared<ViewController>();
    content->setContentSizeForViewInPopover({200, 120});
    auto popover = PopoverController::create(content);
    popover->setDelegate(&heard);
    popover->presentFromRect({140, 40, 40, 20}, screen->view(), kPopoverArrowDirectionAny, true);
    runFor(0.5);
    ASSERT_TRUE(popover->isPopoverVisible());
    EXPECT_EQ(popover->popoverArrowDirection(), kPopoverArrowDirectionUp);
    EXPECT_EQ(popover->bubbleView()->superview(), &app.overlayView());
    // A snapshot of the open popover is written to the test output for inspection.
    app.keyWindow().snapshot().writePNG(uitest::outputPath("present-popover.png"));
    TouchSynthesizer touches(app.keyWindow());
    // The tap inside asks the delegate nothing. Only the following tap outside is put to the
    // delegate, which refuses.
    touches.tap({160, 120});  // inside: the content's
    touches.tap({20, 400});   // outside, refused by the delegate
    EXPECT_TRUE(popover->isPopoverVisible());
    heard.allow = true;
    touches.tap({20, 400});
    runFor(0.5);
    EXPECT_FALSE(popover->isPopoverVisible());
    // Two questions, from the refused outside tap and the allowed one; the inside tap added none.
    EXPECT_EQ(heard.asked, 2);
    EXPECT_EQ(heard.dismissed, 1);
    EXPECT_TRUE(app.overlayView().subviews().empty());
    // From code: no one is told.
    popover->presentFromRect({140, 400, 40, 20}, screen->view(), kPopoverArrowDirectionAny, false);
    EXPECT_EQ(popover->popoverArrowDirection(), kPopoverArrowDirectionDown);
    popover->dismiss(false);
    runFor(0.1);
    EXPECT_EQ(heard.dismissed, 1);
    EXPECT_EQ(content->view().superview(), nullptr);
}
