// The picture of a particle texture: the input as the PNG file that a description embeds (gzipped,
// in base64, in its "texture" element's "data"), read through the whole path the emitter takes, then
// drawn with.
#include "toolkit/particles/NSDataAdditions.h"
#include "toolkit/particles/ParticleEmitter.h"
#include "toolkit/particles/TBXML.h"
#include "ui/TriangleRasterizer.h"

#include "QuietLog.h"

#include <cstdint>
#include <span>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzing::quietLog();
    const auto packed = NSDataAdditions::gzipDeflate(std::span<const std::uint8_t>(data, size));
    if (!packed) return 0;
    const std::string description =
        "<particleEmitterConfig><texture data=\"" + NSDataAdditions::base64Encoding(*packed) +
        "\"/><maxParticles value=\"4\"/><particleLifeSpan value=\"1\"/><startParticleSize value=\"40\"/>"
        "<finishParticleSize value=\"40\"/><sourcePosition x=\"16\" y=\"16\"/>"
        "<startColor red=\"1\" green=\"1\" blue=\"1\" alpha=\"1\"/></particleEmitterConfig>";
    const auto document = TBXML::tbxmlWithXMLString(description);
    auto emitter = ParticleEmitter::emitterWithConfig(*document);
    if (!emitter) return 0;
    platform::ui::TriangleRasterizer target;
    target.resize(32, 32, 1);
    emitter->updateWithDelta(1.0f / 30);
    emitter->renderParticles(target);
    return 0;
}
