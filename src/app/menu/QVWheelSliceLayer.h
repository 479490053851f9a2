// The slices of a wheel (QVWheelView.h): each slice is a layer that knows its place in the wheel, its
// own absolute angle and whether it lies at the selection angle or in the wheel's hidden sector. The
// icon slice carries a picture on a sublayer that can be turned on its own (so an icon stays upright
// while its slice points elsewhere). The category menu's slices (QVMenuIconSliceLayer.h) add the
// category they show.
#pragma once

#include "ui/Image.h"
#include "ui/Layer.h"

#include <memory>

// Reduces an angle in degrees into [0, 360) (−360 gives 0, 370 gives 10).
double QVReducedAngle(double degrees);

class QVWheelSliceLayer : public platform::ui::Layer {
public:
    static std::shared_ptr<QVWheelSliceLayer> create(int index, double initAngle) {
        return std::make_shared<QVWheelSliceLayer>(index, initAngle);
    }
    // The angle is reduced into [0, 360).
    QVWheelSliceLayer(int index, double initAngle);

    std::string_view className() const override { return "QVWheelSliceLayer"; }

    int index() const { return index_; }
    bool isInDeadZone() const { return isInDeadZone_; }
    void setIsInDeadZone(bool inside) { isInDeadZone_ = inside; }
    bool isSelected() const { return isSelected_; }
    void setIsSelected(bool selected) { isSelected_ = selected; }
    // Degrees in [0, 360); the wheel keeps it reduced after every turn.
    double rotationAngle() const { return rotationAngle_; }
    void setRotationAngle(double degrees) { rotationAngle_ = degrees; }

private:
    int index_;                  // place in the wheel, 0 .. count − 1, fixed at creation
    bool isInDeadZone_ = false;  // kept only on wheels that have a dead zone
    bool isSelected_ = false;    // within half a slice of the selection angle
    double rotationAngle_;
};

class QVIconWheelSliceLayer : public QVWheelSliceLayer {
public:
    static std::shared_ptr<QVIconWheelSliceLayer> create(int index, double initAngle,
                                                         const platform::ui::Rect& iconSize) {
        return std::make_shared<QVIconWheelSliceLayer>(index, initAngle, iconSize);
    }
    // iconSize is the icon layer's frame in the slice.
    QVIconWheelSliceLayer(int index, double initAngle, const platform::ui::Rect& iconSize);

    std::string_view className() const override { return "QVIconWheelSliceLayer"; }

    const std::shared_ptr<platform::ui::Layer>& iconLayer() const { return iconLayer_; }
    const std::shared_ptr<const platform::ui::Image>& iconImage() const { return iconImage_; }
    void setIconSize(const platform::ui::Rect& frame);
    // The picture becomes the icon layer's contents (none clears them).
    void setIconImage(std::shared_ptr<const platform::ui::Image> image);
    // Turns the icon layer to the angle in degrees (clockwise on screen).
    void rotateIconWithAngle(double degrees);

private:
    std::shared_ptr<platform::ui::Layer> iconLayer_;  // a clear sublayer
    std::shared_ptr<const platform::ui::Image> iconImage_;
};
