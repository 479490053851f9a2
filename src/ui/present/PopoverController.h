// A pop-over: a controller's view in a bubble on the window's overlay level, its arrow pointing at a
// rectangle of a view. Of the permitted arrow directions the first (up, down, left, right) whose side
// has room for the content is taken (up: the bubble below the rectangle), else the roomiest; the
// bubble stays inside the window. A tap outside the bubble dismisses it, as Escape does, and only
// that tells the delegate (which may refuse); dismissing it from code tells no one. While its content
// presents a sheet, the sheet is answered first: the outside does nothing. While the interface turns the
// bubble hides; once the turn is over it is placed again, pointing at its rectangle in the window's new
// shape (its owner may present it again meanwhile, from a rectangle of the new orientation).
#pragma once

#include "ui/present/ViewController.h"

#include <memory>

namespace platform::ui {

enum PopoverArrowDirection : unsigned {
    kPopoverArrowDirectionUp = 1,
    kPopoverArrowDirectionDown = 2,
    kPopoverArrowDirectionLeft = 4,
    kPopoverArrowDirectionRight = 8,
    kPopoverArrowDirectionAny = 15,
    kPopoverArrowDirectionUnknown = ~0u,
};

class PopoverController;

class PopoverControllerDelegate {
public:
    virtual ~PopoverControllerDelegate() = default;
    virtual bool popoverControllerShouldDismissPopover(PopoverController&) { return true; }
    virtual void popoverControllerDidDismissPopover(PopoverController&) {}
};

class PopoverController : public std::enable_shared_from_this<PopoverController> {
public:
    static constexpr float kArrowSize = 13;
    static constexpr float kScreenMargin = 10;
    static constexpr float kBorder = 8;

    static std::shared_ptr<PopoverController> create(std::shared_ptr<ViewController> content);
    ~PopoverController();

    ViewController& contentViewController() const { return *content_; }
    // The content's size; by default the content controller's size in a pop-over.
    Size popoverContentSize() const;
    void setPopoverContentSize(Size size) { size_ = size; }
    PopoverControllerDelegate* delegate() const { return delegate_; }
    void setDelegate(PopoverControllerDelegate* delegate) { delegate_ = delegate; }

    // rect is in view's bounds space; arrows is a set of PopoverArrowDirection. Presenting a bubble
    // that shows moves it (its content does not appear again).
    void presentFromRect(const Rect& rect, View& view, unsigned arrows, bool animated);
    void dismiss(bool animated);
    bool isPopoverVisible() const { return bubble_ != nullptr; }
    // The direction taken (Unknown while hidden).
    unsigned popoverArrowDirection() const { return direction_; }
    // The bubble on the overlay level, or null.
    View* bubbleView() const { return bubble_.get(); }
    // The pop-over shown last of those showing, or null: a sheet that comes on its own (a login) goes
    // over its content rather than under it.
    static std::shared_ptr<PopoverController> frontmostVisible();

    // Where a bubble goes for content of this size pointing at rect, within area: its frame and
    // arrow direction.
    static std::pair<Rect, unsigned> place(const Rect& rect, const Rect& area, Size content, unsigned arrows);

private:
    explicit PopoverController(std::shared_ptr<ViewController> content) : content_(std::move(content)) {}
    void tappedOutside();
    // Gives the bubble, its arrow, its content and the outside its frames for the anchor.
    void placeBubble();

    std::shared_ptr<ViewController> content_;
    std::optional<Size> size_;
    PopoverControllerDelegate* delegate_ = nullptr;
    std::shared_ptr<View> bubble_, outside_;
    std::shared_ptr<ShapeLayer> arrow_;
    unsigned direction_ = kPopoverArrowDirectionUnknown;
    // What the bubble points at: a rectangle in a view's bounds, and the arrows permitted.
    Rect anchorRect_;
    std::weak_ptr<View> anchorView_;
    unsigned anchorArrows_ = kPopoverArrowDirectionAny;
};

}  // namespace platform::ui
