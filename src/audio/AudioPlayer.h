// A player of a short sound held in memory (WAV bytes, any container AudioFile reads, or AAC in ADTS
// frames as the audio recorder writes them): the sound
// is decoded in full when the player is made, then played as one OpenAL source on a device of the
// player's own (AudioDevice.h: the default device, or a loopback device in tests), as often as
// numberOfLoops asks.
//
// Playback time is what the device plays: on the default device a 10 ms timer of the main run loop
// looks at the source; on a loopback device the player looks after each renderFrames(), so a test
// hears exactly what it renders and nothing waits on the clock. When the sound and its loops have
// played to the end, the delegate is told on the main run loop (not after stop()).
//
// Main thread only (as is all OpenAL use of the application).
#pragma once

#include "platform/Error.h"

#include <AL/al.h>
#include <AL/alc.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace platform {
class Timer;
}

namespace platform::audio {

class AudioPlayer;

class AudioPlayerDelegate {
public:
    virtual ~AudioPlayerDelegate() = default;
    // The sound played to its end (successfully: no failure stopped it). The player may be
    // destroyed from here.
    virtual void audioPlayerDidFinishPlaying(AudioPlayer& player, bool successfully) = 0;
};

class AudioPlayer {
public:
    // A player of the sound in data (copied as decoded samples; data need not outlive the call).
    // nullptr with *error set (kAudioFileErrorDomain) when the bytes are not a sound it can play:
    // not an audio file, truncated audio data, or more than two channels.
    static std::unique_ptr<AudioPlayer> initWithData(std::span<const std::uint8_t> data, Error* error);
    ~AudioPlayer();
    AudioPlayer(const AudioPlayer&) = delete;
    AudioPlayer& operator=(const AudioPlayer&) = delete;

    // Opens the device and loads the sound into it; play() does it when it was not done. False when
    // no device opens.
    bool prepareToPlay();
    // Starts playing (from where stop() left it, else from the start); true while it plays. False
    // when the player cannot be prepared.
    bool play();
    // Stops playing where it is, without telling the delegate; play() goes on from there.
    void stop();
    bool isPlaying() const { return playing_; }

    // Gain, 0 (silent) to 1 (as stored, the default); values outside are clamped.
    float volume() const { return volume_; }
    void setVolume(float volume);
    // How often the sound repeats after the first time: 0 (the default) plays it once, n plays it
    // n + 1 times, a negative number until stop(). Takes effect at the next play from the start.
    int numberOfLoops() const { return numberOfLoops_; }
    void setNumberOfLoops(int loops) { numberOfLoops_ = loops; }
    // Seconds of one pass of the sound.
    double duration() const;
    int numberOfChannels() const { return channels_; }

    AudioPlayerDelegate* delegate() const { return delegate_; }
    void setDelegate(AudioPlayerDelegate* delegate) { delegate_ = delegate; }

private:
    AudioPlayer(std::vector<std::int16_t> samples, int channels, int rate);
    void queueCopies();
    void service();
    void finish();
    void stopWatching();

    std::vector<std::int16_t> samples_;  // interleaved; dropped once loaded into the device
    std::uint64_t frames_;
    const int channels_;
    const int rate_;
    float volume_ = 1.0f;
    int numberOfLoops_ = 0;
    AudioPlayerDelegate* delegate_ = nullptr;  // not owned

    ALCdevice* device_ = nullptr;
    ALCcontext* context_ = nullptr;
    ALuint source_ = 0;
    ALuint buffer_ = 0;
    bool loopback_ = false;
    int renderObserver_ = 0;
    std::shared_ptr<Timer> timer_;  // watches the source on the default device while playing
    bool playing_ = false;
    std::uint64_t copiesLeft_ = 0;  // passes of the sound not yet queued on the source
    // Lets a finish already on its way to the run loop know the player is gone.
    std::shared_ptr<AudioPlayer*> self_ = std::make_shared<AudioPlayer*>(this);
};

}  // namespace platform::audio
