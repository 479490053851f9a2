/*
 * Captures microphone audio with an input audio queue and moves it into the write end of a bound
 * stream pair. The queue's callback copies each filled buffer, optionally prefixed with its count,
 * and posts it to the constructing run loop. There pushData appends it to a deque, and
 * writeCurrent drains the deque chunk by chunk as the stream reports space. Calls go construction,
 * setupInput, startRecording, then stopRecording; in unframed mode nothing is written until
 * startPacketStream. When every queue buffer has retired, inputDone marks the end, and the write
 * end closes once the last byte is out.
 */
#include "audioInputStream.h"

#include "audio/AudioSession.h"
#include "platform/Assert.h"
#include "platform/RunLoop.h"
#include "serverProtocol.h"
#include "stringWithFormat.h"

#include <cmath>

using namespace platform::audio;

namespace {

constexpr double kBufferSeconds = 0.2;
// A computed size under 4096 bytes becomes 0x8000 bytes, but only on the packet-based path of
// ComputeRecordBufferSize.
constexpr std::uint32_t kSmallestComputedBuffer = 4096;
constexpr std::uint32_t kAdjustedBuffer = 0x8000;

// Four bytes, most significant first: a count of 3200 gives 00 00 0C 80.
std::vector<std::uint8_t> frameCount(std::uint32_t count) {
    return {std::uint8_t(count >> 24), std::uint8_t(count >> 16), std::uint8_t(count >> 8),
            std::uint8_t(count)};
}

}  // namespace

// frames is seconds times the sample rate, rounded up. A fixed frame size returns frames times
// that size directly: 0.2 s at 8000 Hz with 2 bytes per frame gives 3200. Otherwise packets come
// from integer division (8820 frames at 1024 per packet gives 8) and are multiplied by the packet
// size.
std::uint32_t ComputeRecordBufferSize(AudioQueueRef queue, double seconds, serverProtocol& servers) {
    AudioStreamBasicDescription format{};
    std::uint32_t size = sizeof format;
    AudioQueueGetProperty(queue, kAudioQueueProperty_StreamDescription, &format, &size);
    const auto frames = static_cast<std::uint32_t>(std::ceil(seconds * format.mSampleRate));
    if (format.mBytesPerFrame > 0) return frames * format.mBytesPerFrame;
    std::uint32_t packetSize = format.mBytesPerPacket;
    // A packet size of 0 marks variable-sized packets, so the queue's largest output packet size
    // is used instead.
    if (packetSize == 0) {
        size = sizeof packetSize;
        AudioQueueGetProperty(queue, kAudioQueueProperty_MaximumOutputPacketSize, &packetSize, &size);
        servers.logStream(stringWithFormat("AudioQueue maxPacketSize:%u", packetSize));
    }
    std::uint32_t packets = format.mFramesPerPacket > 0 ? frames / format.mFramesPerPacket : frames;
    if (packets == 0) packets = 1;
    std::uint32_t bytes = packets * packetSize;
    if (bytes < kSmallestComputedBuffer) {
        bytes = kAdjustedBuffer;
        servers.logStream(stringWithFormat("computeRecordBufferSize too small adjusted:%u", bytes));
    }
    return bytes;
}

// Scheduling the write end on the current run loop makes its events arrive on this thread, the
// same loop that onLoop posts captured buffers to.
audioInputStream::audioInputStream(serverProtocol& servers)
    : servers_(servers), loop_(platform::RunLoop::current()) {
    auto [in, out] = platform::makeBoundStreamPair(4096);
    goesToNetwork_ = std::move(in);
    comesFromMicrophone_ = std::move(out);
    comesFromMicrophone_->setDelegate(this);
    comesFromMicrophone_->scheduleInRunLoop(loop_, platform::RunLoop::kDefaultMode);
    comesFromMicrophone_->open();
}

// The alive flag is cleared first, so blocks already posted from the queue's thread find it false
// and do nothing. The delegate is dropped, so no completion is reported from here.
audioInputStream::~audioInputStream() {
    servers_.logAudio("dealloc audioInputStream");
    *alive_ = false;
    doneDelegate_ = nullptr;
    if (comesFromMicrophone_) closeWriteEnd();
    if (recQ_) AudioQueueDispose(recQ_, false);
}

// The block holds only a weak reference to the flag, so it neither keeps the flag alive nor runs
// fn once the destructor has cleared or released it.
void audioInputStream::onLoop(std::function<void()> fn) {
    loop_.perform(
        [alive = std::weak_ptr<bool>(alive_), fn = std::move(fn)] {
            if (auto flag = alive.lock(); flag && *flag) fn();
        },
        platform::RunLoop::kCommonModes);
}

