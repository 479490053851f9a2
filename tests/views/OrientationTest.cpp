// The category views as a person turns the device: held level, every view draws the same picture in
// portrait and in both landscapes, and a lean to the right of the screen leans the fluids and swings
// the weight the same way whichever way the device is turned. The accelerometer reports in the
// device's own axes, which turn with it; the pictures are of the interface, already upright.
#include "ViewsTesting.h"
#include "model/units/QVConversionManager.h"
#include "toolkit/particles/QVParticleLayer.h"
#include "ui/Accelerometer.h"
#include "ui/Render.h"
#include "views/QVCategoryViews.h"
#include "views/QVForceView.h"

#include <cmath>
#include <cstdlib>
#include <string>

namespace {

using platform::ui::Accelerometer;
using platform::ui::Bitmap;

// How far two pictures of one size are apart: the mean difference of their channels (0-255), and the
// share of pixels where some channel differs by more than 48.
struct Difference {
    double mean = 0;
    double changed = 0;
};

Difference compare(const Bitmap& a, const Bitmap& b) {
    Difference d;
    if (a.width() != b.width() || a.height() != b.height()) return {255, 1};
    long sum = 0, changed = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const platform::ui::Rgba p = a.pixel(x, y), q = b.pixel(x, y);
            const int dr = std::abs(p.r - q.r), dg = std::abs(p.g - q.g), db = std::abs(p.b - q.b),
                      da = std::abs(p.a - q.a);
            sum += dr + dg + db + da;
            changed += std::max({dr, dg, db, da}) > 48;
        }
    }
    const double pixels = static_cast<double>(a.width()) * a.height();
    d.mean = static_cast<double>(sum) / (4 * pixels);
    d.changed = static_cast<double>(changed) / pixels;
    return d;
}

class Orientation : public viewstest::ViewsTest {
protected:
    void TearDown() override {
        Accelerometer::shared().setCurrentAcceleration(0, -1, 0);
        viewstest::ViewsTest::TearDown();
    }

    // The category's view at half its bounds, the device turned to orientation and held as reading
    // says (as the person sees the screen), one second on: random effects start alike in every case.
    Bitmap show(QVConversionUnitType type, int orientation, double sideways) {
        platform::ui::DeviceProfile::current().setOrientation(orientation);
        Accelerometer::shared().setCurrentAcceleration(sideways, -std::sqrt(1 - sideways * sideways), 0);
        std::srand(1);
        ::srandom(1);
        QVParticleLayer::frameClock() = {};
        useConversion(type, "5", "0", "10");
        showHost();
        runFor(1);
        platform::ui::Transaction::flush();
        return platform::ui::render(*host_->categoryView()->layer(), platform::ui::mediaTime(), 1);
    }
};

TEST_F(Orientation, ViewsLookTheSameInPortraitAndBothLandscapes) {
    const int landscapes[] = {platform::ui::kOrientationLandscapeRight,
                              platform::ui::kOrientationLandscapeLeft};
    struct Tilt {
        const char* name;
        double sideways;  // the pull towards the screen's right
        bool tiltingViewsOnly;
    };
    for (const Tilt& tilt : {Tilt{"level", 0, false}, Tilt{"lean", 0.25, true}}) {
        for (QVConversionUnitType type : QVCategoryViews::builtTypes()) {
            if (tilt.tiltingViewsOnly && QVCategoryViews::create(type)->accelerationUpdateInterval() == 0)
                continue;
            const std::string name = *QVConversionManager::sharedManager().internalNameForType(type);
            SCOPED_TRACE(name + " " + tilt.name);
            const Bitmap portrait = show(type, platform::ui::kOrientationPortrait, tilt.sideways);
            const float portraitAngle =
                type == QVConversionUnitTypeForce ? shownView<QVForceView>().currentAngle() : 0;
            for (int orientation : landscapes) {
                SCOPED_TRACE(orientation);
                const Bitmap turned = show(type, orientation, tilt.sideways);
                if (tilt.tiltingViewsOnly)
                    turned.writePNG(
                        viewstest::outputPath(name + "-lean-" + std::to_string(orientation) + ".png"));
                // Mirrored fluids draw their edges a little differently; nothing more may differ.
                const Difference d = compare(portrait, turned);
                EXPECT_LT(d.mean, 1.0);
                EXPECT_LT(d.changed, 0.005);
                if (type == QVConversionUnitTypeForce) {
                    // The weight hangs straight down when level and swings alike when leaning.
                    EXPECT_NEAR(shownView<QVForceView>().currentAngle(), portraitAngle, 0.01);
                    EXPECT_NEAR(portraitAngle, tilt.sideways == 0 ? 0 : -15 * 0.25 / 0.2,
                                0.5);  // nearly settled
                }
            }
        }
    }
}

}  // namespace
