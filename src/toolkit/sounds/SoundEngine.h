// The OpenAL device and context every Sound plays through (Sound.h). One engine per process, made
// current when it starts; the device is the platform's choice (audio/AudioDevice.h).
#pragma once

#include <AL/alc.h>

#include <memory>

class SoundEngine {
public:
    // Registers the built-in decoders, opens the device, creates a context on it and makes it current;
    // nullptr (with the failing step logged) when one of these fails.
    static std::unique_ptr<SoundEngine> init();
    // Leaves no current context, destroys the context and closes the device.
    ~SoundEngine();
    SoundEngine(const SoundEngine&) = delete;
    SoundEngine& operator=(const SoundEngine&) = delete;

    ALCdevice* device() const { return device_; }
    ALCcontext* context() const { return context_; }

private:
    SoundEngine(ALCdevice* device, ALCcontext* context) : device_(device), context_(context) {}

    ALCdevice* device_;    // owned
    ALCcontext* context_;  // owned; current while the engine lives
};
