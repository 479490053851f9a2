/*
 * Forwards each named interface sound to the shared QVEngineSoundManager. Every method goes
 * through playEngineSoundNamed, which stops the current sound, reads the sounds setting, then
 * plays. The one-shot methods use the two-argument form, which passes pitch 0, so the manager
 * keeps the sound's pitch.
 */
#include "toolkit/sounds/QVAppAudio.h"

#include "model/services/QVPreferenceKeys.h"
#include "platform/UserDefaults.h"
#include "toolkit/sounds/QVEngineSoundManager.h"

void QVAppAudio::playEngineSoundNamed(const std::string& name, float pitch, bool asLoop) {
    // Stopping comes before the setting is read, so with sounds switched off a play call still
    // silences a loop left running.
    stopPlayingSound();
    // The setting is read on every call, so a change takes effect with the next sound.
    if (!platform::UserDefaults::standardUserDefaults().boolForKey(kQVSoundsKey)) return;
    QVEngineSoundManager::sharedManager().playResourceSoundNamed(name, pitch, asLoop);
}

void QVAppAudio::stopPlayingSound() {
    QVEngineSoundManager::sharedManager().stopPlayingSound();
}

void QVAppAudio::playAngleSound() {
    // This false is asLoop, passed through the two-argument overload, not a pitch.
    playEngineSoundNamed("angle", false);
}
void QVAppAudio::playAreaSound() {
    playEngineSoundNamed("area", false);
}
void QVAppAudio::playCurrencySound() {
    playEngineSoundNamed("currency", false);
}
void QVAppAudio::playDataSizeSound() {
    playEngineSoundNamed("datasize", false);
}
void QVAppAudio::playEnergySound() {
    playEngineSoundNamed("energy", false);
}
void QVAppAudio::playForceSound() {
    playEngineSoundNamed("force", false);
}
void QVAppAudio::playIlluminanceSound() {
    playEngineSoundNamed("illuminance", false);
}
void QVAppAudio::playLengthSound() {
    playEngineSoundNamed("length", false);
}
void QVAppAudio::playMassSound() {
    playEngineSoundNamed("mass", false);
}
void QVAppAudio::playPreferencesSound() {
    playEngineSoundNamed("preferences", false);
}
void QVAppAudio::playPressureSound() {
    playEngineSoundNamed("pressure", false);
}
void QVAppAudio::playRadioactivitySound() {
    playEngineSoundNamed("radioactivity", false);
}
void QVAppAudio::playTemperatureSound() {
    playEngineSoundNamed("temperature", false);
}
void QVAppAudio::playTickSound() {
    playEngineSoundNamed("tick", false);
}
void QVAppAudio::playTimeSound() {
    playEngineSoundNamed("time", false);
}
void QVAppAudio::playKeyBeepSound() {
    playEngineSoundNamed("keybeep", false);
}
void QVAppAudio::playFuelSound() {
    playEngineSoundNamed("fuel", false);
}

void QVAppAudio::playDataRateSoundWithPitch(float pitch, bool loop) {
    playEngineSoundNamed("datarate", pitch, loop);
}
void QVAppAudio::playDensitySoundWithPitch(float pitch, bool loop) {
    playEngineSoundNamed("density", pitch, loop);
}
void QVAppAudio::playFuelSoundWithPitch(float pitch, bool loop) {
    // Both fuel methods name the same bundle sound, so switching between them reuses the sound the
    // manager already loaded.
    playEngineSoundNamed("fuel", pitch, loop);
}
void QVAppAudio::playPowerSoundWithPitch(float pitch, bool loop) {
    playEngineSoundNamed("power", pitch, loop);
}
void QVAppAudio::playSpeedSoundWithPitch(float pitch, bool loop) {
    playEngineSoundNamed("speed", pitch, loop);
}
void QVAppAudio::playVolumeSoundWithPitch(float pitch, bool loop) {
    playEngineSoundNamed("volume", pitch, loop);
}
void QVAppAudio::playVolumetricFlowSoundWithPitch(float pitch, bool loop) {
    playEngineSoundNamed("volumetricflow", pitch, loop);
}
