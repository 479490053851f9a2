// The application's single entry point to the sound engine: one engine for the process and one
// current sound, loaded from the bundle's "<name>.wav" and kept while the same name is played again,
// so that repeated ticks and pitched drags cost a restart and no file access. The audio device opens
// with the first sound played, not before (a launch that plays none opens none). Without an audio
// device every call is a silent no-op (the engine logged why, once). Main thread only.
#pragma once

#include "toolkit/sounds/Sound.h"
#include "toolkit/sounds/SoundEngine.h"

#include <filesystem>
#include <memory>
#include <string>

class QVEngineSoundManager {
public:
    // Created on first use; lives as long as the process.
    static QVEngineSoundManager& sharedManager();

    // Makes `name` the current sound (loading it unless it already is and loaded), sets the pitch when
    // pitch > 0 (else the sound keeps its pitch), sets looping and plays it from the start.
    void playResourceSoundNamed(const std::string& name, float pitch, bool asLoop);
    void stopPlayingSound();
    // The bundle's resource soundName() + ".wav".
    std::filesystem::path soundURL() const;

    // The engine, its device opened on the first call (once: null after a failure).
    SoundEngine* engine();
    Sound* player() const { return player_.get(); }  // nullptr until a sound loaded
    const std::string& soundName() const { return soundName_; }

    // Ends the shared manager (its sound, then its engine); the next sharedManager() makes a new one.
    // For tests, which choose the device (audio/AudioDevice.h) before.
    static void resetSharedManagerForTesting();

private:
    QVEngineSoundManager();

    std::unique_ptr<SoundEngine> engine_;  // null until opened, or when no device could be
    bool engineTried_ = false;
    std::unique_ptr<Sound> player_;  // the current sound; destroyed before the engine
    std::string soundName_;          // resource name of the current sound
};
