/*
 * Holds the state every category view shares and moves a percentage between the picture and the
 * model. setValuesFromConversionDataManager reads units and bounds and turns the model's value
 * into a percentage, and animatePercentage goes the other way through
 * updateConversionDataManagerWithValue. Either way currentPercentage is stored before a subclass
 * hook runs, so hooks read it. The remaining helpers centre rectangles, load picture layers and
 * turn them while keeping each layer's angle in a layer value.
 */
#include "views/QVBaseConversionView.h"

#include "model/commands/QVConversionDataManager.h"
#include "model/units/QVConversionManager.h"
#include "platform/Assert.h"
#include "platform/Value.h"
#include "toolkit/animation/QVKeyframeAnimation.h"
#include "toolkit/images/QVImageLoader.h"
#include "ui/DeviceProfile.h"

#include <cmath>
#include <numbers>

using platform::Decimal;
using platform::NotificationCenter;
using platform::ui::FillMode;

namespace {

constexpr const char* kRotationKeyPath = "transform.rotation.z";

// The model's arithmetic: plain rounding, no scale, division by zero and overflow give the largest number.
const platform::DecimalBehavior& behavior() {
    // The shared conversion manager itself serves as the decimal behaviour of every sum,
    // difference and quotient here.
    return QVConversionManager::sharedManager();
}

double radians(double degrees) {
    // 180 degrees gives pi, 90 gives pi/2.
    return degrees * std::numbers::pi / 180;
}

}  // namespace

void QVPostSoundOnOff(bool on) {
    // The value lives on this function's stack, so observers must read it while the notification
    // is delivered.
    const platform::Value state(on);
    NotificationCenter::defaultCenter().post(kQVSoundOnOffNotification, &state);
}

bool QVSoundStateOf(const platform::Notification& notification) {
    const auto* state = static_cast<const platform::Value*>(notification.object);
    // A notification without an object reads as off.
    return state != nullptr && state->toBool();
}

QVBaseConversionView::QVBaseConversionView(const Rect& frame) : View(frame) {
    // The observer is registered with this view as its owner, which lets the destructor remove it
    // with one call.
    NotificationCenter::defaultCenter().addObserver(
        kQVSoundOnOffNotification, nullptr,
        [this](const platform::Notification& notification) { soundOnOffDidUpdate(notification); }, this);
}

QVBaseConversionView::~QVBaseConversionView() {
    NotificationCenter::defaultCenter().removeObserver(this);
}

bool QVBaseConversionView::isTablet() {
    return platform::ui::DeviceProfile::current().idiom() == platform::ui::Idiom::Tablet;
}

std::optional<float> QVBaseConversionView::modelPercentage() const {
    const std::optional<Decimal> value = QVConversionDataManager::sharedManager().sourceValue();
    if (!value || !sourceMinValue_ || !sourceMaxValue_) return std::nullopt;
    // Source bounds 0 and 200 with value 50 give 25. Reversed bounds 100 and 0 with value 25 give
    // -75 over -100, 75.
    const Decimal offset = value->subtract(*sourceMinValue_, behavior());
    const Decimal range = sourceMaxValue_->subtract(*sourceMinValue_, behavior());
    return offset.divide(range, behavior()).toFloat() * 100;
}

void QVBaseConversionView::setValuesFromConversionDataManager() {
    const QVConversionDataManager& manager = QVConversionDataManager::sharedManager();
    if (manager.commandConversionError()) return;
    QV_ASSERT(conversionType() == manager.conversionType(), "ERROR - CONVERSION TYPE!!!");
    sourceUnit_ = manager.sourceUnit();
    targetUnit_ = manager.targetUnit();
    setSourceBoundsWithMin(manager.sourceMinBound(), manager.sourceMaxBound());
    // Target bounds are swapped into ascending order when both exist, while source bounds keep the
    // model's order, since the percentage is measured from the source minimum.
    if (manager.targetMinBound() && manager.targetMaxBound() &&
        *manager.targetMinBound() > *manager.targetMaxBound()) {
        setTargetBoundsWithMin(manager.targetMaxBound(), manager.targetMinBound());
    } else {
        setTargetBoundsWithMin(manager.targetMinBound(), manager.targetMaxBound());
    }
    // No range to place the value in: the picture is full and nobody is told.
    if (!sourceMinValue_ || !sourceMaxValue_ || *sourceMinValue_ == *sourceMaxValue_) {
        setCurrentPercentage(100);
        return;
    }
    // A failed computation leaves the old percentage and tells nobody.
    const std::optional<float> percentage = modelPercentage();
    if (!percentage) return;
    if (unitExplorerDelegate_ != nullptr) unitExplorerDelegate_->animatePercentage(*percentage);
    // Loading only stores the percentage and never writes it back, so reading the model does not
    // send a value to it.
    setCurrentIndicatorPercentage(*percentage);
    // Runs after the percentage is stored, because subclasses such as the area view read
    // currentPercentage instead of the argument.
    updateAnimationToPercentage(*percentage);
}

