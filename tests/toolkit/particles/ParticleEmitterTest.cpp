// The particle emitter on small descriptions written here: the pool and its bounds, births from
// unusual settings, emission over time, the two motion modes, the quads it writes and the order of
// one update, its textures; and the base64 and gzip additions its packed textures go through.
#include "platform/Log.h"
#include "platform/Zlib.h"
#include "support/MemoryBudget.h"
#include "support/ui/DeclaredPictures.h"
#include "support/ui/UiTestSupport.h"
#include "toolkit/particles/NSDataAdditions.h"
#include "toolkit/particles/ParticleEmitter.h"
#include "ui/Image.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace {

// A description of the given elements (each "name value" or a whole element).
std::unique_ptr<ParticleEmitter> emitterOf(const std::string& elements) {
    srandom(7);
    const auto config =
        TBXML::tbxmlWithXMLString("<particleEmitterConfig>" + elements + "</particleEmitterConfig>");
    return ParticleEmitter::emitterWithConfig(*config);
}

std::string value(const std::string& name, const std::string& v) {
    return "<" + name + " value=\"" + v + "\"/>";
}

// A steady gravity-mode effect without variation.
std::string plain(const std::string& extra = {}, const std::string& duration = "-1") {
    return value("maxParticles", "10") + value("particleLifeSpan", "2") + value("duration", duration) +
           value("startParticleSize", "10") + value("finishParticleSize", "10") +
           "<sourcePosition x=\"50\" y=\"60\"/><startColor red=\"1\" green=\"0.5\" blue=\"0.25\" "
           "alpha=\"1\"/>"
           "<finishColor red=\"1\" green=\"0.5\" blue=\"0.25\" alpha=\"1\"/>" +
           extra;
}

std::vector<std::uint8_t> pngBytes(int size) {
    platform::ui::ImageContext ctx({static_cast<float>(size), static_cast<float>(size)}, 1);
    ctx.setFillColor(platform::ui::Color::white(1, 0.5f));
    ctx.fillRect({0, 0, static_cast<float>(size), static_cast<float>(size)});
    return ctx.image()->pngData();
}

std::string packed(const std::vector<std::uint8_t>& bytes) {
    return NSDataAdditions::base64Encoding(*NSDataAdditions::gzipDeflate(bytes));
}

class ParticleEmitterTest : public uitest::UiTest {};

TEST_F(ParticleEmitterTest, ReadsItsSettingsAndLaysOutItsArrays) {
    const auto emitter = emitterOf(plain(value("emitterType", "1") + value("blendFuncSource", "770") +
                                         value("blendFuncDestination", "1")));
    ASSERT_TRUE(emitter);
    EXPECT_EQ(emitter->emitterType(), 1);
    EXPECT_EQ(emitter->maxParticles(), 10u);
    EXPECT_FLOAT_EQ(emitter->emissionRate(), 5);  // a full pool after one mean life span
    EXPECT_EQ(emitter->blendFuncSource(), 770);
    EXPECT_EQ(emitter->blendFuncDestination(), 1);
    EXPECT_TRUE(emitter->active());
    EXPECT_EQ(emitter->texture(), nullptr);
    const auto indices = emitter->indices();
    ASSERT_EQ(indices.size(), 60u);
    const std::vector<std::uint16_t> secondQuad(indices.begin() + 6, indices.begin() + 12);
    EXPECT_EQ(secondQuad, (std::vector<std::uint16_t>{4, 5, 6, 5, 6, 7}));
    EXPECT_EQ(indices.back(), 39);
}

TEST_F(ParticleEmitterTest, KeepsThePoolSizeWithinWhatIndicesCanAddress) {
    struct Case {
        const char* maxParticles;
        unsigned pool;
    };
    const Case cases[] = {{"12.9", 12}, {"-3", 0}, {"abc", 0}, {"0", 0}, {"20000", 16383}, {"1e30", 16383}};
    for (const Case& c : cases) {
        const auto emitter =
            emitterOf(value("maxParticles", c.maxParticles) + value("particleLifeSpan", "1"));
        ASSERT_TRUE(emitter);
        EXPECT_EQ(emitter->maxParticles(), c.pool) << c.maxParticles;
        EXPECT_EQ(emitter->quads().size(), c.pool);
    }
}

