// ImageView: a view that shows a picture (its highlighted picture while highlighted) placed by the
// view's content mode: stretched by default, fitted, filled, or at its own size against a side. A
// stretchable image (Image::stretchable) keeps its caps. It takes no touches unless told to.
#pragma once

#include "ui/View.h"

#include <memory>

namespace platform::ui {

class ImageView : public View {
public:
    static std::shared_ptr<ImageView> create(std::shared_ptr<const Image> image = nullptr) {
        return std::make_shared<ImageView>(std::move(image));
    }
    // As large as the image (in points), at the origin.
    explicit ImageView(std::shared_ptr<const Image> image = nullptr);
    explicit ImageView(const Rect& frame);

    const std::shared_ptr<const Image>& image() const { return image_; }
    void setImage(std::shared_ptr<const Image> image);
    const std::shared_ptr<const Image>& highlightedImage() const { return highlightedImage_; }
    void setHighlightedImage(std::shared_ptr<const Image> image);
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool highlighted);

    // The image's size in points (zero without one).
    Size sizeThatFits(Size) const override;

private:
    void show();

    std::shared_ptr<const Image> image_;
    std::shared_ptr<const Image> highlightedImage_;
    bool highlighted_ = false;
};

}  // namespace platform::ui
