/*
 * Opens the audio device and creates a context on it, then makes that context current so Sound can
 * create buffers and sources. init performs these three steps in order.
 */
#include "toolkit/sounds/SoundEngine.h"

#include "audio/AudioDevice.h"
#include "platform/Log.h"
#include "toolkit/sounds/PCMDecoder.h"

std::unique_ptr<SoundEngine> SoundEngine::init() {
    PCMDecoder::load();
    ALCdevice* device = platform::audio::openDevice();
    // On a failure, each step undoes those before it in reverse order, so a failed init leaves no
    // device or context behind.
    if (!device) {
        platform::log(platform::LogLevel::Error, "SoundEngine: Could not open default OpenAL device.");
        return nullptr;
    }
    ALCcontext* context = alcCreateContext(device, platform::audio::contextAttributes(device));
    if (!context) {
        platform::log(platform::LogLevel::Error,
                      "SoundEngine: Failed to create OpenAL context for default device.");
        platform::audio::closeDevice(device);
        return nullptr;
    }
    if (!alcMakeContextCurrent(context)) {
        platform::log(platform::LogLevel::Error, "SoundEngine: Failed to set current OpenAL context.");
        alcDestroyContext(context);
        platform::audio::closeDevice(device);
        return nullptr;
    }
    return std::unique_ptr<SoundEngine>(new SoundEngine(device, context));
}

SoundEngine::~SoundEngine() {
    // Clears the current context only if it is this engine's, since a context should not be
    // destroyed while current.
    if (alcGetCurrentContext() == context_) alcMakeContextCurrent(nullptr);
    alcDestroyContext(context_);
    platform::audio::closeDevice(device_);
}
