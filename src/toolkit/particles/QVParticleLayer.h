// A particle effect as a layer: its contents are the frames its renderer (ES1Renderer.h) draws. While
// animating, a display link (or, on systems before 3.1, a 1/60 s timer) runs gameLoop on the run loop
// where the animation started: the emitter advances in fixed steps of 1/90 s, at most 1/15 s a frame,
// and each frame is drawn once. The category views make one with layerWithFileName, place and tune the
// emitter through renderer()->particleEmitter(), and start and stop it with their own animations.
#pragma once

#include "platform/RunLoop.h"
#include "toolkit/particles/ES1Renderer.h"
#include "ui/DisplayLink.h"
#include "ui/Layer.h"

#include <memory>
#include <string_view>

class QVParticleLayer : public platform::ui::Layer {
public:
    // The frame loop's clock, shared by every particle layer: the media time of the last frame and
    // the time not yet simulated.
    struct FrameClock {
        static constexpr double kStep = 0.011111111111111112;         // 1/90 s
        static constexpr double kMaxFrameTime = 0.06666666666666667;  // 1/15 s
        double lastTime = 0;
        double remainder = 0;
        // The fixed steps a frame at media time now simulates (at most the cap's worth; time beyond
        // it is dropped); keeps the rest for the next frame.
        int advance(double now);
    };
    static FrameClock& frameClock();

    // A layer showing the effect description of that file name; null when its emitter cannot be set up.
    static std::shared_ptr<QVParticleLayer> layerWithFileName(std::string_view fileName);
    // A layer drawn by renderer. The layer is not opaque; its contents scale is the screen's.
    explicit QVParticleLayer(std::shared_ptr<ES1Renderer> renderer);
    ~QVParticleLayer() override;

    std::string_view className() const override { return "QVParticleLayer"; }

    void startAnimation();
    void stopAnimation();
    bool isAnimating() const { return animating_; }
    // Display refreshes per frame; values below 1 are ignored, and a running loop takes the new one.
    int animationFrameInterval() const { return animationFrameInterval_; }
    void setAnimationFrameInterval(int interval);
    const std::shared_ptr<ES1Renderer>& renderer() const { return renderer_; }
    void setRenderer(std::shared_ptr<ES1Renderer> renderer) { renderer_ = std::move(renderer); }

    // One frame: the steps the frame clock gives, then a drawing that becomes the contents.
    void gameLoop();
    // Sizes the renderer's target to the layer and draws once.
    void layoutSublayers() override;

    // What drives the frames while animating: the display link, or the timer below system 3.1.
    const std::shared_ptr<platform::ui::DisplayLink>& displayLink() const { return displayLink_; }
    const std::shared_ptr<platform::Timer>& animationTimer() const { return animationTimer_; }

private:
    void present();

    std::shared_ptr<ES1Renderer> renderer_;
    bool animating_ = false;
    bool displayLinkSupported_ = false;
    int animationFrameInterval_ = 1;
    std::shared_ptr<platform::ui::DisplayLink> displayLink_;
    std::shared_ptr<platform::Timer> animationTimer_;
};
