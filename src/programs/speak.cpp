// speak: reads texts aloud through the speech service, one after the other, as the application's
// speak action does, on the default audio device.
//
//   speak [--server URL] [--voice V] [--speed N] TEXT...
//
// --server URL sets the three endpoints of the service (the settings QV_SPEECH_TTS_URL,
// QV_SPEECH_RECOGNITION_URL and QV_SPEECH_TEST_URL); the key is the setting QV_SPEECH_API_KEY
// ("SpeechAPIKey" in services.plist). Each text is given two minutes to be read; whatever the service
// does, the program then stops it and ends. A reply holding more audio than any reading of its text
// (ten minutes at most, whatever the text) is cut; one that ends short of its announced length or
// last chunk, is reset or stalls for a minute is an error once what came has played. Exit status 0
// when every text was read to its end: audio came whole, was decoded and played out; 2 without a
// service set.
#include "audio/AudioDevice.h"
#include "model/services/QVServiceSettings.h"
#include "platform/Clock.h"
#include "platform/RunLoop.h"
#include "platform/Text.h"
#include "speech/SpeechSDK.h"
#include "startup/CommandLine.h"
#include "startup/Program.h"

#include <chrono>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

namespace {

constexpr programs::Option kOptions[] = {
    programs::text("server", "URL",
                   "the speech service: sets its three endpoints (the settings "
                   "QV_SPEECH_TTS_URL, QV_SPEECH_RECOGNITION_URL, QV_SPEECH_TEST_URL)"),
    programs::text("voice", "V", "the voice to read with (the service's name for it)"),
    programs::whole("speed", "N", -10, 10, "the speaking speed, -10 to 10 (default 0)"),
};

constexpr programs::CommandLine kCommandLine{
    .name = "speak",
    .description = R"(Reads each text aloud through the speech service, one after the other, as the
application's speak action does, on the default audio device. The service's key
is the setting QV_SPEECH_API_KEY ("SpeechAPIKey" in services.plist).)",
    .options = kOptions,
    .operands = "TEXT...",
    .epilogue = R"(Each text is given two minutes to be read; whatever the service does, the
program then stops it and ends. A reply with more audio than any reading of its
text (ten minutes at most, whatever the text) is cut with an error; one that
ends before its announced length or last chunk, is reset or sends nothing for
60 seconds is an error once what came has played.

Exit status:
  0  every text was read to its end: audio came whole, was decoded and played out
  1  some text was not
  2  usage error)",
};

// Keeps what the session says of the text being read.
class Listener : public SpeechDelegate {
public:
    void SpeechDelegateFinishedSpeaking(SpeechSDK&, const std::optional<platform::Error>& status) override {
        finished = true;
        error = status;
    }
    bool finished = false;
    std::optional<platform::Error> error;
};

// Runs the loop until condition holds or the bound has passed; answers condition(). The bound is
// part of the condition: a loop kept busy (a reply that keeps coming) never gets idle enough to end at
// its deadline alone.
bool runUntil(platform::RunLoop& loop, platform::Clock::duration bound,
              const std::function<bool()>& condition) {
    const auto deadline = platform::Clock::now() + bound;
    loop.runUntil([&] { return condition() || platform::Clock::now() >= deadline; }, deadline);
    return condition();
}

}  // namespace

int main(int argc, char** argv) {
    const auto arguments = kCommandLine.parse(argc, argv);
    if (const auto url = arguments.text("server")) {
        for (const char* setting : {"QV_SPEECH_TTS_URL", "QV_SPEECH_RECOGNITION_URL", "QV_SPEECH_TEST_URL"})
            setenv(setting, std::string(*url).c_str(), 1);
    }
    const programs::Program program("speak");
    std::optional<std::string> voice;
    if (const auto given = arguments.text("voice")) voice = std::string(*given);
    const int speed = static_cast<int>(arguments.whole("speed").value_or(0));
    const std::vector<std::string> texts(arguments.operands().begin(), arguments.operands().end());

    const std::string key = QVServiceSettings::stringForKey("SpeechAPIKey", "QV_SPEECH_API_KEY", "");
    const std::shared_ptr<SpeechSDK> speech = SpeechSDK::Speech(key, "org.qax", "tarimo", true);
    if (!speech->SpeechServiceIsSetUp()) {
        std::cerr << "speak: no speech service is set; set QV_SPEECH_TTS_URL (or \"SpeechTTSURL\" in "
                  << QVServiceSettings::filePath().string() << ")\n";
        return 2;
    }
    Listener listener;
    speech->SpeechSetSpeakingDone(&listener);
    speech->SpeechSetVoice(voice);
    speech->SpeechSetSpeed(speed);

    // The output is held across the texts, so that they play one after the other into it: the device
    // stays open, and with a context of ours on it, running (a device that stops and starts again
    // starts its output anew; a wave file back end rewrites its file).
    ALCdevice* const output = platform::audio::openDevice();
    ALCcontext* const running =
        output ? alcCreateContext(output, platform::audio::contextAttributes(output)) : nullptr;
    constexpr auto kBound = std::chrono::minutes(2);
    auto& loop = platform::RunLoop::main();
    int failures = 0;
    for (const std::string& text : texts) {
        listener = {};
        std::optional<platform::Error> refusal;
        if (speech->SpeechSpeakError(text, &refusal)) {
            if (!runUntil(loop, kBound, [&] { return listener.finished; })) {
                std::cerr << "speak: " << text << ": not read to its end within 2 minutes\n";
                // The session is free again only once the request has ended; the rest are not tried.
                speech->SpeechStopSpeaking();
                runUntil(loop, std::chrono::seconds(5), [&] { return !speech->SpeechIsSpeaking(); });
                failures += 1;
                break;
            }
            refusal = listener.error;
        }
        if (refusal) {
            // The service's own message comes from its reply.
            std::cerr << "speak: " << text << ": " << platform::printableText(refusal->localizedDescription())
                      << " (" << refusal->domain() << " " << refusal->code() << ")\n";
            ++failures;
        }
    }
    speech->SpeechSetSpeakingDone(nullptr);
    if (running) alcDestroyContext(running);
    platform::audio::closeDevice(output);
    return failures == 0 ? 0 : 1;
}