// isStreaming_ follows framed only on success, so in unframed mode writing waits for
// startPacketStream. On an AAC failure servers_ is told the encoding is now linear PCM before the
// retry.
OSStatus audioInputStream::setupInput(bool aac, bool framed, bool meter, audioInputStreamDelegate* delegate) {
    isRecording_ = false;
    isStreaming_ = false;
    streamPackets_ = framed;
    isMetered_ = meter;
    asbd_ = {};
    asbd_.mSampleRate = AudioSession::shared().hardwareSampleRate();
    asbd_.mChannelsPerFrame = 1;
    OSStatus status = startAudioQueue(aac ? kAudioFormatMPEG4AAC : kAudioFormatLinearPCM, meter);
    if (status != noErr && aac) {
        servers_.setMicEncodingFormat(kAudioFormatLinearPCM);
        // The failed attempt turned framing off; the service is still told the body is framed.
        streamPackets_ = framed;
        status = startAudioQueue(kAudioFormatLinearPCM, meter);
    }
    if (status != noErr) {
        servers_.logError("setupInput failed");
        return status;
    }
    isStreaming_ = framed;
    doneDelegate_ = delegate;
    isRecording_ = true;
    return noErr;
}

OSStatus audioInputStream::startAudioQueue(AudioFormatID formatId, bool metering) {
    const char* name = formatId == kAudioFormatMPEG4AAC ? "aac" : "wav";
    asbd_.mFormatID = formatId;
    // For linear PCM the whole description is replaced by linearPCM16Format(8000), discarding the
    // hardware sample rate and channel count set in setupInput.
    if (formatId == kAudioFormatLinearPCM) asbd_ = linearPCM16Format(8000);
    OSStatus status =
        AudioQueueNewInput(&asbd_, &audioInputStream::inputCallback, this, nullptr, "", 0, &recQ_);
    if (status != noErr) {
        servers_.logError(stringWithFormat("AudioQueueNewInput failed:%d", status));
        streamPackets_ = false;
    }
    if (status == noErr && metering) {
        const std::uint32_t on = 1;
        status = AudioQueueSetProperty(recQ_, kAudioQueueProperty_EnableLevelMetering, &on, sizeof on);
        if (status != noErr)
            servers_.logError(stringWithFormat("AudioQueueSetProperty enable meter failed:%d", status));
    }
    if (status == noErr) {
        const std::uint32_t bytes = ComputeRecordBufferSize(recQ_, kBufferSeconds, servers_);
        // qBufCount_ counts the buffers actually enqueued; handleInput counts them down as they
        // retire and reports the end when the count reaches 0.
        for (auto& buffer : qBufs_) {
            status = AudioQueueAllocateBuffer(recQ_, bytes, &buffer);
            if (status != noErr) {
                servers_.logError(stringWithFormat("AudioQueueAllocateBuffer error: %d", status));
                break;
            }
            status = AudioQueueEnqueueBuffer(recQ_, buffer, 0, nullptr);
            if (status != noErr) {
                servers_.logError(stringWithFormat("AudioQueueEnqueueBuffer error: %d", status));
                break;
            }
            ++qBufCount_;
        }
    }
    if (status == noErr) {
        servers_.logError(stringWithFormat("audioQueue setup for:%s", name));
        return noErr;
    }
    // Any failure disposes the queue at once, which also frees its buffers, and resets the handle,
    // slots and count so a retry such as the PCM fallback starts from nothing.
    if (recQ_) AudioQueueDispose(recQ_, true);
    recQ_ = nullptr;
    for (auto& buffer : qBufs_) buffer = nullptr;
    qBufCount_ = 0;
    servers_.logError(stringWithFormat("audioQueue failed for:%s", name));
    return status;
}

OSStatus audioInputStream::startRecording() {
    const OSStatus status = recQ_ ? AudioQueueStart(recQ_) : kAudioQueueErr_InvalidParameter;
    if (status != noErr) {
        servers_.logError(stringWithFormat("AudioQueueStart error: %d", status));
        return status;
    }
    servers_.serverRecordingStarted();
    return noErr;
}

