// ImageView: a view that shows a picture (its highlighted picture while highlighted) placed by the
// view's content mode: stretched by default, fitted, filled, or at its own size against a side. A
// stretchable image (Image::stretchable) keeps its caps. It takes no touches unless told to. It can
// also show a sequence of pictures in turn, over and over, on the main run loop's clock.
#pragma once

#include "ui/View.h"

#include <memory>
#include <vector>

namespace platform {
class Timer;
}

namespace platform::ui {

class ImageView : public View {
public:
    static std::shared_ptr<ImageView> create(std::shared_ptr<const Image> image = nullptr) {
        return std::make_shared<ImageView>(std::move(image));
    }
    // As large as the image (in points), at the origin.
    explicit ImageView(std::shared_ptr<const Image> image = nullptr);
    explicit ImageView(const Rect& frame);
    ~ImageView() override;

    const std::shared_ptr<const Image>& image() const { return image_; }
    void setImage(std::shared_ptr<const Image> image);
    const std::shared_ptr<const Image>& highlightedImage() const { return highlightedImage_; }
    void setHighlightedImage(std::shared_ptr<const Image> image);
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool highlighted);

    // --- Animation: the pictures shown in turn, the whole sequence taking animationDuration seconds
    // (0: a thirtieth of a second each), repeated until stopped; then the image shows again.
    const std::vector<std::shared_ptr<const Image>>& animationImages() const { return animationImages_; }
    void setAnimationImages(std::vector<std::shared_ptr<const Image>> images);
    double animationDuration() const { return animationDuration_; }
    void setAnimationDuration(double seconds) { animationDuration_ = seconds; }
    // Nothing happens without animation images.
    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return timer_ != nullptr; }

    // The image's size in points (zero without one).
    Size sizeThatFits(Size) const override;

private:
    void show();

    std::shared_ptr<const Image> image_;
    std::shared_ptr<const Image> highlightedImage_;
    bool highlighted_ = false;
    std::vector<std::shared_ptr<const Image>> animationImages_;
    double animationDuration_ = 0;
    size_t frame_ = 0;                        // the animation picture shown
    std::shared_ptr<platform::Timer> timer_;  // while animating
};

}  // namespace platform::ui
