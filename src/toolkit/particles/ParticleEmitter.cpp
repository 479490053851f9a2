/*
 * Builds a particle effect from an XML description and runs it. parseParticleConfig copies the
 * texture and the scalar, vector, colour and integer settings into members. setupArrays then sizes
 * the particle pool, its quads and a fixed index list, and starts the emitter active and empty.
 * Each updateWithDelta emits particles at emissionRate_ while active, ages the living ones, and
 * drops the dead by moving the last living particle into their slot. It also writes the quad of
 * each survivor at the same index. renderParticles draws those quads with the description's
 * texture and blend pair, then restores the defaults.
 */
#include "toolkit/particles/ParticleEmitter.h"

#include "platform/Log.h"
#include "toolkit/particles/NSDataAdditions.h"
#include "ui/Image.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <numbers>
#include <utility>

using platform::ui::Image;

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
// Colour, size and radius change per update step, computed for 90 steps a second: the particle
// layer's fixed step.
constexpr double kStepFactor = 1.0 / 90;

// A fresh value in [-1, 1) from the process's random() sequence (srandom makes it repeatable).
float randomMinus1To1() {
    // random() is never negative, so the lowest result is exactly -1.
    return static_cast<float>(random()) * 9.313226e-10f - 1.0f;
}

// x ± variance: x plus variance times a fresh draw.
float vary(float x, float variance) {
    // Example: vary(10, 2) lies in [8, 12). A variance of 0 returns x unchanged but still uses a
    // draw, so the order of vary calls decides which draw feeds which setting.
    return x + variance * randomMinus1To1();
}

float radians(float degrees) {
    return degrees * kPi / 180;
}

// Integers of the description pass through a float; out-of-range ones are limited.
int intOf(float value) {
    // The negated comparison also catches NaN, which maps to the minimum like every value at or
    // below it. 2147483648 is the first float past the int maximum, so the cast below stays in
    // range.
    if (!(value > static_cast<float>(std::numeric_limits<int>::min())))
        return std::numeric_limits<int>::min();
    if (value >= 2147483648.0f) return std::numeric_limits<int>::max();
    return static_cast<int>(value);
}

// The pool size: negative or not a number counts 0; 16-bit indices limit it.
unsigned poolSizeOf(float value) {
    // Example: 0.9, -3 and NaN give 0; 1.9 gives 1 by truncation; anything at or above
    // kMaxPoolSize gives kMaxPoolSize.
    if (!(value >= 1)) return 0;
    if (value >= static_cast<float>(ParticleEmitter::kMaxPoolSize)) return ParticleEmitter::kMaxPoolSize;
    return static_cast<unsigned>(value);
}

std::shared_ptr<const Image> textureImage(const TBXMLElement* element) {
    // "data" wins over "name": the picture itself, base64 of a gzip or zlib stream of a PNG file.
    if (const auto data = TBXML::valueOfAttributeNamed("data", element)) {
        const auto packed = NSDataAdditions::dataWithBase64EncodedString(*data);
        const auto file = NSDataAdditions::gzipInflate(packed);
        // A stream that fails to inflate, or inflates to nothing, yields no picture, and
        // parseParticleConfig then rejects the whole description.
        if (!file || file->empty()) return nullptr;
        return Image::fromPNGData(*file);
    }
    if (const auto name = TBXML::valueOfAttributeNamed("name", element)) return Image::named(*name);
    return nullptr;
}

}  // namespace

// --- Creation.

std::unique_ptr<ParticleEmitter> ParticleEmitter::initParticleEmitterWithFile(std::string_view fileName) {
    const auto config = TBXML::tbxmlWithXMLFile(fileName);
    return emitterWithConfig(*config);
}

std::unique_ptr<ParticleEmitter> ParticleEmitter::emitterWithConfig(const TBXML& config) {
    std::unique_ptr<ParticleEmitter> emitter(new ParticleEmitter());
    // A rejected description returns null before setupArrays, so no pool is built for it.
    if (!emitter->parseParticleConfig(config)) return nullptr;
    emitter->setupArrays();
    return emitter;
}