TEST_F(ParticleEmitterTest, NeverExceedsItsPool) {
    const auto emitter = emitterOf(plain());
    for (int i = 0; i < 10; ++i) EXPECT_TRUE(emitter->addParticle());
    EXPECT_FALSE(emitter->addParticle());
    EXPECT_EQ(emitter->particleCount(), 10);
    // A long frame wants many births: the pool still holds ten, and the counter keeps the rest.
    emitter->updateWithDelta(0.5f);
    emitter->updateWithDelta(1.0f);
    EXPECT_EQ(emitter->particleCount(), 10);
    EXPECT_LE(emitter->particleIndex(), 10);
    emitter->setParticleCount(500);
    EXPECT_EQ(emitter->particleCount(), 10);
}

TEST_F(ParticleEmitterTest, BornWithANegativeLifeSpanAParticleDiesUnseen) {
    const auto emitter =
        emitterOf(value("maxParticles", "4") + value("particleLifeSpan", "-1") + value("duration", "-1"));
    ASSERT_TRUE(emitter->addParticle());
    EXPECT_EQ(emitter->particles()[0].timeToLive, 0);
    emitter->setActive(false);
    emitter->updateWithDelta(1.0f / 90);
    EXPECT_EQ(emitter->particleIndex(), 0);
    EXPECT_EQ(emitter->particleCount(), 0);
}

TEST_F(ParticleEmitterTest, StartsANegativeSizeAtZeroButGrowsFromIt) {
    const auto emitter = emitterOf(value("maxParticles", "1") + value("particleLifeSpan", "1") +
                                   value("startParticleSize", "-4") + value("finishParticleSize", "5"));
    ASSERT_TRUE(emitter->addParticle());
    const Particle& p = emitter->particles()[0];
    EXPECT_EQ(p.particleSize, 0);
    EXPECT_FLOAT_EQ(p.particleSizeDelta, 9.0f / 90);
}

TEST_F(ParticleEmitterTest, EmitsForItsDurationOrForeverAndNotAtRateZero) {
    // -1: without end.
    const auto forever = emitterOf(plain());
    for (int i = 0; i < 900; ++i) forever->updateWithDelta(1.0f / 90);
    EXPECT_TRUE(forever->active());
    EXPECT_GE(forever->particleCount(), 9);  // births and deaths alternate at a full pool

    // 2 s: emission stops in the update that passes 2 s.
    const auto timed = emitterOf(plain({}, "2"));
    int updates = 0;
    while (timed->active() && updates < 1000) {
        timed->updateWithDelta(0.25f);
        ++updates;
    }
    EXPECT_EQ(updates, 9);  // 2.25 s > 2
    EXPECT_EQ(timed->elapsedTime(), 0);
    const int living = timed->particleCount();
    EXPECT_GT(living, 0);
    timed->updateWithDelta(0.25f);
    EXPECT_LE(timed->particleCount(), living);  // no births, the living go on

    // A missing duration is 0: one update of emission.
    const auto once = emitterOf(value("maxParticles", "10") + value("particleLifeSpan", "2"));
    once->updateWithDelta(0.5f);
    EXPECT_FALSE(once->active());

    // Rate 0: nothing is born and the emitter's time stands still.
    const auto empty =
        emitterOf(value("maxParticles", "0") + value("particleLifeSpan", "2") + value("duration", "-1"));
    empty->updateWithDelta(1);
    EXPECT_EQ(empty->particleCount(), 0);
    EXPECT_EQ(empty->elapsedTime(), 0);
    EXPECT_TRUE(empty->active());
}

