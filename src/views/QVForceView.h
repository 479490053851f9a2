// The force category's picture: a weight hanging from a coil spring; the larger the percentage, the
// longer the spring and the lower the weight. Spring and weight hang from a pivot at the top of the
// view and swing like a pendulum when the device tilts. A touch sets the percentage from its height.
#pragma once

#include "ui/Path.h"
#include "views/QVBaseConversionView.h"

class QVForceView : public QVBaseConversionView {
public:
    explicit QVForceView(const Rect& frame = {});
    ~QVForceView() override;

    QVConversionUnitType conversionType() const override { return QVConversionUnitTypeForce; }
    void sizeFrameAndLayersToOrientation() override;
    void didAccelerate(const platform::ui::Acceleration& acceleration, int orientation) override;
    float accelerationUpdateInterval() const override { return 0.05f; }
    void updateAnimationToPercentage(float percentage) override;
    void handleTap(platform::ui::GestureRecognizer& recognizer) override;
    void handlePan(platform::ui::GestureRecognizer& recognizer) override;

    // The coil for a percentage, in the spring layer's space; sets higherPoint.
    platform::ui::Path newMainPathWithValue(float percentage);
    // Coil and weight from previousPercentage to currentPercentage.
    void animateSpringLayerWithDuration(float duration);
    // The pendulum to currentAngle.
    void rotateMainLayerWithDuration(float duration);
    void moveToLocation(Point location);

    // The coil's pitch for a percentage.
    float pitchForPercentage(float percentage) const;
    float higherPoint() const { return higherPoint_; }
    float currentAngle() const { return currentAngle_; }
    const std::shared_ptr<platform::ui::ShapeLayer>& springLayer() const { return springLayer_; }
    const std::shared_ptr<Layer>& weightLayer() const { return weightLayer_; }
    const std::shared_ptr<Layer>& mainLayer() const { return mainLayer_; }

private:
    int turns() const;

    std::shared_ptr<platform::ui::ShapeLayer> springLayer_;  // the coil, stroked
    std::shared_ptr<Layer> weightLayer_;                     // "weight"
    std::shared_ptr<Layer> mainLayer_;  // carries both, turns about its top middle (the pivot)
    float higherPoint_ = 0;             // length of the coil drawn last plus one turn: where the weight hangs
    float oldPoint_ = 0;                // higherPoint_ when the weight's last animation was built
    float currentAngle_ = 0;            // the pendulum, degrees, smoothed
};
