// A pop-over bubble: a rounded outline with an arrow on one side, holding a content view. The setters of
// its geometry only store; redraw applies them.
#pragma once

#include "ui/Color.h"
#include "ui/Layer.h"
#include "ui/View.h"

#include <memory>

class QVAttachedView : public platform::ui::View {
public:
    // The side the arrow is on; any other value draws no arrow.
    enum ArrowDirection : int { ArrowTop = 1, ArrowBottom = 2, ArrowLeft = 3, ArrowRight = 4 };

    static std::shared_ptr<QVAttachedView> create(const platform::ui::Rect& frame = {}) {
        return std::make_shared<QVAttachedView>(frame);
    }
    explicit QVAttachedView(const platform::ui::Rect& frame = {});

    // Applies the stored geometry, then redraws the background.
    void redraw();
    void updateGeometry();
    void updateBackground();

    float contentViewMargin() const { return contentViewMargin_; }
    void setContentViewMargin(float margin) { contentViewMargin_ = margin; }
    float arrowHeight() const { return arrowHeight_; }
    void setArrowHeight(float height) { arrowHeight_ = height; }
    float arrowWidth() const { return arrowWidth_; }
    void setArrowWidth(float width) { arrowWidth_ = width; }
    int attachedViewArrowDirection() const { return arrowDirection_; }
    void setAttachedViewArrowDirection(int direction) { arrowDirection_ = direction; }
    const std::shared_ptr<platform::ui::View>& contentView() const { return contentView_; }
    // The new view replaces the previous one as a subview.
    void setContentView(std::shared_ptr<platform::ui::View> view);
    platform::ui::Size contentSize() const { return contentSize_; }
    void setContentSize(platform::ui::Size size) { contentSize_ = size; }
    platform::ui::Point viewPosition() const { return viewPosition_; }
    void setViewPosition(platform::ui::Point position) { viewPosition_ = position; }
    float cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(float radius) { cornerRadius_ = radius; }
    float borderWidth() const { return borderWidth_; }
    void setBorderWidth(float width) { borderWidth_ = width; }
    const platform::ui::Color& borderColor() const { return borderColor_; }
    void setBorderColor(const platform::ui::Color& color) { borderColor_ = color; }
    const platform::ui::Color& contentColor() const { return contentColor_; }
    void setContentColor(const platform::ui::Color& color) { contentColor_ = color; }

private:
    float contentViewMargin_ = 6;  // between the bubble's edge and the content view
    float arrowHeight_ = 16;       // how far the arrow sticks out
    float arrowWidth_ = 20;        // the width of its base
    int arrowDirection_ = ArrowTop;
    std::shared_ptr<platform::ui::View> contentView_;
    platform::ui::Size contentSize_;
    platform::ui::Point viewPosition_;  // the bubble's origin, arrow included, in the superview
    float cornerRadius_ = 8;
    float borderWidth_ = 2;
    platform::ui::Color borderColor_ = platform::ui::Color::white(1);
    platform::ui::Color contentColor_ = platform::ui::Color::rgba(0.1f, 0.1f, 0.1f, 0.9f);
    std::shared_ptr<platform::ui::ShapeLayer> backgroundShape_;
};
