// The particle and scrolling views under synthesised touches: the radioactivity, flow and density
// effects' speed and size for the percentage a touch or a pinch gives, their layers across stop and
// start, their sounds (name, pitch, looping) on the loopback device, the data-rate rows, steps and
// font, and what their pictures show.
#include "ViewsTesting.h"
#include "ui/Render.h"
#include "views/QVDataRateView.h"
#include "views/QVDensityView.h"
#include "views/QVRadioActivityView.h"
#include "views/QVVolumetricflowView.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using platform::ui::Bitmap;
using platform::ui::Idiom;
using platform::ui::Point;

class StreamViews : public viewstest::ViewsTest {
protected:
    void SetUp() override {
        viewstest::ViewsTest::SetUp();
        // The particles' frame clock is shared: a time left by another test is not this test's.
        QVParticleLayer::frameClock() = {};
    }
    Bitmap picture() {
        platform::ui::Transaction::flush();
        return platform::ui::render(*host_->categoryView()->layer(), platform::ui::mediaTime(), 1);
    }
    static ParticleEmitter& emitter(const QVParticleLayer& layer) {
        return *layer.renderer()->particleEmitter();
    }
    bool playing(const char* name) const {
        return manager().soundName() == name && manager().player() != nullptr &&
               manager().player()->playing();
    }
    // A pinch on the view; what the view must have made of it, replayed from the velocities the
    // recogniser reported (each event adds velocity x 0.25, kept within 0-100).
    float pinch(float from, float to, double seconds, float percentage) {
        auto& recognizer = *host_->pinchRecognizer();
        if (!watching_) {
            watching_ = true;
            recognizer.addTarget([this, &recognizer](platform::ui::GestureRecognizer&) {
                velocities_.push_back(recognizer.velocity());
            });
        }
        velocities_.clear();
        touches().pinch({128, 128}, from, to, seconds);
        for (double v : velocities_)
            percentage = static_cast<float>(std::clamp(percentage + v * 0.25, 0.0, 100.0));
        EXPECT_FALSE(velocities_.empty());
        return percentage;
    }

    bool watching_ = false;  // the host's pinch recogniser reports to velocities_
    std::vector<double> velocities_;
};

TEST_F(StreamViews, RadioactivitySpeedFollowsTheTouchOnPhoneAndTablet) {
    struct Case {
        Idiom idiom;
        float side;
        float fastest, slowest;
    };
    for (const Case& c : {Case{Idiom::Phone, 256, 250, 150}, Case{Idiom::Tablet, 512, 400, 200}}) {
        SCOPED_TRACE(c.side);
        platform::ui::DeviceProfileScope device(viewstest::device(c.idiom));
        useConversion(QVConversionUnitTypeRadioactivity, "50", "0", "100");
        showHost();
        auto& view = shownView<QVRadioActivityView>();
        ASSERT_TRUE(view.particleLayer());
        EXPECT_TRUE(view.particleLayer()->isAnimating());
        EXPECT_EQ(view.particleLayer()->frame().width(), c.side);
        touches().tap({c.side / 2, 0});
        expectHeard(100, 1e-4);
        EXPECT_FLOAT_EQ(emitter(*view.particleLayer()).speed(), c.fastest);
        EXPECT_TRUE(playing("radioactivity"));
        touches().tap({c.side / 2, c.side + 10});
        expectHeard(0, 1e-4);
        EXPECT_FLOAT_EQ(emitter(*view.particleLayer()).speed(), c.slowest);
        host_->stopAnimationsAndSounds();
        window_.reset();
        host_.reset();
    }
}

TEST_F(StreamViews, RadioactivityPinchesStopsAndTheSoundSwitch) {
    useConversion(QVConversionUnitTypeRadioactivity, "90", "0", "100");
    showHost();
    auto& view = shownView<QVRadioActivityView>();
    EXPECT_NEAR(lastPercentage(), pinch(60, 200, 0.2, 90), 1e-3);
    EXPECT_EQ(lastPercentage(), 100);  // a fast spread: clamped
    model().changeSourceValue(viewstest::dec("5"), true);
    host_->updateExplorerViewWithConversionDataManagerWithAnimation(false);
    EXPECT_NEAR(lastPercentage(), pinch(200, 60, 0.2, 5), 1e-3);
    EXPECT_EQ(lastPercentage(), 0);

    EXPECT_TRUE(playing("radioactivity"));
    QVCategoryViewHost::setSoundsOn(false);
    EXPECT_FALSE(playing("radioactivity"));
    QVCategoryViewHost::setSoundsOn(true);
    EXPECT_TRUE(playing("radioactivity"));

    // The menu takes the particles away and silences the view; coming back starts both again.
    const auto particles = view.particleLayer();
    host_->stopAnimationsAndSounds();
    EXPECT_FALSE(particles->isAnimating());
    EXPECT_EQ(particles->superlayer(), nullptr);
    EXPECT_FALSE(playing("radioactivity"));
    host_->restartAnimationsAndSounds();
    EXPECT_EQ(view.particleLayer(), particles);  // made once
    EXPECT_TRUE(particles->isAnimating());
    EXPECT_EQ(particles->superlayer(), view.layer().get());
    EXPECT_TRUE(playing("radioactivity"));
}