TEST_F(ParticleEmitterTest, MovesRadialParticlesWithTheSourceButNotGravityOnes) {
    const std::string motion =
        value("maxRadius", "40") + value("minRadius", "1") + value("speed", "30") + value("angle", "90");
    for (const char* type : {"1", "0"}) {
        const auto emitter = emitterOf(plain(value("emitterType", type) + motion));
        ASSERT_TRUE(emitter->addParticle());
        emitter->updateWithDelta(0.1f);
        const Vector2f before = emitter->particles()[0].position;
        emitter->setSourcePosition({150, 60});
        emitter->updateWithDelta(0.1f);
        const Vector2f after = emitter->particles()[0].position;
        if (std::string(type) == "1") {
            EXPECT_NEAR(after.x - before.x, 100, 1e-3) << "radial particles circle the source where it is";
        } else {
            EXPECT_NEAR(after.x, before.x, 1e-3) << "gravity particles keep their origin";
            EXPECT_NEAR(after.y - before.y, 3, 1e-3);  // 30 points a second up
        }
    }
}

TEST_F(ParticleEmitterTest, EndsARadialParticleInsideItsMinimumRadius) {
    const auto emitter =
        emitterOf(plain(value("emitterType", "1") + value("maxRadius", "2") + value("minRadius", "1.99")));
    ASSERT_TRUE(emitter->addParticle());
    emitter->setActive(false);
    emitter->updateWithDelta(1.0f / 90);
    EXPECT_EQ(emitter->particleIndex(), 1);  // drawn once more
    EXPECT_EQ(emitter->particles()[0].timeToLive, 0);
    emitter->updateWithDelta(1.0f / 90);
    EXPECT_EQ(emitter->particleCount(), 0);
}

TEST_F(ParticleEmitterTest, WritesTheQuadOfAKnownParticleWithAndWithoutRotation) {
    const auto upright = emitterOf(plain());
    ASSERT_TRUE(upright->addParticle());
    upright->setActive(false);
    upright->updateWithDelta(1.0f / 90);
    const ParticleQuad& q = upright->quads()[0];
    EXPECT_EQ(q.bl.vertex.x, 45);
    EXPECT_EQ(q.bl.vertex.y, 55);
    EXPECT_EQ(q.br.vertex.x, 55);
    EXPECT_EQ(q.br.vertex.y, 55);
    EXPECT_EQ(q.tl.vertex.x, 45);
    EXPECT_EQ(q.tl.vertex.y, 65);
    EXPECT_EQ(q.tr.vertex.x, 55);
    EXPECT_EQ(q.tr.vertex.y, 65);
    EXPECT_EQ(q.tr.color.green, 0.5f);
    EXPECT_EQ(q.tr.texture.x, 0);  // no texture: the coordinates are 0

    // 30 degrees, turning to 30 at the end: h = 5, c = h cos 30°, s = h sin 30°.
    const auto turned = emitterOf(plain(value("rotationStart", "30") + value("rotationEnd", "30")));
    ASSERT_TRUE(turned->addParticle());
    turned->setActive(false);
    turned->updateWithDelta(1.0f / 90);
    const ParticleQuad& r = turned->quads()[0];
    const float c = 5 * std::cos(std::numbers::pi_v<float> / 6), s = 2.5f;
    const float expected[4][2] = {{50 - c + s, 60 - s - c},
                                  {50 + c + s, 60 + s - c},
                                  {50 - c - s, 60 - s + c},
                                  {50 + c - s, 60 + s + c}};
    const TexturedColoredVertex* corners[4] = {&r.bl, &r.br, &r.tl, &r.tr};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(corners[i]->vertex.x, expected[i][0], 1e-4) << i;
        EXPECT_NEAR(corners[i]->vertex.y, expected[i][1], 1e-4) << i;
    }
}

