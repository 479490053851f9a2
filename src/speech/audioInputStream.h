// The microphone capture stream: records with an input audio queue and feeds the bytes, as they
// arrive, into the write end of a bound stream pair whose read end is the recognition request's body.
// In framed mode every captured buffer becomes a frame of a 4-byte big-endian count and its bytes,
// and a zero count ends the audio. It also meters the input level for speech detection.
//
// Captured buffers arrive on the queue's thread; each is handed to the run loop the stream was made
// on before it is pushed, so the pending list, the offsets and the write end are touched on that
// loop's thread only.
#pragma once

#include "audio/AudioInputQueue.h"
#include "net/BoundStreamPair.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

class serverProtocol;
class audioInputStream;

namespace platform {
class RunLoop;
}

class audioInputStreamDelegate {
public:
    virtual ~audioInputStreamDelegate() = default;
    // Every buffer has come back from the queue and the end of the audio is pushed.
    virtual void audioInputDidFinishRecording(audioInputStream& stream, bool successfully) = 0;
};

// The size of a buffer that holds `seconds` of the queue's format.
std::uint32_t ComputeRecordBufferSize(platform::audio::AudioQueueRef queue, double seconds,
                                      serverProtocol& servers);

class audioInputStream : public platform::BoundOutputStreamDelegate {
public:
    explicit audioInputStream(serverProtocol& servers);
    ~audioInputStream() override;
    audioInputStream(const audioInputStream&) = delete;
    audioInputStream& operator=(const audioInputStream&) = delete;

    // 0 on success, else the failing status. AAC that cannot be had falls back to linear PCM.
    platform::audio::OSStatus setupInput(bool aac, bool framed, bool meter,
                                         audioInputStreamDelegate* delegate);
    platform::audio::OSStatus startRecording();
    // True when it stopped a recording.
    bool stopRecording();
    // Average then peak, in dB.
    bool readMeter(float levels[2]);
    std::shared_ptr<platform::net::InputStream> getNetworkStream() const { return goesToNetwork_; }
    // 0 in framed mode (the length is not known ahead), else the bytes captured.
    std::uint64_t getContentLength() const { return streamPackets_ ? 0 : fromMicCount_.load(); }
    void startPacketStream();
    void pushData(std::vector<std::uint8_t> chunk, bool final);

    bool isRecording() const { return isRecording_; }
    std::uint32_t fromMicCount() const { return fromMicCount_; }
    std::uint32_t toNetCount() const { return toNetCount_; }
    const platform::audio::AudioStreamBasicDescription& format() const { return asbd_; }

    void streamHandleEvent(platform::BoundOutputStream& stream, platform::StreamEvent event) override;

private:
    platform::audio::OSStatus startAudioQueue(platform::audio::AudioFormatID format, bool metering);
    static void inputCallback(void* user, platform::audio::AudioQueueRef,
                              platform::audio::AudioQueueBufferRef buffer,
                              const platform::audio::AudioTimeStamp*, std::uint32_t,
                              const platform::audio::AudioStreamPacketDescription*);
    void handleInput(platform::audio::AudioQueueBufferRef buffer);
    void inputDone();
    void writeCurrent();
    void closeWriteEnd();
    // Runs fn on the stream's loop unless the stream is gone by then.
    void onLoop(std::function<void()> fn);

    serverProtocol& servers_;
    platform::RunLoop& loop_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::deque<std::vector<std::uint8_t>> dataBuffers_;  // the front one is the current chunk while written
    bool writingCurrent_ = false;
    std::uint32_t currentOffset_ = 0;
    bool endData_ = false;
    std::shared_ptr<platform::net::InputStream> goesToNetwork_;
    std::shared_ptr<platform::BoundOutputStream> comesFromMicrophone_;
    platform::audio::AudioQueueRef recQ_ = nullptr;
    platform::audio::AudioStreamBasicDescription asbd_{};
    std::array<platform::audio::AudioQueueBufferRef, 4> qBufs_{};
    std::atomic<std::uint32_t> qBufCount_ = 0;
    std::atomic<std::uint32_t> fromMicCount_ = 0;
    std::uint32_t toNetCount_ = 0;
    std::atomic<bool> isRecording_ = false;
    bool isStreaming_ = false;
    std::atomic<bool> streamPackets_ = false;
    bool isMetered_ = false;
    audioInputStreamDelegate* doneDelegate_ = nullptr;
    bool spaceAvailable_ = false;
};
