/*
 * Turns a decoded sample into a playable OpenAL buffer and source. initWithFile validates the
 * sample and picks its OpenAL format, then initWithData allocates the buffer and source, each step
 * checked through checkSuccessOrLog, which reads and clears OpenAL's pending error. Playback calls
 * act on the source directly, and the destructor releases the source before the buffer.
 */
#include "toolkit/sounds/Sound.h"

#include "platform/Log.h"
#include "toolkit/sounds/Decoder.h"
#include "toolkit/sounds/Reporter.h"

#include <AL/alc.h>

#include <climits>
#include <cstdio>

std::unique_ptr<Sound> Sound::initWithFile(const std::filesystem::path& file, platform::Error* error) {
    const std::shared_ptr<Sample> sample = Decoder::decodeFile(file, error);
    // On a decoding failure the decoder has already filled *error, so no reporter error is made
    // here.
    if (!sample) return nullptr;

    const Reporter reporter = Reporter::forDomain(kSoundInitializationErrorDomain, error);
    // The checks run in this order, so a sample failing several of them reports only the first; a
    // 5-channel 24-bit sample gives code 1.
    if (sample->channels != 1 && sample->channels != 2) {
        reporter.errorWithCode(
            1, "Sound has " + std::to_string(sample->channels) + " channels; only mono and stereo play.");
        return nullptr;
    }
    if (sample->bitsPerChannel != 8 && sample->bitsPerChannel != 16) {
        reporter.errorWithCode(3, "Sound has " + std::to_string(sample->bitsPerChannel) +
                                      " bits per sample; only 8 and 16 play.");
        return nullptr;
    }
    // An unknown endianity (-1) is refused along with big-endian, since only 0 passes.
    if (sample->endianity != 0) {
        reporter.errorWithCode(2, "Sound samples are big-endian; only little-endian play.");
        return nullptr;
    }
    const bool mono = sample->channels == 1;
    // For example, a 16-bit sample with 2 channels maps to AL_FORMAT_STEREO16.
    const ALenum format = sample->bitsPerChannel == 8 ? (mono ? AL_FORMAT_MONO8 : AL_FORMAT_STEREO8)
                                                      : (mono ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16);
    auto sound =
        initWithData(sample->data.data(), sample->data.size(), format, sample->sampleRate, sample->duration);
    // initWithData has already logged the specific OpenAL failure; this only records code 4 for
    // the caller.
    if (!sound) reporter.errorWithCode(4, "OpenAL could not take the sound " + file.string() + ".");
    return sound;
}

std::unique_ptr<Sound> Sound::initWithFile(const std::filesystem::path& file) {
    platform::Error error;
    auto sound = initWithFile(file, &error);
    if (!sound)
        platform::log(platform::LogLevel::Error,
                      "There was an error loading a sound: " + error.localizedDescription());
    return sound;
}

std::unique_ptr<Sound> Sound::initWithData(const void* data, std::size_t size, ALenum format, int sampleRate,
                                           float duration) {
    // Buffers and sources are created in the current context, so without one nothing can be made.
    if (!alcGetCurrentContext()) {
        platform::log(platform::LogLevel::Error, "OpenAL context not set, did you initialize SoundEngine?");
        return nullptr;
    }
    std::unique_ptr<Sound> sound(new Sound());  // its destructor frees what was made before a failure
    // Clears any error left by earlier OpenAL calls so that the first check blames only
    // alGenBuffers.
    alGetError();
    alGenBuffers(1, &sound->buffer_);
    if (!checkSuccessOrLog("Failed to allocate OpenAL buffer")) return nullptr;
    // OpenAL counts bytes in an int; larger data is refused as OpenAL would refuse a bad size.
    const ALsizei bytes = size > INT_MAX ? -1 : static_cast<ALsizei>(size);
    alBufferData(sound->buffer_, format, data, bytes, sampleRate);
    if (!checkSuccessOrLog("Failed to fill OpenAL buffers")) return nullptr;
    alGenSources(1, &sound->source_);
    alSourcei(sound->source_, AL_BUFFER, static_cast<ALint>(sound->buffer_));  // OpenAL keeps the first error
    if (!checkSuccessOrLog("Failed to create OpenAL source")) return nullptr;
    // Reached only when all three steps succeeded; a failure earlier leaves the zero handles for
    // the destructor to skip.
    sound->gain_ = 1.0f;
    sound->duration_ = duration;
    return sound;
}

Sound::~Sound() {
    if (source_) {
        stop();
        // The buffer is detached from the source first, because OpenAL refuses to delete a buffer
        // still attached to a source.
        alSourcei(source_, AL_BUFFER, 0);
        alDeleteSources(1, &source_);
    }
    if (buffer_) alDeleteBuffers(1, &buffer_);
    // Collects errors from the stop, detach and delete calls in one log line.
    checkSuccessOrLog("Failed to clean up after sound");
}

void Sound::play() {
    if (playing()) alSourceStop(source_);
    // Discards errors from the state query and stop so the check below reports only alSourcePlay.
    alGetError();
    alSourcePlay(source_);
    checkSuccessOrLog("Failed to start sound");
}

void Sound::stop() {
    if (!playing()) return;
    alSourceStop(source_);
    checkSuccessOrLog("Failed to stop sound");
}

bool Sound::playing() const {
    // Starts as stopped, so a query that leaves state untouched reads as not playing.
    ALint state = AL_STOPPED;
    alGetSourcei(source_, AL_SOURCE_STATE, &state);
    return state == AL_PLAYING;
}

void Sound::setLoop(bool loop) {
    loop_ = loop;
    alSourcei(source_, AL_LOOPING, loop ? AL_TRUE : AL_FALSE);
}

void Sound::setGain(float gain) {
    gain_ = gain;
    alSourcef(source_, AL_GAIN, gain);
}

void Sound::setPitch(float pitch) {
    pitch_ = pitch;
    alSourcef(source_, AL_PITCH, pitch);
}

bool Sound::checkSuccessOrLog(std::string_view message) {
    const ALenum error = alGetError();
    if (error == AL_NO_ERROR) return true;
    char code[16];
    // The code is printed in hex; for example AL_INVALID_VALUE prints as a003. An unsigned value
    // fits in 8 hex digits, well inside the 16-byte buffer.
    std::snprintf(code, sizeof code, "%x", static_cast<unsigned>(error));
    platform::log(platform::LogLevel::Error, std::string(message) + ", error code " + code + ".");
    return false;
}
