// One playable sound: a decoded sample uploaded into one OpenAL buffer, played by one OpenAL source
// of the current context (SoundEngine.h). Replaying restarts it; gain, pitch and looping apply at once.
// Main thread only.
#pragma once

#include "platform/Error.h"

#include <AL/al.h>

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string_view>

// The error domain of sounds whose sample OpenAL cannot play.
inline constexpr const char* kSoundInitializationErrorDomain = "Sound Initialization";

class Sound {
public:
    // Decodes file (Decoder.h) and uploads it; nullptr with *error set when decoding fails, when the
    // sample is not mono or stereo (code 1), not 8- or 16-bit (3), not little-endian (2), or when
    // OpenAL refuses it (4, after the OpenAL failure was logged).
    static std::unique_ptr<Sound> initWithFile(const std::filesystem::path& file, platform::Error* error);
    // The same, logging the failure.
    static std::unique_ptr<Sound> initWithFile(const std::filesystem::path& file);
    // A sound of size bytes in an OpenAL format at sampleRate Hz, lasting duration seconds; nullptr
    // (logged) without a current OpenAL context or when OpenAL fails.
    static std::unique_ptr<Sound> initWithData(const void* data, std::size_t size, ALenum format,
                                               int sampleRate, float duration);
    // Stops the sound and deletes its source and buffer.
    ~Sound();
    Sound(const Sound&) = delete;
    Sound& operator=(const Sound&) = delete;

    // Plays from the start (restarting a playing sound).
    void play();
    void stop();
    bool playing() const;

    bool loop() const { return loop_; }
    void setLoop(bool loop);
    float gain() const { return gain_; }
    void setGain(float gain);
    // 0 until set, while the source plays at OpenAL's default pitch 1.
    float pitch() const { return pitch_; }
    void setPitch(float pitch);
    float duration() const { return duration_; }

    ALuint source() const { return source_; }
    ALuint buffer() const { return buffer_; }

    // False, with "<message>, error code <hex>." logged, when OpenAL has an error pending.
    static bool checkSuccessOrLog(std::string_view message);

private:
    Sound() = default;

    bool loop_ = false;
    ALuint source_ = 0;  // 0 until generated
    ALuint buffer_ = 0;  // 0 until generated
    float gain_ = 1.0f;
    float pitch_ = 0.0f;
    float duration_ = 0.0f;  // seconds at pitch 1
};
