/*
 * Keeps the process-wide audio session state behind one mutex: category, overrides, activity,
 * whether an input exists, a route set by tests, encoder lists, injected failures and route-change
 * listeners. Each public call takes the lock, returns any failure injected for its operation, then
 * reads or changes its field; the Locked helpers expect the lock already held. Input presence is
 * found once by opening OpenAL's default capture device and cached until a test sets or resets it.
 * Route changes come only from the test hook, which copies the listeners under the lock and calls
 * them after releasing it.
 */
#include "audio/AudioSession.h"

#include "audio/AudioDevice.h"
#include "audio/AudioInputQueue.h"

#include <AL/alc.h>

namespace platform::audio {
namespace {

// The single rate reported to callers, and the rate at which the presence probe opens the device.
constexpr double kHardwareSampleRate = 44100;

// A microphone is there when OpenAL's default capture device opens (or a capture fixture is set):
// a named default may still have no hardware behind it.
bool captureDevicePresent() {
    // The device is opened only to see whether it can be, and closed at once.
    ALCdevice* device = openCaptureDevice(static_cast<unsigned>(kHardwareSampleRate), 4096);
    if (!device) return false;
    alcCaptureCloseDevice(device);
    return true;
}

}  // namespace

AudioSession& AudioSession::shared() {
    // Never destroyed: listeners of other process-wide objects may still leave it at exit.
    static AudioSession& session = *new AudioSession;
    return session;
}

AudioSession::AudioSession() = default;

// The status injected for operation, or noErr, so callers can return it whenever it is nonzero.
OSStatus AudioSession::failure(Operation operation) const {
    auto it = failures_.find(operation);
    return it == failures_.end() ? noErr : it->second;
}

bool AudioSession::inputLocked() const {
    // The probe runs once, on the first query; later calls use the cached answer until a test sets
    // or resets it.
    if (!input_) input_ = captureDevicePresent();
    // A capture fixture counts as an input even when the probe found none.
    return *input_ || audioInputFixture();
}

OSStatus AudioSession::setCategory(std::uint32_t category) {
    std::lock_guard<std::mutex> lock(mutex_);
    // An injected failure wins over any category, valid or not.
    if (OSStatus status = failure(Operation::SetCategory)) return status;
    // Only these five categories are accepted; any other leaves category_ unchanged.
    switch (category) {
        case kAudioSessionCategory_AmbientSound:
        case kAudioSessionCategory_SoloAmbientSound:
        case kAudioSessionCategory_MediaPlayback:
        case kAudioSessionCategory_RecordAudio:
        case kAudioSessionCategory_PlayAndRecord:
            category_ = category;
            return noErr;
        default:
            return kAudioSessionUnsupportedPropertyError;
    }
}

std::uint32_t AudioSession::category() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return category_;
}

OSStatus AudioSession::setOverride(AudioSessionPropertyID property, bool on) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Each override checks its own injected failure; any other property is unsupported without
    // looking at failures.
    if (property == kAudioSessionProperty_OverrideCategoryEnableBluetoothInput) {
        if (OSStatus status = failure(Operation::SetBluetoothInputOverride)) return status;
        bluetoothInput_ = on;
        return noErr;
    }
    if (property == kAudioSessionProperty_OverrideCategoryDefaultToSpeaker) {
        if (OSStatus status = failure(Operation::SetDefaultToSpeakerOverride)) return status;
        defaultToSpeaker_ = on;
        return noErr;
    }
    return kAudioSessionUnsupportedPropertyError;
}

bool AudioSession::override(AudioSessionPropertyID property) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (property == kAudioSessionProperty_OverrideCategoryEnableBluetoothInput) return bluetoothInput_;
    if (property == kAudioSessionProperty_OverrideCategoryDefaultToSpeaker) return defaultToSpeaker_;
    // Unknown properties read as off.
    return false;
}

OSStatus AudioSession::setActive(bool active) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (OSStatus status = failure(Operation::SetActive)) return status;
    active_ = active;
    return noErr;
}

bool AudioSession::isActive() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return active_;
}

OSStatus AudioSession::inputAvailable(bool* available) const {
    std::lock_guard<std::mutex> lock(mutex_);
    // available is written only when no failure is injected.
    if (OSStatus status = failure(Operation::InputAvailable)) return status;
    *available = inputLocked();
    return noErr;
}