bool ParticleEmitter::parseParticleConfig(const TBXML& config) {
    const TBXMLElement* root = config.rootXMLElement();
    if (root == nullptr) {
        platform::log(platform::LogLevel::Error,
                      "ERROR - ParticleEmitter: Could not find root element in particle config file.");
    }

    // With no texture element, or one with neither attribute, texture_ stays empty. The particles
    // are then drawn untextured with all texture coordinates 0 (setupArrays).
    if (const TBXMLElement* element = TBXML::childElementNamed("texture", root)) {
        const bool described =
            TBXML::valueOfAttributeNamed("data", element) || TBXML::valueOfAttributeNamed("name", element);
        if (described) {
            const auto image = textureImage(element);
            if (!image) {
                const auto name = TBXML::valueOfAttributeNamed("name", element);
                platform::log(platform::LogLevel::Error,
                              "ERROR - ParticleEmitter: Could not make the texture" +
                                  (name ? " \"" + *name + "\"" : std::string()) +
                                  " of the particle config file.");
                // Only a texture that is described but cannot be made rejects the description;
                // every other setting is read without checks.
                return false;
            }
            texture_ = std::make_shared<Texture2D>(image.get(), Texture2D::kFilterLinear);
        }
    }

    // The scalar settings, by the element names of the descriptions (note "particleLifeSpan" and
    // "rotationStartVariation").
    static constexpr std::pair<const char*, float ParticleEmitter::*> kFloats[] = {
        {"speed", &ParticleEmitter::speed_},
        {"speedVariance", &ParticleEmitter::speedVariance_},
        {"particleLifeSpan", &ParticleEmitter::particleLifespan_},
        {"particleLifespanVariance", &ParticleEmitter::particleLifespanVariance_},
        {"angle", &ParticleEmitter::angle_},
        {"angleVariance", &ParticleEmitter::angleVariance_},
        {"radialAcceleration", &ParticleEmitter::radialAcceleration_},
        {"tangentialAcceleration", &ParticleEmitter::tangentialAcceleration_},
        {"startParticleSize", &ParticleEmitter::startParticleSize_},
        {"startParticleSizeVariance", &ParticleEmitter::startParticleSizeVariance_},
        {"finishParticleSize", &ParticleEmitter::finishParticleSize_},
        {"finishParticleSizeVariance", &ParticleEmitter::finishParticleSizeVariance_},
        {"duration", &ParticleEmitter::duration_},
        {"maxRadius", &ParticleEmitter::maxRadius_},
        {"maxRadiusVariance", &ParticleEmitter::maxRadiusVariance_},
        {"radiusSpeed", &ParticleEmitter::radiusSpeed_},
        {"minRadius", &ParticleEmitter::minRadius_},
        {"rotatePerSecond", &ParticleEmitter::rotatePerSecond_},
        {"rotatePerSecondVariance", &ParticleEmitter::rotatePerSecondVariance_},
        {"rotationStart", &ParticleEmitter::rotationStart_},
        {"rotationStartVariation", &ParticleEmitter::rotationStartVariance_},
        {"rotationEnd", &ParticleEmitter::rotationEnd_},
        {"rotationEndVariance", &ParticleEmitter::rotationEndVariance_},
    };
    // Each row pairs an element name with a member pointer, so a new scalar setting needs only a
    // new row.
    for (const auto& [element, field] : kFloats)
        this->*field = config.floatValueFromChildElementNamed(element, root);
    static constexpr std::pair<const char*, Vector2f ParticleEmitter::*> kVectors[] = {
        {"sourcePosition", &ParticleEmitter::sourcePosition_},
        {"sourcePositionVariance", &ParticleEmitter::sourcePositionVariance_},
        {"gravity", &ParticleEmitter::gravity_},
    };
    for (const auto& [element, field] : kVectors)
        this->*field = config.vector2fFromChildElementNamed(element, root);
    static constexpr std::pair<const char*, Color4f ParticleEmitter::*> kColors[] = {
        {"startColor", &ParticleEmitter::startColor_},
        {"startColorVariance", &ParticleEmitter::startColorVariance_},
        {"finishColor", &ParticleEmitter::finishColor_},
        {"finishColorVariance", &ParticleEmitter::finishColorVariance_},
    };
    for (const auto& [element, field] : kColors)
        this->*field = config.color4fFromChildElementNamed(element, root);
    // Integers pass through a float on their way, exact for the blend factors.
    emitterType_ = intOf(config.intValueFromChildElementNamed("emitterType", root));
    blendFuncSource_ = intOf(config.intValueFromChildElementNamed("blendFuncSource", root));
    blendFuncDestination_ = intOf(config.intValueFromChildElementNamed("blendFuncDestination", root));
    // maxParticles is read as a float so poolSizeOf can limit it before any pool is sized.
    maxParticles_ = poolSizeOf(config.floatValueFromChildElementNamed("maxParticles", root));

    // A full pool is reached after one mean life span.
    emissionRate_ = static_cast<float>(maxParticles_) / particleLifespan_;
    return true;
}

