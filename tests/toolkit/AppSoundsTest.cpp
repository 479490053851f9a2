/*
 * Checks the app's sound calls by what a loopback OpenAL device mixes: render() gives the output
 * of a stretch of time, and peak() and soundingFrames() measure it, so length, pitch, gain,
 * restarts and overlap are read from the samples. QuietSounds adds virtual time to see the device
 * close after kQuietSeconds of quiet and open again; QuietDevice sets itself up without a fixture
 * and watches the process's threads.
 */
#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/RunLoop.h"
#include "support/toolkit/LoopbackSounds.h"
#include "toolkit/sounds/QVAppAudio.h"
#include "toolkit/sounds/RevolverSound.h"

#include <AL/al.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using testsupport::peak;

class AppSounds : public LoopbackSounds {};

TEST_F(AppSounds, TickSoundsForItsLengthThenIsSilent) {
    QVAppAudio::playTickSound();
    ASSERT_TRUE(manager().player());
    EXPECT_EQ(manager().soundName(), "tick");
    const float length = manager().player()->duration();
    // A tolerance of one frame at kRate.
    EXPECT_NEAR(length, 0.03f, 1.0f / kRate);

    const std::vector<float> rendered = render(0.2);
    EXPECT_GT(peak(rendered, 0, frames(0.01)), 0.3f);
    // Between half and all of its length sounds: never longer than the sound itself.
    EXPECT_LE(soundingFrames(rendered), frames(length));
    EXPECT_GT(soundingFrames(rendered), frames(length * 0.5));
    // Rendered past its end, the player has stopped by itself.
    EXPECT_FALSE(manager().player()->playing());
}

TEST_F(AppSounds, PitchChangesTheLengthUntilAPositivePitchReplacesIt) {
    QVAppAudio::playDataRateSoundWithPitch(0, false);
    EXPECT_EQ(manager().player()->pitch(), 0.0f);  // unset: OpenAL's own pitch 1
    const std::size_t atPitch1 = soundingFrames(render(0.5));
    EXPECT_GT(atPitch1, frames(0.2));

    struct Step {
        float pitch;     // as passed
        float expected;  // the pitch the sound then has
    };
    // A pitch at or below zero leaves the last one in place: 2 stays through 0 and -1 until 0.5
    // replaces it.
    const Step steps[] = {{2, 2}, {0, 2}, {-1, 2}, {0.5f, 0.5f}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.pitch);
        QVAppAudio::playDataRateSoundWithPitch(step.pitch, false);
        EXPECT_EQ(manager().player()->pitch(), step.expected);
        // Length scales inversely with pitch: at 2 half the frames of atPitch1, at 0.5 twice,
        // within 3 frames.
        EXPECT_NEAR(soundingFrames(render(1.0)), atPitch1 / step.expected, 3);
    }
}

TEST_F(AppSounds, OneShotFuelKeepsThePitchOfAPitchedFuelPlay) {
    QVAppAudio::playFuelSoundWithPitch(1, false);
    const std::size_t atPitch1 = soundingFrames(render(1.0));
    QVAppAudio::playFuelSoundWithPitch(2, false);
    render(1.0);
    QVAppAudio::playFuelSound();
    // The call without a pitch keeps the 2 of the play before.
    EXPECT_EQ(manager().player()->pitch(), 2.0f);
    EXPECT_NEAR(soundingFrames(render(1.0)), atPitch1 / 2.0, 3);
}

TEST_F(AppSounds, LoopingSoundPlaysUntilStoppedOrReplaced) {
    QVAppAudio::playPowerSoundWithPitch(0, true);
    // Each 50 ms slice peaks above 0.2, so the loop is heard across its restarts.
    for (int slice = 0; slice < 40; ++slice) {  // two seconds, four times the sound's length
        ASSERT_GT(peak(render(0.05)), 0.2f) << "slice " << slice;
    }
    QVAppAudio::stopPlayingSound();
    // Exactly zero: nothing of the stopped sound is left in the mix.
    EXPECT_EQ(peak(render(0.1)), 0.0f);

    QVAppAudio::playVolumetricFlowSoundWithPitch(1.5f, true);
    // Only the last 0.1 s is measured, to show it still loops near two seconds.
    EXPECT_GT(peak(render(2.0), frames(1.9)), 0.1f);
    QVAppAudio::playTickSound();  // the next sound ends the loop
    // The 0.03 s tick at most: nothing of the loop sounds after it.
    EXPECT_LE(soundingFrames(render(0.5)), frames(0.03));
}

