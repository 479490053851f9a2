// qvsound: plays the application's interface sounds, one after another, as the interface asks for them.
//   qvsound NAME... [--pitch P] [--loop SECONDS] [-o|--output OUT.wav]
// NAME is a bundle sound ("tick", "power", …; --list prints them). One-shot sounds play once; pitched
// ones (datarate, density, fuel, power, speed, volume, volumetricflow) play at pitch P (default: their
// own) and, with --loop, loop for SECONDS before the next sound; the others play once at their own
// pitch, with a warning when --pitch or --loop was given. Sounds play on the default audio
// device, or, with -o, are rendered through a loopback device into a 16-bit WAV file to listen to.
// The user's kQVSoundsKey setting applies as in the application. The pitch lies between 0.01 and 100,
// and everything together lasts at most an hour (refused before anything plays). The file is written
// as it is rendered, beside OUT.wav, and takes its place once whole; an OUT.wav that is no regular file
// (a FIFO, a device, a folder), or that is one of the sounds it plays by any name, is refused before
// anything opens it. SIGINT or SIGTERM stop the rendering: nothing is left beside OUT.wav and the exit
// status is 128 and the signal's number. Exit status 0, 1 when nothing could play or be written, 2 for
// bad arguments.
#include "audio/AudioDevice.h"
#include "audio/AudioFile.h"
#include "model/services/QVPreferenceKeys.h"
#include "platform/Bundle.h"
#include "platform/Files.h"
#include "platform/KillPoint.h"
#include "platform/UserDefaults.h"
#include "startup/CommandLine.h"
#include "startup/Program.h"
#include "toolkit/sounds/QVAppAudio.h"
#include "toolkit/sounds/QVEngineSoundManager.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kRenderRate = 22050;    // the bundle sounds' own rate: no resampling at pitch 1
constexpr double kGapSeconds = 0.15;  // silence between two sounds
// Far beyond the pitches the interface plays (0.1 to 2.2); a pitch near 0 would stretch a sound
// without end.
constexpr double kLowestPitch = 0.01;
constexpr double kHighestPitch = 100;
// The most a run plays or renders, all sounds and gaps together: an hour of 16-bit audio is 160 MB.
constexpr double kLongestRun = 3600;

struct SoundMethods {
    void (*oneShot)() = nullptr;
    void (*pitched)(float, bool) = nullptr;
};

const std::map<std::string, SoundMethods>& soundMethods() {
    static const std::map<std::string, SoundMethods> methods = {
        {"angle", {QVAppAudio::playAngleSound}},
        {"area", {QVAppAudio::playAreaSound}},
        {"currency", {QVAppAudio::playCurrencySound}},
        {"datarate", {nullptr, QVAppAudio::playDataRateSoundWithPitch}},
        {"datasize", {QVAppAudio::playDataSizeSound}},
        {"density", {nullptr, QVAppAudio::playDensitySoundWithPitch}},
        {"energy", {QVAppAudio::playEnergySound}},
        {"force", {QVAppAudio::playForceSound}},
        {"fuel", {QVAppAudio::playFuelSound, QVAppAudio::playFuelSoundWithPitch}},
        {"illuminance", {QVAppAudio::playIlluminanceSound}},
        {"keybeep", {QVAppAudio::playKeyBeepSound}},
        {"length", {QVAppAudio::playLengthSound}},
        {"mass", {QVAppAudio::playMassSound}},
        {"power", {nullptr, QVAppAudio::playPowerSoundWithPitch}},
        {"preferences", {QVAppAudio::playPreferencesSound}},
        {"pressure", {QVAppAudio::playPressureSound}},
        {"radioactivity", {QVAppAudio::playRadioactivitySound}},
        {"speed", {nullptr, QVAppAudio::playSpeedSoundWithPitch}},
        {"temperature", {QVAppAudio::playTemperatureSound}},
        {"tick", {QVAppAudio::playTickSound}},
        {"time", {QVAppAudio::playTimeSound}},
        {"volume", {nullptr, QVAppAudio::playVolumeSoundWithPitch}},
        {"volumetricflow", {nullptr, QVAppAudio::playVolumetricFlowSoundWithPitch}},
    };
    return methods;
}

