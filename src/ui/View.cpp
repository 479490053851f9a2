#include "ui/View.h"

#include "ui/DeviceProfile.h"
#include "ui/GestureRecognizer.h"

#include <algorithm>

namespace platform::ui {

View::View(const Rect& frame) : layer_(Layer::create()) {
    layer_->setDelegate(this);
    layer_->setContentsScale(DeviceProfile::current().screenScale());
    layer_->setFrame(frame);
}

View::~View() {
    layer_->setDelegate(nullptr);
    for (auto& subview : subviews_) subview->superview_ = nullptr;
    for (auto& recognizer : recognizers_) recognizer->view_ = nullptr;
}

void View::addSubview(std::shared_ptr<View> view) {
    insertSubview(std::move(view), subviews_.size());
}

void View::insertSubview(std::shared_ptr<View> view, size_t index) {
    if (!view || view.get() == this) return;
    if (view->superview_ == this) {
        const auto current =
            static_cast<size_t>(std::find(subviews_.begin(), subviews_.end(), view) - subviews_.begin());
        if (current < index) --index;
    }
    view->removeFromSuperview();
    index = std::min(index, subviews_.size());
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

View* View::hitTest(Point point) {
    if (isHidden() || !interactionEnabled_ || !(alpha() >= 0.01f) || !pointInside(point)) return nullptr;
    const auto subviews = subviews_;
    for (auto it = subviews.rbegin(); it != subviews.rend(); ++it) {
        View* subview = it->get();
        if (View* hit = subview->hitTest(subview->convertPointFrom(point, this))) return hit;
    }
    return this;
}

bool View::pointInside(Point point) const {
    return bounds().contains(point);
}

void View::addGestureRecognizer(std::shared_ptr<GestureRecognizer> recognizer) {
    if (!recognizer) return;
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
