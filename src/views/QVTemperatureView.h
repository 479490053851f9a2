// The temperature category's picture: a thermometer whose column is a fluid that tilts with the
// device, blue when cold and red when hot, with snow falling below 20 % and smoke rising above 80 %
// (no effect at 20 to 80). Each effect's particle layer exists only while the effect runs, also while
// the menu shows. A touch sets the level under the finger.
#pragma once

#include "toolkit/particles/QVParticleLayer.h"
#include "views/QVBaseConversionView.h"
#include "views/QVFluidLayer.h"

class QVTemperatureView : public QVBaseConversionView {
public:
    explicit QVTemperatureView(const Rect& frame = {});
    ~QVTemperatureView() override;

    QVConversionUnitType conversionType() const override { return QVConversionUnitTypeTemperature; }
    void sizeFrameAndLayersToOrientation() override;
    void didAccelerate(const platform::ui::Acceleration& acceleration, int orientation) override;
    float accelerationUpdateInterval() const override { return 0.08f; }
    void updateAnimationToPercentage(float percentage) override;
    void handleTap(platform::ui::GestureRecognizer& recognizer) override;
    void handlePan(platform::ui::GestureRecognizer& recognizer) override;

    // Shows or hides the fluid and starts or stops snow and smoke for the current percentage.
    void manageEffects();
    // Colours the column, bulb and joint for the current percentage and draws the column.
    void animateTemperatureLayer();
    void startSnow();
    void stopSnow();
    void startSmoke();
    void stopSmoke();
    // The height of a touch as a ratio, 1 at the top of the picture, 0 at its bottom or below.
    float ratioWithLocation(Point location) const;
    void moveToLocation(Point location);

    float currentAngle() const { return currentAngle_; }
    const std::shared_ptr<QVFluidLayer>& fluidLayer() const { return fluidLayer_; }
    const std::shared_ptr<Layer>& mainLayer() const { return mainLayer_; }
    const std::shared_ptr<Layer>& roundBaseLayer() const { return roundBaseLayer_; }
    const std::shared_ptr<QVParticleLayer>& snowParticleLayer() const { return snowParticleLayer_; }
    const std::shared_ptr<QVParticleLayer>& smokeParticleLayer() const { return smokeParticleLayer_; }

private:
    void drawFluid();
    void stopEffect(std::shared_ptr<QVParticleLayer>& effect);

    std::shared_ptr<Layer> mainLayer_;       // "temperature", the thermometer
    std::shared_ptr<Layer> roundBaseLayer_;  // the bulb, coloured like the fluid
    std::shared_ptr<Layer> rectBaseLayer_;   // joins the bulb to the column
    std::shared_ptr<QVFluidLayer> fluidLayer_;
    std::shared_ptr<QVParticleLayer> smokeParticleLayer_;  // while smoke runs
    std::shared_ptr<QVParticleLayer> snowParticleLayer_;   // while snow runs
    float currentAngle_ = 0;                               // degrees
    float currentZAcceleration_ = 0;
};
