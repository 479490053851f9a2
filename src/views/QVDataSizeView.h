// The data-size category's picture: a disk that spins without end and grows with the percentage, and
// a read arm that swings in with it. The data-size sound plays at layout, on a touch, and while the
// view shows when sounds are switched on. A tap or a vertical drag sets the percentage from the
// touch's height (top 100); a pinch grows or shrinks it.
#pragma once

#include "views/QVBaseConversionView.h"

class QVDataSizeView : public QVBaseConversionView {
public:
    explicit QVDataSizeView(const Rect& frame = {});

    QVConversionUnitType conversionType() const override { return QVConversionUnitTypeDataSize; }
    void sizeFrameAndLayersToOrientation() override;
    void updateAnimationToPercentage(float percentage) override;
    void stopAnimation() override;
    void startAnimation() override;
    void handleTap(platform::ui::GestureRecognizer& recognizer) override;
    void handlePan(platform::ui::GestureRecognizer& recognizer) override;
    void handlePinch(platform::ui::PinchGestureRecognizer& recognizer) override;
    void soundOnOffDidUpdate(const platform::Notification& notification) override;

    // The disk's scale for a percentage: 0.4 at 0 %, 1 at 100 %.
    static float diskScale(float percentage);
    // The arm's angle for a percentage, degrees: 27.2 at 0 %, 56 at 100 %.
    static float armAngle(float percentage);
    void rotateHdLayer();
    // The disk to the scale and the arm to the angle of the current percentage.
    void scaleHD();
    void moveToLocation(Point location);

    const std::shared_ptr<Layer>& baseLayer() const { return baseLayer_; }
    const std::shared_ptr<Layer>& overLayer() const { return overLayer_; }
    const std::shared_ptr<Layer>& headLayer() const { return headLayer_; }
    const std::shared_ptr<Layer>& hdLayer() const { return hdLayer_; }

private:
    std::shared_ptr<Layer> baseLayer_;  // "datasize-base"
    std::shared_ptr<Layer> overLayer_;  // "datasize-overlay"
    std::shared_ptr<Layer> headLayer_;  // "datasize-head", the arm
    std::shared_ptr<Layer> hdLayer_;    // "datasize-hd", the disk; made anew at each layout
};
