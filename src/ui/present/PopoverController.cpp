/*
 * Shows a content controller's view in a bubble on the overlay level. presentFromRect records the
 * anchor and builds the bubble, with a full-overlay OutsideView beneath it. It then calls
 * placeBubble, which converts the anchor, asks the static place for a frame and arrow direction,
 * draws the arrow and sizes the content. Outside taps and Escape both go through tappedOutside,
 * which the delegate may refuse before dismiss runs. A process-wide list of weak pointers keeps
 * the order of presentation for frontmostVisible. Orientation observers hide and re-place the
 * bubble; dismiss and the destructor remove them.
 */
#include "ui/present/PopoverController.h"

#include "platform/NotificationCenter.h"
#include "platform/PlatformNotifications.h"
#include "ui/GestureRecognizer.h"
#include "ui/Window.h"
#include "ui/present/Application.h"
#include "ui/present/ViewAnimation.h"

#include <algorithm>
#include <array>

namespace platform::ui {
namespace {

// The bubble and its arrow share this colour, so they read as one shape.
const Color kBubbleColor = Color::rgba(0.1f, 0.14f, 0.24f, 0.97f);

// The pop-overs showing, in the order shown.
std::vector<std::weak_ptr<PopoverController>>& shownPopovers() {
    // Holds weak pointers, so the list never keeps a pop-over alive; stale entries are pruned only
    // by frontmostVisible.
    static std::vector<std::weak_ptr<PopoverController>> shown;
    return shown;
}

// Takes every touch that meets no bubble: a finger lifted on it is a tap outside.
class OutsideView : public View {
public:
    // Sized to the whole overlay and added below the bubble, so it receives only touches that miss
    // the bubble.
    explicit OutsideView(const Rect& frame, std::function<void()> onTap)
        : View(frame), onTap_(std::move(onTap)) {}
    // Fires on lift, not on touch-down, so a touch that lands outside counts only when the finger
    // comes up.
    void touchesEnded(const std::vector<Touch*>&) override {
        if (onTap_) onTap_();
    }

private:
    std::function<void()> onTap_;
};

// The arrow: a triangle on the bubble's side facing the rectangle, its tip at tip (bubble space).
std::shared_ptr<ShapeLayer> makeArrow(unsigned direction, Point tip) {
    // The base lies one arrow size back from the tip, toward the bubble. For Up with tip (50,
    // −13), the base runs from (37, 0) to (63, 0) along the bubble's top edge. The default branch
    // draws Right.
    const float a = PopoverController::kArrowSize;
    PathBuilder path;
    switch (direction) {
        case kPopoverArrowDirectionUp:
            path.moveTo({tip.x - a, tip.y + a}).lineTo(tip).lineTo({tip.x + a, tip.y + a});
            break;
        case kPopoverArrowDirectionDown:
            path.moveTo({tip.x - a, tip.y - a}).lineTo(tip).lineTo({tip.x + a, tip.y - a});
            break;
        case kPopoverArrowDirectionLeft:
            path.moveTo({tip.x + a, tip.y - a}).lineTo(tip).lineTo({tip.x + a, tip.y + a});
            break;
        default:
            path.moveTo({tip.x - a, tip.y - a}).lineTo(tip).lineTo({tip.x - a, tip.y + a});
            break;
    }
    auto arrow = ShapeLayer::create();
    arrow->setPath(path.close().build());
    arrow->setFillColor(kBubbleColor);
    return arrow;
}

}  // namespace

// The constructor is private, so the object is built with new; shared ownership is what makes
// weak_from_this and shared_from_this work.
std::shared_ptr<PopoverController> PopoverController::create(std::shared_ptr<ViewController> content) {
    return std::shared_ptr<PopoverController>(new PopoverController(std::move(content)));
}

PopoverController::~PopoverController() {
    // Removes both orientation observers, which were registered with this as owner.
    NotificationCenter::defaultCenter().removeObserver(this);
    if (bubble_) bubble_->removeFromSuperview();
    if (outside_) outside_->removeFromSuperview();
}

// An explicit size wins; otherwise the content is asked each time, so its answer may change
// between placements.
Size PopoverController::popoverContentSize() const {
    return size_.value_or(content_->contentSizeForViewInPopover());
}

std::pair<Rect, unsigned> PopoverController::place(const Rect& rect, const Rect& area, Size content,
                                                   unsigned arrows) {
    // w and h include the border on both sides: content 200×100 needs a 216×116 bubble.
    const Rect inner = area.insetBy(kScreenMargin, kScreenMargin);
    const float w = content.width + 2 * kBorder, h = content.height + 2 * kBorder;
    // The room on each side of the rectangle, in the order directions are tried.
    struct Side {
        unsigned direction;
        Size room;
    };
    const std::array<Side, 4> sides{{
        {kPopoverArrowDirectionUp, {inner.width(), inner.maxY() - rect.maxY() - kArrowSize}},
        {kPopoverArrowDirectionDown, {inner.width(), rect.minY() - inner.minY() - kArrowSize}},
        {kPopoverArrowDirectionLeft, {inner.maxX() - rect.maxX() - kArrowSize, inner.height()}},
        {kPopoverArrowDirectionRight, {rect.minX() - inner.minX() - kArrowSize, inner.height()}},
    }};
    const Side* chosen = nullptr;
    float best = -1;
    // The first permitted side that fits the whole bubble wins. Failing that, the side with the
    // largest clipped area wins, and the strict comparison keeps the earlier side on a tie. A side
    // with no room scores 0, which still beats −1.
    for (const Side& side : sides) {
        if ((arrows & side.direction) == 0) continue;
        if (side.room.width >= w && side.room.height >= h) {
            chosen = &side;
            break;
        }
        const float area =
            std::max(0.0f, std::min(side.room.width, w)) * std::max(0.0f, std::min(side.room.height, h));
        if (area > best) best = area, chosen = &side;
    }
    // Reached only when arrows holds none of the four direction bits; Up is then used.
    if (chosen == nullptr) chosen = &sides[0];
    // The bubble shrinks to the chosen side's room, never below zero.
    const float bw = std::min(w, std::max(0.0f, chosen->room.width));
    const float bh = std::min(h, std::max(0.0f, chosen->room.height));
    auto clampX = [&](float x) {
        // Keeps the bubble inside the inset area along the edge it sits on; the max keeps the
        // range valid when the bubble is wider than that area.
        return std::clamp(x, inner.minX(), std::max(inner.minX(), inner.maxX() - bw));
    };
    auto clampY = [&](float y) {
        return std::clamp(y, inner.minY(), std::max(inner.minY(), inner.maxY() - bh));
    };
    Rect frame;
    switch (chosen->direction) {
        case kPopoverArrowDirectionUp:
            frame = {clampX(rect.midX() - bw / 2), rect.maxY() + kArrowSize, bw, bh};
            break;
        case kPopoverArrowDirectionDown:
            frame = {clampX(rect.midX() - bw / 2), rect.minY() - kArrowSize - bh, bw, bh};
            break;
        case kPopoverArrowDirectionLeft:
            frame = {rect.maxX() + kArrowSize, clampY(rect.midY() - bh / 2), bw, bh};
            break;
        default:
            frame = {rect.minX() - kArrowSize - bw, clampY(rect.midY() - bh / 2), bw, bh};
            break;
    }
    return {frame, chosen->direction};
}

void PopoverController::presentFromRect(const Rect& rect, View& view, unsigned arrows, bool animated) {
    // A zero arrow set is treated as Any.
    anchorRect_ = rect;
    anchorView_ = view.weak_from_this();
    anchorArrows_ = arrows ? arrows : kPopoverArrowDirectionAny;
    // Already showing: only the anchor changes and the bubble is re-placed, without new appear
    // calls or a second entry in the shown list.
    if (bubble_) {
        placeBubble();
        return;
    }
    std::weak_ptr<PopoverController> weak = weak_from_this();
    outside_ = std::make_shared<OutsideView>(Rect{}, [weak] {
        if (auto self = weak.lock()) self->tappedOutside();
    });
    bubble_ = View::create();
    bubble_->setBackgroundColor(kBubbleColor);
    bubble_->layer()->setCornerRadius(8);
    bubble_->layer()->setShadowOpacity(0.5f);
    bubble_->setIdentifier("popover");
    // Pushed once per presentation; frontmostVisible takes the last live entry.
    shownPopovers().push_back(weak);
    bubble_->setEscapeAction([weak] {
        if (auto self = weak.lock()) self->tappedOutside();
    });
    placeBubble();
    View& content = content_->view();
    // viewWillAppear comes before the content joins the bubble.
    content_->viewWillAppear(animated);
    bubble_->addSubview(content.shared_from_this());
    View& overlay = Application::overlayFor(view);
    // The outside view is added first, so the bubble sits above it and gets its touches first.
    overlay.addSubview(outside_);
    overlay.addSubview(bubble_);
    // Hidden while the interface turns, placed again for its new shape once the turn is over.
    auto& center = NotificationCenter::defaultCenter();
    // Both observers use this as owner, so one removeObserver(this) drops both. They capture only
    // the weak pointer.
    center.addObserver(
        kApplicationWillChangeStatusBarOrientationNotification, nullptr,
        [weak](const Notification&) {
            if (auto self = weak.lock(); self && self->bubble_) self->bubble_->setHidden(true);
        },
        this);
    center.addObserver(
        kApplicationDidChangeStatusBarOrientationNotification, nullptr,
        [weak](const Notification&) {
            auto self = weak.lock();
            if (!self || !self->bubble_) return;
            self->placeBubble();
            self->bubble_->setHidden(false);
        },
        this);
    if (!animated) {
        content_->viewDidAppear(false);
        return;
    }
    // Fades in over 0.2 s. The completion holds its own content pointer for viewDidAppear rather
    // than going through this.
    bubble_->setAlpha(0);
    auto content_controller = content_;
    ViewAnimation::animate(
        0.2, 0, AnimationCurve::EaseOut, [&] { bubble_->setAlpha(1); },
        [content_controller](bool) { content_controller->viewDidAppear(true); });
}

void PopoverController::placeBubble() {
    auto view = anchorView_.lock();
    // If the anchor view is gone, the bubble keeps its previous frames.
    if (!view) return;
    View* overlay = &Application::overlayFor(*view);
    // The anchor goes into window space when the overlay is in a window, else into the overlay's
    // own space.
    const Rect target = view->convertRectTo(anchorRect_, overlay->window() ? nullptr : overlay);
    auto [frame, direction] = place(target, overlay->bounds(), popoverContentSize(), anchorArrows_);
    direction_ = direction;
    outside_->setFrame(overlay->bounds());
    bubble_->setFrame(frame);
    Point tip;
    switch (direction) {
        case kPopoverArrowDirectionUp:
            // The tip is in bubble coordinates, one arrow size beyond the edge. With target midX
            // 100 and bubble minX 60, the tip is (40, −13).
            tip = {target.midX() - frame.minX(), -kArrowSize};
            break;
        case kPopoverArrowDirectionDown:
            tip = {target.midX() - frame.minX(), frame.height() + kArrowSize};
            break;
        case kPopoverArrowDirectionLeft:
            tip = {-kArrowSize, target.midY() - frame.minY()};
            break;
        default:
            tip = {frame.width() + kArrowSize, target.midY() - frame.minY()};
            break;
    }
    // If clamping moved the bubble far from the target, the tip is held to at most one arrow size
    // past the bubble's corners.
    tip.x = std::clamp(tip.x, -kArrowSize, frame.width() + kArrowSize);
    tip.y = std::clamp(tip.y, -kArrowSize, frame.height() + kArrowSize);
    // Removing the old arrow first keeps re-placements from stacking arrows.
    if (arrow_) arrow_->removeFromSuperlayer();
    arrow_ = makeArrow(direction, tip);
    // Index 0 puts the arrow below the bubble's other sublayers.
    bubble_->layer()->insertSublayer(arrow_, 0);
    // The content is inset by the border: a 216×116 bubble holds the content at (8, 8), 200×100.
    content_->view().setFrame(Rect{{0, 0}, frame.size}.insetBy(kBorder, kBorder));
}

std::shared_ptr<PopoverController> PopoverController::frontmostVisible() {
    auto& shown = shownPopovers();
    // Drops entries whose controller is gone or whose bubble was dismissed, then takes the newest.
    std::erase_if(shown, [](const std::weak_ptr<PopoverController>& p) {
        auto popover = p.lock();
        return !popover || !popover->isPopoverVisible();
    });
    return shown.empty() ? nullptr : shown.back().lock();
}

void PopoverController::dismiss(bool animated) {
    // Does nothing when not showing; it never calls the delegate.
    if (!bubble_) return;
    NotificationCenter::defaultCenter().removeObserver(this);
    content_->viewWillDisappear(animated);
    // Moving bubble_ out makes isPopoverVisible false at once, even while the bubble fades.
    auto bubble = std::move(bubble_);
    arrow_ = nullptr;
    // The outside view leaves immediately, so touches reach the views beneath during the fade.
    outside_->removeFromSuperview();
    outside_ = nullptr;
    direction_ = kPopoverArrowDirectionUnknown;
    // Captures the bubble and the content so both outlive the animation. A non-animated dismiss
    // takes the same path with duration 0.
    auto finish = [bubble, content = content_, animated](bool) {
        bubble->removeFromSuperview();
        content->view().removeFromSuperview();
        content->viewDidDisappear(animated);
    };
    ViewAnimation::animate(
        animated ? 0.2 : 0, 0, AnimationCurve::EaseIn, [&] { bubble->setAlpha(0); }, finish);
}

void PopoverController::tappedOutside() {
    // Keeps the controller alive through the delegate calls and dismiss, even if the owner drops
    // its reference in them.
    auto self = shared_from_this();
    // A sheet over the content (a mail being written) would go with the pop-over.
    if (content_->modalViewController() != nullptr) return;
    if (delegate_ && !delegate_->popoverControllerShouldDismissPopover(*this)) return;
    dismiss(true);
    if (delegate_) delegate_->popoverControllerDidDismissPopover(*this);
}

}  // namespace platform::ui