void QVBaseConversionView::updateConversionDataManagerWithValue() {
    // The picture follows the value for every unit, those whose number falls as the quantity grows
    // included: what a touch writes loads again at the touched percentage.
    const float percentage = currentPercentage_;
    if (std::isnan(percentage)) return;
    // The new value is min plus ratio times the range: bounds 0 and 200 at 25 give 0.25 times 200,
    // 50.
    const Decimal ratio = Decimal::fromFloat(percentage / 100.0f);
    if (!sourceMinValue_ || !sourceMaxValue_ || sourceMinValue_->isNaN() || sourceMaxValue_->isNaN()) return;
    // Layouts announce the shown percentage again; writing it would only add float noise to a typed value.
    if (const std::optional<float> current = modelPercentage();
        current && std::fabs(*current - percentage) <= 0.001f) {
        return;
    }
    const Decimal range = sourceMaxValue_->subtract(*sourceMinValue_, behavior());
    const Decimal value = sourceMinValue_->add(ratio.multiply(range, behavior()), behavior());
    // For reversed bounds the same formula runs from the other end: bounds 100 and 0 at 75 give
    // 100 - 75, 25, which loads again as 75.
    QVConversionDataManager::sharedManager().changeSourceValue(value, true);
}

void QVBaseConversionView::animatePercentage(float percentage) {
    if (unitExplorerDelegate_ != nullptr) unitExplorerDelegate_->animatePercentage(percentage);
    setCurrentIndicatorPercentage(percentage);
    updateConversionDataManagerWithValue();
}

void QVBaseConversionView::setSourceBoundsWithMin(std::optional<Decimal> min, std::optional<Decimal> max) {
    sourceMinValue_ = std::move(min);
    sourceMaxValue_ = std::move(max);
    setNeedsDisplay();
}

void QVBaseConversionView::setTargetBoundsWithMin(std::optional<Decimal> min, std::optional<Decimal> max) {
    targetMinValue_ = std::move(min);
    targetMaxValue_ = std::move(max);
    setNeedsDisplay();
}

void QVBaseConversionView::setCurrentPercentage(float percentage) {
    previousPercentage_ = currentPercentage_;
    currentPercentage_ = percentage;
    setNeedsDisplay();
}

void QVBaseConversionView::setCurrentIndicatorPercentage(float percentage) {
    previousPercentage_ = currentPercentage_;
    currentPercentage_ = percentage;
}

platform::ui::Rect QVBaseConversionView::createCenteredFrameWithWidth(float width, float height) const {
    const Rect own = frame();
    // Half the difference in each dimension: a 128 square in a 256 view starts at 64, 64.
    const double x = std::fabs(static_cast<double>(own.width()) - width) * 0.5;
    const double y = std::fabs(static_cast<double>(own.height()) - height) * 0.5;
    return {static_cast<float>(x), static_cast<float>(y), width, height};
}

std::shared_ptr<platform::ui::Layer> QVBaseConversionView::buildLayerWithImage(std::string_view name) {
    auto layer = Layer::create();
    // The picture comes from the shared image loader by name and png type.
    layer->setContents(QVImageLoader::sharedImageLoader().resourceImageNamed(name, "png", true));
    return layer;
}

std::shared_ptr<platform::ui::Layer> QVBaseConversionView::createRotatingLayerWithImage(
    std::string_view name) {
    return buildLayerWithImage(name);
}

float QVBaseConversionView::storedAngle(const Layer& layer) {
    const platform::ui::LayerValue value = layer.value(kRotationAngleKey);
    // Only a stored double counts; a missing value or any other kind reads as 0.
    const double* degrees = std::get_if<double>(&value);
    return degrees != nullptr ? static_cast<float>(*degrees) : 0;
}

void QVBaseConversionView::setStoredAngle(Layer& layer, float degrees) {
    layer.setValue(kRotationAngleKey, static_cast<double>(degrees));
}

void QVBaseConversionView::rotateLayer(Layer& layer, float angle, float animationDuration,
                                       const QVAnimationEvaluator& evaluator, int evaluatorSteps,
                                       bool continuous) {
    const float stored = storedAngle(layer);
    QVKeyframeAnimation turn = QVKeyframeAnimation::animationWithKeyPath(
        kRotationKeyPath, radians(stored), radians(angle), evaluator, static_cast<unsigned>(evaluatorSteps));
    // A finger drags in small steps; a jump takes longer the farther it goes.
    turn.setDuration(continuous ? 0.1f : std::fabs(stored - angle) / 180.0f * animationDuration);
    turn.setCumulative(false);
    turn.setRepeatCount(1);
    // Kept after it finishes and filled forwards, so the layer stays drawn at the end angle.
    turn.setRemovedOnCompletion(false);
    turn.setFillMode(FillMode::Forwards);
    // The angle is stored before the animation is added, so the next turn starts from this target
    // even if this one is still running.
    setStoredAngle(layer, angle);
    layer.addAnimation(turn, kRotationKeyPath);
}

std::shared_ptr<platform::ui::Layer> QVBaseConversionView::layerNamed(std::string_view name) const {
    for (const auto& sublayer : layer()->sublayers()) {
        // An empty name never matches, so searching for an empty name finds nothing.
        if (!sublayer->name().empty() && sublayer->name() == name) return sublayer;
    }
    return nullptr;
}
