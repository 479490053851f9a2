// qvspeechplay: plays an MP3 file as the speech client plays a spoken reply while it downloads.
//   qvspeechplay FILE.mp3 [--content SECONDS --total SECONDS] [--pause SECONDS] [--stop-at SECONDS]
//                [-o OUT.wav] [--log]
// The file arrives in 1 KB pieces every 20 ms (about 50 KB/s) and plays from the first pieces on, on
// the default audio device; with -o nothing is heard: it plays on a loopback device in virtual time
// and what played is written to OUT.wav (pauses leave no silence in it). --content and --total are the
// reply's durations: when the total is longer, the audio after the content is extra audio, and with --pause
// the player pauses at the end of the content for that many seconds (as for a banner) before the extra audio.
// --stop-at stops the speech that many seconds after the first piece (the rest of the content is skipped).
// --log prints the player's log lines. Exit status 0 when it played to the end, 1 when nothing could
// play, 2 for bad arguments.
#include "audio/AudioDevice.h"
#include "audio/AudioFile.h"
#include "audio/AudioQueue.h"
#include "platform/Clock.h"
#include "platform/RunLoop.h"
#include "speech/playAudioStream.h"
#include "speech/serverProtocol.h"
#include "speech/speechStream.h"
#include "startup/Program.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kPieceBytes = 1024;
// An hour of speech at 128 kbit/s is under 60 MB.
constexpr std::uint64_t kLongestFileBytes = 64 << 20;
constexpr auto kPieceInterval = std::chrono::milliseconds(20);

struct Options {
    std::filesystem::path input;
    double content = 0;
    double total = 0;
    std::optional<double> pause;
    std::optional<double> stopAt;
    std::filesystem::path output;
    bool log = false;
};

int usage(const std::string& problem) {
    std::cerr << "qvspeechplay: " << problem
              << "\nusage: qvspeechplay FILE.mp3 [--content SECONDS --total SECONDS] [--pause SECONDS]"
                 " [--stop-at SECONDS] [-o OUT.wav] [--log]\n";
    return 2;
}

bool seconds(const char* text, double& value) {
    char* end = nullptr;
    value = std::strtod(text, &end);
    return end != text && *end == '\0' && std::isfinite(value) && value >= 0;
}

// The session's logging: errors always, the rest with --log.
class ConsoleServers : public serverProtocol {
public:
    explicit ConsoleServers(bool all) : all_(all) {}
    void logError(const std::string& text) override { std::cerr << "speech-error:" << text << "\n"; }
    void logAudio(const std::string& text) override {
        if (all_) std::cerr << "speech-audio:" << text << "\n";
    }
    void logStream(const std::string& text) override {
        if (all_) std::cerr << "speech-stream:" << text << "\n";
    }

private:
    bool all_;
};

// Resumes after the pause at the end of the content, and notes the end.
class Listener : public playStreamDelegate {
public:
    explicit Listener(double pause) : pause_(pause) {}
    void playStreamContentDone(playAudioStream* player) override {
        std::cerr << "qvspeechplay: end of the content; extra audio in " << pause_ << " s\n";
        auto resume = [weak = player->weak_from_this()] {
            if (auto p = std::dynamic_pointer_cast<playAudioStream>(weak.lock())) p->play();
        };
        platform::RunLoop::current().performAfterDelay(
            std::chrono::duration_cast<platform::Clock::duration>(std::chrono::duration<double>(pause_)),
            resume);
    }
    void playStreamDone(playAudioStream*) override { done = true; }
    bool done = false;

private:
    double pause_;
};

}  // namespace

int main(int argc, char** argv) {
    const programs::Program program("qvspeechplay");
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        double value = 0;
        auto number = [&](const char* what) {
            if (i + 1 >= argc || !seconds(argv[++i], value)) throw std::invalid_argument(what);
            return value;
        };
        try {
            if (argument == "--content")
                options.content = number("--content takes seconds");
            else if (argument == "--total")
                options.total = number("--total takes seconds");
            else if (argument == "--pause")
                options.pause = number("--pause takes seconds");
            else if (argument == "--stop-at")
                options.stopAt = number("--stop-at takes seconds");
            else if (argument == "-o" && i + 1 < argc)
                options.output = argv[++i];
            else if (argument == "--log")
                options.log = true;
            else if (!argument.empty() && argument[0] != '-' && options.input.empty())
                options.input = argument;
            else
                return usage("unexpected argument " + argument);
        } catch (const std::invalid_argument& problem) {
            return usage(problem.what());
        }
    }
    if (options.input.empty()) return usage("name an MP3 file");
    if (options.total < options.content) options.total = options.content;

    platform::Error unreadable;
    const std::optional<std::vector<std::uint8_t>> read =
        platform::audio::readAudioFileBytes(options.input, kLongestFileBytes, &unreadable);
    if (!read) {
        std::cerr << "qvspeechplay: " << unreadable.localizedDescription() << "\n";
        return 1;
    }
    const std::vector<std::uint8_t>& bytes = *read;

    const bool rendering = !options.output.empty();
    std::optional<platform::VirtualTimeScope> virtualTime;
    if (rendering) {
        virtualTime.emplace();
        platform::audio::useLoopbackDevice(44100);
        platform::audio::recordLoopbackQueuesTo(options.output);
    }

    auto servers = std::make_shared<ConsoleServers>(options.log);
    auto player = playAudioStream::make(servers);
    player->setContentDuration(options.content);
    player->setStreamDuration(options.total);
    player->setHasAd(options.pause.has_value());
    Listener listener(options.pause.value_or(0));
    player->setNotifyDelegate(&listener);
    auto stream = speechStream::make(servers, player);
    if (!stream->streamOpenInput(platform::audio::kAudioFileMP3Type)) return 1;

    platform::RunLoop& loop = platform::RunLoop::main();
    if (options.stopAt) {
        loop.performAfterDelay(std::chrono::duration_cast<platform::Clock::duration>(
                                   std::chrono::duration<double>(*options.stopAt)),
                               [player] {
                                   std::cerr << "qvspeechplay: stop\n";
                                   player->stop();
                               });
    }
    // The download: a piece every 20 ms. The timer keeps beating to the end, so that virtual time
    // moves on while the last pieces play.
    std::size_t at = 0;
    bool nothingMorePlays = false;
    auto download = platform::Timer::scheduledTimer(kPieceInterval, true, [&](platform::Timer&) {
        if (at >= bytes.size()) return;
        const std::size_t n = std::min(kPieceBytes, bytes.size() - at);
        stream->streamData({bytes.data() + at, n});
        at += n;
        if (at == bytes.size()) nothingMorePlays = stream->streamEnd(std::nullopt);
    });
    // With a deadline an idle loop moves virtual time on to its next timer instead of waiting.
    loop.runUntil([&] { return listener.done || nothingMorePlays; },
                  platform::Clock::now() + std::chrono::hours(24));
    download->invalidate();

    const bool played = listener.done;
    const bool heldNoAudio = stream->heldNoAudio();
    stream.reset();
    player.reset();
    if (heldNoAudio) {
        std::cerr << "qvspeechplay: " << options.input.string() << " holds no MP3 audio\n";
        return 1;
    }
    if (!played) {
        std::cerr << "qvspeechplay: nothing played (no audio device)\n";
        return 1;
    }
    if (rendering) {
        platform::audio::recordLoopbackQueuesTo({});
        std::cout << "qvspeechplay: wrote " << options.output.string() << "\n";
    }
    return 0;
}
