/*
 * Turns six meshing cogs without end at a speed set by the percentage and loops a sound whose
 * pitch follows it. Each cog gets one cumulative, endlessly repeating rotation, keyed by kTurnKey.
 * animateLayers removes and re-adds it whenever the speed changes, and turning_ records which cogs
 * already have one. Sizing removes every animation and clears turning_ before laying the cogs out
 * again. Touches set the percentage from height; the sound is restarted on updates, taps, pan ends
 * and when sound is switched on.
 */
#include "views/QVPowerView.h"

#include "toolkit/sounds/QVAppAudio.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

using platform::ui::Color;
using platform::ui::GestureRecognizer;
using platform::ui::GestureState;

namespace {

constexpr const char* kTurnKey = "transform.rotation.z";
constexpr float kStep = 0.05f;  // seconds of one cumulative step of a turn

struct Cog {
    platform::ui::Point center;  // on the phone; the tablet's is twice as far
    float side;                  // on the phone
};
// Phone positions and sides of the six cogs, in order cog_1 to cog_6; tablet values are these
// times two.
constexpr Cog kCogs[6] = {{{55, 50}, 64},  {{137, 85}, 122}, {{87, 143}, 38},
                          {{74, 188}, 64}, {{123, 196}, 42}, {{186, 192}, 92}};

}  // namespace

const std::array<float, 6>& QVPowerView::factors() {
    // By the numbers of teeth (22, 48, 11, 23, 13, 34), each cog meshing with the next.
    static const std::array<float, 6> table = {1, -11.0f / 24, 2, -22.0f / 23, 22.0f / 13, -11.0f / 17};
    return table;
}

QVPowerView::QVPowerView(const Rect& frame) : QVBaseConversionView(frame) {
    for (size_t i = 0; i < cogs_.size(); ++i) {
        cogs_[i] = createRotatingLayerWithImage("cog_" + std::to_string(i + 1));
        cogs_[i]->setBackgroundColor(Color::clear());
        layer()->addSublayer(cogs_[i]);
    }
    overlayLayer_ = buildLayerWithImage("cogs_overlay");
    overlayLayer_->setBackgroundColor(Color::clear());
    layer()->addSublayer(overlayLayer_);
}

void QVPowerView::sizeFrameAndLayersToOrientation() {
    const float k = isTablet() ? 2 : 1;
    // Old turns are dropped and the flags cleared, so animateLayers adds fresh turns for the new
    // layout.
    for (const auto& cog : cogs_) cog->removeAllAnimations();
    turning_.fill(false);
    overlayLayer_->setFrame(createCenteredFrameWithWidth(256 * k, 256 * k));
    for (size_t i = 0; i < cogs_.size(); ++i) {
        const float side = kCogs[i].side * k;
        // The frame is built from the centre and side; cog 2 on the phone has centre (137, 85) and
        // side 122, giving origin (76, 24).
        cogs_[i]->setFrame({kCogs[i].center.x * k - side / 2, kCogs[i].center.y * k - side / 2, side, side});
    }
    animateLayers();
}

float QVPowerView::degreesPerSecond(float factor) const {
    // Speed is floored at 5 %. With factor 1 that is 18 degrees per second at or below 5 %, and
    // 0.1·180/0.05 = 360 at 100 %.
    const float b = std::clamp(currentPercentage(), 5.0f, 100.0f);
    return factor * 180 * 0.001f * b / kStep;
}

platform::ui::BasicAnimation QVPowerView::rotateLayer(Layer& cog, float factor) {
    const float b = std::clamp(currentPercentage(), 5.0f, 100.0f);
    platform::ui::BasicAnimation turn(kTurnKey);
    // The step is the same rate in radians per 0.05 s step; for example, 18 degrees (π/10) at 100
    // % with factor 1.
    const platform::ui::LayerValue step{factor * 180 * 0.001 * b * std::numbers::pi / 180};
    turn.setByValue(step);
    turn.setDuration(kStep);
    // A cumulative, endlessly repeating step keeps adding to the angle, so the cog turns
    // continuously instead of snapping back each cycle.
    turn.setCumulative(true);
    turn.setRepeatCount(std::numeric_limits<double>::infinity());
    turn.setRemovedOnCompletion(false);
    turn.setFillMode(platform::ui::FillMode::Forwards);
    cog.addAnimation(turn, kTurnKey);
    return turn;
}

void QVPowerView::animateLayers() {
    for (size_t i = 0; i < cogs_.size(); ++i) {
        // The running turn is removed before a turn at the new speed is added.
        if (turning_[i]) cogs_[i]->removeAnimation(kTurnKey);
        rotateLayer(*cogs_[i], factors()[i]);
        turning_[i] = true;
    }
}

float QVPowerView::pitchForRatio(float ratio) {
    // Pitch runs linearly from 0.6 at ratio 0 to 2.2 at ratio 1; 0.5 gives 1.4.
    return static_cast<float>(ratio * 1.6 + 0.6);
}

void QVPowerView::soundWithRatio(float ratio) {
    QVAppAudio::playPowerSoundWithPitch(pitchForRatio(ratio), true);
}

float QVPowerView::ratioWithLocation(Point location) const {
    const Rect own = frame();
    const double d =
        std::clamp(static_cast<double>(location.y) - own.minY(), 0.0, static_cast<double>(own.height()));
    return static_cast<float>(1 - d / own.height());
}

void QVPowerView::moveToLocation(Point location) {
    if (std::isnan(location.x) || std::isnan(location.y)) return;
    animatePercentage(std::max(0.0f, ratioWithLocation(location) * 100));
    animateLayers();
}

void QVPowerView::updateAnimationToPercentage(float percentage) {
    soundWithRatio(percentage / 100);
    animateLayers();
}

void QVPowerView::startAnimation() {
    // Only the sound is started here; the cogs are already turning from sizing.
    soundWithRatio(currentPercentage() / 100);
}

void QVPowerView::stopAnimation() {
    QVAppAudio::stopPlayingSound();
}

void QVPowerView::handleTap(GestureRecognizer& recognizer) {
    const Point location = recognizer.locationInView(this);
    moveToLocation(location);
    // The pitch is taken from the touch itself rather than from currentPercentage().
    soundWithRatio(ratioWithLocation(location));
}

void QVPowerView::handlePan(GestureRecognizer& recognizer) {
    const Point location = recognizer.locationInView(this);
    moveToLocation(location);
    if (recognizer.state() == GestureState::Ended) soundWithRatio(ratioWithLocation(location));
}

void QVPowerView::soundOnOffDidUpdate(const platform::Notification& notification) {
    // Switching sound on resumes the loop at the current percentage's pitch.
    if (QVSoundStateOf(notification)) {
        soundWithRatio(currentPercentage() / 100);
    } else {
        QVAppAudio::stopPlayingSound();
    }
}
