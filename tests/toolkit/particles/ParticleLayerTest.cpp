// The particle layer, its renderer and textures: the frame loop's fixed steps, starting and stopping
// it (display link or timer), the renderer's target and clear colour, texture sizes and formats, and
// a bundle effect drawn in a layer tree.
#include "platform/Assert.h"
#include "platform/Log.h"
#include "support/ui/UiTestSupport.h"
#include "toolkit/particles/QVParticleLayer.h"
#include "toolkit/particles/Texture2D.h"
#include "ui/Animation.h"
#include "ui/Render.h"
#include "ui/Transaction.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using platform::ui::Image;
using platform::ui::PixelFormat;

namespace {

// Taken from the clock itself so the expectations below follow its step. The carried-time case
// shows it is just over 11 ms, about a ninetieth of a second.
constexpr double kStep = QVParticleLayer::FrameClock::kStep;

TEST(FrameClock, StepsByNinetiethsAndCarriesTheRest) {
    QVParticleLayer::FrameClock clock;
    // The first frame after launch sees a last time of 0: the cap, which gives five steps.
    EXPECT_EQ(clock.advance(1000), 5);
    // After the cap, the remainder is pinned just under one step (within 1e-9 of kStep), not the
    // huge leftover of a 1000 s gap.
    EXPECT_LT(clock.remainder, kStep);
    EXPECT_GT(clock.remainder, kStep - 1e-9);

    // Each case gives a gap after the previous call, the steps advance must return and the
    // remainder it must carry. The cases run in order, so each one starts from what the one before
    // left.
    struct Case {
        double gap;
        int steps;
        double remainder;
    };
    const Case cases[] = {
        {0.005, 0, 0.005},          // too soon: carried over
        {0.007, 1, 0.012 - kStep},  // with the carried 5 ms, one step and about 0.9 ms
        {1.0, 5, kStep},            // a second late: the cap, just under a step carried
    };
    // Restarts from a known last time of 2000 with nothing carried, so the first gap is measured
    // from here and not from 1000.
    clock = {2000, 0};
    double now = 2000;
    for (int i = 0; i < 3; ++i) {
        now += cases[i].gap;
        // Second case traced: 0.005 carried plus 0.007 makes 0.012. One step of about 0.0111
        // leaves about 0.0009, and two steps would need 0.0222.
        EXPECT_EQ(clock.advance(now), cases[i].steps) << cases[i].gap;
        EXPECT_NEAR(clock.remainder, cases[i].remainder, 1e-9) << cases[i].gap;
        // Whatever the gap, the carry stays below a step, and lastTime moves to now even when no
        // step runs, as in the 5 ms case.
        EXPECT_LT(clock.remainder, kStep);
        EXPECT_EQ(clock.lastTime, now);
    }
}

class ParticleLayerTest : public uitest::UiTest {
protected:
    // frameClock() returns one shared clock, so it is reset before each test to keep one test's
    // times out of the next.
    void SetUp() override { QVParticleLayer::frameClock() = {}; }