TEST_F(ParticleEmitterTest, AgesMovesAndDrawsInTheOrderOfOneUpdate) {
    const auto emitter = emitterOf(plain(value("speed", "90") + value("angle", "0")));
    emitter->setActive(false);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(emitter->addParticle());
    auto particles = emitter->particles();
    particles[0].timeToLive = 1;
    particles[1].timeToLive = 0.005f;  // dies in this update
    particles[2].timeToLive = 2;
    particles[2].position = {10, 20};
    particles[2].startPos = {10, 20};
    emitter->updateWithDelta(1.0f / 90);
    // The last particle took the dead one's slot and was moved and drawn there.
    EXPECT_EQ(emitter->particleCount(), 2);
    EXPECT_EQ(emitter->particleIndex(), 2);
    EXPECT_FLOAT_EQ(emitter->particles()[1].timeToLive, 2 - 1.0f / 90);
    EXPECT_FLOAT_EQ(emitter->particles()[1].position.x, 11);
    EXPECT_FLOAT_EQ(emitter->quads()[1].bl.vertex.x, 6);

    // A particle born in an update is aged, moved and drawn in that update.
    const auto fresh = emitterOf(plain(value("speed", "90") + value("angle", "0")));
    fresh->updateWithDelta(0.25f);  // rate 5 a second: one birth
    ASSERT_EQ(fresh->particleCount(), 1);
    EXPECT_EQ(fresh->particleIndex(), 1);
    EXPECT_FLOAT_EQ(fresh->particles()[0].timeToLive, 1.75f);
    EXPECT_FLOAT_EQ(fresh->particles()[0].position.x, 50 + 90 * 0.25f);
}

TEST_F(ParticleEmitterTest, TakesItsTextureFromDataBeforeName) {
    const std::string data = packed(pngBytes(20));
    // "data" wins even when "name" names nothing.
    const auto both = emitterOf(plain("<texture name=\"no-such-picture.png\" data=\"" + data + "\"/>"));
    ASSERT_TRUE(both);
    ASSERT_NE(both->texture(), nullptr);
    EXPECT_EQ(both->texture()->width(), 32u);
    EXPECT_FLOAT_EQ(both->quads()[3].tr.texture.x, 20.0f / 32);
    EXPECT_FLOAT_EQ(both->quads()[3].tr.texture.y, 20.0f / 32);
    // The same in zlib form, and broken over lines.
    const auto zlib = platform::zlib::deflate(pngBytes(8), platform::zlib::Format::Zlib);
    const auto wrapped = emitterOf(
        plain("<texture data=\"" + NSDataAdditions::base64EncodingWithLineLength(zlib, 16) + "\"/>"));
    ASSERT_TRUE(wrapped);
    EXPECT_EQ(wrapped->texture()->width(), 8u);
    // A picture of the bundle by name.
    const auto named = emitterOf(plain("<texture name=\"particle-flake.png\"/>"));
    ASSERT_TRUE(named);
    EXPECT_EQ(named->texture()->width(), 32u);
    // Neither attribute: no texture.
    const auto bare = emitterOf(plain("<texture/>"));
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->texture(), nullptr);
}

TEST_F(ParticleEmitterTest, FailsItsSetUpWhenTheTextureCannotBeMade) {
    std::vector<std::string> logged;
    platform::setLogSink([&](platform::LogLevel, std::string_view line) { logged.emplace_back(line); });
    const std::string notAPicture =
        NSDataAdditions::base64Encoding(*NSDataAdditions::gzipDeflate(std::vector<std::uint8_t>(40, 'x')));
    const char* textures[] = {
        "<texture name=\"no-such-picture.png\"/>",
        "<texture data=\"bm90IGd6aXA=\"/>",  // "not gzip"
        "<texture data=\"\"/>",
    };
    for (const char* texture : textures) EXPECT_FALSE(emitterOf(plain(texture))) << texture;
    EXPECT_FALSE(emitterOf(plain("<texture data=\"" + notAPicture + "\"/>")));
    EXPECT_EQ(logged.size(), 4u);
    EXPECT_NE(logged.front().find("no-such-picture.png"), std::string::npos);
    // A description that is not there is an emitter of zeros.
    const auto nothing = ParticleEmitter::initParticleEmitterWithFile("no-such-description.pex");
    platform::setLogSink({});
    ASSERT_TRUE(nothing);
    EXPECT_EQ(nothing->maxParticles(), 0u);
    EXPECT_NE(logged.back().find("Could not find root element"), std::string::npos);
}

// A description of a kilobyte may carry a texture that declares 20000 × 20000 pixels: it is refused
// from its header, so the emitter is not made and its memory stays small.
TEST_F(ParticleEmitterTest, ATextureLargerThanThePixelCapIsRefusedUnread) {
    platform::setLogSink([](platform::LogLevel, std::string_view) {});
    for (const bool interlaced : {false, true}) {
        const std::string bomb = packed(uitest::declaredPng(20000, 20000, interlaced));
        EXPECT_LT(bomb.size(), 200u);
        const auto run = testsupport::runsWithinMemory(64 << 20, [&] {
            return emitterOf(plain("<texture data=\"" + bomb + "\"/>")) == nullptr ? "refused" : "made";
        });
        EXPECT_EQ(run.output, "refused") << interlaced;
    }
    platform::setLogSink({});
}

