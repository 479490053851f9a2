// The power category's picture: six meshing cogs that turn without end, faster as the percentage
// grows (never slower than at 5 %), with a looping sound whose pitch follows the percentage. A tap
// or a vertical drag sets the percentage from the touch's height (top 100).
#pragma once

#include "views/QVBaseConversionView.h"

#include <array>

class QVPowerView : public QVBaseConversionView {
public:
    explicit QVPowerView(const Rect& frame = {});

    QVConversionUnitType conversionType() const override { return QVConversionUnitTypePower; }
    void sizeFrameAndLayersToOrientation() override;
    void updateAnimationToPercentage(float percentage) override;
    void startAnimation() override;
    void stopAnimation() override;
    void handleTap(platform::ui::GestureRecognizer& recognizer) override;
    void handlePan(platform::ui::GestureRecognizer& recognizer) override;
    void soundOnOffDidUpdate(const platform::Notification& notification) override;

    // Each cog's turning factor against the first (negative: the other way).
    static const std::array<float, 6>& factors();
    // Degrees per second a cog of that factor turns at the current percentage.
    float degreesPerSecond(float factor) const;
    // The endless turn of one cog at the current speed, added to it.
    platform::ui::BasicAnimation rotateLayer(Layer& cog, float factor);
    void animateLayers();
    // The looping sound at the pitch of a ratio (0 to 1).
    static void soundWithRatio(float ratio);
    static float pitchForRatio(float ratio);
    // 1 at the top of the view, 0 at the bottom (not clamped).
    float ratioWithLocation(Point location) const;
    void moveToLocation(Point location);

    const std::array<std::shared_ptr<Layer>, 6>& cogs() const { return cogs_; }

private:
    std::shared_ptr<Layer> overlayLayer_;         // "cogs_overlay"
    std::array<std::shared_ptr<Layer>, 6> cogs_;  // "cog_1" .. "cog_6"
    std::array<bool, 6> turning_{};               // the cog has its endless turn
};
