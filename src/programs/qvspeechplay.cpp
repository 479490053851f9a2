// qvspeechplay: plays an MP3 file as the speech client plays a spoken reply while it downloads.
//   qvspeechplay FILE.mp3 [--content SECONDS --total SECONDS] [--pause SECONDS] [--stop-at SECONDS]
//                [-o|--output OUT.wav] [--log]
// The file arrives in 1 KB pieces every 20 ms (about 50 KB/s) and plays from the first pieces on, on
// the default audio device; with -o nothing is heard: it plays on a loopback device in virtual time
// and what played is written to OUT.wav as it plays (pauses leave no silence in it). --content and --total
// are the reply's durations: when the total is longer, the audio after the content is extra audio, and with
// --pause the player pauses at the end of the content for that many seconds (as for a banner) before the
// extra audio.
// --stop-at stops the speech that many seconds after the first piece (the rest of the content is skipped).
// --log prints the player's log lines. OUT.wav is written beside itself and takes its place once whole;
// one that is no regular file (a FIFO, a device, a folder), or that is FILE.mp3 by any name, is refused
// before anything opens it. SIGINT or SIGTERM stop the rendering: nothing is left beside OUT.wav and the
// exit status is 128 and the signal's number. Exit status 0 when it played to the end, 1 when nothing
// could play or be written, 2 for bad arguments.
#include "audio/AudioDevice.h"
#include "audio/AudioFile.h"
#include "audio/AudioQueue.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/KillPoint.h"
#include "platform/RunLoop.h"
#include "speech/playAudioStream.h"
#include "speech/serverProtocol.h"
#include "speech/speechStream.h"
#include "startup/CommandLine.h"
#include "startup/Program.h"
#include "startup/StandardStreams.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kPieceBytes = 1024;
// An hour of speech at 128 kbit/s is under 60 MB.
constexpr std::uint64_t kLongestFileBytes = 64 << 20;
constexpr auto kPieceInterval = std::chrono::milliseconds(20);

constexpr double kLongest = 24 * 3600;

constexpr programs::Option kOptions[] = {
    programs::decimal("content", "SECONDS", 0, kLongest, "the reply's content duration"),
    programs::decimal("total", "SECONDS", 0, kLongest,
                      "the reply's whole duration: the audio after the content is extra "
                      "audio (default: the content's)"),
    programs::decimal("pause", "SECONDS", 0, kLongest,
                      "pause that long at the end of the content (as for a banner) "
                      "before the extra audio"),
    programs::decimal("stop-at", "SECONDS", 0, kLongest,
                      "stop the speech that many seconds after the first piece (the "
                      "rest of the content is skipped)"),
    programs::text("output", "OUT.wav",
                   "play nothing aloud: play on a loopback device in virtual time and "
                   "write what played to OUT.wav (pauses leave no silence in it)")
        .withAlias('o'),
    programs::flag("log", "print the player's log lines"),
};

constexpr programs::CommandLine kCommandLine{
    .name = "qvspeechplay",
    .description = R"(Plays an MP3 file as the speech client plays a spoken reply while it downloads:
the file arrives in 1 KB pieces every 20 ms (about 50 KB/s) and plays from the
first pieces on, on the default audio device.)",
    .options = kOptions,
    .operands = "FILE.mp3",
    .epilogue = R"(Example:
  qvspeechplay reply.mp3 --content 1 --total 2.5 --pause 1 -o out.wav

Exit status:
  0  it played to the end (and, with -o, the file was written)
  1  nothing could play, or the file could not be read or written
  2  usage error)",
};

