/*
 * Checks device descriptions, version comparison and the current-profile scoping, then the shared
 * accelerometer's scripted samples. Text such as "tablet@2x,landscape-left" is parsed into an
 * idiom, a scale and an orientation, and a scope replaces the current profile until it ends. The
 * accelerometer is a shared object: each test sets its reading, script, interval and delegate,
 * lets time run, and clears the delegate so no more samples reach a destroyed recorder.
 */
#include "platform/Device.h"
#include "support/ui/UiTestSupport.h"
#include "ui/Accelerometer.h"
#include "ui/DeviceProfile.h"

#include <optional>

using namespace platform::ui;

TEST(DeviceProfile, ReadsDeviceDescriptions) {
    struct Case {
        const char* text;
        bool valid;
        Idiom idiom;
        float scale;
        int orientation;
        Size oriented;
    };
    // Orientation numbers: portrait 1, upside-down 2, "landscape" 3, landscape-left 4; landscape
    // swaps the portrait size, so a phone reads 480 x 320. Unknown idioms or orientations, a scale
    // of 0, a scale without "x" and empty text all fail.
    const Case cases[] = {
        {"phone@2x,landscape", true, Idiom::Phone, 2, 3, {480, 320}},
        {"tablet", true, Idiom::Tablet, 1, 1, {768, 1024}},
        {"tablet@2x,landscape-left", true, Idiom::Tablet, 2, 4, {1024, 768}},
        {"none,upside-down", true, Idiom::None, 1, 2, {320, 480}},
        {"phone,portrait", true, Idiom::Phone, 1, 1, {320, 480}},
        {"watch", false, {}, 0, 0, {}},
        {"phone@0x", false, {}, 0, 0, {}},
        {"phone@2", false, {}, 0, 0, {}},
        {"phone,sideways", false, {}, 0, 0, {}},
        {"", false, {}, 0, 0, {}},
    };
    for (const Case& c : cases) {
        const auto profile = DeviceProfile::parse(c.text);
        ASSERT_EQ(profile.has_value(), c.valid) << c.text;
        if (!profile) continue;
        EXPECT_EQ(profile->idiom(), c.idiom) << c.text;
        EXPECT_EQ(profile->screenScale(), c.scale) << c.text;
        EXPECT_EQ(profile->orientation(), c.orientation) << c.text;
        EXPECT_EQ(profile->orientedScreenSize(), c.oriented) << c.text;
    }
}

TEST(DeviceProfile, ComparesVersionsNumerically) {
    const struct {
        const char *a, *b;
        int sign;
    } cases[] = {{"4.1", "4.1", 0}, {"4.0", "4.1", -1},           {"4.10", "4.9", 1}, {"4", "4.0", 0},
                 {"5.0.1", "5", 1}, {"6.1.0-13-amd64", "4.1", 1}, {"", "4.1", -1},    {"3.1.3", "3.2", -1}};
    for (const auto& c : cases) {
        const int result = DeviceProfile::compareVersions(c.a, c.b);
        // Only the sign of the result is specified, so it is reduced to -1, 0 or 1.
        EXPECT_EQ((result > 0) - (result < 0), c.sign) << c.a << " vs " << c.b;
    }
    DeviceProfile profile;
    profile.setSystemVersion("4.0");
    EXPECT_LT(profile.compareSystemVersion("4.1"), 0);
}

TEST(DeviceProfile, DefaultsComeFromTheMachineAndScopesRestore) {
    // The override is read when the profile is built, so the profile keeps "4.3.2" after the
    // override is cleared.
    platform::Device::setOverrideForTesting(platform::Device::Field::SystemVersion, "4.3.2");
    const DeviceProfile machine;
    platform::Device::setOverrideForTesting(platform::Device::Field::SystemVersion, std::nullopt);
    EXPECT_EQ(machine.systemName(), platform::Device::systemName());
    EXPECT_EQ(machine.systemVersion(), "4.3.2");
    EXPECT_EQ(machine.modelIdentifier(), platform::Device::machine());
    const float before = DeviceProfile::current().screenScale();
    {
        DeviceProfileScope scope(*DeviceProfile::parse("tablet@2x"));
        EXPECT_TRUE(DeviceProfile::current().isTablet());
        EXPECT_EQ(DeviceProfile::current().screenScale(), 2);
    }
    // Leaving the scope restores the profile that was current before it.
    EXPECT_EQ(DeviceProfile::current().screenScale(), before);
}

