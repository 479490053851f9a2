/*
 * Plays a downloading MP3 reply through an output audio queue. speechStreamReady reads the
 * stream's format, creates the queue, sizes and allocates up to four buffers, and queues the
 * first. speechStreamPackets keeps filling free buffers as groups arrive and starts the queue.
 * Each buffer the queue returns goes through bufferRelease back into availableBuffers_ before the
 * next fill. packetCount_ counts the packets queued or skipped and drives both the pause at the
 * content's end (hasAd) and the skip that stop() asks for, which happens on the next fill. The
 * running listener turns the queue stopping into playStreamContentDone while paused, or into
 * playStreamDone otherwise.
 */
#include "speech/playAudioStream.h"

#include "platform/RunLoop.h"
#include "speech/speechStream.h"
#include "speech/stringWithFormat.h"

#include <cstdint>

using namespace platform::audio;

namespace {

constexpr std::size_t kBufferCount = 4;
constexpr std::uint32_t kDefaultBufferSize = 32768;
constexpr std::uint32_t kLargestBufferSize = 131072;

std::uint32_t truncated(double value) {
    // Negative and NaN values give 0, since NaN > 0 is false.
    return value > 0 ? static_cast<std::uint32_t>(value) : 0;
}

// A pointer in the logs' fixed eight hex digits.
unsigned int hex32(const void* pointer) {
    // Keeps only the low 32 bits of the address.
    return static_cast<unsigned int>(reinterpret_cast<std::uintptr_t>(pointer));
}

}  // namespace

std::shared_ptr<playAudioStream> playAudioStream::make(std::shared_ptr<serverProtocol> servers) {
    return std::make_shared<playAudioStream>(Key(), std::move(servers));
}

playAudioStream::playAudioStream(Key, std::shared_ptr<serverProtocol> servers)
    : servers_(std::move(servers)) {}

playAudioStream::~playAudioStream() {
    servers_->logAudio("playStream dealloc");
    spStr_.reset();
    if (!playQ_) return;
    for (const auto& record : pBufs_) AudioQueueFreeBuffer(playQ_, record->aqb);
    // Disposes of the queue at once rather than after the queued audio plays out.
    const OSStatus status = AudioQueueDispose(playQ_, true);
    if (status != noErr) servers_->logError(stringWithFormat("AudioQueueDispose error:%d", status));
}

