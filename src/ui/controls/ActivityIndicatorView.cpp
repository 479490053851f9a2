/*
 * Builds the spinner as a view holding one sublayer whose contents are drawn spokes, sized by
 * style and centred in the view's bounds. The view is that layer's delegate, so drawLayer paints
 * the spokes in the style's colour each time the layer is marked for display. startAnimating shows
 * the view and puts a repeating, stepping rotation on the sublayer. stopAnimating removes that
 * rotation and hides the view if hidesWhenStopped is set.
 */
#include "ui/controls/ActivityIndicatorView.h"

#include "ui/DeviceProfile.h"
#include "ui/controls/ControlDrawing.h"
#include "ui/controls/PlatformStrings.h"

#include <cmath>
#include <numbers>

namespace platform::ui {
namespace {

// Twelve angles over one kTurn second gives one step every twelfth of a second, 30 degrees each.
constexpr int kSteps = 12;
constexpr double kTurn = 1.0;  // seconds per turn

}  // namespace

ActivityIndicatorView::ActivityIndicatorView(ActivityIndicatorViewStyle style) : style_(style) {
    const float side = sideFor(style);
    setFrame({0, 0, side, side});
    spokes_ = Layer::create();
    spokes_->setDelegate(this);
    spokes_->setContentsScale(DeviceProfile::current().screenScale());
    layer()->addSublayer(spokes_);
    // It starts stopped, and hidesWhenStopped_ starts true, so it starts hidden.
    setHidden(true);
    setUserInteractionEnabled(false);
    setIsAccessibilityElement(true);
    setAccessibilityLabel(platformString("In progress"));
    setAccessibilityTraits(kAccessibilityTraitUpdatesFrequently);
    // Called directly so the spokes layer has its frame before any layout pass runs.
    layoutSubviews();
}

float ActivityIndicatorView::sideFor(ActivityIndicatorViewStyle style) {
    return style == ActivityIndicatorViewStyle::WhiteLarge ? 37 : 20;
}

void ActivityIndicatorView::setStyle(ActivityIndicatorViewStyle style) {
    style_ = style;
    const float side = sideFor(style);
    const Point c = center();
    // The frame is rebuilt around the old centre: a centre of (50, 50) going to WhiteLarge gives
    // origin (31.5, 31.5) and side 37.
    setFrame({c.x - side / 2, c.y - side / 2, side, side});
    spokes_->setNeedsDisplay();
}

void ActivityIndicatorView::setHidesWhenStopped(bool hides) {
    hidesWhenStopped_ = hides;
    // While animating the view stays visible; the new setting only shows at the next
    // stopAnimating.
    if (!animating_) setHidden(hides);
}

void ActivityIndicatorView::startAnimating() {
    if (animating_) return;
    animating_ = true;
    setHidden(false);
    KeyframeAnimation spin("transform.rotation.z");
    std::vector<LayerValue> angles;
    // The angles are 0, π/6, …, 11π/6; Discrete mode jumps between them rather than turning
    // smoothly.
    for (int i = 0; i < kSteps; ++i) angles.emplace_back(i * 2 * std::numbers::pi / kSteps);
    spin.setValues(std::move(angles));
    spin.setCalculationMode(KeyframeAnimation::CalculationMode::Discrete);
    spin.setDuration(kTurn);
    // An infinite repeat count keeps it turning until stopAnimating removes it by the "spin" key.
    spin.setRepeatCount(INFINITY);
    spokes_->addAnimation(spin, "spin");
}

void ActivityIndicatorView::stopAnimating() {
    if (!animating_) return;
    animating_ = false;
    spokes_->removeAnimation("spin");
    if (hidesWhenStopped_) setHidden(true);
}

void ActivityIndicatorView::layoutSubviews() {
    const Rect b = bounds();
    const float side = sideFor(style_);
    spokes_->setFrame({b.midX() - side / 2, b.midY() - side / 2, side, side});
    spokes_->setNeedsDisplay();
}

bool ActivityIndicatorView::drawLayer(Layer& layer, ImageContext& ctx) {
    // Only the spokes layer is drawn here; any other layer gets false.
    if (&layer != spokes_.get()) return false;
    // Gray draws the spokes 42% white; both white styles draw them fully white.
    const Color color = style_ == ActivityIndicatorViewStyle::Gray ? Color::white(0.42f) : Color::white(1);
    detail::drawSpokes(ctx, layer.bounds(), color);
    return true;
}

}  // namespace platform::ui