TEST(NSDataAdditions, DecodesAndEncodesBase64InItsForms) {
    const std::vector<std::uint8_t> bytes = {'p', 'a', 'r', 't', 'i', 'c', 'l', 'e', 's', '!'};
    EXPECT_EQ(NSDataAdditions::base64Encoding(bytes), "cGFydGljbGVzIQ==");
    // Line breaks and spaces are skipped.
    EXPECT_EQ(NSDataAdditions::dataWithBase64EncodedString("cGFy\ndGlj bGVz\r\nIQ=="), bytes);
    // One "=" closes a group of two bytes, two a group of one; nothing after the first "=" counts.
    EXPECT_EQ(NSDataAdditions::dataWithBase64EncodedString("cGE="), (std::vector<std::uint8_t>{'p', 'a'}));
    EXPECT_EQ(NSDataAdditions::dataWithBase64EncodedString("cA=="), (std::vector<std::uint8_t>{'p'}));
    EXPECT_EQ(NSDataAdditions::dataWithBase64EncodedString("cA==cGE="), (std::vector<std::uint8_t>{'p'}));
    // An unfinished group at the end without "=" gives what it can; a lone character nothing.
    EXPECT_EQ(NSDataAdditions::dataWithBase64EncodedString("cGE"), (std::vector<std::uint8_t>{'p', 'a'}));
    EXPECT_EQ(NSDataAdditions::dataWithBase64EncodedString("cGFyd"),
              (std::vector<std::uint8_t>{'p', 'a', 'r'}));
    // A line break after each group of four that fills the line, the last one too.
    EXPECT_EQ(NSDataAdditions::base64EncodingWithLineLength(bytes, 8), "cGFydGlj\nbGVzIQ==\n");
    EXPECT_EQ(NSDataAdditions::base64EncodingWithLineLength(bytes, 6), "cGFydGlj\nbGVzIQ==\n");
    EXPECT_EQ(NSDataAdditions::base64EncodingWithLineLength(bytes, 12), "cGFydGljbGVz\nIQ==");
    EXPECT_EQ(NSDataAdditions::base64EncodingWithLineLength(bytes, 0), "cGFydGljbGVzIQ==");
}

TEST(NSDataAdditions, InflatesGzipAndZlibAndRefusesDamage) {
    const std::vector<std::uint8_t> text(5000, 'a');
    const auto gzip = NSDataAdditions::gzipDeflate(text);
    ASSERT_TRUE(gzip);
    EXPECT_EQ((*gzip)[0], 0x1f);
    EXPECT_EQ(NSDataAdditions::gzipInflate(*gzip), text);
    EXPECT_EQ(NSDataAdditions::gzipInflate(platform::zlib::deflate(text, platform::zlib::Format::Zlib)),
              text);
    EXPECT_EQ(NSDataAdditions::gzipInflate(std::vector<std::uint8_t>{}), std::vector<std::uint8_t>{});
    EXPECT_EQ(NSDataAdditions::gzipDeflate(std::vector<std::uint8_t>{}), std::vector<std::uint8_t>{});
    const std::vector<std::uint8_t> cut(gzip->begin(), gzip->begin() + static_cast<long>(gzip->size() / 2));
    EXPECT_FALSE(NSDataAdditions::gzipInflate(cut));
    EXPECT_FALSE(NSDataAdditions::gzipInflate(std::vector<std::uint8_t>{1}));
    // A stream that inflates beyond 64 MiB is not a texture.
    const auto bomb = platform::zlib::deflate(std::vector<std::uint8_t>((64u << 20) + 1, 0),
                                              platform::zlib::Format::Gzip, 1);
    EXPECT_FALSE(NSDataAdditions::gzipInflate(bomb));
}

}  // namespace
