#include "ui/controls/ImageView.h"

namespace platform::ui {

ImageView::ImageView(std::shared_ptr<const Image> image) : ImageView(Rect{}) {
    setImage(std::move(image));
    sizeToFit();
}

ImageView::ImageView(const Rect& frame) : View(frame) {
    setUserInteractionEnabled(false);
    setAccessibilityTraits(kAccessibilityTraitImage);
}

void ImageView::show() {
    layer()->setContents(highlighted_ && highlightedImage_ ? highlightedImage_ : image_);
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
