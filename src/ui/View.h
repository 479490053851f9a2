// Views: rectangles of the interface arranged in a tree, each backed by a layer it owns and is the
// delegate of (so a view's own layer never animates implicitly; its sublayers may). Views lay out
// their subviews in layoutSubviews, draw their content in drawLayer, take touches (hitTest, the touch
// phases), carry the gesture recognisers that watch those touches (GestureRecognizer.h), may become
// their window's first responder, and are accessibility elements or containers (Accessibility.h).
// Window.h shows a root view; the controls are in controls/. Views live in std::shared_ptr
// (make_shared or create).
#pragma once

#include "ui/Accessibility.h"
#include "ui/Geometry.h"
#include "ui/Layer.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform::ui {

class GestureRecognizer;
class Touch;
class Window;

// How a view's content (its layer's contents image) fills its bounds; Redraw stretches it and draws it
// afresh when the size changes.
enum class ContentMode {
    ScaleToFill,
    ScaleAspectFit,
    ScaleAspectFill,
    Redraw,
    Center,
    Top,
    Bottom,
    Left,
    Right,
    TopLeft,
    TopRight,
    BottomLeft,
    BottomRight,
};

class View : public std::enable_shared_from_this<View>, protected LayerDelegate, public Accessible {
public:
    static std::shared_ptr<View> create(const Rect& frame = {}) { return std::make_shared<View>(frame); }
    explicit View(const Rect& frame = {});
    ~View() override;
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    // --- Geometry, kept by the layer: frame ignores the layer's transform; center is its position.
    Rect frame() const { return layer_->frame(); }
    void setFrame(const Rect& frame) { layer_->setFrame(frame); }
    Rect bounds() const { return layer_->bounds(); }
    void setBounds(const Rect& bounds) { layer_->setBounds(bounds); }
    Point center() const { return layer_->position(); }
    void setCenter(Point center) { layer_->setPosition(center); }
    const std::shared_ptr<Layer>& layer() const { return layer_; }

    bool isHidden() const { return layer_->isHidden(); }
    void setHidden(bool hidden) { layer_->setHidden(hidden); }
    float alpha() const { return layer_->opacity(); }
    void setAlpha(float alpha) { layer_->setOpacity(alpha); }
    bool clipsToBounds() const { return layer_->masksToBounds(); }
    void setClipsToBounds(bool clips) { layer_->setMasksToBounds(clips); }
    // The layer's background; a view may paint it otherwise (a grouped table cell's rounded piece).
    virtual const Color& backgroundColor() const { return layer_->backgroundColor(); }
    virtual void setBackgroundColor(const Color& color) { layer_->setBackgroundColor(color); }
    ContentMode contentMode() const { return contentMode_; }
    void setContentMode(ContentMode mode);
    // A name for scripts and tests to find the view by (Scenario.h); empty by default.
    const std::string& identifier() const { return identifier_; }
    void setIdentifier(std::string identifier) { identifier_ = std::move(identifier); }
    // A view that takes no touches is skipped by hitTest, with its subviews.
    bool isUserInteractionEnabled() const { return interactionEnabled_; }
    void setUserInteractionEnabled(bool enabled) { interactionEnabled_ = enabled; }
    // What Escape does while this view is the frontmost that has an action for it (Window::escape): a
    // sheet's, an alert's or a pop-over's way back, as its Cancel or Close button. None by default.
    const std::function<void()>& escapeAction() const { return escapeAction_; }
    void setEscapeAction(std::function<void()> action) { escapeAction_ = std::move(action); }

    // --- The tree. A subview's layer goes into this view's layer in the same order.
    View* superview() const { return superview_; }
    const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
    void addSubview(std::shared_ptr<View> view);
    void insertSubview(std::shared_ptr<View> view, size_t index);
    void removeFromSuperview();
    // The window showing the root of this view's tree, if any.
    Window* window() const;

    // --- Size. What the view's content needs within size (by default its current size); sizeToFit
    // gives it that size, keeping its origin.
    virtual Size sizeThatFits(Size size) const;
    void sizeToFit();

    // --- Layout and display, done when the transaction commits (Transaction.h).
    void setNeedsLayout() { layer_->setNeedsLayout(); }
    void layoutIfNeeded() { layer_->layoutIfNeeded(); }
    virtual void layoutSubviews() {}
    void setNeedsDisplay() { layer_->setNeedsDisplay(); }

    // --- Coordinates. A null view stands for the window (the root view's space).
    Point convertPointTo(Point point, const View* view) const;
    Point convertPointFrom(Point point, const View* view) const;
    // The bounding box of rect's corners.
    Rect convertRectTo(const Rect& rect, const View* view) const;

    // --- The first responder: the one view of a window that typed text and keys go to. A view
    // becomes it only while in a window and when it can; the one before resigns first (and may
    // refuse, which keeps it). Removing a view from its window resigns it. Overrides may pass the
    // request on (to a text field inside) or call these to do it.
    // The window's simulated keyboard rises while the first responder is a text input
    // (controls/TextInput.h) and goes when none is: focus passing from one input to another keeps it up.
    virtual bool canBecomeFirstResponder() const { return false; }
    virtual bool canResignFirstResponder() const { return true; }
    virtual bool becomeFirstResponder();
    virtual bool resignFirstResponder();
    bool isFirstResponder() const;

    // --- Accessibility: by default an element's frame is the view's bounds in window points.
    Rect accessibilityFrame() const override;

    // --- Touches. point is in this view's bounds space. hitTest answers the deepest visible,
    // interactive view containing the point (null when it is outside this view). A view that does not
    // handle its touches passes them to its superview, as the platform's responder chain does (a row's
    // label to its table).
    virtual View* hitTest(Point point);
    virtual bool pointInside(Point point) const;
    virtual void touchesBegan(const std::vector<Touch*>& touches);
    virtual void touchesMoved(const std::vector<Touch*>& touches);
    virtual void touchesEnded(const std::vector<Touch*>& touches);
    virtual void touchesCancelled(const std::vector<Touch*>& touches);

    void addGestureRecognizer(std::shared_ptr<GestureRecognizer> recognizer);
    void removeGestureRecognizer(const GestureRecognizer* recognizer);
    const std::vector<std::shared_ptr<GestureRecognizer>>& gestureRecognizers() const { return recognizers_; }

protected:
    // Right after this view became, or stopped being, its window's first responder (before the
    // keyboard follows).
    virtual void didBecomeFirstResponder() {}
    virtual void didResignFirstResponder() {}

    bool allowsImplicitAnimation(const Layer&, std::string_view) override { return false; }
    void layoutSublayers(Layer&) override;
    // Adds the view's accessibility (as an element, or its container's elements) to the tree dump.
    void describeLayer(const Layer& layer, std::vector<std::string>& lines) const override;

private:
    friend class Window;

    std::shared_ptr<Layer> layer_;
    View* superview_ = nullptr;
    std::vector<std::shared_ptr<View>> subviews_;
    std::vector<std::shared_ptr<GestureRecognizer>> recognizers_;
    bool interactionEnabled_ = true;
    ContentMode contentMode_ = ContentMode::ScaleToFill;
    std::string identifier_;
    std::function<void()> escapeAction_;
    Size laidOutSize_;          // the size of the last layout, to redraw a Redraw view when it changes
    Window* window_ = nullptr;  // set on the root view a window shows
};

}  // namespace platform::ui
