/*
 * Each view owns a layer and is that layer's delegate, and it keeps its subviews in the same order
 * as the layer's sublayers, so adding, moving and removing a view changes both lists together and
 * asks the affected parent for layout. A view finds its window by walking up to the root view, and
 * the window holds the first responder only weakly. becomeFirstResponder and resignFirstResponder
 * use the window's responderChanging_ counter so that firstResponderDidChange runs once per change
 * of focus. Hit testing walks subviews from front to back, and touches a view does not handle pass
 * up the superview chain.
 */
#include "ui/View.h"

#include "ui/DeviceProfile.h"
#include "ui/GestureRecognizer.h"
#include "ui/Window.h"

#include <algorithm>

namespace platform::ui {

// layoutSublayers and describeLayer receive a layer as argument and act only when it is this
// view's own layer.
View::View(const Rect& frame) : layer_(Layer::create()) {
    layer_->setDelegate(this);
    layer_->setContentsScale(DeviceProfile::current().screenScale());
    layer_->setFrame(frame);
}

// Clears the back pointers of the layer, the subviews and the recognizers so that any of them that
// outlive this view do not point at it.
View::~View() {
    layer_->setDelegate(nullptr);
    for (auto& subview : subviews_) subview->superview_ = nullptr;
    for (auto& recognizer : recognizers_) recognizer->view_ = nullptr;
}

void View::addSubview(std::shared_ptr<View> view) {
    insertSubview(std::move(view), subviews_.size());
}

// The index counts positions before the view is taken out. When a view moves within the same
// parent from before the index, removing it shifts the later views down by one. Example: [A, B, C]
// with A inserted at 2 gives index 1, then [B, C], then [B, A, C]. A null view or this view itself
// is ignored, and an index past the end appends.
void View::insertSubview(std::shared_ptr<View> view, size_t index) {
    if (!view || view.get() == this) return;
    if (view->superview_ == this) {
        const auto current =
            static_cast<size_t>(std::find(subviews_.begin(), subviews_.end(), view) - subviews_.begin());
        if (current < index) --index;
    }
    view->removeFromSuperview();
    index = std::min(index, subviews_.size());
    // Puts the layer below the layer of the view now at the index, so the sublayer order matches
    // subviews_.
    if (index < subviews_.size()) {
        layer_->insertSublayerBelow(view->layer_, subviews_[index]->layer_.get());
    } else {
        layer_->addSublayer(view->layer_);
    }
    view->superview_ = this;
    subviews_.insert(subviews_.begin() + static_cast<std::ptrdiff_t>(index), std::move(view));
    setNeedsLayout();
}

void View::removeFromSuperview() {
    View* parent = superview_;
    if (parent == nullptr) return;
    // The window hears of the removal first, while window() can still reach it through the parent.
    if (Window* w = window()) w->viewLeaving(*this);
    auto it = std::find_if(parent->subviews_.begin(), parent->subviews_.end(),
                           [this](auto& v) { return v.get() == this; });
    std::shared_ptr<View> keep;  // this view may have no other owner: it goes when the call ends
    if (it != parent->subviews_.end()) {
        keep = std::move(*it);
        parent->subviews_.erase(it);
    }
    layer_->removeFromSuperlayer();
    superview_ = nullptr;
    parent->setNeedsLayout();
}

Window* View::window() const {
    // Only the root view's window_ is read; views below it have none of their own.
    const View* root = this;
    while (root->superview_ != nullptr) root = root->superview_;
    return root->window_;
}

Point View::convertPointTo(Point point, const View* view) const {
    return layer_->convertPointTo(point, view ? view->layer_.get() : nullptr);
}

Point View::convertPointFrom(Point point, const View* view) const {
    return layer_->convertPointFrom(point, view ? view->layer_.get() : nullptr);
}

// Returns the box around the four converted corners, so a rotated view gives the rectangle that
// encloses it rather than its own shape.
Rect View::convertRectTo(const Rect& rect, const View* view) const {
    const Rect r = rect.standardized();
    const Point corners[] = {
        convertPointTo({r.minX(), r.minY()}, view), convertPointTo({r.maxX(), r.minY()}, view),
        convertPointTo({r.minX(), r.maxY()}, view), convertPointTo({r.maxX(), r.maxY()}, view)};
    float x0 = corners[0].x, y0 = corners[0].y, x1 = x0, y1 = y0;
    for (const Point& p : corners) {
        x0 = std::min(x0, p.x), y0 = std::min(y0, p.y);
        x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
    }
    return {x0, y0, x1 - x0, y1 - y0};
}

Size View::sizeThatFits(Size) const {
    return bounds().size;
}

void View::sizeToFit() {
    const Rect f = frame();
    setFrame({f.origin, sizeThatFits(f.size)});
}

void View::setContentMode(ContentMode mode) {
    // The mode's integer value indexes this table, so its entries must stay in the order of
    // ContentMode's enumerators.
    static constexpr ContentsGravity kGravity[] = {
        ContentsGravity::Resize,      ContentsGravity::ResizeAspect, ContentsGravity::ResizeAspectFill,
        ContentsGravity::Resize,      ContentsGravity::Center,       ContentsGravity::Top,
        ContentsGravity::Bottom,      ContentsGravity::Left,         ContentsGravity::Right,
        ContentsGravity::TopLeft,     ContentsGravity::TopRight,     ContentsGravity::BottomLeft,
        ContentsGravity::BottomRight,
    };
    contentMode_ = mode;
    layer_->setContentsGravity(kGravity[static_cast<int>(mode)]);
}

void View::layoutSublayers(Layer& layer) {
    // Sublayers a view draws for itself also name it their delegate: only its own layer lays out.
    if (&layer != layer_.get()) return;
    const Size size = bounds().size;
    // Redraw mode redisplays only when the size differs from the one at the last layout.
    if (contentMode_ == ContentMode::Redraw && !(size == laidOutSize_)) setNeedsDisplay();
    laidOutSize_ = size;
    layoutSubviews();
}

bool View::isFirstResponder() const {
    const Window* w = window();
    return w != nullptr && w->firstResponder() == this;
}

bool View::becomeFirstResponder() {
    if (isFirstResponder()) return true;
    Window* w = window();
    if (w == nullptr || !canBecomeFirstResponder()) return false;
    // Holds a strong reference so the view survives the resign and notify callbacks.
    auto keep = shared_from_this();
    if (View* current = w->firstResponder()) {
        // The keyboard follows once, when the focus has arrived here.
        ++w->responderChanging_;
        const bool resigned = current->resignFirstResponder();
        --w->responderChanging_;
        if (!resigned) return false;
    }
    w->firstResponder_ = weak_from_this();
    didBecomeFirstResponder();
    w->firstResponderDidChange();
    return true;
}

bool View::resignFirstResponder() {
    if (!isFirstResponder()) return true;
    if (!canResignFirstResponder()) return false;
    auto keep = shared_from_this();
    Window* w = window();
    w->firstResponder_.reset();
    didResignFirstResponder();
    // Inside becomeFirstResponder the counter is non-zero, so only the final change notifies.
    if (w->responderChanging_ == 0) w->firstResponderDidChange();
    return true;
}

Rect View::accessibilityFrame() const {
    // An explicitly set frame wins; otherwise the bounds are converted with no target view.
    if (frameWasSet()) return Accessible::accessibilityFrame();
    return convertRectTo(bounds(), nullptr);
}

void View::describeLayer(const Layer& layer, std::vector<std::string>& lines) const {
    if (&layer != layer_.get()) return;
    // describeLayer is const, but building an accessibility container's elements changes the view.
    auto* self = const_cast<View*>(this);  // containers build their elements when asked
    if (isAccessibilityElement()) {
        lines.push_back(describeElement());
        return;
    }
    const int count = self->accessibilityElementCount();
    for (int i = 0; i < count; ++i) {
        if (auto element = self->accessibilityElementAt(i)) lines.push_back(element->describeElement());
    }
}

View* View::hitTest(Point point) {
    // Writing !(alpha >= 0.01) also rejects a NaN alpha. Hidden, disabled or nearly transparent
    // views, and points outside the bounds, give null.
    if (isHidden() || !interactionEnabled_ || !(alpha() >= 0.01f) || !pointInside(point)) return nullptr;
    // Iterates over a copy so that subviews changing during the recursion cannot invalidate it.
    // The last subview is frontmost and is tested first.
    const auto subviews = subviews_;
    for (auto it = subviews.rbegin(); it != subviews.rend(); ++it) {
        View* subview = it->get();
        if (View* hit = subview->hitTest(subview->convertPointFrom(point, this))) return hit;
    }
    return this;
}

// By default a view does not handle touches and forwards them up the superview chain.
void View::touchesBegan(const std::vector<Touch*>& touches) {
    if (superview_ != nullptr) superview_->touchesBegan(touches);
}
void View::touchesMoved(const std::vector<Touch*>& touches) {
    if (superview_ != nullptr) superview_->touchesMoved(touches);
}
void View::touchesEnded(const std::vector<Touch*>& touches) {
    if (superview_ != nullptr) superview_->touchesEnded(touches);
}
void View::touchesCancelled(const std::vector<Touch*>& touches) {
    if (superview_ != nullptr) superview_->touchesCancelled(touches);
}

bool View::pointInside(Point point) const {
    return bounds().contains(point);
}

void View::addGestureRecognizer(std::shared_ptr<GestureRecognizer> recognizer) {
    if (!recognizer) return;
    // A recognizer attached elsewhere is detached from that view before it moves here.
    if (recognizer->view_ != nullptr) recognizer->view_->removeGestureRecognizer(recognizer.get());
    recognizer->view_ = this;
    recognizers_.push_back(std::move(recognizer));
}

void View::removeGestureRecognizer(const GestureRecognizer* recognizer) {
    auto it = std::find_if(recognizers_.begin(), recognizers_.end(),
                           [&](auto& r) { return r.get() == recognizer; });
    if (it == recognizers_.end()) return;
    (*it)->view_ = nullptr;
    recognizers_.erase(it);
}

}  // namespace platform::ui