    // A layer over a steady effect of pool size count, without texture.
    static std::shared_ptr<QVParticleLayer> layerOf(int count = 20, const std::string& extra = {}) {
        // Reseeds random() on every call, so each layer built here starts from the same sequence
        // for anything in the emitter that draws from it.
        srandom(3);
        // The pool size is spliced into maxParticles, and extra goes just before the closing tag,
        // so a caller can add elements to the description.
        const auto config = TBXML::tbxmlWithXMLString(
            "<e><maxParticles value='" + std::to_string(count) +
            "'/><particleLifeSpan value='4'/><duration value='-1'/>"
            "<sourcePosition x='50' y='50'/><startParticleSize value='12'/><finishParticleSize value='12'/>"
            "<startColor red='1' green='1' blue='1' alpha='1'/><finishColor red='1' green='1' blue='1' "
            "alpha='1'/>"
            "<blendFuncSource value='1'/><blendFuncDestination value='771'/>" +
            extra + "</e>");
        std::shared_ptr<ParticleEmitter> emitter = ParticleEmitter::emitterWithConfig(*config);
        // The emitter moves into the renderer and the renderer into the layer, which reaches it
        // again through renderer()->particleEmitter().
        return std::make_shared<QVParticleLayer>(std::make_shared<ES1Renderer>(std::move(emitter)));
    }
    // Counts simulated steps as the emitter's elapsed time over kStep, rounded: 1.0 s of
    // simulation gives 90.
    static int stepsOf(const QVParticleLayer& layer) {
        return static_cast<int>(std::lround(layer.renderer()->particleEmitter()->elapsedTime() / kStep));
    }
};

TEST_F(ParticleLayerTest, RunsFixedStepsFromItsDisplayLink) {
    auto layer = layerOf();
    layer->setFrame({0, 0, 100, 100});
    // Layout gives the layer its 100 by 100 target before the loop starts.
    platform::ui::Transaction::flush();
    // Setting the last time to now keeps the first frame from measuring from 0 and jumping five
    // steps ahead.
    QVParticleLayer::frameClock() = {platform::ui::mediaTime(), 0};
    layer->startAnimation();
    ASSERT_TRUE(layer->isAnimating());
    ASSERT_TRUE(layer->displayLink());
    runFor(1.0);
    // About 90 steps a second, whatever the display's rate.
    EXPECT_NEAR(stepsOf(*layer), 90, 1);
    EXPECT_GT(layer->renderer()->particleEmitter()->particleCount(), 0);
    ASSERT_TRUE(layer->contents());
    EXPECT_EQ(layer->contents()->pixelWidth(), 100);

    layer->stopAnimation();
    // The count at stop is the baseline: a second of waiting must add nothing, so no frame runs
    // after stopAnimation.
    const int steps = stepsOf(*layer);
    runFor(1.0);
    EXPECT_EQ(stepsOf(*layer), steps);
    // Stopped time is not made up: the next frame simulates at most the cap.
    layer->gameLoop();
    // The last frame is about a second old, and advance caps that gap at five steps.
    EXPECT_EQ(stepsOf(*layer), steps + 5);
}

TEST_F(ParticleLayerTest, StartsOneLoopAndIgnoresIntervalsBelowOne) {
    auto layer = layerOf();
    layer->startAnimation();
    const auto link = layer->displayLink();
    // A second start while running keeps the same display link instead of adding another loop.
    layer->startAnimation();
    EXPECT_EQ(layer->displayLink(), link);
    // Intervals of 0 and -1 are ignored: the interval stays 1 and the link is neither replaced nor
    // stopped.
    for (int interval : {0, -1}) {
        layer->setAnimationFrameInterval(interval);
        EXPECT_EQ(layer->animationFrameInterval(), 1);
    }
    EXPECT_EQ(layer->displayLink(), link);
    // A new interval restarts the loop with it.
    layer->setAnimationFrameInterval(2);
    ASSERT_TRUE(layer->displayLink());
    EXPECT_NE(layer->displayLink(), link);
    EXPECT_EQ(layer->displayLink()->frameInterval(), 2);
    // The replaced link is invalidated as well as dropped.
    EXPECT_FALSE(link->isValid());
    layer->stopAnimation();
    EXPECT_FALSE(layer->isAnimating());
    EXPECT_FALSE(layer->displayLink());
    // Stopping an already stopped layer leaves it stopped.
    layer->stopAnimation();
    EXPECT_FALSE(layer->isAnimating());
}

TEST_F(ParticleLayerTest, UsesATimerBeforeSystem31) {
    platform::ui::DeviceProfile old = uitest::phone();
    old.setSystemVersion("3.0");
    platform::ui::DeviceProfileScope scope(old);
    auto layer = layerOf();
    QVParticleLayer::frameClock() = {platform::ui::mediaTime(), 0};
    layer->setAnimationFrameInterval(2);
    layer->startAnimation();
    // On this system version there is no display link; a timer drives the loop.
    EXPECT_FALSE(layer->displayLink());
    ASSERT_TRUE(layer->animationTimer());
    EXPECT_NEAR(std::chrono::duration<double>(layer->animationTimer()->interval()).count(), 2.0 / 60, 1e-6);
    runFor(0.5);
    // Steps still follow the clock, not the timer. Each 2/60 s tick carries 3 steps of 1/90 s, and
    // half a second is 15 ticks, so 45.
    EXPECT_NEAR(stepsOf(*layer), 45, 2);
    layer->stopAnimation();
    EXPECT_FALSE(layer->animationTimer());
}

TEST_F(ParticleLayerTest, DrawsNothingIntoAnEmptyLayer) {
    std::vector<std::string> logged;
    // The sink is cleared right after layout, before logged goes out of scope, so later logging
    // cannot reach the local vector through the lambda.
    platform::setLogSink([&](platform::LogLevel, std::string_view line) { logged.emplace_back(line); });
    auto layer = layerOf();
    // With no frame set, the bounds are zero and the renderer cannot complete its framebuffer.
    // This gives a width of 0, no contents and exactly one logged line.
    layer->layoutSublayers();
    platform::setLogSink({});
    EXPECT_EQ(layer->renderer()->backingWidth(), 0);
    EXPECT_FALSE(layer->contents());
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("Failed to make complete framebuffer object 8cd6"), std::string::npos);
}

