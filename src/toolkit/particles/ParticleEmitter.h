// The particle system behind every particle effect: it reads one effect description (a ".pex" XML
// document, TBXML.h), keeps a fixed pool of particles, advances them by a time step and writes four
// textured, coloured vertices per living particle, which renderParticles draws as two triangles each
// with the description's blend factors (ui/TriangleRasterizer.h). The particle layer
// (QVParticleLayer.h) owns one through its renderer and steps it by 1/90 s.
#pragma once

#include "toolkit/particles/ParticleTypes.h"
#include "toolkit/particles/TBXML.h"
#include "toolkit/particles/Texture2D.h"
#include "ui/TriangleRasterizer.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

// One slot of the pool.
struct Particle {
    Vector2f position;   // current centre, points (origin bottom left)
    Vector2f direction;  // velocity, points per second (gravity mode)
    Vector2f startPos;   // the source position at birth (gravity mode)
    Color4f color;
    Color4f deltaColor;   // per update step
    float rotation;       // degrees
    float rotationDelta;  // degrees per second
    float radialAcceleration;
    float tangentialAcceleration;
    float radius;             // distance from the source (radial mode)
    float radiusDelta;        // decrease per update step (radial mode)
    float angle;              // around the source, radians (radial mode)
    float degreesPerSecond;   // angular speed, radians per second (radial mode)
    float particleSize;       // edge of the quad, points
    float particleSizeDelta;  // per update step
    float timeToLive;         // seconds
};
static_assert(sizeof(Particle) == 25 * sizeof(float));

// A vertex of the vertex array, laid out as the rasterizer reads it (platform::ui::RasterVertex).
struct TexturedColoredVertex {
    Vector2f vertex;   // points
    Vector2f texture;  // s, t
    Color4f color;
};

// One particle's quad: bottom-left, bottom-right, top-left, top-right.
struct ParticleQuad {
    TexturedColoredVertex bl, br, tl, tr;
};
static_assert(sizeof(TexturedColoredVertex) == sizeof(platform::ui::RasterVertex));
static_assert(offsetof(TexturedColoredVertex, texture) == offsetof(platform::ui::RasterVertex, s));
static_assert(offsetof(TexturedColoredVertex, color) == offsetof(platform::ui::RasterVertex, red));
static_assert(sizeof(ParticleQuad) == 128);

class ParticleEmitter {
public:
    // The largest pool: 16-bit indices address 4 vertices a particle.
    static constexpr unsigned kMaxPoolSize = 16383;
    static constexpr int kIndicesPerQuad = 6;

    // The description of that file name in the main bundle. Null when its texture cannot be made
    // (logged); a missing or unreadable file gives an emitter whose every setting is 0.
    static std::unique_ptr<ParticleEmitter> initParticleEmitterWithFile(std::string_view fileName);
    // The same from a parsed description.
    static std::unique_ptr<ParticleEmitter> emitterWithConfig(const TBXML& config);

    ParticleEmitter(const ParticleEmitter&) = delete;
    ParticleEmitter& operator=(const ParticleEmitter&) = delete;

    // Emits, ages, moves and writes the quads of the living particles, for delta seconds.
    void updateWithDelta(float delta);
    // Draws the quads of the last update into target, then sets its blending back to the default.
    void renderParticles(platform::ui::TriangleRasterizer& target) const;
    // Stops emitting; living particles go on until they die.
    void stopParticleEmitter();
    // A new particle in the next free slot; false when the pool is full. The update's emission calls it.
    bool addParticle();

    // --- Properties the views change while the effect runs.
    Vector2f sourcePosition() const { return sourcePosition_; }
    void setSourcePosition(Vector2f position) { sourcePosition_ = position; }
    // How far either way of the source a particle may be born, points.
    Vector2f sourcePositionVariance() const { return sourcePositionVariance_; }
    void setSourcePositionVariance(Vector2f variance) { sourcePositionVariance_ = variance; }
    bool active() const { return active_; }
    void setActive(bool active) { active_ = active; }
    int particleCount() const { return particleCount_; }
    // Limited to the pool (0 to maxParticles).
    void setParticleCount(int count);
    float duration() const { return duration_; }
    void setDuration(float duration) { duration_ = duration; }
    float speed() const { return speed_; }
    void setSpeed(float speed) { speed_ = speed; }
    float startParticleSize() const { return startParticleSize_; }
    void setStartParticleSize(float size) { startParticleSize_ = size; }
    float finishParticleSize() const { return finishParticleSize_; }
    void setFinishParticleSize(float size) { finishParticleSize_ = size; }

    // --- What the description set and the run state, read-only.
    int emitterType() const { return emitterType_; }
    unsigned maxParticles() const { return maxParticles_; }
    float particleLifespan() const { return particleLifespan_; }
    float emissionRate() const { return emissionRate_; }
    float emitCounter() const { return emitCounter_; }
    float elapsedTime() const { return elapsedTime_; }
    int particleIndex() const { return particleIndex_; }  // quads written by the last update
    int blendFuncSource() const { return blendFuncSource_; }
    int blendFuncDestination() const { return blendFuncDestination_; }
    const Texture2D* texture() const { return texture_.get(); }
    std::span<const Particle> particles() const { return particles_; }
    std::span<Particle> particles() { return particles_; }
    std::span<const ParticleQuad> quads() const { return quads_; }
    std::span<const std::uint16_t> indices() const { return indices_; }

private:
    ParticleEmitter() = default;
    // Reads every setting; false when the texture cannot be made.
    bool parseParticleConfig(const TBXML& config);
    void setupArrays();
    void initParticle(Particle& particle);
    // Moves one living particle by delta and writes its quad at particleIndex_.
    void moveAndWriteQuad(Particle& particle, float delta);

    // From the description.
    int emitterType_ = 0;  // 1 radial, else gravity
    std::shared_ptr<Texture2D> texture_;
    Vector2f sourcePosition_, sourcePositionVariance_;
    Vector2f gravity_;
    float angle_ = 0, angleVariance_ = 0;
    float speed_ = 0, speedVariance_ = 0;
    float radialAcceleration_ = 0, tangentialAcceleration_ = 0;
    float particleLifespan_ = 0, particleLifespanVariance_ = 0;
    float startParticleSize_ = 0, startParticleSizeVariance_ = 0;
    float finishParticleSize_ = 0, finishParticleSizeVariance_ = 0;
    float rotationStart_ = 0, rotationStartVariance_ = 0;
    float rotationEnd_ = 0, rotationEndVariance_ = 0;
    float maxRadius_ = 0, maxRadiusVariance_ = 0;
    float radiusSpeed_ = 0;  // kept, unused
    float minRadius_ = 0;
    float rotatePerSecond_ = 0, rotatePerSecondVariance_ = 0;
    float duration_ = 0;  // seconds of emission; -1 without end
    Color4f startColor_, startColorVariance_;
    Color4f finishColor_, finishColorVariance_;
    unsigned maxParticles_ = 0;
    int blendFuncSource_ = 0, blendFuncDestination_ = 0;

    // Run state.
    float emissionRate_ = 0;  // particles per second
    float emitCounter_ = 0;   // seconds not yet spent on emission
    float elapsedTime_ = 0;
    bool active_ = false;
    int particleCount_ = 0;  // the living ones are the first particleCount_ slots
    int particleIndex_ = 0;

    std::vector<Particle> particles_;
    std::vector<ParticleQuad> quads_;
    std::vector<std::uint16_t> indices_;
};
