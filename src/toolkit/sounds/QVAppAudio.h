// The one place the interface asks for a sound: a method per category or interface event, each
// naming a bundle sound, played through the shared QVEngineSoundManager while the user's setting
// kQVSoundsKey is on (read before every sound). Every play first stops the sound that is playing.
// Main thread only.
#pragma once

#include <string>

class QVAppAudio {
public:
    QVAppAudio() = delete;

    // One-shot sounds: not looping, at the pitch the sound last had.
    static void playAngleSound();
    static void playAreaSound();
    static void playCurrencySound();
    static void playDataSizeSound();
    static void playEnergySound();
    static void playForceSound();
    static void playIlluminanceSound();
    static void playLengthSound();
    static void playMassSound();
    static void playPreferencesSound();
    static void playPressureSound();
    static void playRadioactivitySound();
    static void playTemperatureSound();
    static void playTickSound();
    static void playTimeSound();
    static void playKeyBeepSound();
    static void playFuelSound();

    // Pitched sounds (a pitch of 0 or below keeps the sound's pitch), looping until the next play or
    // stopPlayingSound() when loop is true.
    static void playDataRateSoundWithPitch(float pitch, bool loop);
    static void playDensitySoundWithPitch(float pitch, bool loop);
    static void playFuelSoundWithPitch(float pitch, bool loop);
    static void playPowerSoundWithPitch(float pitch, bool loop);
    static void playSpeedSoundWithPitch(float pitch, bool loop);
    static void playVolumeSoundWithPitch(float pitch, bool loop);
    static void playVolumetricFlowSoundWithPitch(float pitch, bool loop);

    static void playEngineSoundNamed(const std::string& name, float pitch, bool asLoop);
    static void playEngineSoundNamed(const std::string& name, bool asLoop) {
        playEngineSoundNamed(name, 0, asLoop);
    }
    static void stopPlayingSound();
};