TEST_F(ParticleLayerTest, SizesItsTargetToTheBoundsAtTheScaleAndShowsTheClearAlpha) {
    // Scale 2, so a 30 by 20 point frame needs a 60 by 40 pixel target.
    platform::ui::DeviceProfileScope retina(uitest::phone(2));
    // A pool of zero particles, so only the clear colour is drawn.
    auto layer = layerOf(0);
    layer->setFrame({0, 0, 30, 20});
    platform::ui::Transaction::flush();  // lays out: the target is made and drawn once
    EXPECT_EQ(layer->renderer()->backingWidth(), 60);
    EXPECT_EQ(layer->renderer()->backingHeight(), 40);
    ASSERT_TRUE(layer->contents());
    EXPECT_EQ(layer->renderer()->target().pixelValue(5, 5), 0x80000000u);  // black at alpha 0.5
    layer->renderer()->setAlphaClearColor(0);
    // gameLoop draws one frame without starting the loop, and the new clear alpha of 0 leaves the
    // pixel fully clear.
    layer->gameLoop();
    EXPECT_EQ(layer->renderer()->target().pixelValue(5, 5), 0u);
}

TEST_F(ParticleLayerTest, ShowsABundleEffectInALayerTree) {
    srandom(11);
    auto layer = QVParticleLayer::layerWithFileName("snow.pex");
    ASSERT_TRUE(layer);
    EXPECT_NE(QVParticleLayer::layerWithFileName("no-such-description.pex"), nullptr);  // an effect of zeros
    auto root = platform::ui::Layer::create();
    root->setFrame({0, 0, 256, 256});
    // The ground colour: 0.16, 0.2 and 0.27 times 255 round to 41, 51 and 69, the values matched
    // below.
    root->setBackgroundColor(platform::ui::Color::rgba(0.16f, 0.2f, 0.27f, 1));
    // A clear alpha of 0 lets the root's colour show around the flakes.
    layer->renderer()->setAlphaClearColor(0);
    layer->setFrame({0, 0, 256, 256});
    root->addSublayer(layer);
    platform::ui::Transaction::flush();
    // Reset after the flush, so the first frame does not measure from a stale last time and run
    // the five-step cap.
    QVParticleLayer::frameClock() = {platform::ui::mediaTime(), 0};
    layer->startAnimation();
    runFor(4);
    layer->stopAnimation();
    const auto picture = platform::ui::render(*root, platform::ui::mediaTime(), 1);
    ASSERT_TRUE(picture.writePNG(uitest::outputPath("particles_snow.png")));
    // Flakes: light pixels over the whole height, on the ground colour.
    int flakes[2] = {0, 0}, ground = 0;
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x) {
            // y / 128 puts rows 0 to 127 in flakes[0] and rows 128 to 255 in flakes[1]. A red
            // channel above 200 counts as a light pixel.
            flakes[y / 128] += picture.pixel(x, y).r > 200;
            ground += uitest::near(picture.pixel(x, y), {41, 51, 69, 255}, 3);
        }
    }
    EXPECT_GT(flakes[0], 200);
    EXPECT_GT(flakes[1], 100);
    // Three quarters of the 65,536 pixels, 49,152, must still show the ground.
    EXPECT_GT(ground, 256 * 256 * 3 / 4);
}

TEST(Texture2D, RoundsSizesUpToPowersOfTwoAndHalvesAbove1024) {
    struct Case {
        int width, height;
        unsigned textureWidth, textureHeight;
        float contentWidth, contentHeight;
    };
    // 300 by 200 rounds up to 512 by 256. 2048 is above 1024, so both sides and the content size
    // halve, giving 1024 by 256. 1025 by 3 rounds to 2048 by 4 and halves to 1024 by 2, with a
    // content size of 512.5 by 1.5.
    const Case cases[] = {
        {300, 200, 512, 256, 300, 200},
        {2048, 512, 1024, 256, 1024, 256},
        {1, 1, 1, 1, 1, 1},
        {1025, 3, 1024, 2, 512.5f, 1.5f},
    };
    for (const Case& c : cases) {
        const auto image = Image::create(c.width, c.height, PixelFormat::ARGB32);
        const Texture2D texture(image.get(), Texture2D::kFilterLinear);
        EXPECT_EQ(texture.width(), c.textureWidth) << c.width;
        EXPECT_EQ(texture.height(), c.textureHeight) << c.width;
        EXPECT_EQ(texture.contentSize().width, c.contentWidth) << c.width;
        EXPECT_EQ(texture.contentSize().height, c.contentHeight) << c.width;
        // maxS and maxT are the content's share of the texture, for example 300 / 512, about
        // 0.586. textureRatio's width is one texel, 1 / 512 there.
        EXPECT_FLOAT_EQ(texture.maxS(), c.contentWidth / static_cast<float>(c.textureWidth));
        EXPECT_FLOAT_EQ(texture.maxT(), c.contentHeight / static_cast<float>(c.textureHeight));
        EXPECT_FLOAT_EQ(texture.textureRatio().width, 1.0f / static_cast<float>(c.textureWidth));
        EXPECT_EQ(texture.pixelFormat(), Texture2D::kTexture2DPixelFormat_RGBA8888);
        EXPECT_NE(texture.name(), 0u);
    }
}

