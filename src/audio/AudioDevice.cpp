#include "audio/AudioDevice.h"

#define AL_ALEXT_PROTOTYPES
#include <AL/alext.h>

#include <algorithm>

namespace platform::audio {
namespace {

struct LoopbackFormat {
    int rate = 44100;
    int channels = 1;
};

struct DeviceState {
    bool loopback = false;  // openDevice() opens a loopback device
    bool failing = false;   // openDevice() and openCaptureDevice() fail (test hook)
    LoopbackFormat format;  // of the next loopback device
    struct Open {
        ALCdevice* device;
        LoopbackFormat format;
        std::vector<ALCint> attributes;  // zero-terminated
    };
    std::vector<Open> open;  // open loopback devices, oldest first
    struct Observer {
        int id;
        ALCdevice* device;
        std::function<void()> fn;
    };
    std::vector<Observer> observers;
    int lastObserverId = 0;
    ALCdevice* shared = nullptr;  // the default device, while anyone holds it
    int sharedHolders = 0;
};

DeviceState& state() {
    static DeviceState s;
    return s;
}

DeviceState::Open* findLoopback(ALCdevice* device) {
    auto& open = state().open;
    auto it = std::find_if(open.begin(), open.end(), [device](const auto& o) { return o.device == device; });
    return it == open.end() ? nullptr : &*it;
}

}  // namespace

void useLoopbackDevice(int rate, int channels) {
    state().loopback = true;
    state().format = {rate, channels == 2 ? 2 : 1};
}

void useDefaultDevice() {
    state().loopback = false;
}

ALCdevice* openDevice() {
    DeviceState& s = state();
    if (s.failing) return nullptr;
    if (!s.loopback) {
        // One default device for every player, each with its contexts on it: opening the device anew
        // would start its output anew (a wave file back end truncates its file).
        if (!s.shared) s.shared = alcOpenDevice(nullptr);
        if (s.shared) ++s.sharedHolders;
        return s.shared;
    }

    ALCdevice* device = alcLoopbackOpenDeviceSOFT(nullptr);
    if (!device) return nullptr;
    const ALCint channels = s.format.channels == 2 ? ALC_STEREO_SOFT : ALC_MONO_SOFT;
    if (!alcIsRenderFormatSupportedSOFT(device, s.format.rate, channels, ALC_FLOAT_SOFT)) {
        alcCloseDevice(device);
        return nullptr;
    }
    // No head-related filtering and no limiter, so that rendered samples are the plain mix.
    std::vector<ALCint> attributes = {ALC_FORMAT_CHANNELS_SOFT,
                                      channels,
                                      ALC_FORMAT_TYPE_SOFT,
                                      ALC_FLOAT_SOFT,
                                      ALC_FREQUENCY,
                                      s.format.rate,
                                      ALC_HRTF_SOFT,
                                      ALC_FALSE,
                                      ALC_OUTPUT_LIMITER_SOFT,
                                      ALC_FALSE,
                                      0};
    s.open.push_back({device, s.format, std::move(attributes)});
    return device;
}

const ALCint* contextAttributes(ALCdevice* device) {
    const DeviceState::Open* open = findLoopback(device);
    return open ? open->attributes.data() : nullptr;
}

void closeDevice(ALCdevice* device) {
    if (!device) return;
    DeviceState& s = state();
    if (device == s.shared) {
        if (--s.sharedHolders > 0) return;
        s.shared = nullptr;
        alcCloseDevice(device);
        return;
    }
    auto& open = s.open;
    std::erase_if(open, [device](const auto& o) { return o.device == device; });
    alcCloseDevice(device);
}

bool isLoopbackDevice(ALCdevice* device) {
    return findLoopback(device) != nullptr;
}

std::vector<float> renderFrames(std::size_t frames) {
    auto& open = state().open;
    if (open.empty() || frames == 0) return {};
    const DeviceState::Open& last = open.back();
    std::vector<float> samples(frames * static_cast<std::size_t>(last.format.channels));
    // Rendered in slices: the count is an ALCsizei, and long renders stay within it.
    constexpr std::size_t kSlice = 1 << 16;
    for (std::size_t done = 0; done < frames; done += kSlice) {
        const std::size_t n = std::min(kSlice, frames - done);
        alcRenderSamplesSOFT(last.device, samples.data() + done * last.format.channels,
                             static_cast<ALCsizei>(n));
    }
    // Over a copy, skipping those removed meanwhile: an observer may add or remove observers.
    ALCdevice* const device = last.device;
    const std::vector<DeviceState::Observer> observers = state().observers;
    for (const auto& observer : observers) {
        const auto& now = state().observers;
        const bool present =
            std::any_of(now.begin(), now.end(), [&](const auto& o) { return o.id == observer.id; });
        if (present && observer.device == device) observer.fn();
    }
    return samples;
}

int addRenderObserver(ALCdevice* device, std::function<void()> fn) {
    DeviceState& s = state();
    s.observers.push_back({++s.lastObserverId, device, std::move(fn)});
    return s.lastObserverId;
}

void removeRenderObserver(int id) {
    std::erase_if(state().observers, [id](const auto& o) { return o.id == id; });
}

int loopbackRate() {
    return state().open.empty() ? state().format.rate : state().open.back().format.rate;
}

int loopbackChannels() {
    return state().open.empty() ? state().format.channels : state().open.back().format.channels;
}

ALCdevice* openCaptureDevice(unsigned rate, int frames) {
    if (state().failing) return nullptr;
    return alcCaptureOpenDevice(nullptr, rate, AL_FORMAT_MONO16, frames);
}

void setDeviceOpeningFailsForTesting(bool fails) {
    state().failing = fails;
}

}  // namespace platform::audio