std::string AudioSession::route() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return routeLocked();
}

std::string AudioSession::routeLocked() const {
    // A route set by a test wins; otherwise it follows whether there is an input.
    if (route_) return *route_;
    return inputLocked() ? "SpeakerAndMicrophone" : "Speaker";
}

double AudioSession::hardwareSampleRate() const {
    // Fixed, so it takes no lock.
    return kHardwareSampleRate;
}

std::uint32_t AudioSession::hardwareInputChannels() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // One input channel when an input or fixture is present, none otherwise.
    return inputLocked() ? 1 : 0;
}

OSStatus AudioSession::encoderListSize(AudioFormatID format, std::uint32_t* bytes) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (OSStatus status = failure(Operation::EncoderListSize)) return status;
    // Size is entries × 12 bytes, so two encoders answer 24; an unknown format answers 0.
    auto it = encoders_.find(format);
    *bytes = it == encoders_.end()
                 ? 0
                 : static_cast<std::uint32_t>(it->second.size() * sizeof(AudioClassDescription));
    return noErr;
}

OSStatus AudioSession::encoders(AudioFormatID format, std::vector<AudioClassDescription>* list) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (OSStatus status = failure(Operation::EncoderList)) return status;
    // An unknown format answers an empty list rather than an error.
    auto it = encoders_.find(format);
    *list = it == encoders_.end() ? std::vector<AudioClassDescription>{} : it->second;
    return noErr;
}

int AudioSession::addPropertyListener(AudioSessionPropertyID property,
                                      AudioSessionPropertyListener listener) {
    // Checked before locking; only route-change listeners that hold a target are registered, and 0
    // marks a refusal.
    if (property != kAudioSessionProperty_AudioRouteChange || !listener) return 0;
    std::lock_guard<std::mutex> lock(mutex_);
    // Ids start at 1 and only grow, so 0 never names a listener.
    const int id = nextListener_++;
    listeners_.emplace(id, std::move(listener));
    return id;
}

void AudioSession::removePropertyListener(int id) {
    std::lock_guard<std::mutex> lock(mutex_);
    // An unknown id is ignored.
    listeners_.erase(id);
}

void AudioSession::setFailureForTesting(Operation operation, OSStatus status) {
    std::lock_guard<std::mutex> lock(mutex_);
    // noErr removes the injection, so the operation works again.
    if (status == noErr)
        failures_.erase(operation);
    else
        failures_[operation] = status;
}

void AudioSession::setInputAvailableForTesting(bool available) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Replaces the cached probe answer.
    input_ = available;
}

void AudioSession::setEncodersForTesting(AudioFormatID format, std::vector<AudioClassDescription> list) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Replaces the whole list for format.
    encoders_[format] = std::move(list);
}

void AudioSession::changeRouteForTesting(std::string newRoute, std::uint32_t reason,
                                         std::optional<bool> inputAvailable) {
    std::vector<AudioSessionPropertyListener> listeners;
    Value::Dictionary change;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The old route is taken before route_ changes, so it reflects the previous test route or
        // input state.
        const std::string oldRoute = routeLocked();
        route_ = std::move(newRoute);
        if (inputAvailable) input_ = *inputAvailable;
        change[kAudioSession_AudioRouteChangeKey_Reason] = Value(reason);
        change[kAudioSession_AudioRouteChangeKey_OldRoute] = Value(oldRoute);
        // Listeners are copied under the lock and called after it is released, so a listener can
        // call back into the session, even adding or removing listeners, without deadlock.
        for (const auto& [id, listener] : listeners_) listeners.push_back(listener);
    }
    const Value value(std::move(change));
    // Every listener receives the same dictionary, holding the reason and the old route.
    for (const auto& listener : listeners) listener(kAudioSessionProperty_AudioRouteChange, value);
}

void AudioSession::resetForTesting() {
    std::lock_guard<std::mutex> lock(mutex_);
    category_ = kAudioSessionCategory_SoloAmbientSound;
    bluetoothInput_ = defaultToSpeaker_ = active_ = false;
    // With input_ cleared, the next query probes the hardware again.
    input_.reset();
    route_.reset();
    encoders_.clear();
    failures_.clear();
    listeners_.clear();
}

}  // namespace platform::audio