void playAudioStream::speechStreamReady(speechStream* stream, AudioFileStreamID audioStreamID) {
    // Held weakly, so groups are pulled from the parser only while it still exists.
    spStr_ = stream->weak_from_this();
    bool failed = false;
    std::uint32_t size = sizeof asbd_;
    OSStatus status =
        AudioFileStreamGetProperty(audioStreamID, kAudioFileStreamProperty_DataFormat, &size, &asbd_);
    if (status != noErr) {
        servers_->logError(stringWithFormat("error audio stream basic description: %d", status));
        failed = true;
    } else {
        // Callbacks get this raw pointer, so the destructor disposes of the queue before the
        // player goes.
        status = AudioQueueNewOutput(&asbd_, MyAudioQueueOutputCallback, this, &platform::RunLoop::current(),
                                     platform::RunLoop::kCommonModes, 0, &playQ_);
        if (status != noErr) {
            servers_->logError(stringWithFormat("AudioQueueNewOutput: %d", status));
            playQ_ = nullptr;
            failed = true;
        }
    }

    const std::uint32_t f = asbd_.mFramesPerPacket;
    const double r = asbd_.mSampleRate;
    // Content packets are seconds times packets per second. Example: 44100 Hz, 1152 frames a
    // packet and 10 s of content give 441000 / 1152 = 382, and half a second gives 19. These run
    // even when set-up has failed.
    contentCount_ = truncated(f > 1 ? r * contentDuration_ / f : r * contentDuration_);
    packetsHalfSec_ = truncated(f > 1 ? r * 0.5 / f : r * 0.5);
    // Equal durations mean there is no extra audio. That is marked by a content count of 0, so
    // fillBuffer never pauses at the content's end.
    if (streamDuration_ == contentDuration_) contentCount_ = 0;

    if (!failed) {
        status = AudioQueueAddPropertyListener(playQ_, kAudioQueueProperty_IsRunning,
                                               MyAudioQueuePropertyListenerProc, this);
        if (status != noErr) {
            servers_->logError(stringWithFormat("AudioQueueAddPropertyListener status: %d", status));
            failed = true;
        }
    }
    servers_->logAudio(stringWithFormat("uncompressed mBytesPerPacket:%u mSampleRate:%f mFramesPerPacket:%u",
                                        asbd_.mBytesPerPacket, asbd_.mSampleRate, f));

    // About one second of the largest packets.
    std::uint32_t bufferSize = kDefaultBufferSize;
    // Constant-size packets of one frame: bytes per packet times the rate is one second. Example:
    // 4 bytes at 44100 Hz give 176400, which is rounded up to 177152 and capped at 131072.
    if (asbd_.mBytesPerPacket != 0 && f == 1) {
        bufferSize = truncated(asbd_.mBytesPerPacket * r);
    } else {
        std::uint32_t maxPacketSize = 0;
        size = sizeof maxPacketSize;
        status = AudioFileStreamGetProperty(audioStreamID, kAudioFileStreamProperty_PacketSizeUpperBound,
                                            &size, &maxPacketSize);
        servers_->logStream(stringWithFormat(
            "kAudioFileStreamProperty_PacketSizeUpperBound ost:%d propSize:%u maxPacketSzie:%u", status, size,
            maxPacketSize));
        // The queue's largest output packet is asked for only when the stream gives no upper
        // bound.
        if (status != noErr && playQ_) {
            maxPacketSize = 0;
            size = sizeof maxPacketSize;
            status = AudioQueueGetProperty(playQ_, kAudioQueueProperty_MaximumOutputPacketSize,
                                           &maxPacketSize, &size);
            servers_->logStream(stringWithFormat(
                "kAudioConverterPropertyMaximumOutputPacketSize ost:%d propSize:%u maxPacketSzie:%u", status,
                size, maxPacketSize));
        }
        servers_->logStream(stringWithFormat("vbr maxPacketSize:%u", maxPacketSize));
        // One second of worst-case packets. Example: 1441 bytes at 44100 Hz and 1152 frames give
        // 55163, which is rounded up below to 55296. When no size is found, 32768 stays.
        if (maxPacketSize != 0 && f != 0) bufferSize = truncated(maxPacketSize * r / f);
    }
    bufferSize = (bufferSize + 1023) / 1024 * 1024;
    if (bufferSize > kLargestBufferSize) bufferSize = kLargestBufferSize;
    bufferSize_ = bufferSize;
    servers_->logStream(stringWithFormat("max packet size:%u contentCount:%u", bufferSize, contentCount_));

    // The flags are reset before the failure check, so a failed set-up leaves a player that is
    // neither paused nor started.
    isPaused_ = false;
    hasStream_ = false;
    isSeeking_ = false;
    isStarted_ = false;
    isDonePlaying_ = false;
    isDoneStream_ = false;
    if (failed) return;

    currentPacket_.reset();
    pBufs_.clear();
    availableBuffers_.clear();
    for (std::size_t i = 0; i < kBufferCount; ++i) {
        std::unique_ptr<playStreamDataBuffer> record = playStreamDataBuffer::make();
        // A failed allocation stops at the buffers already made: the player runs with fewer, and
        // with none it never starts.
        if (AudioQueueAllocateBuffer(playQ_, bufferSize, &record->aqb) != noErr) {
            servers_->logError(stringWithFormat("error allocating play buffer:%u", static_cast<unsigned>(i)));
            break;
        }
        // mUserData lets bufferRelease find the record of a returned buffer.
        record->aqb->mUserData = record.get();
        availableBuffers_.push_back(record.get());
        pBufs_.push_back(std::move(record));
    }
    if (pBufs_.empty()) return;
    servers_->logAudio("speechStreamReady buffers available");
    // The queue is not started here; the first buffer that speechStreamPackets queues starts it.
    queueNextBuffer();
}