void ParticleEmitter::setupArrays() {
    // All three arrays get maxParticles_ entries, so slot i of each belongs to the same particle.
    particles_.assign(maxParticles_, Particle{});
    quads_.assign(maxParticles_, ParticleQuad{});
    indices_.assign(static_cast<std::size_t>(maxParticles_) * kIndicesPerQuad, 0);
    for (unsigned i = 0; i < maxParticles_; ++i) {
        // Quad i owns vertices 4i to 4i+3, and kMaxPoolSize keeps 4i within 16 bits. Its two
        // triangles (0,1,2) and (1,2,3) share corners 1 and 2.
        const auto first = static_cast<std::uint16_t>(4 * i);
        std::uint16_t* quad = &indices_[static_cast<std::size_t>(i) * kIndicesPerQuad];
        quad[0] = first;
        quad[1] = first + 1;
        quad[2] = first + 2;
        quad[3] = first + 1;
        quad[4] = first + 2;
        quad[5] = first + 3;
    }
    // The texture coordinates never change: only positions and colours are written per update.
    const float maxS = texture_ ? texture_->maxS() : 0;
    const float maxT = texture_ ? texture_->maxT() : 0;
    for (ParticleQuad& quad : quads_) {
        quad.bl.texture = {0, 0};
        quad.br.texture = {maxS, 0};
        quad.tl.texture = {0, maxT};
        quad.tr.texture = {maxS, maxT};
    }
    active_ = true;
    particleCount_ = 0;
    elapsedTime_ = 0;
}

// --- Running.

void ParticleEmitter::setParticleCount(int count) {
    // Clamped to [0, maxParticles_]. Raising the count brings back slots with whatever particle
    // data they last held.
    particleCount_ = std::clamp(count, 0, static_cast<int>(maxParticles_));
}

void ParticleEmitter::stopParticleEmitter() {
    // Only emission stops: living particles keep ageing and drawing in updateWithDelta until they
    // die.
    active_ = false;
    elapsedTime_ = 0;
    emitCounter_ = 0;
}

bool ParticleEmitter::addParticle() {
    // A full pool refuses the request, and emission waits for a slot to free up.
    if (particleCount_ >= static_cast<int>(maxParticles_)) return false;
    initParticle(particles_[static_cast<std::size_t>(particleCount_)]);
    ++particleCount_;
    return true;
}