TEST_F(AppSounds, RepeatedSoundReusesItsBufferAndRestarts) {
    QVAppAudio::playTickSound();
    const Sound* tick = manager().player();
    const ALuint buffer = tick->buffer();
    const std::size_t whole = soundingFrames(render(0.1));

    QVAppAudio::playTickSound();
    // Half of the tick's 0.03 s.
    render(0.015);  // half way
    QVAppAudio::playTickSound();
    // The same player and buffer: a repeated sound is not loaded again.
    EXPECT_EQ(manager().player(), tick);
    EXPECT_EQ(tick->buffer(), buffer);
    EXPECT_EQ(soundingFrames(render(0.1)), whole);  // all of it again, not the rest
}

TEST_F(AppSounds, AnotherSoundReleasesThePreviousOne) {
    QVAppAudio::playTickSound();
    const ALuint tickBuffer = manager().player()->buffer();
    const ALuint tickSource = manager().player()->source();
    QVAppAudio::playAngleSound();
    EXPECT_EQ(manager().soundName(), "angle");
    // The tick's OpenAL buffer and source no longer exist: replacing a sound deletes both.
    EXPECT_FALSE(alIsBuffer(tickBuffer));
    EXPECT_FALSE(alIsSource(tickSource));
    EXPECT_NEAR(soundingFrames(render(1.0)), frames(0.35), frames(0.01));
}

TEST_F(AppSounds, GainScalesTheOutput) {
    QVAppAudio::playTickSound();
    const float full = peak(render(0.1));
    // Set on the tick's player, which the next tick reuses, so the gain holds for that play and
    // the peak halves within 1% of full.
    manager().player()->setGain(0.5f);
    EXPECT_EQ(manager().player()->gain(), 0.5f);
    QVAppAudio::playTickSound();
    EXPECT_NEAR(peak(render(0.1)), full / 2, full * 0.01f);
}

TEST_F(AppSounds, SoundsOffSilencesThePlayingSoundAndPlaysNothing) {
    QVAppAudio::playPowerSoundWithPitch(0, true);
    EXPECT_GT(peak(render(0.1)), 0.2f);
    // Turned off while the looping power sound plays.
    platform::UserDefaults::standardUserDefaults().setBool(false, "qax.Sounds");

    QVAppAudio::playTickSound();
    QVAppAudio::playSpeedSoundWithPitch(1.2f, true);
    EXPECT_EQ(peak(render(0.5)), 0.0f);
    // Neither tick nor speed was loaded: the name is still that of the silenced sound.
    EXPECT_EQ(manager().soundName(), "power");  // nothing else was even loaded

    platform::UserDefaults::standardUserDefaults().setBool(true, "qax.Sounds");
    QVAppAudio::playTickSound();
    EXPECT_GT(peak(render(0.1)), 0.3f);
}

TEST_F(AppSounds, EveryMethodPlaysItsOwnBundleSound) {
    struct Method {
        void (*play)();
        const char* name;
    };
    const Method methods[] = {
        {QVAppAudio::playAngleSound, "angle"},
        {QVAppAudio::playAreaSound, "area"},
        {QVAppAudio::playCurrencySound, "currency"},
        {QVAppAudio::playDataSizeSound, "datasize"},
        {QVAppAudio::playEnergySound, "energy"},
        {QVAppAudio::playForceSound, "force"},
        {QVAppAudio::playIlluminanceSound, "illuminance"},
        {QVAppAudio::playLengthSound, "length"},
        {QVAppAudio::playMassSound, "mass"},
        {QVAppAudio::playPreferencesSound, "preferences"},
        {QVAppAudio::playPressureSound, "pressure"},
        {QVAppAudio::playRadioactivitySound, "radioactivity"},
        {QVAppAudio::playTemperatureSound, "temperature"},
        {QVAppAudio::playTickSound, "tick"},
        {QVAppAudio::playTimeSound, "time"},
        {QVAppAudio::playKeyBeepSound, "keybeep"},
        {QVAppAudio::playFuelSound, "fuel"},
        {[] { QVAppAudio::playDataRateSoundWithPitch(1, false); }, "datarate"},
        {[] { QVAppAudio::playDensitySoundWithPitch(1, false); }, "density"},
        {[] { QVAppAudio::playFuelSoundWithPitch(1, false); }, "fuel"},
        {[] { QVAppAudio::playPowerSoundWithPitch(1, false); }, "power"},
        {[] { QVAppAudio::playSpeedSoundWithPitch(1, false); }, "speed"},
        {[] { QVAppAudio::playVolumeSoundWithPitch(1, false); }, "volume"},
        {[] { QVAppAudio::playVolumetricFlowSoundWithPitch(1, false); }, "volumetricflow"},
    };
    // Fuel is reached both plainly and with a pitch; each play must load name.wav and be heard
    // within its own duration.
    for (const Method& method : methods) {
        SCOPED_TRACE(method.name);
        method.play();
        EXPECT_EQ(manager().soundName(), method.name);
        ASSERT_TRUE(manager().player());
        EXPECT_EQ(manager().soundURL().filename(), std::string(method.name) + ".wav");
        EXPECT_GT(peak(render(manager().player()->duration())), 0.1f);
    }
}