void playAudioStream::speechStreamPackets(speechStream*) {
    // The queue starts only once, after the first buffer this loop queues; later passes only
    // refill.
    while (!isDonePlaying_ && !isPaused_ && !availableBuffers_.empty() && queueNextBuffer()) {
        if (isStarted_) continue;
        servers_->logAudio("starting audioQueue");
        isStarted_ = true;
        AudioQueueStart(playQ_);
    }
}

bool playAudioStream::speechStreamEnded(speechStream*) {
    if (!playQ_ || pBufs_.empty()) return true;  // set-up failed: nothing plays
    // A buffer still out, a pause or a completion on its way: the player finishes the request.
    if (availableBuffers_.size() < pBufs_.size() || isPaused_ || isDonePlaying_) return false;
    if (!isStarted_) return true;  // nothing was ever queued
    // Everything queued has played and nothing more comes: stop, as the last buffer's release would
    // have had the download already ended.
    isDoneStream_ = true;
    servers_->logStream(stringWithFormat("stream end stopping audioqueue played:%u", packetCount_));
    stopQueue();
    return false;
}

void playAudioStream::stopQueue() {
    // Stops at once only after stop() has set stopped_. Otherwise the queue plays out the buffers
    // it holds and then stops, which the running listener reports.
    AudioQueueStop(playQ_, stopped_);
}

bool playAudioStream::takeNextGroup() {
    const std::shared_ptr<speechStream> stream = spStr_.lock();
    // A parser that is gone reads as no more groups.
    currentPacket_ = stream ? stream->getNextPacket() : nullptr;
    return currentPacket_ != nullptr;
}

bool playAudioStream::queueNextBuffer() {
    if (isPaused_) return false;
    if (!currentPacket_ && !takeNextGroup()) return false;
    // A skip that stop() asked for is carried out before anything more is queued.
    if (isSeeking_) return skipToSeekPoint();
    return fillBuffer();
}

bool playAudioStream::fillBuffer() {
    if (availableBuffers_.empty()) return false;
    playStreamDataBuffer* record = availableBuffers_.front();
    const std::uint32_t capacity = record->aqb->mAudioDataBytesCapacity;

    // The first packet: from the next group when this one is used up. A packet larger than a whole
    // buffer cannot be played; it is passed over.
    AudioStreamPacketDescription* first = nullptr;
    for (;;) {
        first = currentPacket_->getNextDesc();
        if (!first) {
            if (!takeNextGroup()) return false;
            continue;
        }
        if (first->mDataByteSize <= capacity) break;
        servers_->logError(
            stringWithFormat("packet of %u bytes skipped: larger than a play buffer of %u bytes",
                             first->mDataByteSize, capacity));
        // The skipped packet still counts toward packetCount_, which keeps the content positions
        // in step.
        packetCount_ += currentPacket_->skipNext(1);
    }
    availableBuffers_.pop_front();
    // The record holds the group until the buffer comes back, since the descriptions handed to the
    // queue point into it.
    record->ps = currentPacket_;

    // At most half a second of packets, so that the first sound comes early.
    std::uint32_t n = currentPacket_->getDescCountFor(capacity - 4);
    // Example: with 19 packets in half a second, a count of 50 becomes 19, while 21 stays. A half
    // second of 0 packets still allows one.
    if (n > packetsHalfSec_ + 2) n = std::max<std::uint32_t>(packetsHalfSec_, 1);
    // The buffer ends exactly where the content does.
    const bool contentEnd = hasAd_ && packetCount_ < contentCount_ && contentCount_ <= packetCount_ + n;
    if (contentEnd) {
        isPaused_ = true;
        n = contentCount_ - packetCount_;
    }

    // The packets are counted before the fetch, so a run that fetchNext skips as too large still
    // counts.
    packetCount_ += n;
    AudioQueueBufferRef buffer = record->aqb;
    buffer->mAudioDataByteSize = currentPacket_->fetchNext(buffer, n);
    record->packetCount = n;
    servers_->logStream(stringWithFormat("queued buffer:%08x, size:%u, desc:%08x, count:%u", hex32(buffer),
                                         buffer->mAudioDataByteSize, hex32(first), n));
    // A byte count of zero means fetchNext skipped the run, and it is handled like a failed
    // enqueue.
    const OSStatus status = buffer->mAudioDataByteSize > 0 ? AudioQueueEnqueueBuffer(playQ_, buffer, n, first)
                                                           : kAudioQueueErr_BufferEmpty;
    if (status != noErr) {
        // Nothing of these packets will play; the buffer is free again.
        servers_->logError(stringWithFormat("AudioQueueEnqueueBuffer: %d", status));
        record->ps.reset();
        // The buffer goes back at the front, so this same buffer is tried next.
        availableBuffers_.push_front(record);
        if (contentEnd) stopQueue();
        return false;
    }
    // Unless stop() has run, this is not immediate: the queued content plays out, and then the
    // listener sees the queue stop while paused.
    if (contentEnd) stopQueue();
    return true;
}