TEST_F(StreamViews, RadioactivityParticlesStayInTheWindow) {
    useConversion(QVConversionUnitTypeRadioactivity, "100", "0", "100");
    showHost();
    runFor(1);
    const Bitmap drawn = picture();
    drawn.writePNG(viewstest::outputPath("radioactivity-1s.png"));
    // Bright green particles within the window (radius 96), none on the striped ring beyond it.
    auto particle = [](platform::ui::Rgba c) { return c.g > 150 && c.g > c.r + 40 && c.b < 150; };
    int inside = 0, outside = 0;
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x) {
            const double r = std::hypot(x - 128, y - 128);
            if (!particle(drawn.pixel(x, y))) continue;
            if (r < 96) ++inside;
            if (r > 106) ++outside;  // the bezel and the striped ring, out to the edge
        }
    }
    EXPECT_GT(inside, 100);
    EXPECT_EQ(outside, 0);
}

TEST_F(StreamViews, FlowRatiosPitchesAndTheStreamComingBack) {
    useConversion(QVConversionUnitTypeVolumetricFlow, "50", "0", "100");
    showHost();
    auto& view = shownView<QVVolumetricflowView>();
    struct Case {
        float y;
        float ratio;
    };
    for (const Case& c : {Case{300, 0}, Case{64, 0.75f}, Case{0, 1}, Case{-20, 1}}) {
        SCOPED_TRACE(c.y);
        EXPECT_FLOAT_EQ(view.ratioWithLocation({128, c.y}), c.ratio);
    }
    ASSERT_TRUE(view.particleLayer());
    touches().tap({128, 250});
    EXPECT_TRUE(playing("volumetricflow"));
    EXPECT_TRUE(manager().player()->loop());
    EXPECT_NEAR(manager().player()->pitch(), 0.5f + 0.5f * (6 / 256.0f), 1e-5);
    EXPECT_NEAR(emitter(*view.particleLayer()).speed(), 6 / 256.0f * 90 + 20, 1e-3);
    touches().tap({128, 0});
    EXPECT_FLOAT_EQ(manager().player()->pitch(), 1.0f);
    EXPECT_FLOAT_EQ(emitter(*view.particleLayer()).speed(), 110);
    touches().tap({128, 300});
    EXPECT_FLOAT_EQ(manager().player()->pitch(), 0.5f);
    EXPECT_FLOAT_EQ(emitter(*view.particleLayer()).speed(), 20);

    // Stopped for the menu and started again: the same stream runs again, the loop plays.
    const auto stream = view.particleLayer();
    host_->stopAnimationsAndSounds();
    EXPECT_EQ(stream->superlayer(), nullptr);
    EXPECT_FALSE(manager().player()->playing());
    host_->restartAnimationsAndSounds();
    EXPECT_EQ(view.particleLayer(), stream);
    EXPECT_EQ(stream->superlayer(), view.layer().get());
    EXPECT_TRUE(stream->isAnimating());
    EXPECT_TRUE(playing("volumetricflow"));
    QVCategoryViewHost::setSoundsOn(false);
    EXPECT_FALSE(manager().player()->playing());
}

TEST_F(StreamViews, DensitySizesPinchesAndAFreshCloudEachLayout) {
    useConversion(QVConversionUnitTypeDensity, "0", "0", "100");
    showHost();
    auto& view = shownView<QVDensityView>();
    ASSERT_TRUE(view.particleLayer());
    EXPECT_FLOAT_EQ(emitter(*view.particleLayer()).startParticleSize(), 5);
    EXPECT_FLOAT_EQ(emitter(*view.particleLayer()).finishParticleSize(), 5);
    touches().tap({128, 0});
    expectHeard(100, 1e-4);
    EXPECT_FLOAT_EQ(emitter(*view.particleLayer()).startParticleSize(), 15);
    EXPECT_FLOAT_EQ(emitter(*view.particleLayer()).finishParticleSize(), 15);
    EXPECT_TRUE(playing("density"));
    EXPECT_FLOAT_EQ(manager().player()->pitch(), 1.5f);
    EXPECT_FALSE(manager().player()->loop());

    model().changeSourceValue(viewstest::dec("50"), true);
    host_->updateExplorerViewWithConversionDataManagerWithAnimation(false);
    const float slow = pinch(100, 110, 0.5, 50);  // a slow spread: a few points more
    EXPECT_NEAR(lastPercentage(), slow, 1e-3);
    EXPECT_GT(slow, 50);
    EXPECT_LT(slow, 100);
    EXPECT_NEAR(emitter(*view.particleLayer()).startParticleSize(), slow / 10 + 5, 1e-4);
    EXPECT_EQ(pinch(30, 400, 0.05, lastPercentage()), 100);
    EXPECT_EQ(lastPercentage(), 100);

    const auto cloud = view.particleLayer();
    host_->stopAnimationsAndSounds();
    EXPECT_EQ(cloud->superlayer(), nullptr);
    host_->restartAnimationsAndSounds();
    EXPECT_NE(view.particleLayer(), cloud);
    EXPECT_TRUE(view.particleLayer()->isAnimating());
}

