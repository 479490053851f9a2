// qvlisten FILE.wav [--for SECONDS] [--silence START SPAN] [-o BODY] [--levels]
// Listens to a WAV file as the speech client listens to the microphone: the file is the captured
// sound (then silence), recorded at 8 kHz in 0.2 s buffers and framed as the recognition request's
// body, while the level timer looks for speech and the silence after it every 100 ms. Runs on a
// virtual clock, so it takes no time. Prints when speech was heard and when and why recording
// stopped; -o writes the framed body, --levels prints every tick's level.
#include "audio/AudioInputQueue.h"
#include "platform/Clock.h"
#include "platform/RunLoop.h"
#include "speech/audioInputStream.h"
#include "speech/serverProtocol.h"
#include "speech/speechDetection.h"
#include "startup/Program.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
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

int usage() {
    std::fprintf(stderr,
                 "usage: qvlisten FILE.wav [--for SECONDS] [--silence START SPAN] [-o BODY] [--levels]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    const programs::Program program("qvlisten");
    if (argc < 2) return usage();
    int seconds = 10;
    unsigned silenceStart = 2, silenceSpan = 1;
    const char* bodyPath = nullptr;
    bool levels = false;
    for (int i = 2; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--for") && i + 1 < argc)
            seconds = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--silence") && i + 2 < argc) {
            silenceStart = static_cast<unsigned>(std::atoi(argv[++i]));
            silenceSpan = static_cast<unsigned>(std::atoi(argv[++i]));
        } else if (!std::strcmp(argv[i], "-o") && i + 1 < argc)
            bodyPath = argv[++i];
        else if (!std::strcmp(argv[i], "--levels"))
            levels = true;
        else
            return usage();
    }
    if (seconds <= 0) return usage();
    std::ifstream probe(argv[1], std::ios::binary);
    if (!probe) {
        std::fprintf(stderr, "qvlisten: cannot read %s\n", argv[1]);
        return 1;
    }
    setenv(platform::audio::kAudioInputWavSetting, argv[1], 1);
    platform::VirtualTimeScope time;
    auto& loop = platform::RunLoop::current();
    auto drain = [&] {
        while (loop.runOnce(platform::RunLoop::kDefaultMode, platform::Clock::now())) {
        }
    };

    Session session;
    Done done;
    audioInputStream stream(session);
    if (stream.setupInput(false, true, true, &done) != 0 || stream.startRecording() != 0) {
        std::fprintf(stderr,
                     "qvlisten: %s cannot be recorded (a linear PCM WAV file at 8 to 192 kHz, at most 10 "
                     "minutes, is needed)\n",
                     argv[1]);
        return 1;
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
    if (bodyPath) {
        std::ofstream out(bodyPath, std::ios::binary);
        out.write(reinterpret_cast<const char*>(sent.data()), static_cast<std::streamsize>(sent.size()));
        if (!out) {
            std::fprintf(stderr, "qvlisten: cannot write %s\n", bodyPath);
            return 1;
        }
    }
    return 0;
}