bool playAudioStream::skipToSeekPoint() {
    const bool noExtraAudio = streamDuration_ == contentDuration_;
    for (;;) {
        std::uint32_t need = seekToPD_ > packetCount_ ? seekToPD_ - packetCount_ : 0;
        // skipNext stops at the group's end, so without extra audio this drains the rest of the
        // group once the seek point is reached.
        if (packetCount_ >= seekToPD_ && noExtraAudio) need = currentPacket_->numberPackets();
        const std::uint32_t skipped = currentPacket_->skipNext(need);
        packetCount_ += skipped;
        // Fewer skipped than needed means the group ran out, and the count carries on into the
        // next group.
        if (skipped < need) {
            servers_->logStream(stringWithFormat("skipped:%u need:%u", skipped, need));
            if (!takeNextGroup()) return false;
            continue;
        }
        if (noExtraAudio) {
            // Without extra audio everything left is skipped, also what is still to come.
            servers_->logStream("queueNextBuffer skipping to end of content");
            if (!takeNextGroup()) return false;
            continue;
        }
        break;
    }
    isSeeking_ = false;
    servers_->logStream(stringWithFormat("done skipping:%u to packetCount:%u", seekToPD_, packetCount_));
    // With hasAd the skip ends in a pause: the queue stopping while paused makes the listener
    // report the content done, and play() resumes from the seek point.
    if (hasAd_) {
        isPaused_ = !noExtraAudio;
        stopQueue();
        return false;
    }
    // Otherwise playing goes on from the seek point.
    return fillBuffer();
}

bool playAudioStream::bufferRelease(AudioQueueBufferRef buffer) {
    auto* record = static_cast<playStreamDataBuffer*>(buffer->mUserData);
    playedCount_ += record->packetCount;
    record->ps.reset();
    availableBuffers_.push_back(record);
    // Paused at the content's end with all the content played back: nothing is queued until
    // play().
    if (isPaused_ && hasAd_ && playedCount_ == contentCount_) return false;
    if (!isDoneStream_) {
        const std::shared_ptr<speechStream> stream = spStr_.lock();
        // The end of the download is noticed here once. After that, the queue stops when the last
        // buffer comes back.
        if (stream && stream->hasEnd()) {
            isDoneStream_ = true;
            servers_->logStream("buffer release hasEnd detected");
        }
    }
    if (isDoneStream_ && availableBuffers_.size() == pBufs_.size()) {
        stopQueue();
        servers_->logStream(stringWithFormat("bufferRelease stopping audioqueue played:%u", packetCount_));
        return false;
    }
    return true;
}

void playAudioStream::play() {
    // Only a paused player, or one with a stream that has not started, is resumed; any other call
    // does nothing.
    if (!(isPaused_ || (hasStream_ && !isStarted_)) || !playQ_) return;
    isStarted_ = true;
    if (isPaused_) {
        isPaused_ = false;
        servers_->logAudio("restarting from pause");
        // Every free buffer is refilled from where the pause left off before the queue restarts.
        while (!isDonePlaying_ && !availableBuffers_.empty() && queueNextBuffer()) {
        }
    }
    const OSStatus status = AudioQueueStart(playQ_);
    if (status != noErr) {
        isStarted_ = false;
        servers_->logError(stringWithFormat("can't play, status:%d", status));
    }
}

