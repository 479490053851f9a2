// Particle effect descriptions (".pex" XML, read in place, with textures named or embedded as base64
// of a gzip stream of a PNG file): the document read, an emitter made from it, run for a few steps
// and drawn into a small target.
#include "toolkit/particles/ParticleEmitter.h"
#include "toolkit/particles/TBXML.h"
#include "ui/TriangleRasterizer.h"

#include "QuietLog.h"

#include <cstdint>
#include <cstdlib>
#include <span>

namespace {

// Every record the reader made, reached from the root; the lookups the emitter does not use too.
void walk(const TBXMLElement* element) {
    for (; element; element = element->nextSibling) {
        TBXML::elementName(element);
        TBXML::textForElement(element);
        for (const TBXMLAttribute* attribute = element->firstAttribute; attribute;
             attribute = attribute->next)
            TBXML::attributeValue(attribute);
        walk(element->firstChild);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzing::quietLog();
    const auto document = TBXML::tbxmlWithXMLData(std::span<const std::uint8_t>(data, size));
    walk(document->rootXMLElement());
    auto emitter = ParticleEmitter::emitterWithConfig(*document);
    if (!emitter) return 0;
    platform::ui::TriangleRasterizer target;
    target.resize(32, 32, 0.25f);
    for (int step = 0; step < 3; ++step) {
        emitter->updateWithDelta(1.0f / 30);
        emitter->renderParticles(target);
    }
    return 0;
}