TEST_F(StreamViews, DataRateStepsFollowTheTouchAndTheRowsTheDevice) {
    useConversion(QVConversionUnitTypeDataRate, "50", "0", "100");
    showHost();
    auto& view = shownView<QVDataRateView>();
    // Laid out before any percentage: 0.2 s a step; then the model's 50 %.
    EXPECT_EQ(view.numberOfLayers(), 22);
    EXPECT_TRUE(view.autoscrollerView()->animating());
    EXPECT_NEAR(view.speed(), 0.4f, 1e-6);
    host_->layoutSubviews();
    view.sizeFrameAndLayersToOrientation();
    EXPECT_FLOAT_EQ(view.speed(), 0.2f);
    struct Case {
        float y;
        float percentage, step;
    };
    for (const Case& c : {Case{0, 100, 0.1f}, Case{128, 50, 0.4f}, Case{256, 0, 0.7f}, Case{400, 0, 0.7f}}) {
        SCOPED_TRACE(c.y);
        touches().tap({128, c.y});
        expectHeard(c.percentage, 1e-4);
        EXPECT_NEAR(view.speed(), c.step, 1e-6);
        EXPECT_TRUE(playing("datarate"));
        EXPECT_NEAR(manager().player()->pitch(), c.step, 1e-6);
        EXPECT_FALSE(manager().player()->loop());
    }
    // The step in force when the running one ends is the next one's length.
    runFor(1);
    EXPECT_NEAR(view.autoscrollerView()->visibleCells()[0]->animationForKey("position.y")->duration(), 0.7,
                1e-6);
    // Each row: two bytes of bits, green, in the dot-matrix font.
    for (const auto& row : view.numberLayers()) {
        ASSERT_EQ(row->string().size(), 17u);
        EXPECT_EQ(row->string().find_first_not_of("01 "), std::string::npos);
        EXPECT_EQ(row->string()[8], ' ');
        EXPECT_EQ(row->font().family, "TorvenmarkBinary");
        EXPECT_EQ(row->font().size, 18);
    }
    host_->stopAnimationsAndSounds();
    EXPECT_FALSE(view.autoscrollerView()->animating());
}

TEST_F(StreamViews, DataRateRowsOnATurnedTabletAndInATallWindow) {
    platform::ui::DeviceProfileScope tablet(viewstest::device(Idiom::Tablet));
    platform::ui::DeviceProfile::current().setScreenSize({768, 1024});
    useConversion(QVConversionUnitTypeDataRate, "50", "0", "100");
    showHost();
    auto& view = shownView<QVDataRateView>();
    EXPECT_EQ(view.numberOfLayers(), 30);
    EXPECT_EQ(view.numberLayers()[0]->font().size, 36);
    platform::ui::DeviceProfile::current().setOrientation(platform::ui::kOrientationLandscapeLeft);
    view.setFrame({0, 0, 512, 700});
    view.sizeFrameAndLayersToOrientation();
    EXPECT_EQ(view.numberOfLayers(), 22);
    // Taller than 22 rows of 40 points: as many rows as the scroller needs, not a failure.
    view.setFrame({0, 0, 512, 1000});
    view.sizeFrameAndLayersToOrientation();
    EXPECT_EQ(view.numberOfLayers(), 26);
    EXPECT_EQ(view.autoscrollerView()->numberOfVisibleCells(), 26);
}

TEST_F(StreamViews, DataRateRowsAreDrawnInTheBundleFont) {
    // The same row in the bundle's font and in a family nobody has (which falls back to one of
    // DejaVu's) must differ: the font was found by its family name.
    auto draw = [](const char* family) {
        auto row = platform::ui::TextLayer::create();
        row->setFrame({0, 0, 256, 20});
        row->setString("01011010 11100101");
        row->setFont(platform::ui::Font::named(family, 18));
        row->setForegroundColor(platform::ui::Color::white(1));
        return platform::ui::render(*row, 0, 1);
    };
    const Bitmap binary = draw(QVDataRateView::kFontFamily);
    EXPECT_FALSE(binary == draw("No Such Family At All"));
    EXPECT_FALSE(binary == draw("DejaVu Sans"));

    useConversion(QVConversionUnitTypeDataRate, "100", "0", "100");
    showHost();
    runFor(3);
    const Bitmap drawn = picture();
    drawn.writePNG(viewstest::outputPath("datarate-3s.png"));
    int lit = 0;
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) lit += drawn.pixel(x, y).g > 150;
    EXPECT_GT(lit, 2000);  // rows of green digits over the whole column
}

}  // namespace
