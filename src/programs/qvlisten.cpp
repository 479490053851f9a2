// qvlisten FILE.wav [--for SECONDS] [--silence START SPAN] [-o|--output BODY] [--levels]
// Listens to a WAV file as the speech client listens to the microphone: the file is the captured
// sound (then silence), recorded at 8 kHz in 0.2 s buffers and framed as the recognition request's
// body, while the level timer looks for speech and the silence after it every 100 ms. Runs on a
// virtual clock, so it takes no time. Prints when speech was heard and when and why recording
// stopped; -o writes the framed body (whole or not at all, and never over FILE.wav, by whatever name),
// --levels prints every tick's level.
#include "audio/AudioInputQueue.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/RunLoop.h"
#include "platform/Text.h"
#include "speech/audioInputStream.h"
#include "speech/serverProtocol.h"
#include "speech/speechDetection.h"
#include "startup/CommandLine.h"
#include "startup/Program.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Session : serverProtocol {
    void logError(const std::string&) override {}
    void logAudio(const std::string&) override {}
    void logStream(const std::string&) override {}
};

struct Done : audioInputStreamDelegate {
    bool finished = false;
    void audioInputDidFinishRecording(audioInputStream&, bool) override { finished = true; }
};

constexpr programs::Option kOptions[] = {
    programs::whole("for", "SECONDS", 1, 600, "the longest recording, in seconds (default 10)"),
    programs::whole("silence", "START SPAN", 0, 600,
                    "the silence after speech that ends the recording: looked for "
                    "from START seconds on, SPAN seconds long (default 2 1)")
        .taking(2),
    programs::text("output", "BODY", "write the framed body of the recognition request to BODY")
        .withAlias('o'),
    programs::flag("levels", "print every tick's level"),
};

constexpr programs::CommandLine kCommandLine{
    .name = "qvlisten",
    .description = R"(Listens to a WAV file as the speech client listens to the microphone: the file
is the captured sound (then silence), recorded at 8 kHz in 0.2 s buffers and
framed as the recognition request's body, while the level timer looks for speech
and the silence after it every 100 ms, on a virtual clock. Prints when speech
was heard and when and why recording stopped.)",
    .options = kOptions,
    .operands = "FILE.wav",
    .epilogue = R"(Exit status:
  0  listened to the end
  1  the file cannot be recorded or the body written
  2  usage error)",
};

// Ten minutes of the widest linear PCM the capture takes.
constexpr std::size_t kLargestCapture = 1024u * 1024 * 1024;

}  // namespace

int main(int argc, char** argv) {
    const auto arguments = kCommandLine.parse(argc, argv);
    const programs::Program program("qvlisten");
    const std::string input(arguments.operands()[0]);
    const int seconds = static_cast<int>(arguments.whole("for").value_or(10));
    unsigned silenceStart = 2, silenceSpan = 1;
    if (const auto silence = arguments.texts("silence"); silence.size() == 2) {
        silenceStart = static_cast<unsigned>(std::stoul(std::string(silence[0])));
        silenceSpan = static_cast<unsigned>(std::stoul(std::string(silence[1])));
    }
    const std::string bodyPath(arguments.text("output").value_or(""));
    const bool levels = arguments.has("levels");
    if (std::string error; !platform::checkRegularFile(input, kLargestCapture, &error))
        return program.fail(error);
    if (std::string error; !bodyPath.empty() && programs::Program::outputIsInput(input, bodyPath, &error))
        return program.fail(error);
    setenv(platform::audio::kAudioInputWavSetting, input.c_str(), 1);
    platform::VirtualTimeScope time;
    auto& loop = platform::RunLoop::current();
    auto drain = [&] {
        while (loop.runOnce(platform::RunLoop::kDefaultMode, platform::Clock::now())) {
        }
    };

    Session session;
    Done done;
    audioInputStream stream(session);
    // The capture logs why it refused the file; that reason goes into the one line said here.
    std::string reason;
    platform::setLogSink([&reason](platform::LogLevel level, std::string_view message) {
        if (level == platform::LogLevel::Error && reason.empty()) reason = platform::printableText(message);
    });
    const bool recording = stream.setupInput(false, true, true, &done) == 0 && stream.startRecording() == 0;
    platform::setLogSink({});
    if (!recording) {
        return program.fail(input + " cannot be recorded" + (reason.empty() ? "" : " (" + reason + ")") +
                            ": a linear PCM WAV file at 8 to 192 kHz, at most 10 minutes, is needed");
    }
    auto body = stream.getNetworkStream();
    body->open();
    std::vector<std::uint8_t> sent;
    auto readBody = [&] {
        std::uint8_t buffer[4096];
        for (long n; (n = body->read(buffer)) > 0;) sent.insert(sent.end(), buffer, buffer + n);
    };

    speechDetection detection;
    detection.detectSilence(silenceStart, silenceSpan);
    detection.listenFor(seconds);
    detection.startRecording();
    bool heard = false;
    for (std::uint32_t T = 0; !detection.isStopping; ++T) {
        platform::Clock::advance(std::chrono::milliseconds(speechDetection::kTimerIntervalMilliseconds));
        drain();
        readBody();
        float level[2] = {-160, -160};
        const bool stop = detection.tick(
            [&]() -> std::optional<std::pair<double, double>> {
                if (!stream.readMeter(level)) return std::nullopt;
                return std::make_pair(double(level[0]), double(level[1]));
            },
            session);
        const double at = (T + 1) * 0.1;
        if (levels && T >= 2) std::printf("%5.1f s  %7.1f dB  peak %7.1f dB\n", at, level[0], level[1]);
        if (detection.audioDetected && !heard) {
            heard = true;
            std::printf("speech heard at %.1f s\n", at);
        }
        if (stop) {
            // A silence that ends the recording moves the limit to the tick it ended on.
            const bool bySilence = detection.timerTickLimit != static_cast<std::uint32_t>(seconds) * 10;
            std::printf("recording stopped at %.1f s: %s\n", at,
                        bySilence ? "silence after speech" : "the time limit");
            stream.stopRecording();
        }
    }
    for (int pass = 0; pass < 1000; ++pass) {
        drain();
        readBody();
        if (body->status() == platform::net::InputStream::Status::AtEnd) break;
        std::uint8_t probeByte;
        if (body->read(std::span(&probeByte, 1)) == 0) break;
    }
    if (!heard) std::printf("no speech heard\n");
    std::printf("captured %u bytes; body %zu bytes in %zu frames of at most 3204 bytes and an end frame\n",
                stream.fromMicCount(), sent.size(), (sent.size() - 4 + 3203) / 3204);
    // Whole or not at all, as the other sound writers write.
    if (std::string error;
        !bodyPath.empty() &&
        !platform::writeFileAtomically(
            bodyPath, std::string_view(reinterpret_cast<const char*>(sent.data()), sent.size()), &error,
            0644))
        return program.fail(error);
    return 0;
}