TEST_F(AppSounds, MissingSoundLeavesNoPlayerAndIsTriedAgain) {
    std::vector<std::string> logged;
    // The sink captures logged by reference, so it is removed before the assertions: an ASSERT
    // returning early would leave it pointing at a vector that no longer exists.
    platform::setLogSink([&](platform::LogLevel, std::string_view line) { logged.emplace_back(line); });
    QVAppAudio::playTickSound();
    QVAppAudio::playEngineSoundNamed("nosuchsound", false);
    QVAppAudio::playEngineSoundNamed("nosuchsound", false);
    platform::setLogSink(nullptr);
    // The failed load drops the tick's player too.
    EXPECT_EQ(manager().player(), nullptr);
    // Two lines for two requests: a failure is not remembered, so the file is looked for again.
    ASSERT_EQ(logged.size(), 2u);  // one failed load per request
    EXPECT_EQ(logged[0].rfind("There was an error loading a sound: ", 0), 0u) << logged[0];
    QVAppAudio::playTickSound();
    EXPECT_GT(peak(render(0.1)), 0.3f);
}

TEST_F(AppSounds, RevolverOverlapsItsRounds) {
    const auto tickFile = manager().soundURL().parent_path() / "tick.wav";
    auto revolver = RevolverSound::initWithFile(tickFile, 3);
    ASSERT_TRUE(revolver);
    // A single tick alone, 2000 frames, as the reference for the mix; stopped after so it is not
    // heard under the rounds.
    const std::vector<float> one = [&] {
        revolver->sounds()[0]->play();
        return renderFrames(2000);
    }();
    revolver->sounds()[0]->stop();

    // Three plays 200 frames apart: each round still sounds when the next starts, so the output is
    // the sum of three ticks.
    std::vector<float> mix;
    for (int round = 0; round < 3; ++round) {
        revolver->play();
        // 200 + 200 + 1600 frames, the 2000 of the reference.
        const std::vector<float> part = renderFrames(round < 2 ? 200 : 1600);
        mix.insert(mix.end(), part.begin(), part.end());
    }
    // Three plays on three sounds bring the turn back to the first.
    EXPECT_EQ(revolver->current(), 0);
    for (std::size_t i = 0; i < mix.size(); ++i) {
        float expected = 0;
        // The sum of the reference shifted by 0, 200 and 400: at i = 450 it is one[450] + one[250]
        // + one[50].
        for (std::size_t start : {0u, 200u, 400u})
            if (i >= start) expected += one[i - start];
        ASSERT_NEAR(mix[i], expected, 1e-4) << i;
    }

    revolver->setGain(0.25f);
    EXPECT_EQ(revolver->gain(), 0.25f);
    // Setting the revolver's gain sets it on each of its sounds.
    for (const auto& sound : revolver->sounds()) EXPECT_EQ(sound->gain(), 0.25f);

    // A count of zero or less makes no revolver.
    EXPECT_FALSE(RevolverSound::initWithFile(tickFile, 0));
    EXPECT_FALSE(RevolverSound::initWithFile(tickFile, -2));
}

constexpr double kQuiet = QVEngineSoundManager::kQuietSeconds;

// Runs the main loop for that long in virtual time.
void runFor(double seconds) {
    platform::RunLoop::main().runUntil(
        platform::Clock::now() +
        std::chrono::duration_cast<platform::Clock::duration>(std::chrono::duration<double>(seconds)));
}

// The device closes once all has been quiet for a few seconds after the last sound, and the next
// sound opens it again.
class QuietSounds : public LoopbackSounds {
protected:
    // Whether a loopback device is open to mix on.
    static bool deviceOpen() { return !platform::audio::renderFrames(1).empty(); }

