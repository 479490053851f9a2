// The time category's picture: an hourglass. The sand of the upper bulb sinks and a mound in the lower
// bulb rises as the percentage grows, with a thin stream of falling sand between them while the sand
// moves. A tap or a vertical drag sets the percentage from the touch's height: the top of the view is
// 0 (all the sand above), the bottom 100 (all of it below).
#pragma once

#include "views/QVBaseConversionView.h"

#include <vector>

class QVTimeView : public QVBaseConversionView {
public:
    explicit QVTimeView(const Rect& frame = {});
    ~QVTimeView() override;

    QVConversionUnitType conversionType() const override { return QVConversionUnitTypeTime; }
    void sizeFrameAndLayersToOrientation() override;
    void updateAnimationToPercentage(float percentage) override;
    void handleTap(platform::ui::GestureRecognizer& recognizer) override;
    void handlePan(platform::ui::GestureRecognizer& recognizer) override;

    // The bulb's outline and the mound's, in the layers' own space (the tablet's twice the phone's).
    static platform::ui::Path newUpperMaskPath(bool tablet);
    static platform::ui::Path newLowerPath(bool tablet);
    // The upper sand in a rect of that size: its surface at percentage / 100 of the height, bulging.
    static platform::ui::Path newUpperPathInRect(const Rect& rect, float percentage);
    // Both sand shapes to p: directly (a moment) or over 1.2 s per half of the glass.
    void animateSandWithPercentage(float percentage, bool directly);
    void moveToLocation(Point location, bool directly);
    // An upper-sand animation ended: the stream stops unless a finger drags.
    void sandAnimationDidStop();

    // The colour of all sand: the "sandTexture" pattern, or a flat colour before 4.1.
    static platform::ui::Color sandColor();
    float lowerSandStartPosition() const { return lowerSandStartPosition_; }
    float oldLowerSandPosition() const { return oldLowerSandPosition_; }
    bool moving() const { return moving_; }
    const std::shared_ptr<platform::ui::ShapeLayer>& upperShapeLayer() const { return upperShapeLayer_; }
    const std::shared_ptr<platform::ui::ShapeLayer>& lowerShapeLayer() const { return lowerShapeLayer_; }
    const std::shared_ptr<Layer>& lowerLayer() const { return lowerLayer_; }
    const std::shared_ptr<Layer>& sandFlowLayer() const { return sandFlowLayer_; }
    const std::shared_ptr<Layer>& overlayLayer() const { return overlayLayer_; }

private:
    class SandDelegate;

    void animateUpperSandWithValues(std::vector<platform::ui::Path> paths, float duration, float percentage);
    void animateLowerSandWithValues(float from, float to, float duration);
    bool streamRuns() const { return currentPercentage() > 0 && currentPercentage() < 100; }

    std::shared_ptr<Layer> lowerLayer_;                          // the lower bulb, masked, holds the mound
    std::shared_ptr<platform::ui::ShapeLayer> upperShapeLayer_;  // the upper sand, masked by the bulb
    std::shared_ptr<platform::ui::ShapeLayer> lowerShapeLayer_;  // the mound, moved up and down
    std::shared_ptr<platform::ui::ShapeLayer> upperMaskLayer_;   // the bulb's outline
    std::shared_ptr<platform::ui::ShapeLayer> lowerMaskLayer_;   // the same turned upside down
    std::shared_ptr<Layer> overlayLayer_;                        // the glass, "time"
    float lowerSandStartPosition_ = 0;                           // the mound's offset at 0 %
    float oldLowerSandPosition_ = 0;                             // its offset after the last animation
    std::shared_ptr<Layer> sandFlowLayer_;                       // the falling stream
    bool moving_ = false;                                        // a pan is in progress
    std::shared_ptr<SandDelegate> sandDelegate_;                 // hears the upper sand stop
};
