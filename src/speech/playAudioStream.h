// The player of a spoken reply: plays the groups of packets the parser side (speechStream.h) keeps,
// while they download, through an output audio queue (audio/AudioQueue.h) with four
// buffers. It knows how much of the audio is spoken content and how much is extra audio after it:
// with hasAd it pauses at the end of the content until play(); stop() skips the rest of the content.
// Main thread only, but for the queue's running listener, which runs on the queue's thread and hands
// both completions (playStreamDelegate) to the main thread.
#pragma once

#include "audio/AudioFileStream.h"
#include "audio/AudioQueue.h"
#include "speech/packetStream.h"
#include "speech/playStreamDelegate.h"
#include "speech/serverProtocol.h"
#include "speech/speechStreamPacketDelegate.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

// One queue buffer of the player and the group whose bytes are in it.
class playStreamDataBuffer {
public:
    static std::unique_ptr<playStreamDataBuffer> make() { return std::make_unique<playStreamDataBuffer>(); }

    platform::audio::AudioQueueBufferRef aqb = nullptr;  // the queue's; its mUserData points back here
    std::shared_ptr<packetStream> ps;                    // held while the buffer is queued
    std::uint32_t packetCount = 0;                       // packets in the buffer
};

class playAudioStream : public speechStreamPacketDelegate,
                        public std::enable_shared_from_this<playAudioStream> {
public:
    // Completions still on their way to the main thread hold the player weakly, so it is always shared.
    static std::shared_ptr<playAudioStream> make(std::shared_ptr<serverProtocol> servers);
    struct Key {  // make() only
    private:
        Key() = default;
        friend class playAudioStream;
    };
    playAudioStream(Key, std::shared_ptr<serverProtocol> servers);
    ~playAudioStream() override;
    playAudioStream(const playAudioStream&) = delete;
    playAudioStream& operator=(const playAudioStream&) = delete;

    // speechStreamPacketDelegate
    void speechStreamReady(speechStream* stream, platform::audio::AudioFileStreamID audioStreamID) override;
    void speechStreamPackets(speechStream* stream) override;
    bool speechStreamEnded(speechStream* stream) override;

    // Resumes after the pause at the end of the content.
    void play();
    // Skips the rest of the spoken content.
    void stop();
    bool isBusy() const { return isPlaying_ || isStarted_; }

    // True when it queued a buffer.
    bool queueNextBuffer();
    // True when the next buffer is to be queued.
    bool bufferRelease(platform::audio::AudioQueueBufferRef buffer);

    double duration() const { return streamDuration_; }
    // While playing, the frames the queue has played; 0 otherwise.
    double currentTime();

    static void MyAudioQueueOutputCallback(void* player, platform::audio::AudioQueueRef queue,
                                           platform::audio::AudioQueueBufferRef buffer);
    static void MyAudioQueuePropertyListenerProc(void* player, platform::audio::AudioQueueRef queue,
                                                 platform::audio::AudioQueuePropertyID propertyID);

    // Set by the request before the stream is ready.
    void setNotifyDelegate(playStreamDelegate* delegate) { notifyDelegate_ = delegate; }
    playStreamDelegate* notifyDelegate() const { return notifyDelegate_; }
    void setStreamDuration(double seconds) { streamDuration_ = seconds; }
    void setContentDuration(double seconds) { contentDuration_ = seconds; }
    double contentDuration() const { return contentDuration_; }
    void setHasAd(bool hasAd) { hasAd_ = hasAd; }
    bool hasAd() const { return hasAd_; }
    void setHasStream(bool hasStream) { hasStream_ = hasStream; }

    // State, as the request and tests read it.
    std::uint32_t contentCount() const { return contentCount_; }
    std::uint32_t packetsHalfSec() const { return packetsHalfSec_; }
    std::uint32_t packetCount() const { return packetCount_; }
    std::uint32_t playedCount() const { return playedCount_; }
    std::uint32_t seekToPD() const { return seekToPD_; }
    std::uint32_t bufferSize() const { return bufferSize_; }
    std::size_t bufferCount() const { return pBufs_.size(); }
    const platform::audio::AudioStreamBasicDescription& asbd() const { return asbd_; }
    bool isPlaying() const { return isPlaying_; }
    bool isPaused() const { return isPaused_; }
    bool isSeeking() const { return isSeeking_; }
    bool isStarted() const { return isStarted_; }
    bool isDonePlaying() const { return isDonePlaying_; }
    bool stopped() const { return stopped_; }

private:
    bool fillBuffer();
    bool skipToSeekPoint();
    bool takeNextGroup();
    void stopQueue();
    void performOnMain(void (playStreamDelegate::*completion)(playAudioStream*));

    std::shared_ptr<serverProtocol> servers_;
    playStreamDelegate* notifyDelegate_ = nullptr;              // not owned
    std::vector<std::unique_ptr<playStreamDataBuffer>> pBufs_;  // all buffer records
    std::deque<playStreamDataBuffer*> availableBuffers_;        // not queued, in order of release
    platform::audio::AudioStreamBasicDescription asbd_{};
    platform::audio::AudioQueueRef playQ_ = nullptr;
    double streamDuration_ = 0;                    // seconds of all audio
    double contentDuration_ = 0;                   // seconds of spoken content
    std::shared_ptr<packetStream> currentPacket_;  // the group being played
    std::uint32_t seekToPD_ = 0;                   // packet number to skip to
    std::uint32_t contentCount_ = 0;               // content packets; 0 when there is no extra audio
    std::uint32_t packetCount_ = 0;                // packets queued or skipped
    std::uint32_t playedCount_ = 0;                // packets whose buffers came back
    std::uint32_t packetsHalfSec_ = 0;             // packets in half a second
    std::uint32_t bufferSize_ = 0;                 // bytes of each queue buffer
    std::weak_ptr<speechStream> spStr_;            // the parser side, not owned
    // Read or written by the running listener on the queue's thread.
    std::atomic<bool> isPlaying_{false};
    std::atomic<bool> isPaused_{false};
    std::atomic<bool> isDonePlaying_{false};
    bool isSeeking_ = false;
    bool isStarted_ = false;
    bool isDoneStream_ = false;
    bool hasStream_ = false;
    bool hasAd_ = false;
    bool stopped_ = false;
};
