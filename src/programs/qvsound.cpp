// qvsound: plays the application's interface sounds, one after another, as the interface asks for them.
//   qvsound NAME... [--pitch P] [--loop SECONDS] [-o|--output OUT.wav]
// NAME is a bundle sound ("tick", "power", …; --list prints them). One-shot sounds play once; pitched
// ones (datarate, density, fuel, power, speed, volume, volumetricflow) play at pitch P (default: their
// own) and, with --loop, loop for SECONDS before the next sound; the others play once at their own
// pitch, with a warning when --pitch or --loop was given. Sounds play on the default audio
// device, or, with -o, are rendered through a loopback device into a 16-bit WAV file to listen to.
// The user's kQVSoundsKey setting applies as in the application. Exit status 0, 1 when nothing could
// play or be written, 2 for bad arguments.
#include "audio/AudioDevice.h"
#include "audio/AudioFile.h"
#include "model/services/QVPreferenceKeys.h"
#include "platform/UserDefaults.h"
#include "startup/CommandLine.h"
#include "startup/Program.h"
#include "toolkit/sounds/QVAppAudio.h"
#include "toolkit/sounds/QVEngineSoundManager.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kRenderRate = 22050;    // the bundle sounds' own rate: no resampling at pitch 1
constexpr double kGapSeconds = 0.15;  // silence between two sounds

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
    programs::decimalAbove("pitch", "P", 0, std::numeric_limits<double>::infinity(),
                           "the pitch of the pitched sounds (default: their own)"),
    programs::decimalAbove("loop", "SECONDS", 0, 3600,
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
pitch P and, with --loop, loop before the next sound. The user's setting
qax.Sounds applies as in the application.)",
    .options = kOptions,
    .operands = "[NAME]...",
    .epilogue = R"(Example:
  qvsound tick power --loop 1 -o out.wav

Exit status:
  0  the sounds played (or were written)
  1  nothing could play or be written
  2  usage error)",
};

// Where the sounds go: rendered frames, or time passing on the real device.
class Output {
public:
    explicit Output(bool rendering) : rendering_(rendering) {}
    void hold(double seconds) {
        if (seconds <= 0) return;
        if (!rendering_) {
            std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
            return;
        }
        const auto frames = static_cast<std::size_t>(std::lround(seconds * platform::audio::loopbackRate()));
        const std::vector<float> rendered = platform::audio::renderFrames(frames);
        samples_.insert(samples_.end(), rendered.begin(), rendered.end());
    }
    const std::vector<float>& samples() const { return samples_; }

private:
    bool rendering_;
    std::vector<float> samples_;
};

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
    const programs::Program program("qvsound", {.preferences = true});
    if (!platform::UserDefaults::standardUserDefaults().boolForKey(kQVSoundsKey))
        std::cerr << "qvsound: interface sounds are off (the setting qax.Sounds); nothing plays\n";

    QVEngineSoundManager& manager = QVEngineSoundManager::sharedManager();
    if (!manager.engine()) {
        std::cerr << "qvsound: no audio device (-o OUT.wav renders the sounds into a file)\n";
        return 1;
    }
    Output output(rendering);
    bool played = false;
    for (std::size_t n = 0; n < options.names.size(); ++n) {
        const SoundMethods& methods = soundMethods().at(options.names[n]);
        const bool looping = methods.pitched && options.loopSeconds > 0;
        if (methods.pitched && (looping || options.pitch > 0 || !methods.oneShot))
            methods.pitched(options.pitch, looping);
        else
            methods.oneShot();
        const Sound* sound = manager.player();
        if (!sound || !sound->playing()) continue;  // not loaded (logged) or sounds off
        played = true;
        const float pitch = sound->pitch() > 0 ? sound->pitch() : 1.0f;
        output.hold(looping ? options.loopSeconds : sound->duration() / pitch);
        QVAppAudio::stopPlayingSound();
        if (n + 1 < options.names.size()) output.hold(kGapSeconds);
    }
    if (!rendering) return played ? 0 : 1;

    platform::Error error;
    if (!platform::audio::writeWaveFile(options.output, output.samples(), platform::audio::loopbackRate(),
                                        platform::audio::loopbackChannels(), &error)) {
        std::cerr << "qvsound: " << error.localizedDescription() << "\n";
        return 1;
    }
    std::cout << "qvsound: wrote " << options.output.string() << " ("
              << static_cast<double>(output.samples().size()) / platform::audio::loopbackRate() << " s)\n";
    return played ? 0 : 1;
}
