/*
 * The angle reduction that every slice angle goes through, and the slice layers built on it: a
 * slice starts with its angle already reduced, and an icon slice puts its picture on a sublayer
 * that turns on its own.
 */
#include "app/menu/QVWheelSliceLayer.h"

#include <cmath>
#include <numbers>

using platform::ui::Layer;
using platform::ui::Rect;

double QVReducedAngle(double degrees) {
    // fmod keeps the sign of the dividend, so −30 gives −30 here and becomes 330 on the next line.
    double r = std::fmod(degrees, 360.0);
    if (r < 0) r += 360.0;
    // A tiny negative remainder plus 360 rounds to 360 itself; −0 reads as 0.
    if (r >= 360.0 || r == 0) r = 0;
    return r;
}

QVWheelSliceLayer::QVWheelSliceLayer(int index, double initAngle)
    : index_(index), rotationAngle_(QVReducedAngle(initAngle)) {}

QVIconWheelSliceLayer::QVIconWheelSliceLayer(int index, double initAngle, const Rect& iconSize)
    : QVWheelSliceLayer(index, initAngle), iconLayer_(Layer::create()) {
    iconLayer_->setFrame(iconSize);
    addSublayer(iconLayer_);
}

void QVIconWheelSliceLayer::setIconSize(const Rect& frame) {
    iconLayer_->setFrame(frame);
}

void QVIconWheelSliceLayer::setIconImage(std::shared_ptr<const platform::ui::Image> image) {
    iconImage_ = std::move(image);
    iconLayer_->setContents(iconImage_);
}

void QVIconWheelSliceLayer::rotateIconWithAngle(double degrees) {
    // The rotation key takes radians, so 90 degrees is set as π/2.
    iconLayer_->setValue("transform.rotation", degrees * std::numbers::pi / 180.0);
}
