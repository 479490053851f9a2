// A fluid in a container seen from the side: a filled body whose surface tilts with the device, and a
// thin lens-shaped meniscus along the surface whose thickness follows the acceleration across the
// screen. The owning view colours the two shape layers and redraws on every tilt sample and every new
// level; drawing adds no animation (smoothness comes from the accelerometer's rate). Used by the
// views of fluids (energy, temperature, volume).
#pragma once

#include "ui/Layer.h"

#include <memory>

class QVFluidLayer : public platform::ui::Layer {
public:
    using Point = platform::ui::Point;
    using Rect = platform::ui::Rect;
    using ShapeLayer = platform::ui::ShapeLayer;

    static std::shared_ptr<QVFluidLayer> create() { return std::make_shared<QVFluidLayer>(); }
    // The body, then the meniscus above it, as sublayers.
    QVFluidLayer();
    std::string_view className() const override { return "QVFluidLayer"; }

    // Also gives the body the whole frame's size and the meniscus the body's bounds (a size set
    // through the Layer base reaches them at the next layout).
    void setFrame(const Rect& frame);
    void layoutSublayers() override;

    // Rebuilds both outlines. angle in radians (limited to ±maxAngle), fill the level as a fraction
    // of the height (limited to 0..1 when drawn: fluid never leaves its container), upsideDown mirrors
    // the picture left to right, acceleration sets the meniscus thickness.
    void drawPathWithAngle(float angle, float fillPercentage, bool upsideDown, float acceleration);
    // The same drawing, with the arguments in the other order.
    void animateToAngle(float angle, float fillPercentage, float acceleration, bool upsideDown) {
        drawPathWithAngle(angle, fillPercentage, upsideDown, acceleration);
    }

    float maxAngle() const { return maxAngle_; }
    void setMaxAngle(float radians) { maxAngle_ = radians; }
    float meniscusHeightRatio() const { return meniscusHeightRatio_; }
    void setMeniscusHeightRatio(float ratio) { meniscusHeightRatio_ = ratio; }
    const std::shared_ptr<ShapeLayer>& baseLayer() const { return baseLayer_; }
    void setBaseLayer(std::shared_ptr<ShapeLayer> layer) { baseLayer_ = std::move(layer); }
    const std::shared_ptr<ShapeLayer>& meniscusLayer() const { return meniscusLayer_; }
    void setMeniscusLayer(std::shared_ptr<ShapeLayer> layer) { meniscusLayer_ = std::move(layer); }
    // The ends of the surface as last drawn.
    Point pointA() const { return pointA_; }
    Point pointB() const { return pointB_; }

private:
    void placeSublayers();

    float maxAngle_ = 0.45f;                     // radians, either way
    float meniscusHeightRatio_ = 0.2f;           // of the layer's height, at an acceleration of 0.9
    std::shared_ptr<ShapeLayer> baseLayer_;      // the body
    std::shared_ptr<ShapeLayer> meniscusLayer_;  // the lens over the surface
    Point pointA_;                               // left end of the surface (right end when upside down)
    Point pointB_;                               // the other end
};
