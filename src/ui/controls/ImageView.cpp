/*
 * Shows a still image, an optional highlighted alternative, or a repeating sequence of images in
 * the view's layer. Every setter ends in show. While the timer runs, show picks the current frame;
 * otherwise it picks the highlighted image when highlighted and one is set, else the plain image.
 * The timer runs on the main run loop and is invalidated on stop, when the sequence is replaced
 * and in the destructor.
 */
#include "ui/controls/ImageView.h"

#include "platform/RunLoop.h"

#include <chrono>

namespace platform::ui {

ImageView::ImageView(std::shared_ptr<const Image> image) : ImageView(Rect{}) {
    setImage(std::move(image));
    sizeToFit();
}

ImageView::ImageView(const Rect& frame) : View(frame) {
    setUserInteractionEnabled(false);
    setAccessibilityTraits(kAccessibilityTraitImage);
}

ImageView::~ImageView() {
    if (timer_) timer_->invalidate();
}

void ImageView::show() {
    if (isAnimating()) {
        layer()->setContents(animationImages_[frame_ % animationImages_.size()]);
        return;
    }
    layer()->setContents(highlighted_ && highlightedImage_ ? highlightedImage_ : image_);
}

void ImageView::setAnimationImages(std::vector<std::shared_ptr<const Image>> images) {
    stopAnimating();
    animationImages_ = std::move(images);
}

void ImageView::startAnimating() {
    if (animationImages_.empty() || isAnimating()) return;
    // With no duration set, the sequence plays 30 images a second: 15 images take 0.5 seconds, and
    // each step is 1/30 second.
    const double whole = animationDuration_ > 0 ? animationDuration_ : animationImages_.size() / 30.0;
    const auto step = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(whole / static_cast<double>(animationImages_.size())));
    frame_ = 0;
    std::weak_ptr<View> weak = weak_from_this();
    timer_ = Timer::create(step, true, [this, weak](Timer&) {
        // The weak reference makes a tick that fires after the view is gone do nothing.
        if (weak.expired()) return;
        frame_ = (frame_ + 1) % animationImages_.size();
        show();
    });
    RunLoop::main().addTimer(timer_);
    show();
}

void ImageView::stopAnimating() {
    if (!timer_) return;
    timer_->invalidate();
    timer_.reset();
    show();
}

void ImageView::setImage(std::shared_ptr<const Image> image) {
    image_ = std::move(image);
    show();
}

void ImageView::setHighlightedImage(std::shared_ptr<const Image> image) {
    highlightedImage_ = std::move(image);
    show();
}

void ImageView::setHighlighted(bool highlighted) {
    highlighted_ = highlighted;
    show();
}

Size ImageView::sizeThatFits(Size) const {
    return image_ ? image_->size() : Size{};
}

}  // namespace platform::ui