void ParticleEmitter::initParticle(Particle& p) {
    // The particle starts at a varied spot, but startPos is the unvaried source, which gravity
    // mode measures the radial direction from.
    p.position = {vary(sourcePosition_.x, sourcePositionVariance_.x),
                  vary(sourcePosition_.y, sourcePositionVariance_.y)};
    p.startPos = sourcePosition_;

    // Degrees in the description, radians here. Speed scales the unit vector, so direction holds a
    // velocity in units per second.
    const float direction = radians(vary(angle_, angleVariance_));
    const float speed = vary(speed_, speedVariance_);
    p.direction = {std::cos(direction) * speed, std::sin(direction) * speed};

    p.radius = vary(maxRadius_, maxRadiusVariance_);
    // The radius shrinks by a fixed amount per update, not per second. At 90 updates a second it
    // loses maxRadius_ over one mean life span, whatever this particle's own varied life is.
    p.radiusDelta = static_cast<float>((maxRadius_ / particleLifespan_) * kStepFactor);
    p.angle = radians(vary(angle_, angleVariance_));
    p.degreesPerSecond = radians(vary(rotatePerSecond_, rotatePerSecondVariance_));
    p.radialAcceleration = radialAcceleration_;
    p.tangentialAcceleration = tangentialAcceleration_;

    // A negative varied life span is raised to 0, and the particle dies at its first update.
    p.timeToLive = std::max(0.0f, vary(particleLifespan_, particleLifespanVariance_));

    const float startSize = vary(startParticleSize_, startParticleSizeVariance_);
    const float finishSize = vary(finishParticleSize_, finishParticleSizeVariance_);
    // Size changes by (finish − start) / life / 90 per update. Example: start 32, finish 0, life 2
    // s gives about −0.178 per update, reaching 0 after 180 updates. The delta uses the unclamped
    // start size.
    p.particleSizeDelta = static_cast<float>(((finishSize - startSize) / p.timeToLive) * kStepFactor);
    p.particleSize = std::max(0.0f, startSize);

    const Color4f start = {
        vary(startColor_.red, startColorVariance_.red), vary(startColor_.green, startColorVariance_.green),
        vary(startColor_.blue, startColorVariance_.blue), vary(startColor_.alpha, startColorVariance_.alpha)};
    const Color4f finish = {vary(finishColor_.red, finishColorVariance_.red),
                            vary(finishColor_.green, finishColorVariance_.green),
                            vary(finishColor_.blue, finishColorVariance_.blue),
                            vary(finishColor_.alpha, finishColorVariance_.alpha)};
    p.color = start;
    auto perStep = [&](float from, float to) {
        return static_cast<float>(((to - from) / p.timeToLive) * kStepFactor);
    };
    p.deltaColor = {perStep(start.red, finish.red), perStep(start.green, finish.green),
                    perStep(start.blue, finish.blue), perStep(start.alpha, finish.alpha)};

    p.rotation = vary(rotationStart_, rotationStartVariance_);
    const float rotationEnd = vary(rotationEnd_, rotationEndVariance_);
    // Unlike size and colour, rotation is a per-second rate: moveAndWriteQuad multiplies it by
    // delta.
    p.rotationDelta = (rotationEnd - p.rotation) / p.timeToLive;
}

void ParticleEmitter::updateWithDelta(float delta) {
    if (active_ && emissionRate_ != 0) {
        // Example: 500 particles over a 2 s life span give emissionRate_ 250 and a gap of 0.004 s.
        // An update of 1/90 s (about 0.0111) emits two particles and carries about 0.0031 s
        // forward.
        const float rate = 1.0f / emissionRate_;
        emitCounter_ += delta;
        // While the pool is full, the loop stops and emitCounter_ keeps growing by delta.
        while (particleCount_ < static_cast<int>(maxParticles_) && emitCounter_ > rate) {
            addParticle();
            emitCounter_ -= rate;
        }
        elapsedTime_ += delta;
        // A duration of -1 runs forever; any other value stops emission once elapsedTime_ passes
        // it.
        if (duration_ != -1 && elapsedTime_ > duration_) stopParticleEmitter();
    }

    // particleIndex_ is a member because moveAndWriteQuad writes the quad at it and
    // renderParticles draws that many quads. After the loop it equals particleCount_.
    particleIndex_ = 0;
    while (particleIndex_ < particleCount_) {
        Particle& p = particles_[static_cast<std::size_t>(particleIndex_)];
        p.timeToLive -= delta;
        // The negated test also removes a particle whose remaining life became NaN.
        if (!(p.timeToLive > 0)) {
            // The last living particle takes the slot, which is examined again.
            if (particleIndex_ != particleCount_ - 1)
                p = particles_[static_cast<std::size_t>(particleCount_ - 1)];
            --particleCount_;
            // The moved particle has not been aged in this update yet, so examining it again ages
            // it exactly once.
            continue;
        }
        moveAndWriteQuad(p, delta);
        ++particleIndex_;
    }
}