TEST(Texture2D, KeepsAlphaPacksOpaquePicturesAndMasks) {
    // An opaque picture: RGB 565, the top bits of each component.
    platform::ui::ImageContext opaque({3, 2}, 1, PixelFormat::RGB24);
    opaque.setFillColor(platform::ui::Color::rgba(1, 130 / 255.0f, 200 / 255.0f, 1));
    opaque.fillRect({0, 0, 3, 2});
    const Texture2D rgb(opaque.image().get(), Texture2D::kFilterLinear);
    EXPECT_EQ(rgb.pixelFormat(), Texture2D::kTexture2DPixelFormat_RGB565);
    // Each component keeps its top bits: 255 >> 3 is 31, 130 >> 2 is 32 and 200 >> 3 is 25, packed
    // red, green, blue from the high end.
    EXPECT_EQ(Texture2D::packRGB565(255, 130, 200), 0xFC19);  // 11111 100000 11001
    std::uint16_t first, outside;
    std::memcpy(&first, rgb.rasterTexture().texels().data(), 2);
    // A width of 3 rounds to 4 texels of 2 bytes, so byte 6 starts the first row's padding texel,
    // which stays zero.
    std::memcpy(&outside, rgb.rasterTexture().texels().data() + 2 * 3, 2);  // beyond the picture's width
    EXPECT_EQ(first, 0xFC19);
    EXPECT_EQ(outside, 0);

    // With alpha: premultiplied RGBA, the picture in the first rows.
    platform::ui::ImageContext translucent({2, 2}, 1);
    translucent.setFillColor(platform::ui::Color::rgba(1, 0, 0, 0.5f));
    translucent.fillRect({0, 0, 2, 1});
    const Texture2D rgba(translucent.image().get(), Texture2D::kFilterLinear);
    EXPECT_EQ(rgba.pixelFormat(), Texture2D::kTexture2DPixelFormat_RGBA8888);
    const auto& texels = rgba.rasterTexture().texels();
    // Red at alpha 0.5, premultiplied: 255 times 0.5 rounds to 128 for both red and alpha.
    EXPECT_EQ(std::vector<std::uint8_t>(texels.begin(), texels.begin() + 4),
              (std::vector<std::uint8_t>{128, 0, 0, 128}));
    // At 2 texels of 4 bytes a row, index 8 starts the second row and 11 is its alpha.
    EXPECT_EQ(texels[2 * 4 + 3], 0);  // second row: clear

    const auto mask = Image::create(4, 4, PixelFormat::A8);
    const Texture2D alpha(mask.get(), Texture2D::kFilterLinear);
    EXPECT_EQ(alpha.pixelFormat(), Texture2D::kTexture2DPixelFormat_A8);
    // A 4 by 4 mask is already a power of two and stores one byte a texel, 16 in all.
    EXPECT_EQ(alpha.rasterTexture().texels().size(), 16u);
}

TEST(Texture2D, RefusesAMissingPictureAndAnUnknownFormat) {
    // Each constructor must throw an AssertionFailure; ADD_FAILURE records a failure if it returns
    // instead.
    try {
        Texture2D texture(nullptr, Texture2D::kFilterLinear);
        ADD_FAILURE();
    } catch (const platform::AssertionFailure& failure) {
        EXPECT_EQ(failure.message(), "ERROR - Texture2D: The supplied UIImage was null.");
    }
    try {
        // Builds from raw bytes with a pixel format outside the known ones.
        Texture2D texture(std::vector<std::uint8_t>(4), 4, 1, 1, {1, 1}, Texture2D::kFilterLinear);
        ADD_FAILURE();
    } catch (const platform::AssertionFailure& failure) {
        EXPECT_EQ(failure.message(), "Invalid pixel format");
    }
}

}  // namespace