constexpr programs::Option kOptions[] = {
    programs::flag("list", "print the sounds' names and exit"),
    programs::decimal("pitch", "P", kLowestPitch, kHighestPitch,
                      "the pitch of the pitched sounds (default: their own)"),
    programs::decimalAbove("loop", "SECONDS", 0, kLongestRun,
                           "loop each pitched sound that long before the next one"),
    programs::text("output", "OUT.wav",
                   "play nothing aloud: render the sounds through a loopback device "
                   "into a 16-bit WAV file")
        .withAlias('o'),
};

constexpr programs::CommandLine kCommandLine{
    .name = "qvsound",
    .description = R"(Plays the application's interface sounds, one after another, as the interface
asks for them, on the default audio device. One-shot sounds play once; pitched
ones (datarate, density, fuel, power, speed, volume, volumetricflow) play at
pitch P and, with --loop, loop before the next sound; all the sounds together
last at most an hour. The user's setting qax.Sounds applies as in the
application.)",
    .options = kOptions,
    .operands = "[NAME]...",
    .epilogue = R"(Example:
  qvsound tick power --loop 1 -o out.wav

Exit status:
  0  the sounds played (or were written)
  1  nothing could play or be written
  2  usage error)",
};

// Where the sounds go: frames rendered into the file as they come, or time passing on the real device.
class Output {
public:
    explicit Output(std::unique_ptr<platform::audio::WaveFileWriter> file) : file_(std::move(file)) {}
    // False when the frames could not be written, or the program was asked to end.
    bool hold(double seconds, platform::Error* error) {
        if (seconds <= 0) return true;
        if (!file_) {
            std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
            return true;
        }
        // A second at a time: a long loop is never held whole, and a signal ends it within a second.
        const int rate = platform::audio::loopbackRate();
        for (auto left = static_cast<std::size_t>(std::lround(seconds * rate)); left > 0;) {
            platform::endPoint("rendered-second");
            if (programs::Program::endedBy() != 0) return false;
            const std::size_t frames = std::min<std::size_t>(left, static_cast<std::size_t>(rate));
            if (!file_->append(platform::audio::renderFrames(frames), error)) return false;
            left -= frames;
        }
        return true;
    }
    platform::audio::WaveFileWriter* file() const { return file_.get(); }

private:
    std::unique_ptr<platform::audio::WaveFileWriter> file_;
};

// How long a bundle sound lasts at pitch 1, from its file; 0 when it cannot be read (it then does not
// play, and loading it says why).
double bundleSoundSeconds(const std::string& name) {
    const auto path = platform::Bundle::mainBundle().pathForResource(name, "wav");
    platform::Error ignored;
    const auto file = path ? platform::audio::AudioFile::openForReading(*path, &ignored) : nullptr;
    return file ? file->estimatedDuration(&ignored).value_or(0) : 0;
}

}  // namespace

