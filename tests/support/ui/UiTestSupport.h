// Shared set-up of the UI layer's tests: virtual time, a phone at scale 1, helpers to run the main
// loop for a while and to keep the pictures the tests draw (build/<tree>/test-output/ui/).
#pragma once

#include "platform/Clock.h"
#include "platform/RunLoop.h"
#include "support/Golden.h"
#include "ui/DeviceProfile.h"
#include "ui/Image.h"
#include "ui/Render.h"
#include "ui/Transaction.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace uitest {

inline platform::ui::DeviceProfile phone(float scale = 1) {
    platform::ui::DeviceProfile profile;
    profile.setScreenScale(scale);
    return profile;
}

class UiTest : public ::testing::Test {
protected:
    void TearDown() override {
        // Leave no open implicit transaction or queued work for the next test.
        platform::ui::Transaction::flush();
        platform::RunLoop::main().runOnce(platform::RunLoop::kDefaultMode, platform::Clock::now());
    }

    // Runs the main loop for seconds of virtual time.
    static void runFor(double seconds) {
        platform::RunLoop::main().runUntil(platform::Clock::now() + duration(seconds));
    }
    static platform::Clock::duration duration(double seconds) {
        return std::chrono::duration_cast<platform::Clock::duration>(std::chrono::duration<double>(seconds));
    }

    platform::VirtualTimeScope virtualTime_;
    platform::ui::DeviceProfileScope device_{phone()};
};

// Where a test leaves a picture for a person to look at.
inline std::filesystem::path outputPath(const std::string& name) {
    const char* build = std::getenv("QV_BUILD_DIR");
    const std::filesystem::path dir = std::filesystem::path(build ? build : ".") / "test-output" / "ui";
    std::filesystem::create_directories(dir);
    return dir / name;
}

inline bool near(platform::ui::Rgba a, platform::ui::Rgba b, int tolerance = 2) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
           std::abs(a.b - b.b) <= tolerance && std::abs(a.a - b.a) <= tolerance;
}

// Compares a picture with the stored reference at path (QV_UPDATE_GOLDENS=1 writes it again): at most
// one pixel in 200 may differ by more than tolerance in a channel, as font rendering makes them differ.
template <class Picture>
void expectMatchesReference(const Picture& picture, const std::filesystem::path& reference,
                            int tolerance = 24) {
    if (testsupport::updatingGoldens()) {
        std::filesystem::create_directories(reference.parent_path());
        picture.writePNG(reference);
    }
    auto expected = platform::ui::Image::fromPNGFile(reference);
    ASSERT_TRUE(expected) << reference;
    ASSERT_EQ(expected->pixelWidth(), picture.width()) << reference;
    ASSERT_EQ(expected->pixelHeight(), picture.height()) << reference;
    int differing = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (!near(expected->pixel(x, y), picture.pixel(x, y), tolerance)) ++differing;
    EXPECT_LE(differing, picture.width() * picture.height() / 200) << reference << ": pixels that differ";
}

inline std::string show(platform::ui::Rgba c) {
    return "(" + std::to_string(c.r) + " " + std::to_string(c.g) + " " + std::to_string(c.b) + " " +
           std::to_string(c.a) + ")";
}

}  // namespace uitest
