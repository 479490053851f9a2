// The base of every category view: the picture of the current conversion as a position between the
// source bounds. It loads units, bounds and the percentage from the conversion data manager, writes a
// percentage chosen on the picture back as a source value, builds image layers and turns dials, and
// declares the hooks each category overrides (layout, animation to a percentage, gestures, tilt,
// sound switching, start and stop). The base draws nothing. QVCategoryViews.h makes a category's view;
// QVCategoryViewHost.h shows one the way the main screen's explorer does. Main thread only.
#pragma once

#include "model/units/QVConversionUnitType.h"
#include "platform/Decimal.h"
#include "platform/NotificationCenter.h"
#include "toolkit/animation/QVAnimationEvaluator.h"
#include "ui/Accelerometer.h"
#include "ui/GestureRecognizer.h"
#include "ui/Layer.h"
#include "ui/View.h"
#include "views/ViewsNotifications.h"

#include <memory>
#include <optional>
#include <string_view>

void QVPostSoundOnOff(bool on);
bool QVSoundStateOf(const platform::Notification& notification);

// What a category view tells its host: each change of the shown percentage (0 to 100 in normal use,
// also on every load from the model). The explorer moves its ruler indicators with it.
class QVBaseConversionProtocol {
public:
    virtual ~QVBaseConversionProtocol() = default;
    virtual void animatePercentage(float percentage) = 0;
};

class QVBaseConversionView : public platform::ui::View, public platform::ui::GestureRecognizerDelegate {
public:
    using Decimal = platform::Decimal;
    using Layer = platform::ui::Layer;
    using Point = platform::ui::Point;
    using Rect = platform::ui::Rect;

    // The layer key under which a turning layer keeps its present angle, in degrees (a number).
    static constexpr const char* kRotationAngleKey = "rotationangleKey";

    // Starts with every number 0 and no bounds; observes the sound switch until destroyed.
    explicit QVBaseConversionView(const Rect& frame = {});
    ~QVBaseConversionView() override;

    // --- Hooks. The base versions do nothing or answer a neutral value.
    // Sizes and places the layers for the current frame, device and orientation.
    virtual void sizeFrameAndLayersToOrientation() {}
    // The category this view shows; 0 for the base.
    virtual QVConversionUnitType conversionType() const { return QVConversionUnitTypeUnknown; }
    // Moves the picture to a percentage that came from the model.
    virtual void updateAnimationToPercentage(float /*percentage*/) {}
    // A tilt sample with the interface orientation (1-4).
    virtual void didAccelerate(const platform::ui::Acceleration& /*acceleration*/, int /*orientation*/) {}
    // Seconds between the tilt samples the view wants; 0: none.
    virtual float accelerationUpdateInterval() const { return 0; }
    // Sent by nothing in the system; kept for views that stop a sound of their own.
    virtual void stopSounds() {}
    // Stops running effects and looping sounds (menu shown, view replaced, application in the background).
    virtual void stopAnimation() {}
    // Back in the foreground: lays the view out again.
    virtual void startAnimation() { sizeFrameAndLayersToOrientation(); }
    // The host's recognisers' actions.
    virtual void handleTap(platform::ui::GestureRecognizer& /*recognizer*/) {}
    virtual void handlePan(platform::ui::GestureRecognizer& /*recognizer*/) {}
    virtual void handlePinch(platform::ui::PinchGestureRecognizer& /*recognizer*/) {}
    // The host's touch filter (its pan recogniser asks): the base takes every touch.
    bool shouldReceiveTouch(platform::ui::GestureRecognizer&, const platform::ui::Touch&) override {
        return true;
    }
    // The sound switch changed (QVSoundStateOf gives the new state).
    virtual void soundOnOffDidUpdate(const platform::Notification& /*notification*/) {}

    // --- The model.
    // Loads units, bounds and the percentage from the shared conversion data manager; tells the
    // delegate and animates to the percentage (not clamped). Nothing while the manager holds an edit
    // error; equal source bounds show 100 % without telling anyone. A view of another category than the
    // manager's conversion is a programming error (assertion "ERROR - CONVERSION TYPE!!!").
    void setValuesFromConversionDataManager();
    // Writes the source value of currentPercentage back (within the bounds). Nothing for a NaN
    // percentage, a missing or not-a-number bound, or a percentage within 0.001 of the model's own.
    void updateConversionDataManagerWithValue();
    // The one road from a touch to the model: tells the delegate, shows the percentage, writes it back.
    void animatePercentage(float percentage);