void ParticleEmitter::moveAndWriteQuad(Particle& p, float delta) {
    // Any emitterType_ other than 1 runs the gravity mode.
    if (emitterType_ == 1) {
        // Radial: around the source where it is now.
        p.angle += p.degreesPerSecond * delta;
        // The radius falls by radiusDelta per call whatever delta is, while the angle advances per
        // second.
        p.radius -= p.radiusDelta;
        p.position = {sourcePosition_.x - std::cos(p.angle) * p.radius,
                      sourcePosition_.y - std::sin(p.angle) * p.radius};
        if (p.radius < minRadius_) p.timeToLive = 0;  // drawn now, gone at the next update
    } else {
        // Gravity: relative to where the particle was born.
        Vector2f offset = {p.position.x - p.startPos.x, p.position.y - p.startPos.y};
        Vector2f n = {0, 0};
        // A particle still at its birth point has no radial direction. Both accelerations are then
        // zero, only gravity acts, and no zero length is divided by.
        if (offset.x != 0 || offset.y != 0) {
            const float length = std::sqrt(offset.x * offset.x + offset.y * offset.y);
            n = {offset.x / length, offset.y / length};
        }
        const Vector2f radial = {n.x * p.radialAcceleration, n.y * p.radialAcceleration};
        // The tangential direction is the radial unit vector turned a quarter turn
        // counter-clockwise.
        const Vector2f tangential = {-n.y * p.tangentialAcceleration, n.x * p.tangentialAcceleration};
        p.direction.x += (radial.x + tangential.x + gravity_.x) * delta;
        p.direction.y += (radial.y + tangential.y + gravity_.y) * delta;
        // Velocity is updated before position, so this update's acceleration already moves the
        // particle.
        offset.x += p.direction.x * delta;
        offset.y += p.direction.y * delta;
        p.position = {offset.x + p.startPos.x, offset.y + p.startPos.y};
    }

    // Colour and size add one per-step amount per update, whatever delta is. They reach their
    // finish values at the end of the life span only when updates come at the layer's
    // 90-per-second step.
    p.color.red += p.deltaColor.red;
    p.color.green += p.deltaColor.green;
    p.color.blue += p.deltaColor.blue;
    p.color.alpha += p.deltaColor.alpha;
    p.particleSize += p.particleSizeDelta;
    p.rotation += p.rotationDelta * delta;
    const float h = p.particleSize * 0.5f;
    const float x = p.position.x, y = p.position.y;

    // The quad is written at the particle's slot, keeping quads 0 to particleCount_ − 1 in step
    // with the living particles.
    ParticleQuad& quad = quads_[static_cast<std::size_t>(particleIndex_)];
    // Unrotated particles skip the trigonometry. Otherwise the corner offsets (±h, ±h) are turned
    // by rho counter-clockwise around (x, y).
    if (p.rotation == 0) {
        quad.bl.vertex = {x - h, y - h};
        quad.br.vertex = {x + h, y - h};
        quad.tl.vertex = {x - h, y + h};
        quad.tr.vertex = {x + h, y + h};
    } else {
        // rotation is kept in degrees and converted only here.
        const float rho = radians(p.rotation);
        const float c = h * std::cos(rho), s = h * std::sin(rho);
        quad.bl.vertex = {x - c + s, y - s - c};
        quad.br.vertex = {x + c + s, y + s - c};
        quad.tl.vertex = {x - c - s, y - s + c};
        quad.tr.vertex = {x + c - s, y + s + c};
    }
    quad.bl.color = quad.br.color = quad.tl.color = quad.tr.color = p.color;
}

void ParticleEmitter::renderParticles(platform::ui::TriangleRasterizer& target) const {
    // Only the quads written in the last update are drawn, with kIndicesPerQuad indices for each.
    const auto count = static_cast<std::size_t>(particleIndex_);
    target.bindTexture(texture_ ? &texture_->rasterTexture() : nullptr);
    target.setBlendFunc(blendFuncSource_, blendFuncDestination_);
    target.drawElements(std::as_bytes(std::span(quads_).first(count)),
                        std::span(indices_).first(count * kIndicesPerQuad));
    // Texture and blend pair go back to the defaults ES1Renderer sets, so the description's blend
    // factors do not affect later drawing.
    target.bindTexture(nullptr);
    target.setBlendFunc(platform::ui::kBlendSrcAlpha, platform::ui::kBlendOneMinusSrcAlpha);
}
