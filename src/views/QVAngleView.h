// The angle category's picture: a protractor disc turned to an angle, with the lit ring sector from
// 0 to that angle beneath its translucent rim. A full turn covers the bounds; a touch anywhere on the
// disc sets the angle to the touch's direction (0 at the right, 90 straight below, 180 left, 270
// above), and the lit share of the ring is the percentage: a touch below lights three quarters, 75 %.
#pragma once

#include "ui/Path.h"
#include "views/QVBaseConversionView.h"

class QVAngleView : public QVBaseConversionView {
public:
    explicit QVAngleView(const Rect& frame = {});

    QVConversionUnitType conversionType() const override { return QVConversionUnitTypeAngle; }
    void sizeFrameAndLayersToOrientation() override;
    void stopAnimation() override {}
    void updateAnimationToPercentage(float percentage) override;
    void handleTap(platform::ui::GestureRecognizer& recognizer) override;
    void handlePan(platform::ui::GestureRecognizer& recognizer) override;

    // The ring sector from 0 to angle (degrees) in a rectangle of rect's size; the ring is 10 points
    // wide (20 on the tablet).
    static platform::ui::Path newMainPath(const Rect& rect, float angle);
    void animatePathWithAngle(float angle, float duration);
    void moveToLocation(Point location, bool continuous);
    void animateProtractorToAngle(float angle, float duration);

    const std::shared_ptr<Layer>& rotatingLayer() const { return rotatingLayer_; }
    const std::shared_ptr<platform::ui::ShapeLayer>& lightLayer() const { return lightLayer1_; }

private:
    std::shared_ptr<Layer> rotatingLayer_;                   // "protractor", made anew at each layout
    std::shared_ptr<platform::ui::ShapeLayer> lightLayer1_;  // the lit sector, shadow below
    std::shared_ptr<platform::ui::ShapeLayer> lightLayer2_;  // the same, shadow above
};
