// The length category's picture: a ruler with a lit bar along its scale that grows from the left end
// to the percentage. A touch anywhere across the ruler's full width sets the percentage (left of it
// 0, right of it 100), while the bar spans only the scale.
#pragma once

#include "ui/Path.h"
#include "views/QVBaseConversionView.h"

class QVLengthView : public QVBaseConversionView {
public:
    explicit QVLengthView(const Rect& frame = {});

    QVConversionUnitType conversionType() const override { return QVConversionUnitTypeLength; }
    void sizeFrameAndLayersToOrientation() override;
    void updateAnimationToPercentage(float percentage) override;
    void handleTap(platform::ui::GestureRecognizer& recognizer) override;
    void handlePan(platform::ui::GestureRecognizer& recognizer) override;

    // The bar for the current percentage, in the bar layer's own space.
    platform::ui::Path newLightLayerPath() const;
    void animateLightLayer();
    void moveToLocation(Point location);

    const std::shared_ptr<Layer>& baseLayer() const { return baseLayer_; }
    const std::shared_ptr<platform::ui::ShapeLayer>& lightLayer() const { return lightLayer_; }

private:
    std::shared_ptr<Layer> baseLayer_;                      // "ruler"
    std::shared_ptr<platform::ui::ShapeLayer> lightLayer_;  // the lit bar, under the ruler's clear slot
};
