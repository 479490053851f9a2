// A test fixture that plays the bundle's sounds on a loopback device at the sounds' own rate (no
// resampling at pitch 1), in a temporary home whose settings have their registered defaults.
#pragma once

#include "audio/AudioDevice.h"
#include "model/services/QVAppPreferences.h"
#include "platform/UserDefaults.h"
#include "support/TempHome.h"
#include "support/audio/AudioTestSupport.h"
#include "toolkit/sounds/QVEngineSoundManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

class LoopbackSounds : public ::testing::Test {
protected:
    static constexpr int kRate = 22050;

    void SetUp() override {
        platform::UserDefaults::standardUserDefaults().resetForTesting();
        QVAppPreferences::registerPreferences();
        platform::audio::useLoopbackDevice(kRate);
        QVEngineSoundManager::resetSharedManagerForTesting();
        ASSERT_TRUE(manager().engine());
    }
    void TearDown() override {
        QVEngineSoundManager::resetSharedManagerForTesting();
        platform::audio::useDefaultDevice();
    }

    static QVEngineSoundManager& manager() { return QVEngineSoundManager::sharedManager(); }
    static std::size_t frames(double seconds) {
        return static_cast<std::size_t>(std::lround(seconds * kRate));
    }
    static std::vector<float> render(double seconds) {
        return platform::audio::renderFrames(frames(seconds));
    }
    static std::vector<float> renderFrames(std::size_t count) { return platform::audio::renderFrames(count); }
    // One past the last sample that is not silent.
    static std::size_t soundingFrames(const std::vector<float>& samples) {
        return testsupport::audibleEnd(samples, 0.0f);
    }

    testsupport::TempHome home;
};
