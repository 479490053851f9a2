#include "toolkit/particles/ES1Renderer.h"

#include "platform/Log.h"

#include <cmath>
#include <cstdio>

std::unique_ptr<ES1Renderer> ES1Renderer::initWithFileName(std::string_view fileName) {
    std::shared_ptr<ParticleEmitter> emitter = ParticleEmitter::initParticleEmitterWithFile(fileName);
    if (!emitter) return nullptr;
    return std::make_unique<ES1Renderer>(std::move(emitter));
}

ES1Renderer::ES1Renderer(std::shared_ptr<ParticleEmitter> emitter) : particleEmitter_(std::move(emitter)) {
    initOpenGLES();
}

void ES1Renderer::initOpenGLES() {
    // The projection is the layer's own points with the origin at the bottom left, which the target's
    // scale turns into pixels; the emitter binds its texture and blend factors when it draws.
    target_.bindTexture(nullptr);
    target_.setBlendFunc(platform::ui::kBlendSrcAlpha, platform::ui::kBlendOneMinusSrcAlpha);
}

void ES1Renderer::updateWithDelta(float delta) {
    if (particleEmitter_) particleEmitter_->updateWithDelta(delta);
}

void ES1Renderer::render() {
    if (target_.width() == 0) return;
    target_.clear(0, 0, 0, alphaClearColor_);
    if (particleEmitter_) particleEmitter_->renderParticles(target_);
}

bool ES1Renderer::resizeFromLayer(const platform::ui::Layer& layer) {
    const auto bounds = layer.bounds();
    const float scale = layer.contentsScale();
    const double width = std::round(static_cast<double>(bounds.width()) * scale);
    const double height = std::round(static_cast<double>(bounds.height()) * scale);
    // Bounds beyond the largest picture (Image.h) are as unusable as empty ones.
    constexpr double kMaxSide = 32767;
    if (!(width >= 1 && height >= 1 && width <= kMaxSide && height <= kMaxSide)) {
        target_.resize(0, 0, scale);
        char message[64];
        std::snprintf(message, sizeof message, "Failed to make complete framebuffer object %x",
                      kIncompleteAttachment);
        platform::log(platform::LogLevel::Error, message);
        return false;
    }
    target_.resize(static_cast<int>(width), static_cast<int>(height), scale);
    return true;
}
