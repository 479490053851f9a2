// The cost of one particle frame: one update of 500 living particles (a 1/90 s step) and the drawing
// of their 32-point textured quads, blended over a cleared target of 256 x 256 and 512 x 512 pixels
// (goals: under 2 ms and 6 ms a frame). The particles circle the middle of the target (radial mode),
// so the work stays the same however long the benchmark runs. The update and the drawing are also
// measured alone.
#include "toolkit/particles/ParticleEmitter.h"
#include "toolkit/particles/TBXML.h"
#include "ui/TriangleRasterizer.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

constexpr int kParticles = 500;

std::unique_ptr<ParticleEmitter> circlingEmitter(int side) {
    srandom(1);
    const std::string half = std::to_string(side / 2), quarter = std::to_string(side / 4);
    const auto config = TBXML::tbxmlWithXMLString(
        "<e><texture name='particle-dot.png'/><emitterType value='1'/>"
        "<maxParticles value='" +
        std::to_string(kParticles) +
        "'/><particleLifeSpan value='100000'/>"
        "<duration value='-1'/><sourcePosition x='" +
        half + "' y='" + half +
        "'/>"
        "<maxRadius value='" +
        quarter + "'/><maxRadiusVariance value='" + quarter +
        "'/>"
        "<angleVariance value='180'/><rotatePerSecond value='40'/><rotatePerSecondVariance value='30'/>"
        "<startParticleSize value='32'/><finishParticleSize value='32'/>"
        "<startColor red='0.6' green='0.8' blue='1' alpha='0.8'/><finishColor red='0.6' green='0.8' blue='1' "
        "alpha='0.8'/>"
        "<blendFuncSource value='770'/><blendFuncDestination value='771'/></e>");
    auto emitter = ParticleEmitter::emitterWithConfig(*config);
    if (!emitter || !emitter->texture()) return nullptr;
    while (emitter->addParticle()) {
    }
    return emitter;
}

enum class Work { UpdateAndRender, Update, Render };

void frame(benchmark::State& state, Work work) {
    const int side = static_cast<int>(state.range(0));
    const auto emitter = circlingEmitter(side);
    if (!emitter) {
        state.SkipWithError("the emitter or its texture cannot be made (is the bundle built?)");
        return;
    }
    platform::ui::TriangleRasterizer target;
    target.resize(side, side, 1);
    emitter->updateWithDelta(1.0f / 90);
    for (auto _ : state) {
        if (work != Work::Render) emitter->updateWithDelta(1.0f / 90);
        if (work != Work::Update) {
            target.clear(0, 0, 0, 0.5f);
            emitter->renderParticles(target);
        }
        benchmark::DoNotOptimize(target.pixelValue(side / 2, side / 2));
    }
    if (emitter->particleIndex() != kParticles) state.SkipWithError("particles died during the run");
    state.SetItemsProcessed(state.iterations() * kParticles);
}

void BM_ParticleFrame(benchmark::State& state) {
    frame(state, Work::UpdateAndRender);
}
BENCHMARK(BM_ParticleFrame)->Arg(256)->Arg(512)->Unit(benchmark::kMillisecond);

void BM_ParticleUpdate(benchmark::State& state) {
    frame(state, Work::Update);
}
BENCHMARK(BM_ParticleUpdate)->Arg(256)->Unit(benchmark::kMicrosecond);

void BM_ParticleRender(benchmark::State& state) {
    frame(state, Work::Render);
}
BENCHMARK(BM_ParticleRender)->Arg(256)->Arg(512)->Unit(benchmark::kMillisecond);

}  // namespace
