// Costs of drawing the layer tree: a 30-layer frame of a phone screen at scale 2 (the goal is under
// 8 ms a frame), one layer with a blurred shadow, and one text layer.
#include "BenchSupport.h"
#include "platform/Clock.h"
#include "ui/Render.h"
#include "ui/Transaction.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <numbers>

using namespace platform::ui;

namespace {

// A 64 × 64 picture at scale 2: a blue square with a yellow disc of radius 20 at its centre, made
// once and shared as the contents of five cards.
std::shared_ptr<Image> picture() {
    ImageContext ctx({64, 64}, 2);
    ctx.setFillColor(Color::rgba(0.2f, 0.4f, 0.8f));
    ctx.fillRect({0, 0, 64, 64});
    ctx.setFillColor(Color::rgba(0.9f, 0.8f, 0.2f));
    ctx.fillPath(PathBuilder().arc({32, 32}, 20, 0, 2 * std::numbers::pi, false).build());
    return ctx.image();
}

// A category-view-like screen: a gradient, dial pictures, a needle, a ring, rounded cards with
// borders, half-transparent overlays, two labels; one card has a shadow.
std::shared_ptr<Layer> screen() {
    // The root and its 29 sublayers make the 30 layers: a background, 20 cards, 5 rings, one
    // shadowed card and 2 text layers.
    auto root = Layer::create();
    root->setFrame({0, 0, 320, 480});
    auto background = GradientLayer::create();
    background->setFrame({0, 0, 320, 480});
    background->setColors({Color::rgba(0.1f, 0.1f, 0.2f), Color::rgba(0.3f, 0.2f, 0.1f)});
    root->addSublayer(background);
    const auto image = picture();
    for (int i = 0; i < 20; ++i) {
        auto card = Layer::create();
        // Cards fill a grid of four columns 76 apart and five rows 80 apart. For example, card 13
        // is in column 1, row 3, at (86, 250), and the last row spans y 330 to 400.
        card->setFrame({10.0f + (i % 4) * 76, 10.0f + (i / 4) * 80, 70, 70});
        // i % 4 picks the look, five cards each: 0, 4, 8, 12 and 16 show the picture, and 1, 5, …
        // are red, rounded and bordered.
        switch (i % 4) {
            case 0:
                card->setContents(image);
                break;
            case 1:
                card->setBackgroundColor(Color::rgba(0.8f, 0.3f, 0.3f));
                card->setCornerRadius(12);
                card->setBorderWidth(2);
                break;
            case 2:
                card->setBackgroundColor(Color::rgba(0.3f, 0.8f, 0.5f));
                card->setOpacity(0.6f);
                break;
            default:
                card->setBackgroundColor(Color::rgba(0.9f, 0.9f, 0.9f));
                // The angle grows with the index: card 3 turns by 0.9, card 19 by 5.7.
                card->setTransform(LayerTransform::rotationBy(0.3 * i));
        }
        root->addSublayer(card);
    }
    for (int i = 0; i < 5; ++i) {
        auto ring = ShapeLayer::create();
        ring->setFrame({20.0f + i * 58, 410, 50, 50});
        // Each ring is an arc of radius 20 from angle 0 to 1 + i, so ring 0 ends at 1 and ring 4
        // at 5, stroked 6 wide with no fill.
        ring->setPath(PathBuilder().arc({25, 25}, 20, 0, 1 + i, true).build());
        ring->setFillColor(Color::clear());
        ring->setStrokeColor(Color::rgba(0.3f, 0.7f, 1));
        ring->setLineWidth(6);
        root->addSublayer(ring);
    }
    auto shadowed = Layer::create();
    shadowed->setFrame({100, 180, 120, 60});
    shadowed->setBackgroundColor(Color::white(0.95f));
    shadowed->setCornerRadius(8);
    shadowed->setShadowOpacity(0.5f);
    shadowed->setShadowRadius(4);
    root->addSublayer(shadowed);
    for (int i = 0; i < 2; ++i) {
        auto text = TextLayer::create();
        text->setFrame({0, 380.0f + i * 14, 320, 14});
        text->setString(i == 0 ? "10 km = 6.2137 mi" : "0 1 0 1 1 0 0 1");
        text->setFontSize(12);
        text->setAlignment(TextAlignment::Center);
        root->addSublayer(text);
    }
    // Flushed once here so that the timed loops draw an already committed tree.
    Transaction::flush();
    return root;
}

void BM_Frame30Layers(benchmark::State& state) {
    bench::useBuildBundle();
    const auto root = screen();
    // One instant for every iteration, so each timed render draws the same frame.
    const double t = mediaTime();
    for (auto _ : state) benchmark::DoNotOptimize(render(*root, t, 2));
}
BENCHMARK(BM_Frame30Layers)->Unit(benchmark::kMillisecond);

void BM_BlurredShadow(benchmark::State& state) {
    auto root = Layer::create();
    root->setFrame({0, 0, 240, 240});
    auto card = Layer::create();
    card->setFrame({40, 40, 160, 160});
    card->setBackgroundColor(Color::white(1));
    card->setCornerRadius(16);
    card->setShadowOpacity(0.8f);
    // The benchmark's argument, 3 or 12, sets the blur radius, so the two runs show how the cost
    // grows with it.
    card->setShadowRadius(static_cast<float>(state.range(0)));
    card->setShadowOffset({0, 6});
    root->addSublayer(card);
    Transaction::flush();
    const double t = mediaTime();
    for (auto _ : state) benchmark::DoNotOptimize(render(*root, t, 2));
}
BENCHMARK(BM_BlurredShadow)->Arg(3)->Arg(12)->Unit(benchmark::kMillisecond);

void BM_TextLayer(benchmark::State& state) {
    bench::useBuildBundle();
    auto text = TextLayer::create();
    text->setFrame({0, 0, 320, 40});
    // A single line at size 28 in a 320 × 40 layer, drawn alone with no other layer around it.
    text->setString("1,609.344 m = 1 mi");
    text->setFontSize(28);
    Transaction::flush();
    const double t = mediaTime();
    for (auto _ : state) benchmark::DoNotOptimize(render(*text, t, 2));
}
BENCHMARK(BM_TextLayer)->Unit(benchmark::kMillisecond);

}  // namespace
