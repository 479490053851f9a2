// The area category's picture: a filled square centred on a picture, its side growing with the
// percentage (a tenth of its frame at least). A tap or a vertical drag sets the percentage from the
// touch's height (top 100); a pinch grows or shrinks it.
#pragma once

#include "views/QVBaseConversionView.h"

class QVAreaView : public QVBaseConversionView {
public:
    explicit QVAreaView(const Rect& frame = {});

    QVConversionUnitType conversionType() const override { return QVConversionUnitTypeArea; }
    void sizeFrameAndLayersToOrientation() override;
    void updateAnimationToPercentage(float percentage) override;
    void handleTap(platform::ui::GestureRecognizer& recognizer) override;
    void handlePan(platform::ui::GestureRecognizer& recognizer) override;
    void handlePinch(platform::ui::PinchGestureRecognizer& recognizer) override;

    // The square for the current percentage, centred in the square layer's size.
    platform::ui::Path newMainPath() const;
    void animateOverLayer();
    void moveToLocation(Point location);

    const std::shared_ptr<Layer>& areaBaseLayer() const { return areaBaseLayer_; }
    const std::shared_ptr<platform::ui::ShapeLayer>& areaOverLayer() const { return areaOverLayer_; }

private:
    std::shared_ptr<Layer> areaBaseLayer_;                     // "area"
    std::shared_ptr<platform::ui::ShapeLayer> areaOverLayer_;  // the square
};