// The session's logging: errors always, the rest with --log.
class ConsoleServers : public serverProtocol {
public:
    explicit ConsoleServers(bool all) : all_(all) {}
    void logError(const std::string& text) override {
        std::cerr << "qvspeechplay: speech-error:" << text << "\n";
    }
    void logAudio(const std::string& text) override {
        if (all_) std::cerr << "qvspeechplay: speech-audio:" << text << "\n";
    }
    void logStream(const std::string& text) override {
        if (all_) std::cerr << "qvspeechplay: speech-stream:" << text << "\n";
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
    const auto arguments = kCommandLine.parse(argc, argv);
    const std::filesystem::path output(arguments.text("output").value_or(""));
    const bool rendering = !output.empty();
    // A file being rendered is removed, never left half made, when the person asks the program to end.
    const programs::Program program("qvspeechplay", {.endSignals = rendering});
    const std::string input(arguments.operands()[0]);
    if (std::string error; rendering && programs::Program::outputIsInput(input, output, &error))
        return program.fail(error);
    const double content = arguments.decimal("content").value_or(0);
    const double total = std::max(content, arguments.decimal("total").value_or(0));
    const std::optional<double> pause = arguments.decimal("pause");
    const std::optional<double> stopAt = arguments.decimal("stop-at");

    platform::Error unreadable;
    const std::optional<std::vector<std::uint8_t>> read =
        platform::audio::readAudioFileBytes(input, kLongestFileBytes, &unreadable);
    if (!read) return program.fail(unreadable.localizedDescription());
    const std::vector<std::uint8_t>& bytes = *read;

    // Written as the pack tools write: what stands at OUT.wav is asked about before anything opens it
    // (a FIFO would hold the run until a reader came), and the file takes its place only once whole.
    std::unique_ptr<platform::AtomicFileWriter> destination;
    std::optional<platform::VirtualTimeScope> virtualTime;
    if (rendering) {
        std::string refusal;
        destination = platform::AtomicFileWriter::create(output, &refusal, 0644);
        if (!destination) return program.fail(refusal);
        virtualTime.emplace();
        platform::audio::useLoopbackDevice(44100);
        platform::audio::recordLoopbackQueuesTo(destination->temporaryPath());
    }

    auto servers = std::make_shared<ConsoleServers>(arguments.has("log"));
    auto player = playAudioStream::make(servers);
    player->setContentDuration(content);
    player->setStreamDuration(total);
    player->setHasAd(pause.has_value());
    Listener listener(pause.value_or(0));
    player->setNotifyDelegate(&listener);
    auto stream = speechStream::make(servers, player);
    if (!stream->streamOpenInput(platform::audio::kAudioFileMP3Type)) return 1;

    platform::RunLoop& loop = platform::RunLoop::main();
    if (stopAt) {
        loop.performAfterDelay(
            std::chrono::duration_cast<platform::Clock::duration>(std::chrono::duration<double>(*stopAt)),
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
        platform::endPoint("downloaded-piece");
        const std::size_t n = std::min(kPieceBytes, bytes.size() - at);
        stream->streamData({bytes.data() + at, n});
        at += n;
        if (at == bytes.size()) nothingMorePlays = stream->streamEnd(std::nullopt);
    });
    // With a deadline an idle loop moves virtual time on to its next timer instead of waiting. A file
    // that cannot take more (a full disk, the most a WAV file holds) ends it: nothing more would be kept.
    const auto unwritable = [&] {
        return rendering && platform::audio::loopbackRecordingError().has_value();
    };
    loop.runUntil(
        [&] {
            return listener.done || nothingMorePlays || unwritable() || programs::Program::endedBy() != 0;
        },
        platform::Clock::now() + std::chrono::hours(24));
    download->invalidate();

    const bool played = listener.done;
    const bool heldNoAudio = stream->heldNoAudio();
    stream.reset();
    player.reset();
    // The queue writes the file as it plays, and said why when it could not.
    const bool written = !unwritable();
    platform::audio::recordLoopbackQueuesTo({});
    if (programs::Program::endedBy() != 0) {
        destination.reset();  // its temporary file with it
        program.fail("stopped; " + output.string() + " was not written");
        return programs::Program::endStatus();
    }
    if (!written) return 1;
    if (heldNoAudio) return program.fail(input + " holds no MP3 audio");
    if (!played) return program.fail("nothing played (no audio device)");
    if (rendering) {
        if (std::string why; !destination->commit(&why)) return program.fail(why);
        std::cout << "qvspeechplay: wrote " << output.string() << "\n";
    }
    return 0;
}
