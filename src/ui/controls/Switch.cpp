#include "ui/controls/Switch.h"

#include "ui/DeviceProfile.h"
#include "ui/GestureRecognizer.h"
#include "ui/controls/ControlDrawing.h"
#include "ui/controls/PlatformStrings.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace platform::ui {
namespace {

constexpr float kKnobWidth = 40;
constexpr float kTravel = Switch::kSize.width - kKnobWidth;  // how far the strip slides
constexpr float kDragThreshold = 4;                          // points a touch moves before it drags

// The strip's picture and its words, the same for every switch of one language and scale: drawn once
// and put down by each (a screen of switches would otherwise set the same two words for each one).
struct StripPicture {
    std::shared_ptr<const Image> image;
    std::vector<TextRun> runs;
};

const StripPicture& stripPicture(const Rect& bounds, float scale, const std::string& on,
                                 const std::string& off) {
    using Key = std::tuple<float, float, float, float, float, std::string, std::string>;
    static std::map<Key, StripPicture> pictures;
    const Key key{bounds.minX(), bounds.minY(), bounds.width(), bounds.height(), scale, on, off};
    if (auto found = pictures.find(key); found != pictures.end()) return found->second;
    if (pictures.size() >= 8) pictures.clear();  // languages or scales changed: keep what is in use
    // Drawn as the layer draws its own contents, so that the copy put down is the same to the pixel.
    ImageContext ctx(bounds.size, scale);
    ctx.translate(-bounds.minX(), -bounds.minY());
    detail::drawSwitchStrip(ctx, bounds, kTravel, kKnobWidth, on, off);
    StripPicture picture{nullptr, ctx.textRuns()};
    picture.image = ctx.takeImage();
    return pictures[key] = std::move(picture);
}

}  // namespace

Switch::Switch(Point origin) : Control({origin, kSize}) {
    const float scale = DeviceProfile::current().screenScale();
    frame_ = Layer::create();
    frame_->setFrame({{0, 0}, kSize});
    frame_->setMasksToBounds(true);
    frame_->setCornerRadius(7);
    frame_->setBorderWidth(1);
    frame_->setBorderColor(Color::white(0.45f));
    strip_ = Layer::create();
    strip_->setDelegate(this);
    strip_->setContentsScale(scale);
    strip_->setFrame({stripX(false), 0, kSize.width + kTravel, kSize.height});
    strip_->setNeedsDisplay();
    frame_->addSublayer(strip_);
    layer()->addSublayer(frame_);
    setIsAccessibilityElement(true);
    setAccessibilityTraits(kAccessibilityTraitButton);
}

float Switch::stripX(bool on) {
    return on ? 0 : -kTravel;
}

std::string Switch::accessibilityValue() const {
    return on_ ? "1" : "0";
}

void Switch::moveStrip(float x, bool animated) {
    const double shown = strip_->presentationState(mediaTime()).position.x;
    strip_->setPosition({x + strip_->bounds().width() / 2, strip_->position().y});
    if (!animated) {
        strip_->removeAnimation("position");
        return;
    }
    BasicAnimation slide("position.x");
    slide.setFromValue(LayerValue{shown});
    slide.setDuration(kAnimationDuration);
    slide.setTimingFunction(TimingFunction::easeInEaseOut());
    strip_->addAnimation(slide, "position");
}

void Switch::setOn(bool on, bool animated) {
    on_ = on;
    moveStrip(stripX(on), animated);
}

bool Switch::beginTracking(const Touch& touch) {
    grabX_ = touch.locationInView(this).x;
    grabStripX_ = strip_->frame().origin.x;
    dragged_ = false;
    return true;
}

bool Switch::continueTracking(const Touch& touch) {
    const float dx = touch.locationInView(this).x - grabX_;
    if (std::fabs(dx) > kDragThreshold) dragged_ = true;
    if (dragged_) moveStrip(std::clamp(grabStripX_ + dx, stripX(false), stripX(true)), false);
    return true;
}

void Switch::endTracking(const Touch&) {
    bool on = on_;
    if (dragged_) {
        on = strip_->frame().origin.x > (stripX(true) + stripX(false)) / 2;
    } else if (isTouchInside()) {
        on = !on_;
    }
    const bool changed = on != on_;
    setOn(on, true);
    if (changed) sendActionsForControlEvents(kControlEventValueChanged);
}

void Switch::cancelTracking() {
    setOn(on_, true);
}

bool Switch::drawLayer(Layer& layer, ImageContext& ctx) {
    if (&layer != strip_.get()) return false;
    const Rect bounds = layer.bounds();
    const std::string on = platformString("ON"), off = platformString("OFF");
    const StripPicture& picture = stripPicture(bounds, ctx.scale(), on, off);
    if (!picture.image) {
        detail::drawSwitchStrip(ctx, bounds, kTravel, kKnobWidth, on, off);
        return true;
    }
    ctx.drawImage(*picture.image, bounds);
    ctx.recordTextRuns(picture.runs);
    return true;
}

}  // namespace platform::ui