    void setSourceBoundsWithMin(std::optional<Decimal> min, std::optional<Decimal> max);
    void setTargetBoundsWithMin(std::optional<Decimal> min, std::optional<Decimal> max);
    // Both keep the old value as previousPercentage; the first also asks for a redisplay.
    void setCurrentPercentage(float percentage);
    void setCurrentIndicatorPercentage(float percentage);

    // --- Layers.
    // A width x height rectangle centred in the view (the view's own size, not its origin).
    Rect createCenteredFrameWithWidth(float width, float height) const;
    // A plain layer showing the bundle picture name (png, the tablet falling back to the double-size
    // picture); without contents when there is none.
    static std::shared_ptr<Layer> buildLayerWithImage(std::string_view name);
    // The same, for a layer that rotateLayer turns later.
    static std::shared_ptr<Layer> createRotatingLayerWithImage(std::string_view name);
    // Turns layer about its anchor point from its stored angle to angle (degrees) with the evaluator's
    // keyframes on "transform.rotation.z": 0.1 s while a finger drags (continuous), otherwise
    // animationDuration for half a turn and that share of it for less. Stores the new angle.
    static void rotateLayer(Layer& layer, float angle, float animationDuration,
                            const QVAnimationEvaluator& evaluator, int evaluatorSteps, bool continuous);
    // The stored angle of a turning layer (0 when none is stored).
    static float storedAngle(const Layer& layer);
    static void setStoredAngle(Layer& layer, float degrees);
    // The first direct sublayer of the view's layer with that (non-empty) name.
    std::shared_ptr<Layer> layerNamed(std::string_view name) const;

    // --- State.
    QVBaseConversionProtocol* unitExplorerDelegate() const { return unitExplorerDelegate_; }
    void setUnitExplorerDelegate(QVBaseConversionProtocol* delegate) { unitExplorerDelegate_ = delegate; }
    float currentPercentage() const { return currentPercentage_; }
    float previousPercentage() const { return previousPercentage_; }
    int sourceUnit() const { return sourceUnit_; }
    int targetUnit() const { return targetUnit_; }
    const std::optional<Decimal>& sourceMinValue() const { return sourceMinValue_; }
    const std::optional<Decimal>& sourceMaxValue() const { return sourceMaxValue_; }
    const std::optional<Decimal>& targetMinValue() const { return targetMinValue_; }
    const std::optional<Decimal>& targetMaxValue() const { return targetMaxValue_; }
    void setSourceMinValue(std::optional<Decimal> value) { sourceMinValue_ = std::move(value); }
    void setSourceMaxValue(std::optional<Decimal> value) { sourceMaxValue_ = std::move(value); }
    void setTargetMinValue(std::optional<Decimal> value) { targetMinValue_ = std::move(value); }
    void setTargetMaxValue(std::optional<Decimal> value) { targetMaxValue_ = std::move(value); }
    // The pivot and outer touch radius of a dial-like picture, set by the subclass's layout (the
    // view's own centre is View::center()).
    Point dialCenter() const { return center_; }
    float radius() const { return radius_; }

protected:
    // True on the tablet; a device that does not answer the question is a phone.
    static bool isTablet();
    // The percentage the model's current source value gives between the view's source bounds.
    std::optional<float> modelPercentage() const;

    Point center_;
    float radius_ = 0;

private:
    QVBaseConversionProtocol* unitExplorerDelegate_ = nullptr;  // not owned
    float currentPercentage_ = 0;                               // what the picture shows
    float previousPercentage_ = 0;                              // currentPercentage_ before its last change
    int sourceUnit_ = 0;
    int targetUnit_ = 0;
    std::optional<Decimal> sourceMinValue_, sourceMaxValue_;  // as the model gives them, in either order
    std::optional<Decimal> targetMinValue_, targetMaxValue_;  // min never above max
};
