// The application's single entry point to the sound engine: one engine at a time and one current
// sound, loaded from the bundle's "<name>.wav" and kept while the same name is played again, so that
// repeated ticks and pitched drags cost a restart and no file access. The audio device opens with the
// first sound played, not before (a launch that plays none opens none), and closes, with the current
// sound, once all has been quiet for kQuietSeconds after the last sound ended: an open device mixes
// silence on a thread of its own for as long as it stays open. The next sound opens it again. Without
// an audio device every call is a silent no-op (the engine logged why, once). Main thread only; the
// closing is a timer of the main run loop.
#pragma once

#include "toolkit/sounds/Sound.h"
#include "toolkit/sounds/SoundEngine.h"

#include <filesystem>
#include <memory>
#include <string>

namespace platform {
class Timer;
}

class QVEngineSoundManager {
public:
    // Seconds of quiet after the last sound before the device closes.
    static constexpr double kQuietSeconds = 3;

    // Created on first use; lives as long as the process.
    static QVEngineSoundManager& sharedManager();
    ~QVEngineSoundManager();
    QVEngineSoundManager(const QVEngineSoundManager&) = delete;
    QVEngineSoundManager& operator=(const QVEngineSoundManager&) = delete;

    // Makes `name` the current sound (loading it unless it already is and loaded), sets the pitch when
    // pitch > 0 (else the sound keeps its pitch), sets looping and plays it from the start.
    void playResourceSoundNamed(const std::string& name, float pitch, bool asLoop);
    void stopPlayingSound();
    // The bundle's resource soundName() + ".wav".
    std::filesystem::path soundURL() const;

    // The engine, its device opened on the first call after it was closed (once: null after a failure).
    SoundEngine* engine();
    // Whether the device is open now.
    bool isEngineOpen() const { return engine_ != nullptr; }
    Sound* player() const { return player_.get(); }  // nullptr until a sound loaded, and once closed
    const std::string& soundName() const { return soundName_; }

    // Ends the shared manager (its sound, then its engine); the next sharedManager() makes a new one.
    // For tests, which choose the device (audio/AudioDevice.h) before.
    static void resetSharedManagerForTesting();

private:
    QVEngineSoundManager();
    // Closes the device kQuietSeconds after `seconds` more of sound, unless a sound is playing then.
    void closeWhenQuiet(double seconds);
    void closeIfQuiet();

    std::unique_ptr<SoundEngine> engine_;  // null until opened, once closed, or when no device could be
    bool engineTried_ = false;             // an opening failed: not tried again
    std::unique_ptr<Sound> player_;        // the current sound; destroyed before the engine
    std::string soundName_;                // resource name of the current sound (kept once closed)
    std::shared_ptr<platform::Timer> quietTimer_;  // while the device is open
};
