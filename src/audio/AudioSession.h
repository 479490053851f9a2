// The process's one audio session: how the application means to use audio (its category and the
// overrides of that category), whether the session is active, what the hardware offers (an input,
// the current route, the rate and input channels, the encoders of each format), and listeners told
// when the route changes. Here the hardware answers come from OpenAL's capture devices; tests set
// them, change the route, and make any call fail with a status of their choice.
// Thread-safe; listeners run on the thread that changed the route, without the session's lock.
#pragma once

#include "audio/AudioTypes.h"
#include "platform/Value.h"

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform::audio {

using AudioSessionPropertyID = std::uint32_t;

inline constexpr AudioSessionPropertyID kAudioSessionProperty_AudioCategory = fourCharCode("acat");
inline constexpr AudioSessionPropertyID kAudioSessionProperty_AudioRouteChange = fourCharCode("roch");
inline constexpr AudioSessionPropertyID kAudioSessionProperty_AudioInputAvailable = fourCharCode("aiav");
inline constexpr AudioSessionPropertyID kAudioSessionProperty_AudioRoute = fourCharCode("rout");
inline constexpr AudioSessionPropertyID kAudioSessionProperty_OverrideCategoryEnableBluetoothInput =
    fourCharCode("cblu");
inline constexpr AudioSessionPropertyID kAudioSessionProperty_OverrideCategoryDefaultToSpeaker =
    fourCharCode("cspk");

// Categories.
inline constexpr std::uint32_t kAudioSessionCategory_AmbientSound = fourCharCode("ambi");
inline constexpr std::uint32_t kAudioSessionCategory_SoloAmbientSound = fourCharCode("solo");
inline constexpr std::uint32_t kAudioSessionCategory_MediaPlayback = fourCharCode("medi");
inline constexpr std::uint32_t kAudioSessionCategory_RecordAudio = fourCharCode("reca");
inline constexpr std::uint32_t kAudioSessionCategory_PlayAndRecord = fourCharCode("plar");

// Why the route changed, under kAudioSession_AudioRouteChangeKey_Reason of a route change.
enum : std::uint32_t {
    kAudioSessionRouteChangeReason_Unknown = 0,
    kAudioSessionRouteChangeReason_NewDeviceAvailable = 1,
    kAudioSessionRouteChangeReason_OldDeviceUnavailable = 2,
    kAudioSessionRouteChangeReason_CategoryChange = 3,
    kAudioSessionRouteChangeReason_Override = 4,
    kAudioSessionRouteChangeReason_WakeFromSleep = 6,
    kAudioSessionRouteChangeReason_NoSuitableRouteForCategory = 7,
};
inline constexpr const char* kAudioSession_AudioRouteChangeKey_Reason = "OutputDeviceDidChange_Reason";
inline constexpr const char* kAudioSession_AudioRouteChangeKey_OldRoute = "OutputDeviceDidChange_OldRoute";

// Errors.
inline constexpr OSStatus kAudioSessionUnsupportedPropertyError = static_cast<OSStatus>(fourCharCode("pty?"));
inline constexpr OSStatus kAudioSessionIncompatibleCategory = static_cast<OSStatus>(fourCharCode("!cat"));

// Formats and the description of one codec: its kind, the format it makes, who made it.
inline constexpr std::uint32_t kAudioEncoderComponentType = fourCharCode("aenc");
struct AudioClassDescription {
    std::uint32_t mType;
    std::uint32_t mSubType;
    std::uint32_t mManufacturer;
};
static_assert(sizeof(AudioClassDescription) == 12);

// Told of a property change with its value; for a route change a dictionary holding the reason (an
// integer) and the old route (a string).
using AudioSessionPropertyListener = std::function<void(AudioSessionPropertyID, const Value&)>;

class AudioSession {
public:
    static AudioSession& shared();

    OSStatus setCategory(std::uint32_t category);
    std::uint32_t category() const;  // solo ambient until set
    // property: one of the two override properties.
    OSStatus setOverride(AudioSessionPropertyID property, bool on);
    bool override(AudioSessionPropertyID property) const;
    OSStatus setActive(bool active);
    bool isActive() const;

    OSStatus inputAvailable(bool* available) const;
    // "Speaker", "SpeakerAndMicrophone", "Headphone", … as the hardware is wired now.
    std::string route() const;
    double hardwareSampleRate() const;
    std::uint32_t hardwareInputChannels() const;
    // The encoders of format, in two steps as the platform answers them: the list's size in bytes,
    // then the list.
    OSStatus encoderListSize(AudioFormatID format, std::uint32_t* bytes) const;
    OSStatus encoders(AudioFormatID format, std::vector<AudioClassDescription>* list) const;

    // Only route changes are reported; answers an id for removal (0 when property is another).
    int addPropertyListener(AudioSessionPropertyID property, AudioSessionPropertyListener listener);
    void removePropertyListener(int id);

    // --- For tests ---
    enum class Operation {
        SetCategory,
        SetBluetoothInputOverride,
        SetDefaultToSpeakerOverride,
        SetActive,
        InputAvailable,
        EncoderListSize,
        EncoderList,
    };
    // Makes operation answer status (noErr: works again).
    void setFailureForTesting(Operation operation, OSStatus status);
    void setInputAvailableForTesting(bool available);
    void setEncodersForTesting(AudioFormatID format, std::vector<AudioClassDescription> list);
    // The route becomes newRoute (and the input comes or goes when given); every route listener is
    // told, with reason and the old route, on the calling thread.
    void changeRouteForTesting(std::string newRoute, std::uint32_t reason,
                               std::optional<bool> inputAvailable = std::nullopt);
    // Back to the state of a new process: no listeners, no failures, the hardware's own answers.
    void resetForTesting();

private:
    AudioSession();
    OSStatus failure(Operation operation) const;  // mutex_ held
    bool inputLocked() const;                     // mutex_ held
    std::string routeLocked() const;              // mutex_ held

    mutable std::mutex mutex_;
    std::uint32_t category_ = kAudioSessionCategory_SoloAmbientSound;
    bool bluetoothInput_ = false;
    bool defaultToSpeaker_ = false;
    bool active_ = false;
    mutable std::optional<bool> input_;  // asked of the hardware at first use, or set by a test
    std::optional<std::string> route_;   // set by a test; else follows the input
    std::map<AudioFormatID, std::vector<AudioClassDescription>> encoders_;
    std::map<Operation, OSStatus> failures_;
    std::map<int, AudioSessionPropertyListener> listeners_;
    int nextListener_ = 1;
};

}  // namespace platform::audio
