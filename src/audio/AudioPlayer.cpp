#include "audio/AudioPlayer.h"

#include "audio/AacCodec.h"
#include "audio/AudioDevice.h"
#include "audio/AudioFile.h"
#include "platform/RunLoop.h"

#define AL_ALEXT_PROTOTYPES
#include <AL/alext.h>

#include <algorithm>
#include <chrono>

namespace platform::audio {
namespace {

// Passes of a looped sound queued on the source at a time; more follow as these play. A render of up
// to this many passes in one go hears them all back to back.
constexpr std::uint64_t kQueuedCopies = 256;

// Makes the player's context current for this thread only, so that a context the application made
// current (the sound engine's) stays as it is.
class ContextScope {
public:
    explicit ContextScope(ALCcontext* context) : previous_(alcGetThreadContext()) {
        alcSetThreadContext(context);
    }
    ~ContextScope() { alcSetThreadContext(previous_); }
    ContextScope(const ContextScope&) = delete;
    ContextScope& operator=(const ContextScope&) = delete;

private:
    ALCcontext* previous_;
};

}  // namespace

std::unique_ptr<AudioPlayer> AudioPlayer::initWithData(std::span<const std::uint8_t> data, Error* error) {
    Error failure;
    std::unique_ptr<AudioFile> file = AudioFile::openForReading(data, &failure);
    if (!file) {
        // Not a file libsndfile reads: a recorded voice note (AAC) perhaps.
        if (auto aac = decodeAac(data, nullptr))
            return std::unique_ptr<AudioPlayer>(
                new AudioPlayer(std::move(aac->samples), aac->channels, aac->rate));
    }
    std::optional<AudioDataFormat> format;
    if (file) format = file->dataFormat(&failure);
    // Also refuses a header announcing more audio than the bytes hold.
    if (format && !file->audioDataByteCount(&failure)) format.reset();
    if (format && format->channels > 2) {
        failure = Error(kAudioFileErrorDomain, AudioFileErrorFormat,
                        "audio data: " + std::to_string(format->channels) +
                            " channels; only mono and stereo sounds play");
        format.reset();
    }
    std::vector<std::int16_t> samples;
    if (format) {
        std::vector<std::int16_t> chunk(4096 * static_cast<std::size_t>(format->channels));
        for (;;) {
            const std::size_t frame = samples.size() / static_cast<std::size_t>(format->channels);
            const std::optional<std::size_t> read = file->readSamples16(frame, chunk, &failure);
            if (!read) {
                format.reset();
                break;
            }
            samples.insert(samples.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(*read));
            if (*read < chunk.size()) break;
        }
    }
    if (!format) {
        if (error) *error = failure;
        return nullptr;
    }
    return std::unique_ptr<AudioPlayer>(
        new AudioPlayer(std::move(samples), format->channels, static_cast<int>(format->sampleRate)));
}

AudioPlayer::AudioPlayer(std::vector<std::int16_t> samples, int channels, int rate)
    : samples_(std::move(samples)),
      frames_(samples_.size() / static_cast<std::size_t>(channels)),
      channels_(channels),
      rate_(rate) {}

AudioPlayer::~AudioPlayer() {
    stopWatching();
    if (renderObserver_) removeRenderObserver(renderObserver_);
    if (context_) {
        {
            ContextScope scope(context_);
            if (source_) {
                alSourceStop(source_);
                alSourcei(source_, AL_BUFFER, 0);
                alDeleteSources(1, &source_);
            }
            if (buffer_) alDeleteBuffers(1, &buffer_);
        }
        alcDestroyContext(context_);
    }
    closeDevice(device_);
}

double AudioPlayer::duration() const {
    return static_cast<double>(frames_) / rate_;
}

bool AudioPlayer::prepareToPlay() {
    if (source_) return true;
    if (!device_) {
        device_ = openDevice();
        if (!device_) return false;
        if (!alcIsExtensionPresent(device_, "ALC_EXT_thread_local_context")) {
            closeDevice(device_);
            device_ = nullptr;
            return false;
        }
        loopback_ = isLoopbackDevice(device_);
    }
    if (!context_) context_ = alcCreateContext(device_, contextAttributes(device_));
    if (!context_) return false;

    ContextScope scope(context_);
    alGetError();
    alGenBuffers(1, &buffer_);
    alBufferData(buffer_, channels_ == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16, samples_.data(),
                 static_cast<ALsizei>(samples_.size() * sizeof(std::int16_t)), rate_);
    alGenSources(1, &source_);
    if (alGetError() != AL_NO_ERROR) {
        if (source_) alDeleteSources(1, &source_);
        if (buffer_) alDeleteBuffers(1, &buffer_);
        source_ = buffer_ = 0;
        return false;
    }
    // A plain, unplaced voice: played at the set gain as the sound's channels.
    alSourcei(source_, AL_SOURCE_RELATIVE, AL_TRUE);
    alSource3f(source_, AL_POSITION, 0, 0, 0);
    alSourcef(source_, AL_ROLLOFF_FACTOR, 0);
    alSourcei(source_, AL_DIRECT_CHANNELS_SOFT, AL_TRUE);
    alSourcef(source_, AL_GAIN, volume_);
    samples_ = {};  // the device holds them now

    if (loopback_ && !renderObserver_) {
        renderObserver_ = addRenderObserver(device_, [self = std::weak_ptr<AudioPlayer*>(self_)] {
            if (auto player = self.lock()) (*player)->service();
        });
    }
    return true;
}

bool AudioPlayer::play() {
    if (!prepareToPlay()) return false;
    if (playing_) return true;
    if (frames_ == 0) {
        // Nothing to hear: played, and over, at once.
        playing_ = true;
        finish();
        return true;
    }
    ContextScope scope(context_);
    ALint state = 0;
    alGetSourcei(source_, AL_SOURCE_STATE, &state);
    if (state != AL_PAUSED) {
        // From the start: a fresh queue of the passes asked for.
        alSourceStop(source_);
        alSourcei(source_, AL_BUFFER, 0);
        const bool forever = numberOfLoops_ < 0;
        alSourcei(source_, AL_LOOPING, forever ? AL_TRUE : AL_FALSE);  // loops the one queued pass
        copiesLeft_ = forever ? 1 : static_cast<std::uint64_t>(numberOfLoops_) + 1;
        queueCopies();
    }
    alSourcePlay(source_);
    playing_ = true;
    if (!loopback_) {
        timer_ = Timer::create(std::chrono::milliseconds(10), true,
                               [self = std::weak_ptr<AudioPlayer*>(self_)](Timer&) {
                                   if (auto player = self.lock()) (*player)->service();
                               });
        RunLoop::main().addTimer(timer_, RunLoop::kCommonModes);
    }
    return true;
}

void AudioPlayer::stop() {
    if (!playing_) return;
    playing_ = false;
    stopWatching();
    ContextScope scope(context_);
    alSourcePause(source_);
}

void AudioPlayer::setVolume(float volume) {
    volume_ = std::clamp(volume, 0.0f, 1.0f);
    if (!source_) return;
    ContextScope scope(context_);
    alSourcef(source_, AL_GAIN, volume_);
}

// Tops the source's queue up with further passes of the sound.
void AudioPlayer::queueCopies() {
    ALint queued = 0;
    alGetSourcei(source_, AL_BUFFERS_QUEUED, &queued);
    while (copiesLeft_ > 0 && static_cast<std::uint64_t>(queued) < kQueuedCopies) {
        alSourceQueueBuffers(source_, 1, &buffer_);
        --copiesLeft_;
        ++queued;
    }
}

// Follows what the device played: passes that played leave the queue and more take their place;
// once the source has played everything, playback is over.
void AudioPlayer::service() {
    if (!playing_) return;
    ContextScope scope(context_);
    ALint processed = 0;
    alGetSourcei(source_, AL_BUFFERS_PROCESSED, &processed);
    if (processed > 0) {
        std::vector<ALuint> names(static_cast<std::size_t>(processed));
        alSourceUnqueueBuffers(source_, processed, names.data());
    }
    queueCopies();
    ALint state = 0;
    alGetSourcei(source_, AL_SOURCE_STATE, &state);
    if (state != AL_STOPPED) return;
    ALint queued = 0;
    alGetSourcei(source_, AL_BUFFERS_QUEUED, &queued);
    if (queued > 0) {
        alSourcePlay(source_);  // ran dry before more passes were queued: they play on
        return;
    }
    finish();
}

void AudioPlayer::finish() {
    playing_ = false;
    stopWatching();
    RunLoop::main().perform([self = std::weak_ptr<AudioPlayer*>(self_)] {
        auto player = self.lock();
        if (!player) return;
        AudioPlayer& p = **player;
        if (p.delegate_) p.delegate_->audioPlayerDidFinishPlaying(p, true);
    });
}

void AudioPlayer::stopWatching() {
    if (timer_) timer_->invalidate();
    timer_.reset();
}

}  // namespace platform::audio
