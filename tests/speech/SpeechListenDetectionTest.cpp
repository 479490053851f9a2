/*
 * Tests speechDetection, which decides from meter readings when a recording stops, running it tick
 * by tick on synthetic levels and then on the capture fixture's real meter under the virtual
 * clock. It also tests QuantizeLevelRatio on its own and the command and alias query that
 * speechCommands builds. A detection is configured with detectSilence and listenFor before
 * startRecording. The run helper calls tick once per T and hands it a reader that yields level(T -
 * 2), so measured tick n is T = n + 2. tick returns true on the tick that stops the recording.
 */
#include "audio/AudioInputQueue.h"
#include "platform/Clock.h"
#include "speech/serverProtocol.h"
#include "speech/speechDetection.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using namespace platform::audio;
using namespace std::chrono_literals;

namespace {

struct LogLines : serverProtocol {
    std::vector<std::string> errors, detect;
    void logError(const std::string& text) override { errors.push_back(text); }
    void logAudio(const std::string&) override {}
    void logStream(const std::string&) override {}
    // Detection messages go to their own list, so the silence report can be checked as the last
    // entry.
    void logDetect(const std::string& text) override { detect.push_back(text); }
};

using Meter = std::optional<std::pair<double, double>>;  // average, peak in dB

// Ticks until the detection stops the recording or `limit` ticks have passed; the T of the stopping
// tick, or nullopt. level(n) gives the meter of measured tick n.
std::optional<std::uint32_t> run(speechDetection& d, LogLines& log,
                                 const std::function<Meter(std::uint32_t)>& level, std::uint32_t limit = 400,
                                 std::vector<std::uint32_t>* reads = nullptr) {
    // T counts every tick, including the first two, on which tick does not call the reader.
    for (std::uint32_t T = 0; T < limit; ++T) {
        const bool stop = d.tick(
            [&] {
                if (reads) reads->push_back(T);
                // The reader is only called from T = 2 on, so the measured index n starts at 0.
                return level(T - 2);
            },
            log);
        // The stopping tick is reported in the same T count the loop uses.
        if (stop) return T;
    }
    return std::nullopt;
}

// A quiet room (-100 dB average, peaks 8 dB above) with speech (-40 dB, peaks 20 dB above) in
// measured ticks [from, to).
std::function<Meter(std::uint32_t)> speechBetween(std::uint32_t from, std::uint32_t to) {
    // Speech averages -40 to -42 dB with peaks of -20 or -21. The room averages -100 or -99.5 with
    // peaks of -92 to -91. The n % 2 and n % 3 terms keep the levels from being constant.
    return [=](std::uint32_t n) -> Meter {
        if (n >= from && n < to) return std::make_pair(-40.0 - (n % 3), -20.0 - (n % 2));
        return std::make_pair(-100.0 + (n % 2) * 0.5, -92.0 + (n % 3) * 0.5);
    };
}

// Ratios are clamped to [floor, 1.8] and snapped on a grid of fractions of the span 1.8 - floor,
// which is 1.7 for floor 0.1 and 1.6 for floor 0.2. Fractions above the middle snap down and those
// below snap up: 0.95 → 0.9, 0.8 → 0.775, 0.68 → 0.65, 0.32 → 0.35, 0.15 → 0.225, while 0.5 stays.
TEST(SpeechListenQuantize, RatiosAreBoundedAndSnappedTowardsTheMiddle) {
    // Within about 0.02 of either end a ratio snaps to that end. For example, (1.766 - 0.1) / 1.7
    // ≈ 0.98 gives 1.8, and (0.1339 - 0.1) / 1.7 ≈ 0.02 gives 0.1.
    struct Case {
        double floor, ratio, expected;
    } cases[] = {
        {0.1, 5.0, 1.8},
        {0.1, 1.8 - 0.034 + 1e-9, 1.8},
        {0.1, 0.0, 0.1},
        {0.1, 0.1339, 0.1},
        {0.1, 0.1 + 1.7 * 0.95, 0.1 + 1.7 * 0.9},
        {0.1, 0.1 + 1.7 * 0.8, 0.1 + 1.7 * 0.775},
        {0.1, 0.1 + 1.7 * 0.75, 0.1 + 1.7 * 0.7},
        {0.1, 0.1 + 1.7 * 0.68, 0.1 + 1.7 * 0.65},
        {0.1, 0.1 + 1.7 * 0.5, 0.1 + 1.7 * 0.5},
        {0.1, 0.1 + 1.7 * 0.32, 0.1 + 1.7 * 0.35},
        {0.1, 0.1 + 1.7 * 0.25, 0.1 + 1.7 * 0.3},
        {0.1, 0.1 + 1.7 * 0.15, 0.1 + 1.7 * 0.225},
        {0.2, 0.2 + 1.6 * 0.05, 0.2 + 1.6 * 0.1},
        {0.2, 1.0, 1.0},
    };
    // Tolerance 1e-9 because the expected values are computed in floating point in the same way.
    for (const Case& c : cases)
        EXPECT_NEAR(QuantizeLevelRatio(c.floor, c.ratio), c.expected, 1e-9) << c.floor << " " << c.ratio;
}

// Three ticks at a constant -50/-30 dB: only T = 2 reads the meter. That first reading sets a
// range of 20 (peak minus average) and a minPeakAvg of 110, but counts no period and detects no
// audio.
TEST(SpeechListenDetection, TheFirstTwoTicksReadNothingAndTheFirstMeasuredOneOnlySeeds) {
    LogLines log;
    speechDetection d;
    // The one-second limit is far beyond the three ticks run here, so the limit cannot stop them.
    d.listenFor(1);
    d.startRecording();
    std::vector<std::uint32_t> reads;
    run(
        d, log, [](std::uint32_t) -> Meter { return std::make_pair(-50.0, -30.0); }, 3, &reads);
    EXPECT_EQ(reads, std::vector<std::uint32_t>{2});
    EXPECT_EQ(d.totalRange, 20);
    EXPECT_EQ(d.minPeakAvg, 110);
    EXPECT_EQ(d.periodTicks, 0u);
    EXPECT_FALSE(d.audioDetected);
}

TEST(SpeechListenDetection, TimeLimitsAndSilenceSettings) {
    LogLines log;
    {
        speechDetection d;  // 5 s: stops at T = 51 when no silence ends it
        d.listenFor(5);
        d.startRecording();
        // No detectSilence call, so only the 5 s limit applies. It is 50 ticks, and tick returns
        // true at T = 51.
        EXPECT_EQ(run(d, log, speechBetween(0, 1000)), 51u);
    }
    {
        speechDetection d;  // a start of 1 s stays off
        // detectSilence takes seconds; 2 and 1 give 20 and 10 ticks in a later test, but a start
        // of 1 leaves both settings at 0.
        d.detectSilence(1, 3);
        EXPECT_EQ(d.silenceDetectStart, 0u);
        EXPECT_EQ(d.silenceDetectSpan, 0u);
        d.listenFor(20);
        d.startRecording();
        // Speech in measured ticks 5 to 14 and quiet afterwards would otherwise count as a
        // silence; with detection off, the 20 s limit stops at T = 201.
        EXPECT_EQ(run(d, log, speechBetween(5, 15)), 201u) << "only the limit ends it";
    }
    {
        speechDetection d;  // digital silence (peak 0, average 1.0 after the shift) changes nothing
        d.detectSilence(2, 1);
        d.listenFor(10);
        d.startRecording();
        // -160 dB on both meters gives no range and counts no period. Nothing is detected, and the
        // 10 s limit stops at T = 101.
        EXPECT_EQ(run(d, log, [](std::uint32_t) -> Meter { return std::make_pair(-160.0, -160.0); }), 101u);
        EXPECT_EQ(d.totalRange, 0);
        EXPECT_EQ(d.periodTicks, 0u);
    }
    {
        speechDetection d;  // unseeded: speech noticed at once, no silence ever found
        d.detectSilence(2, 1);
        d.listenFor(8);
        d.startRecording();
        auto level = speechBetween(3, 30);
        EXPECT_EQ(run(d, log,
                      [&](std::uint32_t n) -> Meter {
                          // Measured tick 0 is a flat -80/-80 with no gap between peak and
                          // average; speech follows from measured tick 3 to 29.
                          return n == 0 ? Meter{{-80.0, -80.0}} : level(n);
                      }),
                  81u);
        EXPECT_TRUE(d.audioDetected);
        // silenceAt stays 0, so only the 8 s limit ends the run, at T = 81.
        EXPECT_EQ(d.silenceAt, 0u);
    }
    {
        speechDetection d;  // stopListen: stops at the tick after next
        d.listen();
        d.startRecording();
        // Seven open-ended ticks, T = 0 to 6, with only the quiet room.
        run(d, log, speechBetween(0, 0), 7);
        d.stopListen();
        EXPECT_EQ(run(d, log, speechBetween(0, 0), 10), 1u) << "counting on from T = 7: stops at T = 8";
    }
}

TEST(SpeechListenDetection, ASilenceAfterSpeechEndsTheRecordingTenTicksAfterItBegan) {
    LogLines log;
    speechDetection d;
    d.detectSilence(2, 1);
    // Whole seconds become ticks: a start of 2 gives 20 and a span of 1 gives 10.
    EXPECT_EQ(d.silenceDetectStart, 20u);
    EXPECT_EQ(d.silenceDetectSpan, 10u);
    d.listenFor(30);
    d.startRecording();
    std::optional<std::uint32_t> silenceBegan;
    std::optional<std::uint32_t> stopped;
    auto level = speechBetween(12, 30);
    // The loop stops at the first tick that returns true. silenceAt is sampled after every tick,
    // and only its first non-zero value is kept.
    for (std::uint32_t T = 0; T < 400 && !stopped; ++T) {
        if (d.tick([&] { return level(T - 2); }, log)) stopped = T;
        if (d.silenceAt && !silenceBegan) silenceBegan = d.silenceAt;
    }
    EXPECT_TRUE(d.audioDetected);
    ASSERT_TRUE(silenceBegan);
    // Speech fills measured ticks 12 to 29, so silence can begin at 30 at the earliest.
    EXPECT_GE(*silenceBegan, 30u) << "no silence during the speech";
    EXPECT_LE(*silenceBegan, 34u) << "the quiet after it is noticed soon";
    ASSERT_TRUE(stopped);
    // The stopping tick's measured index (T - 2) is exactly the silence start plus the 10-tick
    // span.
    EXPECT_EQ(*stopped - 2, *silenceBegan + 10);
    // silenceAt is in measured ticks, the same numbers the log line reports.
    EXPECT_EQ(log.detect.back(), "silence detected starting at:" + std::to_string(*silenceBegan));
}

TEST(SpeechListenCommands, AliasPartsAreEscapedQueryComponents) {
    LogLines log;
    speechCommands commands(log);
    // Nothing has been added yet, so the query part is empty.
    EXPECT_EQ(commands.buildAliasString(), "") << "no alias part without lists";
    // Lists are named command1, command2 and so on, in the order they are added.
    EXPECT_EQ(commands.addCommands(std::vector<std::string>{"yes", "no"}), "command1");
    commands.addAlias("colour", {"red", "blue"});
    // Each list becomes name=items joined by | (escaped as %7C), in the order added, followed by
    // alias= naming every list in that order.
    EXPECT_EQ(commands.buildAliasString(), "&command1=yes%7Cno&colour=red%7Cblue&alias=command1%7Ccolour");

    commands.addAlias("colour", {"a&b=c", "dark green"});  // replaces the list
    EXPECT_EQ(commands.addCommand("go"), "command2");
    // The replaced alias keeps its place; &, = and space are escaped as %26, %3D and %20.
    EXPECT_EQ(
        commands.buildAliasString(),
        "&command1=yes%7Cno&colour=a%26b%3Dc%7Cdark%20green&command2=go&alias=command1%7Ccolour%7Ccommand2");

    // An empty list is refused with nullopt and logged, and it uses no number: the next list is
    // command3.
    EXPECT_EQ(commands.addCommands("", ","), std::nullopt);
    EXPECT_EQ(log.errors.back(), "can't create commands ''");
    EXPECT_FALSE(commands.addAlias("x", "", ","));
    EXPECT_EQ(log.errors.back(), "bad alias:'x' in list:''");
    EXPECT_EQ(commands.addCommands("up,down", ","), "command3");

    commands.clearCommands();
    EXPECT_EQ(commands.buildAliasString(), "");
    EXPECT_EQ(commands.addCommand("stop"), "command1") << "numbering starts again";
}

// The capture fixture's own meter drives the detection on the virtual clock: a quiet room, 1.5 s of
// speech from 0.5 s on, then the room again.
TEST(SpeechListenDetection, SpeechInTheCaptureFixtureIsHeardAndItsEndStopsTheRecording) {
    // Drives the detection from a real input queue's meter instead of synthetic levels.
    platform::VirtualTimeScope time;
    const std::filesystem::path fixture = std::filesystem::path(QV_CAPTURE_DIR) / "capture_speech.wav";
    setenv(kAudioInputWavSetting, fixture.c_str(), 1);
    const AudioStreamBasicDescription format = linearPCM16Format(8000);
    auto ignore = [](void*, AudioQueueRef, AudioQueueBufferRef, const AudioTimeStamp*, std::uint32_t,
                     const AudioStreamPacketDescription*) {};
    AudioQueueRef queue = nullptr;
    // The callback drops every buffer; only the queue's meter is used here.
    ASSERT_EQ(AudioQueueNewInput(&format, ignore, nullptr, nullptr, "", 0, &queue), noErr);
    const std::uint32_t on = 1;
    // Metering is switched on so the tick can read measured levels from the queue.
    ASSERT_EQ(AudioQueueSetProperty(queue, kAudioQueueProperty_EnableLevelMetering, &on, sizeof on), noErr);
    ASSERT_EQ(AudioQueueStart(queue), noErr);

    LogLines log;
    speechDetection d;
    d.detectSilence(2, 1);
    d.listenFor(10);
    d.startRecording();
    std::optional<std::uint32_t> heard, stopped;
    for (std::uint32_t T = 0; T < 120 && !stopped; ++T) {
        // Each tick is 100 ms of virtual time, so T = 5 is 0.5 s.
        platform::Clock::advance(100ms);
        const bool stop = d.tick(
            [&]() -> Meter {
                AudioQueueLevelMeterState level{};
                std::uint32_t size = sizeof level;
                // If the meter query fails, the tick gets nullopt, that is, no reading.
                if (AudioQueueGetProperty(queue, kAudioQueueProperty_CurrentLevelMeterDB, &level, &size) !=
                    noErr)
                    return std::nullopt;
                return std::make_pair(double(level.mAveragePower), double(level.mPeakPower));
            },
            log);
        // Records the first tick at which audio counts as detected.
        if (d.audioDetected && !heard) heard = T;
        if (stop) stopped = T;
    }
    // Cleanup comes before the checks below, because an ASSERT failure returns from the test
    // early.
    AudioQueueDispose(queue, true);
    unsetenv(kAudioInputWavSetting);
    ASSERT_TRUE(heard);
    // With 100 ms ticks, speech starting at 0.5 s is expected to be heard between T = 4 and 7.
    EXPECT_GE(*heard, 4u) << "speech begins 0.5 s in";
    EXPECT_LE(*heard, 7u);
    ASSERT_TRUE(stopped) << "the silence after the speech ends the recording before the 10 s limit";
    // Speech ends at 2 s (T = 20); the stop is expected between T = 30 and 40, well before the 10
    // s limit.
    EXPECT_GE(*stopped, 30u) << "not before the speech ended at 2 s";
    EXPECT_LE(*stopped, 40u);
}

}  // namespace