void playAudioStream::stop() {
    // Ignored until the queue runs, and while a skip is already pending.
    if (!isPlaying_ || isSeeking_) return;
    const std::uint32_t f = asbd_.mFramesPerPacket;
    const double r = asbd_.mSampleRate;
    const std::uint32_t contentPackets = truncated(f > 1 ? r * contentDuration_ / f : r * contentDuration_);
    // Elapsed seconds are counted from the packets queued, not the packets played. Example: 300
    // packets of 1152 frames at 44100 Hz give 7.84 s.
    const double elapsed = r > 0 ? (f > 1 ? packetCount_ * double(f) / r : packetCount_ / r) : 0;
    servers_->logAudio(stringWithFormat(f > 1 ? "stop vbr packets:%u time:%f" : "stop cbr packets:%u time:%f",
                                        packetCount_, elapsed));
    // From now on stopQueue stops the queue at once.
    stopped_ = true;
    // When all the audio is content, the rest of it is skipped. Otherwise the content is skipped
    // only when more than 0.2 s of it is left: with 10 s of content and 7.84 s elapsed, seekToPD_
    // becomes 382.
    if (contentDuration_ >= streamDuration_) {
        seekToPD_ = contentPackets;
        isSeeking_ = true;
    } else if (contentDuration_ > elapsed + 0.2) {
        seekToPD_ = contentPackets;
        isSeeking_ = true;
        servers_->logStream(stringWithFormat("set seekto:%u", seekToPD_));
    }
}

double playAudioStream::currentTime() {
    // Answers 0 before the queue runs, and when the timestamp lacks a valid sample time or host
    // time.
    if (!isPlaying_ || !playQ_) return 0;
    AudioTimeStamp time{};
    constexpr std::uint32_t kBoth = kAudioTimeStampSampleTimeValid | kAudioTimeStampHostTimeValid;
    if (AudioQueueGetCurrentTime(playQ_, &time) != noErr || (time.mFlags & kBoth) != kBoth) return 0;
    servers_->logAudio(stringWithFormat("playAudioStream time:%f", time.mSampleTime));
    return time.mSampleTime;
}

void playAudioStream::MyAudioQueueOutputCallback(void* player, AudioQueueRef, AudioQueueBufferRef buffer) {
    auto* self = static_cast<playAudioStream*>(player);
    // A returned buffer is refilled at once unless bufferRelease says to hold.
    if (self->bufferRelease(buffer)) self->queueNextBuffer();
}

void playAudioStream::MyAudioQueuePropertyListenerProc(void* player, AudioQueueRef queue,
                                                       AudioQueuePropertyID propertyID) {
    if (propertyID != kAudioQueueProperty_IsRunning) return;
    auto* self = static_cast<playAudioStream*>(player);
    std::uint32_t running = 0;
    std::uint32_t size = sizeof running;
    if (AudioQueueGetProperty(queue, kAudioQueueProperty_IsRunning, &running, &size) != noErr) return;
    if (running != 0) {
        self->isPlaying_ = true;
        return;
    }
    // A stop while paused is the pause at the content's end. The listener stays installed, so a
    // later restart through play() is heard too.
    if (self->isPaused_) {
        self->performOnMain(&playStreamDelegate::playStreamContentDone);
        return;
    }
    // Any other stop is final: the listener is removed and playStreamDone follows.
    AudioQueueRemovePropertyListener(queue, kAudioQueueProperty_IsRunning, MyAudioQueuePropertyListenerProc,
                                     player);
    self->isDonePlaying_ = true;
    self->isPlaying_ = false;
    self->performOnMain(&playStreamDelegate::playStreamDone);
}

// The player may be gone by the time the main thread runs it: then nothing happens.
void playAudioStream::performOnMain(void (playStreamDelegate::*completion)(playAudioStream*)) {
    platform::RunLoop::performOnMainThread(
        [weak = weak_from_this(), completion] {
            const std::shared_ptr<playAudioStream> player = weak.lock();
            if (player && player->notifyDelegate_) (player->notifyDelegate_->*completion)(player.get());
        },
        false);
}