bool audioInputStream::stopRecording() {
    if (!isRecording_) {
        servers_.logError("recording already stopped");
        return false;
    }
    servers_.logError("stopping recorder");
    // The flag is cleared before the stop, so buffers the queue hands back from then on are
    // counted down toward inputDone instead of being re-enqueued. A second call only logs and
    // returns false.
    isRecording_ = false;
    if (recQ_) AudioQueueStop(recQ_, true);
    servers_.serverRecordingStopped();
    return true;
}

bool audioInputStream::readMeter(float levels[2]) {
    if (!isMetered_ || !recQ_) return false;
    AudioQueueLevelMeterState state{};
    std::uint32_t size = sizeof state;
    const OSStatus status =
        AudioQueueGetProperty(recQ_, kAudioQueueProperty_CurrentLevelMeterDB, &state, &size);
    if (status != noErr) {
        servers_.logError(stringWithFormat("readMeter failed:%d", status));
        return false;
    }
    levels[0] = state.mAveragePower;
    levels[1] = state.mPeakPower;
    return true;
}

void audioInputStream::inputCallback(void* user, AudioQueueRef, AudioQueueBufferRef buffer,
                                     const AudioTimeStamp*, std::uint32_t,
                                     const AudioStreamPacketDescription*) {
    static_cast<audioInputStream*>(user)->handleInput(buffer);
}

// On the queue's thread.
void audioInputStream::handleInput(AudioQueueBufferRef buffer) {
    // The bytes are copied because the buffer goes back to the queue right away and is refilled.
    // In framed mode the count comes first, so a 3200-byte buffer becomes a 3204-byte chunk.
    const std::uint32_t count = buffer->mAudioDataByteSize;
    if (count > 0) {
        fromMicCount_ += count;
        const auto* bytes = static_cast<const std::uint8_t*>(buffer->mAudioData);
        std::vector<std::uint8_t> chunk;
        if (streamPackets_) {
            chunk = frameCount(count);
            servers_.logStream(stringWithFormat("push packet size:%u %08x", count, count));
        }
        chunk.insert(chunk.end(), bytes, bytes + count);
        onLoop([this, chunk = std::move(chunk)]() mutable { pushData(std::move(chunk), false); });
    }
    // While recording, the buffer is handed back for refilling. Once stopped, or if re-enqueueing
    // fails, it retires, and the last buffer to retire posts inputDone after every chunk it
    // posted.
    if (isRecording_ && AudioQueueEnqueueBuffer(recQ_, buffer, 0, nullptr) == noErr) return;
    if (--qBufCount_ == 0) {
        servers_.logStream(stringWithFormat("recording finished buffer size: %u", fromMicCount_.load()));
        onLoop([this] { inputDone(); });
    }
}

void audioInputStream::inputDone() {
    // Framed audio ends with a zero-count frame pushed as final. Unframed audio just marks the
    // end, after which pushData accepts nothing more.
    if (streamPackets_)
        pushData(frameCount(0), true);
    else
        endData_ = true;
    servers_.logStream(stringWithFormat("input %s fromMicCount: %u",
                                        streamPackets_ ? "done streaming" : "done", fromMicCount_.load()));
    if (doneDelegate_) doneDelegate_->audioInputDidFinishRecording(*this, true);
}

void audioInputStream::pushData(std::vector<std::uint8_t> chunk, bool final) {
    servers_.logStream(
        stringWithFormat("pushData:%08x, end:%u", static_cast<unsigned>(chunk.size()), final ? 1 : 0));
    // After the end only the log runs, and every later chunk is dropped.
    if (endData_) return;
    if (chunk.empty()) {
        servers_.logError("push buffer with 0 length ignored");
        return;
    }
    dataBuffers_.push_back(std::move(chunk));
    if (final) endData_ = true;
    // A chunk is written at once only when none is in flight, writing is on, and the stream
    // already reported space that went unused. Otherwise it waits in the deque for writeCurrent on
    // the next space event.
    if (writingCurrent_ || !isStreaming_ || !spaceAvailable_ || !comesFromMicrophone_) return;
    spaceAvailable_ = false;
    writingCurrent_ = true;
    currentOffset_ = 0;
    const std::vector<std::uint8_t>& current = dataBuffers_.front();
    const long written = comesFromMicrophone_->write(current);
    // A failed or zero-byte write ends the data and discards everything queued.
    if (written <= 0) {
        endData_ = true;
        writingCurrent_ = false;
        dataBuffers_.clear();
        currentOffset_ = 0;
        return;
    }
    currentOffset_ += static_cast<std::uint32_t>(written);
    toNetCount_ += static_cast<std::uint32_t>(written);
    // Only a log: the write end is closed by writeCurrent on the next space event.
    if (final && dataBuffers_.size() == 1 && currentOffset_ == current.size())
        servers_.logStream(stringWithFormat("pushData closing stream after:%u", toNetCount_));
}

