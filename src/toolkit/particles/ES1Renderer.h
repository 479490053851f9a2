// The renderer behind a particle layer (QVParticleLayer.h): it owns the emitter and the rasterizer's
// target, sized to the layer's bounds times its scale, and draws a frame by clearing the target to
// black with alphaClearColor and drawing the emitter's particles. One unit is one point of the layer,
// origin bottom left.
#pragma once

#include "toolkit/particles/ParticleEmitter.h"
#include "ui/Layer.h"
#include "ui/TriangleRasterizer.h"

#include <memory>
#include <string_view>

class ESRenderer {
public:
    virtual ~ESRenderer() = default;
    virtual void render() = 0;
    // Sizes the drawing storage to the layer; false (logged) when it cannot be drawn into.
    virtual bool resizeFromLayer(const platform::ui::Layer& layer) = 0;
    virtual void updateWithDelta(float delta) = 0;
};

class ES1Renderer : public ESRenderer {
public:
    // The status logged for a layer that cannot be drawn into.
    static constexpr unsigned kIncompleteAttachment = 0x8CD6;

    // A renderer of the effect description of that file name; null when its emitter cannot be set up.
    static std::unique_ptr<ES1Renderer> initWithFileName(std::string_view fileName);
    explicit ES1Renderer(std::shared_ptr<ParticleEmitter> emitter);

    void updateWithDelta(float delta) override;
    void render() override;
    bool resizeFromLayer(const platform::ui::Layer& layer) override;

    const std::shared_ptr<ParticleEmitter>& particleEmitter() const { return particleEmitter_; }
    void setParticleEmitter(std::shared_ptr<ParticleEmitter> emitter) {
        particleEmitter_ = std::move(emitter);
    }
    // Alpha of the black the target is cleared to before each frame (0.5 after creation).
    float alphaClearColor() const { return alphaClearColor_; }
    void setAlphaClearColor(float alpha) { alphaClearColor_ = alpha; }

    int backingWidth() const { return target_.width(); }
    int backingHeight() const { return target_.height(); }
    const platform::ui::TriangleRasterizer& target() const { return target_; }

private:
    // The fixed set-up of every frame: texture times vertex colour, blending on with the default pair.
    void initOpenGLES();

    std::shared_ptr<ParticleEmitter> particleEmitter_;
    platform::ui::TriangleRasterizer target_;
    float alphaClearColor_ = 0.5f;
};
