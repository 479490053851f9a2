// Reading a result aloud against the speech service stub on loopback: the time from SpeechSpeak to
// the first start of the output audio queue (goal: under 50 ms), which covers the session, the
// request over a fresh connection, the reply's head and first audio, the parser and the player's
// set-up. The audio then plays out under virtual time on a loopback device, outside the timing.
#include "audio/AudioDevice.h"
#include "net/HttpReadStream.h"
#include "platform/Bundle.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/PropertyList.h"
#include "platform/RunLoop.h"
#include "speech/SpeechSDKInternal.h"
#include "support/TempHome.h"
#include "support/net/SpeechServiceStub.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>

namespace {

void BM_SpeakToFirstAudioQueueStart(benchmark::State& state) {
    testsupport::TempHome home;
    testsupport::SpeechServiceStub::Options options;
    options.limits.lifetime = std::chrono::seconds(3600);
    options.limits.maxConnections = 1000000;
    testsupport::SpeechServiceStub stub(options);
    stub.setReply(testsupport::SpeechReply::audio("mpeg2_22k"));
    for (const char* setting : {"QV_SPEECH_TTS_URL", "QV_SPEECH_RECOGNITION_URL", "QV_SPEECH_TEST_URL"})
        setenv(setting, stub.url().c_str(), 1);

    // Only the audio log is on: its "starting audioQueue" line marks the start.
    const auto bundle = home.path() / "bundle";
    std::filesystem::create_directories(bundle);
    platform::writePropertyListFile(
        bundle / "Info.plist",
        platform::Value(platform::Value::Dictionary{
            {"speech", platform::Value(platform::Value::Dictionary{
                           {"logging", platform::Value(platform::Value::Array{"Audio"})}})}}));
    platform::Bundle::mainBundle().setBundlePathForTesting(bundle);
    std::atomic<bool> started = false;
    platform::setLogSink([&](platform::LogLevel, std::string_view line) {
        if (line == "speech-audio:starting audioQueue") started = true;
    });

    platform::VirtualTimeScope virtualTime;
    platform::audio::useLoopbackDevice(44100);
    platform::RunLoop& loop = platform::RunLoop::main();
    auto session = SpeechSDKInternal::make();
    session->initSession(false, testsupport::SpeechServiceStub::kApiKey, "org.qax", "tarimo", true);
    session->SpeechSetUsesDialog(false);
    for (auto _ : state) {
        started = false;
        session->SpeechSpeak("3 ft = 91.44 cm");
        // The clock stands still while the loop waits for the network.
        while (!started) loop.runOnce();
        state.PauseTiming();
        while (session->tts()) loop.runUntil(platform::Clock::now() + std::chrono::milliseconds(50));
        platform::net::HttpReadStream::closeIdleConnections();  // every speak on a new connection
        state.ResumeTiming();
    }
    session.reset();
    platform::audio::useDefaultDevice();
    platform::setLogSink({});
    platform::Bundle::mainBundle().setBundlePathForTesting(platform::Bundle::defaultMainBundlePath());
}
BENCHMARK(BM_SpeakToFirstAudioQueueStart)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