void audioInputStream::startPacketStream() {
    // Does nothing when writing is already on or nothing is queued.
    if (isStreaming_ || dataBuffers_.empty()) return;
    isStreaming_ = true;
    // Space reported while nothing could be written is used now.
    if (spaceAvailable_ && comesFromMicrophone_) {
        spaceAvailable_ = false;
        writeCurrent();
    }
}

void audioInputStream::closeWriteEnd() {
    // The delegate is cleared and the stream taken off the loop before closing, so no further
    // events reach this object.
    comesFromMicrophone_->setDelegate(nullptr);
    comesFromMicrophone_->removeFromRunLoop();
    comesFromMicrophone_->close();
}

void audioInputStream::writeCurrent() {
    servers_.logStream(stringWithFormat(
        "buffer %08x available offset:%u length:%u total:%u",
        writingCurrent_ ? static_cast<unsigned>(dataBuffers_.front().size()) : 0u, currentOffset_,
        writingCurrent_ ? static_cast<unsigned>(dataBuffers_.front().size()) : 0u, toNetCount_));
    // A fully written front chunk is popped, and the next one, if any, becomes current at offset
    // 0. This also starts the first chunk when nothing was in flight.
    if (!writingCurrent_ || currentOffset_ == dataBuffers_.front().size()) {
        if (writingCurrent_) dataBuffers_.pop_front();
        currentOffset_ = 0;
        writingCurrent_ = !dataBuffers_.empty();
    }
    // With nothing left, an unfinished stream only remembers the space for pushData or
    // startPacketStream; a finished one closes the write end and stops recording.
    if (!writingCurrent_) {
        if (!endData_) {
            spaceAvailable_ = true;
            return;
        }
        servers_.logError(stringWithFormat("no buffer with endData after:%u", toNetCount_));
        closeWriteEnd();
        stopRecording();
        return;
    }
    const std::vector<std::uint8_t>& current = dataBuffers_.front();
    // Writes may be partial. Of a 3204-byte chunk, a write of 2048 leaves the offset at 2048, the
    // next space event writes the other 1156, and the one after pops the chunk.
    const long written = comesFromMicrophone_->write(std::span(current).subspan(currentOffset_));
    // On an error only a log is written; the chunk and offset stay as they were.
    if (written < 0) {
        const auto error = comesFromMicrophone_->error();
        servers_.logError(stringWithFormat("audio stream write: %ld error: %s", written,
                                           error ? error->localizedDescription().c_str() : "(null)"));
    } else {
        currentOffset_ += static_cast<std::uint32_t>(written);
        toNetCount_ += static_cast<std::uint32_t>(written);
        // Once the last byte of the final chunk is out and recording has stopped, the write end
        // closes without waiting for another space event.
        if (endData_ && !isRecording_ && dataBuffers_.size() == 1 && currentOffset_ == current.size()) {
            servers_.logError(stringWithFormat("close microphone stream streamed:%u", toNetCount_));
            closeWriteEnd();
            stopRecording();
        }
    }
    servers_.logStream(stringWithFormat("toNetCount:%u endData:%u isRecording:%u", toNetCount_,
                                        endData_ ? 1 : 0, isRecording_ ? 1 : 0));
}

void audioInputStream::streamHandleEvent(platform::BoundOutputStream& stream, platform::StreamEvent event) {
    QV_ASSERT(&stream == comesFromMicrophone_.get(), "audioInputStream: an event of another stream");
    switch (event) {
        case platform::StreamEvent::OpenCompleted:
            servers_.logStream("producer stream opened");
            break;
        case platform::StreamEvent::HasSpaceAvailable:
            writeCurrent();
            break;
        // An error and the end of the stream both close the write end and stop recording.
        case platform::StreamEvent::ErrorOccurred: {
            const auto error = stream.error();
            servers_.logError(stringWithFormat("producer %u stream error %s", toNetCount_,
                                               error ? error->localizedDescription().c_str() : "(null)"));
            closeWriteEnd();
            stopRecording();
            break;
        }
        case platform::StreamEvent::EndEncountered:
            closeWriteEnd();
            stopRecording();
            servers_.logError(
                stringWithFormat("NSStreamEventEndEncountered from microphone %u", toNetCount_));
            break;
    }
}