namespace {

// Records every sample in arrival order.
class Samples : public AccelerometerDelegate {
public:
    std::vector<Acceleration> received;
    void didAccelerate(const Acceleration& a) override { received.push_back(a); }
};

class AccelerometerTest : public uitest::UiTest {};

}  // namespace

TEST_F(AccelerometerTest, ScriptedSamplesComeOnePerInterval) {
    Samples samples;
    Accelerometer& accelerometer = Accelerometer::shared();
    accelerometer.setCurrentAcceleration(0, -1, 0);
    // Scripted readings are delivered one per interval, then the current reading repeats.
    accelerometer.script({{0.5, 0, 0, 0}, {0.25, 0, -1, 0}});
    accelerometer.setUpdateInterval(0.1);
    accelerometer.setDelegate(&samples);
    const double start = mediaTime();
    // At 0.1 s intervals, 0.35 s gives samples at 0.1, 0.2 and 0.3: two scripted, then the current
    // reading.
    runFor(0.35);
    accelerometer.setDelegate(nullptr);
    // With the delegate cleared, further running adds no samples.
    runFor(0.5);
    ASSERT_EQ(samples.received.size(), 3u);
    EXPECT_EQ(samples.received[0].x, 0.5);
    EXPECT_EQ(samples.received[1].z, -1);
    EXPECT_EQ(samples.received[2].y, -1) << "then the current reading";
    EXPECT_NEAR(samples.received[0].timestamp - start, 0.1, 1e-6);
    EXPECT_NEAR(samples.received[2].timestamp - start, 0.3, 1e-6);
}

// Readings are given as the screen shows them; samples come in the device's axes, which turn with
// it. Held level, gravity runs down the device in portrait, up it upside down, and along its -x in
// landscape right (turned a quarter anticlockwise) or its +x in landscape left.
TEST_F(AccelerometerTest, SamplesComeInTheAxesOfTheTurnedDevice) {
    struct Case {
        int orientation;
        Acceleration level, lean;  // as reported for (0, -1, 0.5) and for a pull of 0.5 to the screen's right
    };
    const Case cases[] = {
        {kOrientationPortrait, {0, -1, 0.5}, {0.5, 0, 0}},
        {kOrientationPortraitUpsideDown, {0, 1, 0.5}, {-0.5, 0, 0}},
        {kOrientationLandscapeRight, {-1, 0, 0.5}, {0, -0.5, 0}},
        {kOrientationLandscapeLeft, {1, 0, 0.5}, {0, 0.5, 0}},
    };
    // Copies the current profile so the orientation changes below are undone when the test ends.
    const DeviceProfileScope scope(DeviceProfile::current());
    Accelerometer& accelerometer = Accelerometer::shared();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.orientation);
        DeviceProfile::current().setOrientation(c.orientation);
        Samples samples;
        accelerometer.setCurrentAcceleration(0, -1, 0.5);
        accelerometer.script({{0.5, 0, 0, 0}});
        accelerometer.setUpdateInterval(0.1);
        accelerometer.setDelegate(&samples);
        // 0.25 s gives two samples: the scripted lean, then the level reading.
        runFor(0.25);
        accelerometer.setDelegate(nullptr);
        ASSERT_EQ(samples.received.size(), 2u);
        // What came, and the reading as the screen shows it, which turning the sample back gives.
        const std::pair<Acceleration, Acceleration> expected[] = {{c.lean, {0.5, 0, 0, 0}},
                                                                  {c.level, {0, -1, 0.5, 0}}};
        for (size_t i = 0; i < 2; ++i) {
            const Acceleration& got = samples.received[i];
            const auto& [want, shown] = expected[i];
            EXPECT_DOUBLE_EQ(got.x, want.x);
            EXPECT_DOUBLE_EQ(got.y, want.y);
            EXPECT_DOUBLE_EQ(got.z, want.z);
            // Turning the sample back into the screen's axes must recover what was given.
            const Acceleration back = Accelerometer::inInterfaceAxes(got, c.orientation);
            EXPECT_DOUBLE_EQ(back.x, shown.x);
            EXPECT_DOUBLE_EQ(back.y, shown.y);
        }
    }
    // Restores the reading on the shared accelerometer so later tests start from plain gravity.
    accelerometer.setCurrentAcceleration(0, -1, 0);
}
