/*
 * Runs a particle layer's frame loop. A display link or repeating timer on the current run loop
 * calls gameLoop through a weak reference. gameLoop advances the renderer by the steps the shared
 * frame clock gives, and present draws once and copies the target image into the contents.
 * stopAnimation drops whichever driver exists.
 */
#include "toolkit/particles/QVParticleLayer.h"

#include "ui/Animation.h"
#include "ui/DeviceProfile.h"

#include <chrono>

using platform::ui::DeviceProfile;
using platform::ui::DisplayLink;

int QVParticleLayer::FrameClock::advance(double now) {
    // For example, 0.03 s since the last frame with no remainder gives two steps and keeps about
    // 0.0078 s. On the first call lastTime is 0, so the whole media time counts and the cap cuts
    // it.
    double t = now - lastTime + remainder;
    if (t > kMaxFrameTime) t = kMaxFrameTime;
    int steps = 0;
    // Repeated subtraction, as the frame loop has always stepped: the capped 1/15 s gives five steps
    // and leaves just under one step for the next frame.
    while (t >= kStep) {
        t -= kStep;
        ++steps;
    }
    remainder = t;
    lastTime = now;
    return steps;
}

QVParticleLayer::FrameClock& QVParticleLayer::frameClock() {
    // A function-local static, so every layer's gameLoop takes its time from this one clock.
    static FrameClock clock;
    return clock;
}

std::shared_ptr<QVParticleLayer> QVParticleLayer::layerWithFileName(std::string_view fileName) {
    std::shared_ptr<ES1Renderer> renderer = ES1Renderer::initWithFileName(fileName);
    if (!renderer) return nullptr;
    return std::make_shared<QVParticleLayer>(std::move(renderer));
}

QVParticleLayer::QVParticleLayer(std::shared_ptr<ES1Renderer> renderer) : renderer_(std::move(renderer)) {
    setContentsScale(DeviceProfile::current().screenScale());
    displayLinkSupported_ = DeviceProfile::current().compareSystemVersion("3.1") >= 0;
}

QVParticleLayer::~QVParticleLayer() {
    stopAnimation();
}

void QVParticleLayer::startAnimation() {
    if (animating_) return;
    // The loop holds the layer weakly: a layer dropped while running stops its frames.
    std::weak_ptr<QVParticleLayer> weak = std::static_pointer_cast<QVParticleLayer>(shared_from_this());
    if (displayLinkSupported_) {
        displayLink_ = DisplayLink::create([weak](DisplayLink&) {
            if (auto layer = weak.lock()) layer->gameLoop();
        });
        displayLink_->setFrameInterval(animationFrameInterval_);
        displayLink_->addToRunLoop(platform::RunLoop::current(), platform::RunLoop::kDefaultMode);
    } else {
        // The timer period is the interval in 1/60 s refreshes; for example, an interval of 2
        // gives 1/30 s.
        const auto interval = std::chrono::duration_cast<platform::Clock::duration>(
            std::chrono::duration<double>(animationFrameInterval_ * (1.0 / 60)));
        animationTimer_ = platform::Timer::create(interval, true, [weak](platform::Timer&) {
            if (auto layer = weak.lock()) layer->gameLoop();
        });
        platform::RunLoop::current().addTimer(animationTimer_, platform::RunLoop::kDefaultMode);
    }
    animating_ = true;
}

void QVParticleLayer::stopAnimation() {
    if (!animating_) return;
    // Invalidated before release so the run loop stops calling the callback.
    if (displayLink_) displayLink_->invalidate();
    if (animationTimer_) animationTimer_->invalidate();
    displayLink_.reset();
    animationTimer_.reset();
    animating_ = false;
}

void QVParticleLayer::setAnimationFrameInterval(int interval) {
    if (interval < 1) return;
    animationFrameInterval_ = interval;
    if (animating_) {
        // Restarting rebuilds the driver with the new interval.
        stopAnimation();
        startAnimation();
    }
}

void QVParticleLayer::gameLoop() {
    // A frame with zero steps is still presented.
    const int steps = frameClock().advance(platform::ui::mediaTime());
    if (renderer_) {
        for (int i = 0; i < steps; ++i) renderer_->updateWithDelta(static_cast<float>(FrameClock::kStep));
    }
    present();
}

void QVParticleLayer::layoutSublayers() {
    if (renderer_) renderer_->resizeFromLayer(*this);
    present();
}

void QVParticleLayer::present() {
    if (!renderer_) return;
    renderer_->render();
    setContents(renderer_->target().image());
}