int main(int argc, char** argv) {
    const auto arguments = kCommandLine.parse(argc, argv);
    if (arguments.has("list")) {
        for (const auto& [name, methods] : soundMethods())
            std::cout << name << (methods.pitched ? " (pitched)" : "") << "\n";
        return 0;
    }
    struct {
        std::vector<std::string> names;
        float pitch = 0;          // 0: the sound's own
        double loopSeconds = -1;  // < 0: pitched sounds play once
        std::filesystem::path output;
    } options;
    for (const auto name : arguments.operands()) {
        if (!soundMethods().contains(std::string(name)))
            return kCommandLine.usageError("no sound named '" + std::string(name) +
                                           "' (qvsound --list names them)");
        options.names.emplace_back(name);
    }
    if (options.names.empty()) return kCommandLine.usageError("missing NAME (qvsound --list names them)");
    options.pitch = static_cast<float>(arguments.decimal("pitch").value_or(0));
    options.loopSeconds = arguments.decimal("loop").value_or(-1);
    options.output = arguments.text("output").value_or("");
    // Pitch and looping belong to the pitched sounds; say so rather than play the others as if they applied.
    if (options.pitch > 0 || options.loopSeconds > 0) {
        for (const std::string& name : std::set<std::string>(options.names.begin(), options.names.end())) {
            if (!soundMethods().at(name).pitched)
                std::cerr << "qvsound: " << name
                          << " is not pitched: it plays once at its own pitch (--pitch and --loop are for "
                             "the sounds qvsound --list marks pitched)\n";
        }
    }

    const bool rendering = !options.output.empty();
    if (rendering) platform::audio::useLoopbackDevice(kRenderRate);
    // A file being rendered is removed, never left half made, when the person asks the program to end.
    const programs::Program program("qvsound", {.preferences = true, .endSignals = rendering});
    // The sounds are read while the file is made: it may be none of them.
    for (const std::string& name : options.names) {
        const auto sound =
            rendering ? platform::Bundle::mainBundle().pathForResource(name, "wav") : std::nullopt;
        if (std::string error; sound && programs::Program::outputIsInput(*sound, options.output, &error))
            return program.fail(error);
    }

    // What the whole run lasts, known before anything plays: many names, long loops or a low pitch
    // add up.
    const auto playsPitched = [&](const SoundMethods& methods) {
        return methods.pitched && (options.loopSeconds > 0 || options.pitch > 0 || !methods.oneShot);
    };
    double seconds = kGapSeconds * static_cast<double>(options.names.size() - 1);
    for (const std::string& name : options.names) {
        const SoundMethods& methods = soundMethods().at(name);
        if (methods.pitched && options.loopSeconds > 0)
            seconds += options.loopSeconds;
        else
            seconds +=
                bundleSoundSeconds(name) / (playsPitched(methods) && options.pitch > 0 ? options.pitch : 1);
    }
    if (seconds > kLongestRun) {
        // Rounded up: a length just past the bound is said past it.
        char said[160];
        std::snprintf(said, sizeof said,
                      "the sounds would last %.0f s; qvsound plays at most %.0f s in a run",
                      std::ceil(seconds), kLongestRun);
        return kCommandLine.usageError(said);
    }

    // Written as the pack tools write: what stands at OUT.wav is asked about before anything opens it
    // (a FIFO would hold the run until a reader came), and the file takes its place only once whole.
    std::unique_ptr<platform::AtomicFileWriter> destination;
    if (rendering) {
        std::string refusal;
        destination = platform::AtomicFileWriter::create(options.output, &refusal, 0644);
        if (!destination) return program.fail(refusal);
    }
    // What the wave file says of its temporary name is said of OUT.wav.
    const auto failure = [&](const platform::Error& error) {
        std::string said = error.localizedDescription();
        const std::string temporary = destination->temporaryPath().string();
        if (const auto at = said.find(temporary); at != std::string::npos)
            said.replace(at, temporary.size(), options.output.string());
        return program.fail(said);
    };

    if (!platform::UserDefaults::standardUserDefaults().boolForKey(kQVSoundsKey))
        std::cerr << "qvsound: interface sounds are off (the setting qax.Sounds); nothing plays\n";
    QVEngineSoundManager& manager = QVEngineSoundManager::sharedManager();
    if (!manager.engine()) {
        std::cerr << "qvsound: no audio device (-o OUT.wav renders the sounds into a file)\n";
        return 1;
    }
    platform::Error error;
    std::unique_ptr<platform::audio::WaveFileWriter> file;
    if (rendering) {
        file = platform::audio::WaveFileWriter::create(destination->temporaryPath(),
                                                       platform::audio::loopbackRate(),
                                                       platform::audio::loopbackChannels(), &error);
        if (!file) return failure(error);
    }
    Output output(std::move(file));
    bool played = false, written = true;
    for (std::size_t n = 0; n < options.names.size() && written; ++n) {
        const SoundMethods& methods = soundMethods().at(options.names[n]);
        const bool looping = methods.pitched && options.loopSeconds > 0;
        if (playsPitched(methods))
            methods.pitched(options.pitch, looping);
        else
            methods.oneShot();
        const Sound* sound = manager.player();
        if (!sound || !sound->playing()) continue;  // not loaded (logged) or sounds off
        played = true;
        const float pitch = sound->pitch() > 0 ? sound->pitch() : 1.0f;
        written = output.hold(looping ? options.loopSeconds : sound->duration() / pitch, &error);
        QVAppAudio::stopPlayingSound();
        if (written && n + 1 < options.names.size()) written = output.hold(kGapSeconds, &error);
    }
    if (!rendering) return played ? 0 : 1;

    const double frames = static_cast<double>(output.file()->frames());
    if (programs::Program::endedBy() != 0) {
        destination.reset();  // its temporary file with it
        program.fail("stopped; " + options.output.string() + " was not written");
        return programs::Program::endStatus();
    }
    if (!written || !output.file()->close(&error)) return failure(error);
    if (std::string why; !destination->commit(&why)) return program.fail(why);
    std::cout << "qvsound: wrote " << options.output.string() << " ("
              << frames / platform::audio::loopbackRate() << " s)\n";
    return played ? 0 : 1;
}