    platform::VirtualTimeScope time_;
};

TEST_F(QuietSounds, TheDeviceClosesWhenQuietAndOpensForTheNextSound) {
    QVAppAudio::playTickSound();  // 0.03 s
    render(0.1);
    // 0.05 s before the quiet delay ends the engine is open; 0.05 s after, it has closed.
    runFor(kQuiet - 0.05);
    EXPECT_TRUE(manager().isEngineOpen());
    EXPECT_TRUE(deviceOpen());
    runFor(0.1);
    EXPECT_FALSE(manager().isEngineOpen());
    EXPECT_FALSE(deviceOpen());
    // The player is gone but soundName keeps the last name.
    EXPECT_EQ(manager().player(), nullptr);
    EXPECT_EQ(manager().soundName(), "tick");

    // The next sound opens the engine again at once.
    QVAppAudio::playTickSound();
    EXPECT_TRUE(manager().isEngineOpen());
    EXPECT_GT(peak(render(0.1)), 0.3f);
}

TEST_F(QuietSounds, SoundsKeepTheDeviceOpen) {
    // A sound played again within the quiet delay starts it anew.
    QVAppAudio::playTickSound();
    // The second tick, before the delay ran out, starts it again, so the engine is still open
    // after a further kQuiet - 0.1 s.
    runFor(kQuiet - 0.5);
    QVAppAudio::playTickSound();
    render(0.1);
    runFor(kQuiet - 0.1);
    EXPECT_TRUE(manager().isEngineOpen());

    // A looping sound keeps it open for as long as it plays; stopped, the delay runs from the stop.
    QVAppAudio::playPowerSoundWithPitch(0, true);
    // Four delays long with a looping sound playing.
    runFor(4 * kQuiet);
    EXPECT_TRUE(manager().isEngineOpen());
    EXPECT_GT(peak(render(0.1)), 0.2f);
    QVAppAudio::stopPlayingSound();
    // Counted from the stop: still open 0.1 s before it ends, closed 0.1 s after.
    runFor(kQuiet - 0.1);
    EXPECT_TRUE(manager().isEngineOpen());
    runFor(0.2);
    EXPECT_FALSE(deviceOpen());
}

// On the null output device the tests run with, the device mixes on a thread of its own (and the
// context waits for events on another): none of them is left once all is quiet.
TEST(QuietDevice, NoMixerThreadRunsOnceQuiet) {
    const char* drivers = std::getenv("ALSOFT_DRIVERS");
    if (drivers == nullptr || std::string_view(drivers) != "null")
        GTEST_SKIP() << "needs ALSOFT_DRIVERS=null, as CTest sets it";
    // No fixture here: a temporary home, fresh defaults, registered preferences and a new shared
    // manager are set up by hand.
    testsupport::TempHome home;
    platform::UserDefaults::standardUserDefaults().resetForTesting();
    QVAppPreferences::registerPreferences();
    QVEngineSoundManager::resetSharedManagerForTesting();
    platform::VirtualTimeScope time;
    // Each entry of /proc/self/task is a thread of this process, named by its id.
    auto threads = [] {
        std::set<std::string> ids;
        for (const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
            ids.insert(task.path().filename());
        return ids;
    };
    const std::set<std::string> before = threads();
    QVAppAudio::playTickSound();
    std::vector<std::string> started;
    // Both sets are sorted, as set_difference needs; the result is the ids that appeared with the
    // first sound.
    std::ranges::set_difference(threads(), before, std::back_inserter(started));
    EXPECT_FALSE(started.empty());
    QVAppAudio::stopPlayingSound();
    runFor(kQuiet + 0.1);
    EXPECT_FALSE(QVEngineSoundManager::sharedManager().isEngineOpen());
    // A joined thread leaves the list a moment after: looked for until it has.
    auto left = [&] {
        const std::set<std::string> now = threads();
        return std::none_of(started.begin(), started.end(), [&](const auto& id) { return now.contains(id); });
    };
    // Yields instead of sleeping, up to 100000 times, so no clock is involved.
    for (int i = 0; i < 100000 && !left(); ++i) std::this_thread::yield();
    EXPECT_TRUE(left());
    // Leaves a fresh shared manager for the tests that follow.
    QVEngineSoundManager::resetSharedManagerForTesting();
}

}  // namespace
