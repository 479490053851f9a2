#include "app/help/QVAttachedView.h"

#include <numbers>

using platform::ui::Color;
using platform::ui::PathBuilder;
using platform::ui::Point;
using platform::ui::Rect;

QVAttachedView::QVAttachedView(const Rect& frame) : View(frame) {
    backgroundShape_ = platform::ui::ShapeLayer::create();
    backgroundShape_->setBackgroundColor(Color::clear());
    backgroundShape_->setFillColor(contentColor_);
    backgroundShape_->setStrokeColor(borderColor_);
    backgroundShape_->setLineWidth(borderWidth_);
    backgroundShape_->setCornerRadius(cornerRadius_);
    setBackgroundColor(Color::clear());
    layer()->addSublayer(backgroundShape_);
}

void QVAttachedView::redraw() {
    updateGeometry();
    updateBackground();
}

void QVAttachedView::updateGeometry() {
    const float m = contentViewMargin_;
    float width = contentSize_.width + 2 * m;
    float height = contentSize_.height + 2 * m;
    Point content{m, m};
    switch (arrowDirection_) {
        case ArrowTop:
            height += arrowHeight_;
            content.y = m + arrowHeight_;
            break;
        case ArrowBottom:
            height += arrowHeight_;
            break;
        case ArrowLeft:
            width += arrowHeight_;
            content.x = m + arrowHeight_;
            break;
        case ArrowRight:
            width += arrowHeight_;
            break;
        default:
            break;
    }
    setFrame({viewPosition_.x, viewPosition_.y, width, height});
    if (contentView_) contentView_->setFrame({content.x, content.y, contentSize_.width, contentSize_.height});
}

void QVAttachedView::updateBackground() {
    backgroundShape_->setFrame({0, 0, frame().width(), frame().height()});
    backgroundShape_->setPath(newBackgroundPath());
}

platform::ui::Path QVAttachedView::newBackgroundPath() const {
    constexpr double pi = std::numbers::pi;
    const Rect box = backgroundShape_->frame();
    const float r = cornerRadius_;
    const float half = arrowWidth_ / 2;
    const float top = box.minY() + 0.5f + (arrowDirection_ == ArrowTop ? arrowHeight_ : 0);
    const float right = box.maxX() - 0.5f - (arrowDirection_ == ArrowRight ? arrowHeight_ : 0);
    const float bottom = box.maxY() - 0.5f - (arrowDirection_ == ArrowBottom ? arrowHeight_ : 0);
    const float left = box.minX() + 0.5f + (arrowDirection_ == ArrowLeft ? arrowHeight_ : 0);

    PathBuilder path;
    path.moveTo({left + r, top});
    // Each side: the arrow when it is on that side, then the corner that ends the side.
    if (arrowDirection_ == ArrowTop) {
        path.lineTo({box.midX() - half, top});
        appendArrowToPath(path, {box.midX() - half, top});
    }
    path.lineTo({right - r, top});
    if (r > 0) path.arc({right - r, top + r}, r, -pi / 2, 0, false);
    if (arrowDirection_ == ArrowRight) {
        path.lineTo({right, box.midY() - half});
        appendArrowToPath(path, {right, box.midY() - half});
    }
    path.lineTo({right, bottom - r});
    if (r > 0) path.arc({right - r, bottom - r}, r, 0, pi / 2, false);
    if (arrowDirection_ == ArrowBottom) {
        path.lineTo({box.midX() + half, bottom});
        appendArrowToPath(path, {box.midX() + half, bottom});
    }
    path.lineTo({left + r, bottom});
    if (r > 0) path.arc({left + r, bottom - r}, r, pi / 2, pi, false);
    if (arrowDirection_ == ArrowLeft) {
        path.lineTo({left, box.midY() + half});
        appendArrowToPath(path, {left, box.midY() + half});
    }
    path.lineTo({left, top + r});
    if (r > 0) path.arc({left + r, top + r}, r, -pi, -pi / 2, false);
    path.close();
    return path.build();
}

void QVAttachedView::appendArrowToPath(PathBuilder& path, Point at) const {
    const float a = arrowHeight_;
    const float w = arrowWidth_;
    const float half = w / 2;
    Point tip = at;
    Point end = at;
    switch (arrowDirection_) {
        case ArrowTop:
            tip = {at.x + half, at.y - a}, end = {at.x + w, at.y};
            break;
        case ArrowBottom:
            tip = {at.x - half, at.y + a}, end = {at.x - w, at.y};
            break;
        case ArrowLeft:
            tip = {at.x - a, at.y - half}, end = {at.x, at.y - w};
            break;
        case ArrowRight:
            tip = {at.x + a, at.y + half}, end = {at.x, at.y + w};
            break;
        default:
            break;
    }
    path.lineTo(tip);
    path.lineTo(end);
}

void QVAttachedView::setContentView(std::shared_ptr<platform::ui::View> view) {
    if (view == contentView_) return;
    if (contentView_) contentView_->removeFromSuperview();
    contentView_ = std::move(view);
    if (contentView_) addSubview(contentView_);
}

float QVAttachedView::cornerRadius() const {
    return backgroundShape_->cornerRadius();
}

void QVAttachedView::setCornerRadius(float radius) {
    cornerRadius_ = radius;
    backgroundShape_->setCornerRadius(radius);
}

void QVAttachedView::setBorderWidth(float width) {
    borderWidth_ = width;
    backgroundShape_->setBorderWidth(width);
}

void QVAttachedView::setBorderColor(const Color& color) {
    borderColor_ = color;
    backgroundShape_->setBorderColor(color);
}

void QVAttachedView::setContentColor(const Color& color) {
    contentColor_ = color;
    backgroundShape_->setFillColor(color);
}
