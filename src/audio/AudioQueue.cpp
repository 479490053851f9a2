/*
 * Implements output audio queues: each queue owns its device, context and a QueueThread on which
 * the MP3 decoder and the one OpenAL streaming source live, and every public call except dispose's
 * own ordering runs its work there through onQueue and waits. Enqueue decodes a buffer's packets
 * to 16-bit PCM and appends it to the source; service(), called by the thread or, on a loopback
 * device, by clock moves, hands back played buffers in order, restarts the source after an
 * underrun and completes a pending stop. On loopback, renderUntilNow mixes exactly the frames the
 * clock says are due, optionally writing them to a WAV file. Buffers come back through the output
 * callback, performed on the client's run loop and skipped once the alive flag is cleared. Handles
 * of input queues share the type but forward every call to detail:: functions.
 */
#include "audio/AudioQueue.h"

#include "audio/AudioDevice.h"
#include "audio/AudioFile.h"
#include "audio/AudioInputQueueInternal.h"
#include "audio/MP3Decoder.h"
#include "audio/MPEGFrame.h"
#include "audio/QueueThread.h"
#include "platform/Assert.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/RunLoop.h"

#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alext.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

using namespace platform::audio;

namespace {

using platform::Clock;
using platform::audio::detail::BufferRecord;
using platform::audio::detail::QueueThread;

// Guards recordingPath and recordingError, which every queue and the two public recording
// functions share; function-local statics exist from first use.
std::mutex& recordingMutex() {
    static std::mutex m;
    return m;
}
// Copied into each loopback queue when it is created, so naming a new path affects only queues
// made afterwards.
std::filesystem::path& recordingPath() {
    static std::filesystem::path path;
    return path;
}
// The first recording that could not be written since the path was last named.
std::optional<platform::Error>& recordingError() {
    static std::optional<platform::Error> error;
    return error;
}

// One enqueued buffer and the OpenAL buffer holding its decoded audio (0 when it decoded to none).
struct QueuedBuffer {
    // Points into the queue's buffers vector; the record stays owned there.
    BufferRecord* record;
    // 0 also means the entry is not on the source, so releasePlayed hands it back without using up
    // a processed count.
    ALuint alBuffer;
    std::uint64_t frames;  // decoded frames, at the stream's rate
};

// One registration; removal matches property, proc and userData together.
struct Listener {
    AudioQueuePropertyID property;
    AudioQueuePropertyListenerProc proc;
    void* userData;
};

}  // namespace

// Also serves as the handle of an input queue, in which case only format and input are set and
// every public call forwards.
struct platform::audio::OpaqueAudioQueue {
    OpaqueAudioQueue(const AudioStreamBasicDescription& format, AudioQueueOutputCallback callback,
                     void* userData, platform::RunLoop* runLoop, std::string_view mode)
        : format(format), callback(callback), userData(userData), runLoop(runLoop), mode(mode) {}
    // A handle of an input queue, which does all its work itself.
    OpaqueAudioQueue(const AudioStreamBasicDescription& format, detail::InputQueue* input)
        : format(format), callback(nullptr), userData(nullptr), runLoop(nullptr), input(input) {}

    // Fixed at creation.
    const AudioStreamBasicDescription format;
    const AudioQueueOutputCallback callback;
    void* const userData;
    platform::RunLoop* const runLoop;
    const std::string mode;
    detail::InputQueue* const input = nullptr;  // an input queue's (owned; AudioQueueDispose ends it)
    // Set by AudioQueueNewOutput before the thread exists; closed by closeDeviceOf after the
    // thread has stopped.
    ALCdevice* device = nullptr;
    ALCcontext* context = nullptr;
    bool loopback = false;
    // Both set for loopback devices only; 0 otherwise.
    int deviceRate = 0;
    int deviceChannels = 0;
    // Snapshot of recordingPath at creation; empty means this queue records nothing.
    std::filesystem::path recordTo;
    // Cleared by dispose: callbacks already on their way to the run loop then do nothing.
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>>(true);

    // The clock observer's way to the queue, cut by dispose (the clock may still hold a copy).
    struct ClockLink {
        std::mutex mutex;
        OpaqueAudioQueue* queue = nullptr;
    };
    // Made only for loopback queues.
    std::shared_ptr<ClockLink> clockLink;
    int clockObserver = 0;

    std::unique_ptr<QueueThread> thread;

    // --- Touched on the queue's thread only ---
    ALuint source = 0;
    std::unique_ptr<MP3Decoder> decoder;
    std::vector<std::unique_ptr<BufferRecord>> buffers;
    // In enqueue order; entries with an OpenAL buffer are in the same order as the buffers queued
    // on the source.
    std::deque<QueuedBuffer> queued;
    std::vector<Listener> listeners;
    bool running = false;
    bool stopping = false;           // stop once the queued buffers have played
    // sampleTime adds the source's offset into its current buffer to this.
    std::uint64_t framesPlayed = 0;  // of released buffers, at the stream's rate
    // Loopback rendering: frames are due from renderOrigin on, at the device's rate.
    bool renderOriginSet = false;
    bool renderOriginVirtual = false;
    Clock::time_point renderOrigin;
    std::uint64_t framesRendered = 0;  // since renderOrigin
    // What was played, written as it is rendered; made at the first audio or stop. Dropped after a
    // failed write, which is reported once.
    std::unique_ptr<WaveFileWriter> recording;
    bool recordingFailed = false;
    // Written into the recording only when audible audio follows, so silence at the end before a
    // stop is never kept; start and finishStop drop it.
    std::uint64_t pendingSilence = 0;  // frames rendered dry since the last audio

    void start();
    void stop(bool immediate);
    OSStatus enqueue(AudioQueueBuffer* buffer, std::uint32_t count,
                     const AudioStreamPacketDescription* descriptions);
    BufferRecord* recordOf(const AudioQueueBuffer* buffer);
    std::uint64_t sampleTime();
    void service();
    void teardown();

private:
    void playIfDry();
    void releasePlayed();
    void release(BufferRecord* record);
    void renderUntilNow();
    std::uint64_t deviceFramesLeft();
    void render(std::uint64_t frames, bool audible);
    void finishStop();
    // Recording what a loopback queue plays (recordTo set).
    bool openRecording();
    void record(std::span<const float> samples);
    void recordingFailedWith(const platform::Error& error);
    void notifyListeners(AudioQueuePropertyID property);
    // Matches the decoder's 16-bit interleaved output; supportedFormat already limited channels to
    // 1 or 2.
    ALenum alFormat() const { return format.mChannelsPerFrame == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16; }
};

using Queue = OpaqueAudioQueue;

void Queue::start() {
    if (running) {
        stopping = false;  // started again while stopping: plays on
        return;
    }
    // A stop asked for before the start still applies: the queued buffers play, then it stops.
    running = true;
    // A new origin, so time that passed while stopped is never rendered.
    renderOriginSet = false;
    pendingSilence = 0;
    if (loopback) renderUntilNow();  // sets the origin: frames are due from now on
    // Buffers enqueued before the start were not played by enqueue, which only plays while
    // running.
    playIfDry();
    notifyListeners(kAudioQueueProperty_IsRunning);
}

// An immediate stop runs finishStop even when not running, so it also returns buffers enqueued
// before any start; it notifies listeners only if the queue was running.
void Queue::stop(bool immediate) {
    if (immediate) {
        finishStop();
        return;
    }
    // Nothing left to play: a running queue stops now; a stopped one has nothing to do.
    if (queued.empty()) {
        if (running) finishStop();
        return;
    }
    // service or renderUntilNow calls finishStop once queued empties.
    stopping = true;
}

void Queue::finishStop() {
    // Only a real running-to-stopped change flushes the recording and notifies listeners.
    const bool wasRunning = running;
    running = false;
    stopping = false;
    framesPlayed = sampleTime();  // of a buffer cut short too
    alSourceStop(source);
    // Whatever is still queued did not play (or not to its end): it comes back now.
    ALint onSource = 0;
    // Takes every buffer off the source, processed or not, then deletes them; the records go back
    // in enqueue order, including those that decoded to nothing.
    alGetSourcei(source, AL_BUFFERS_QUEUED, &onSource);
    std::vector<ALuint> names(static_cast<std::size_t>(onSource));
    if (onSource > 0) alSourceUnqueueBuffers(source, onSource, names.data());
    if (!names.empty()) alDeleteBuffers(static_cast<ALsizei>(names.size()), names.data());
    while (!queued.empty()) {
        BufferRecord* record = queued.front().record;
        queued.pop_front();
        release(record);
    }
    pendingSilence = 0;
    renderOriginSet = false;
    if (!wasRunning) return;
    // At each stop the file holds all that played so far.
    if (loopback && !recordTo.empty() && openRecording()) {
        platform::Error error;
        if (!recording->flush(&error)) recordingFailedWith(error);
    }
    notifyListeners(kAudioQueueProperty_IsRunning);
}

// Once creation or a write has failed, this queue never tries again.
bool Queue::openRecording() {
    if (recording) return true;
    if (recordingFailed) return false;
    platform::Error error;
    recording = WaveFileWriter::create(recordTo, deviceRate, deviceChannels, &error);
    if (!recording) recordingFailedWith(error);
    return recording != nullptr;
}

void Queue::record(std::span<const float> samples) {
    if (!openRecording()) return;
    platform::Error error;
    if (!recording->append(samples, &error)) recordingFailedWith(error);
}

// recordingFailed stops further attempts, so each queue logs at most one failure; only the first
// failure across all queues is kept until a path is named again.
void Queue::recordingFailedWith(const platform::Error& error) {
    recording.reset();
    recordingFailed = true;
    platform::log(platform::LogLevel::Error, "audio queue: " + error.localizedDescription());
    std::lock_guard<std::mutex> lock(recordingMutex());
    if (!recordingError()) recordingError() = error;
}

// Identity lookup by the address of the record's buffer member; a freed buffer or another queue's
// buffer gives nullptr.
BufferRecord* Queue::recordOf(const AudioQueueBuffer* buffer) {
    for (auto& record : buffers)
        if (&record->buffer == buffer) return record.get();
    return nullptr;
}

// Checks in order: known buffer, not already queued, non-empty, within capacity with descriptions,
// then each description inside the bytes. For example, size 1000 and a packet at offset 900 of 200
// bytes gives 1100 > 1000 and is rejected; the 64-bit sum cannot overflow.
OSStatus Queue::enqueue(AudioQueueBuffer* buffer, std::uint32_t count,
                        const AudioStreamPacketDescription* descriptions) {
    BufferRecord* record = recordOf(buffer);
    if (!record) return kAudioQueueErr_InvalidBuffer;
    if (record->enqueued) return kAudioQueueErr_BufferInQueue;
    const std::uint32_t size = buffer->mAudioDataByteSize;
    if (size == 0) return kAudioQueueErr_BufferEmpty;
    if (size > buffer->mAudioDataBytesCapacity || count == 0 || !descriptions)
        return kAudioQueueErr_InvalidPacketDescription;
    for (std::uint32_t i = 0; i < count; ++i) {
        const AudioStreamPacketDescription& d = descriptions[i];
        if (d.mStartOffset < 0 || d.mDataByteSize == 0 ||
            static_cast<std::uint64_t>(d.mStartOffset) + d.mDataByteSize > size)
            return kAudioQueueErr_InvalidPacketDescription;
    }

    // PCM at the stream's rate, interleaved; it may be empty when the packets yield no audio.
    const std::vector<std::int16_t> pcm =
        decoder->decode({static_cast<const std::uint8_t*>(buffer->mAudioData), size}, {descriptions, count});
    // For example 2304 stereo samples make 1152 frames; an empty result keeps alBuffer 0 but the
    // entry still queues, so it comes back after earlier buffers.
    QueuedBuffer entry{record, 0, pcm.size() / format.mChannelsPerFrame};
    if (entry.frames > 0) {
        // A source that ran dry counts every buffer on it as played: what did play goes first.
        // (A queue that is not running has none: its stop took them all.)
        ALint state = 0;
        alGetSourcei(source, AL_SOURCE_STATE, &state);
        if (running && state == AL_STOPPED) releasePlayed();
        alGenBuffers(1, &entry.alBuffer);
        // Uses the stream's rate; OpenAL converts it to the device's rate when mixing.
        alBufferData(entry.alBuffer, alFormat(), pcm.data(),
                     static_cast<ALsizei>(entry.frames * format.mChannelsPerFrame * sizeof(std::int16_t)),
                     static_cast<ALsizei>(format.mSampleRate));
        alSourceQueueBuffers(source, 1, &entry.alBuffer);
    }
    record->enqueued = true;
    queued.push_back(entry);
    // Restarts a source that ran dry before this buffer came.
    if (running) playIfDry();
    return noErr;
}

// Starts the source again when it ran dry (or never played) and audio is queued on it. Buffers that
// played must have been released first, or they would play again.
void Queue::playIfDry() {
    ALint state = 0;
    alGetSourcei(source, AL_SOURCE_STATE, &state);
    if (state == AL_PLAYING) return;
    ALint onSource = 0;
    alGetSourcei(source, AL_BUFFERS_QUEUED, &onSource);
    if (onSource > 0) alSourcePlay(source);
}

// Hands back, in order, the buffers whose audio has played.
void Queue::releasePlayed() {
    ALint processed = 0;
    alGetSourcei(source, AL_BUFFERS_PROCESSED, &processed);
    while (!queued.empty()) {
        QueuedBuffer entry = queued.front();
        if (entry.alBuffer != 0) {
            if (processed == 0) break;
            ALuint name = 0;
            alSourceUnqueueBuffers(source, 1, &name);
            alDeleteBuffers(1, &name);
            --processed;
            // The whole buffer counts as played, moving sampleTime's base past it.
            framesPlayed += entry.frames;
        }
        queued.pop_front();
        release(entry.record);
    }
}

// The record is free again before the callback runs, so the client may enqueue it from there.
void Queue::release(BufferRecord* record) {
    record->enqueued = false;
    AudioQueueBuffer* buffer = &record->buffer;
    if (!runLoop) {
        callback(userData, this, buffer);
        return;
    }
    // The captured alive pointer outlives the queue; after dispose the performed call does
    // nothing, and the queue pointer is only used while alive.
    runLoop->perform(
        [alive = alive, callback = callback, userData = userData, queue = this, buffer] {
            if (*alive) callback(userData, queue, buffer);
        },
        mode);
}

// The offset is within the buffer now playing; a negative value counts as 0.
std::uint64_t Queue::sampleTime() {
    ALint offset = 0;
    alGetSourcei(source, AL_SAMPLE_OFFSET, &offset);
    return framesPlayed + static_cast<std::uint64_t>(std::max(offset, 0));
}

// Called by the queue thread's own servicing and, on loopback, by the clock observer; a stopped
// queue does nothing.
void Queue::service() {
    if (!running) return;
    if (loopback) {
        renderUntilNow();
        return;
    }
    releasePlayed();
    if (queued.empty()) {
        if (stopping) finishStop();
        return;
    }
    playIfDry();  // after an underrun the source stopped; later buffers play on
}

// Plays the loopback device up to the clock's time: each stretch of audio to its end, releasing
// buffers as they finish, and dry stretches as silence (or, when stopping, not at all).
void Queue::renderUntilNow() {
    const Clock::time_point now = Clock::now();
    const bool virtualTime = Clock::isVirtual();
    // The first call only anchors the origin and renders nothing; a switch between real and
    // virtual time anchors again, since time across the switch is not measured.
    if (!renderOriginSet || renderOriginVirtual != virtualTime) {
        renderOriginSet = true;
        renderOriginVirtual = virtualTime;
        renderOrigin = now;
        framesRendered = 0;
        return;
    }
    if (now <= renderOrigin) return;
    const double seconds = std::chrono::duration<double>(now - renderOrigin).count();
    // Rounded down, so part of a frame waits for the next move: 10.5 ms at 48000 Hz gives 504
    // frames.
    const auto due = static_cast<std::uint64_t>(std::floor(seconds * deviceRate));
    // Stretches end where the audio on the source ends, so each buffer is released right when it
    // finishes. For example, 500 due with 120 left renders 120, releases, then counts 380 as
    // silence if nothing else was queued.
    while (running && framesRendered < due) {
        const std::uint64_t left = deviceFramesLeft();
        std::uint64_t frames = due - framesRendered;
        if (left > 0) {
            frames = std::min(frames, left);
            render(frames, true);
        } else if (stopping) {
            finishStop();
            break;
        } else {
            render(frames, false);
        }
        framesRendered += frames;
        releasePlayed();
        if (queued.empty() && stopping) finishStop();
    }
}

// Frames of the device until the audio on the source ends: at least 1 while it plays.
std::uint64_t Queue::deviceFramesLeft() {
    ALint state = 0;
    alGetSourcei(source, AL_SOURCE_STATE, &state);
    if (state != AL_PLAYING) return 0;
    ALint processed = 0;
    alGetSourcei(source, AL_BUFFERS_PROCESSED, &processed);
    std::uint64_t frames = 0;
    for (const QueuedBuffer& entry : queued) {
        if (entry.alBuffer == 0) continue;
        if (processed > 0) {
            --processed;
            continue;
        }
        frames += entry.frames;
    }
    ALint offset = 0;
    alGetSourcei(source, AL_SAMPLE_OFFSET, &offset);
    frames -= std::min<std::uint64_t>(frames, static_cast<std::uint64_t>(std::max(offset, 0)));
    const double deviceFrames = std::ceil(static_cast<double>(frames) * deviceRate / format.mSampleRate);
    return std::max<std::uint64_t>(1, static_cast<std::uint64_t>(deviceFrames));
}

// A dry stretch only adds to pendingSilence; audible stretches are mixed in slices of 32768
// frames, which bounds the mix buffer.
void Queue::render(std::uint64_t frames, bool audible) {
    const std::size_t channels = static_cast<std::size_t>(deviceChannels);
    if (!audible) {
        // Nothing plays on this device but the queue: the mix of a dry stretch is silence.
        pendingSilence += frames;
        return;
    }
    const bool recordingOn = !recordTo.empty();
    constexpr std::uint64_t kSlice = 1 << 15;
    std::vector<float> mix;
    // Held silence is written before the new audio, so the file keeps the gap's length.
    if (recordingOn && pendingSilence > 0) {
        mix.assign(static_cast<std::size_t>(std::min(kSlice, pendingSilence)) * channels, 0.0f);
        for (std::uint64_t done = 0; done < pendingSilence; done += kSlice)
            record(
                {mix.data(), static_cast<std::size_t>(std::min(kSlice, pendingSilence - done)) * channels});
        pendingSilence = 0;
    }
    for (std::uint64_t done = 0; done < frames; done += kSlice) {
        const std::uint64_t n = std::min(kSlice, frames - done);
        mix.resize(static_cast<std::size_t>(n) * channels);
        // Mixing moves the loopback device forward and so the source's offset and processed count;
        // it happens even when nothing is recorded.
        alcRenderSamplesSOFT(device, mix.data(), static_cast<ALCsizei>(n));
        if (recordingOn) record(mix);
    }
}

void Queue::notifyListeners(AudioQueuePropertyID property) {
    const std::vector<Listener> listening = listeners;  // a listener may remove itself
    for (const Listener& l : listening)
        if (l.property == property) l.proc(l.userData, this, property);
}

// Runs on the queue's thread: detaches buffers from the source before deleting it, deletes OpenAL
// buffers still listed, frees every buffer record without any callback, then clears the thread's
// context before the context is destroyed elsewhere.
void Queue::teardown() {
    if (source) {
        alSourceStop(source);
        alSourcei(source, AL_BUFFER, 0);
        alDeleteSources(1, &source);
    }
    for (const QueuedBuffer& entry : queued)
        if (entry.alBuffer) alDeleteBuffers(1, &entry.alBuffer);
    queued.clear();
    buffers.clear();
    listeners.clear();
    decoder.reset();
    alcSetThreadContext(nullptr);
}

namespace {

// largestLayer3FrameBytes returning 0 rules out a sample rate it does not know.
bool supportedFormat(const AudioStreamBasicDescription& format) {
    return format.mFormatID == kAudioFormatMPEGLayer3 && largestLayer3FrameBytes(format.mSampleRate) > 0 &&
           (format.mChannelsPerFrame == 1 || format.mChannelsPerFrame == 2);
}

// Runs work on the queue's thread, waits for it and returns its status; a null queue is rejected
// before anything runs. Callers forward input queues first.
template <typename Result>
OSStatus onQueue(AudioQueueRef queue, Result&& work) {
    if (!queue) return kAudioQueueErr_InvalidParameter;
    OSStatus status = noErr;
    queue->thread->sync([&] { status = work(*queue); });
    return status;
}

void closeDeviceOf(OpaqueAudioQueue& queue) {
    if (queue.context) alcDestroyContext(queue.context);
    closeDevice(queue.device);
}

}  // namespace

namespace platform::audio {

// outAQ is cleared first, so every failure leaves it null; the queue is released to the caller
// only after device, context, decoder, thread and source all exist.
OSStatus AudioQueueNewOutput(const AudioStreamBasicDescription* inFormat,
                             AudioQueueOutputCallback inCallbackProc, void* inUserData,
                             platform::RunLoop* inCallbackRunLoop, std::string_view inCallbackRunLoopMode,
                             std::uint32_t inFlags, AudioQueueRef* outAQ) {
    if (!outAQ) return kAudioQueueErr_InvalidParameter;
    *outAQ = nullptr;
    if (!inFormat || !inCallbackProc || inFlags != 0) return kAudioQueueErr_InvalidParameter;
    if (!supportedFormat(*inFormat)) return kAudioQueueErr_UnsupportedFormat;

    auto queue = std::make_unique<OpaqueAudioQueue>(*inFormat, inCallbackProc, inUserData, inCallbackRunLoop,
                                                    inCallbackRunLoopMode);
    queue->device = openDevice();
    // Each queue's thread makes its own context current with alcSetThreadContext, so several
    // queues do not contend for one process-wide current context.
    if (!queue->device || !alcIsExtensionPresent(queue->device, "ALC_EXT_thread_local_context")) {
        closeDevice(queue->device);
        return kAudioQueueErr_NoDevice;
    }
    queue->context = alcCreateContext(queue->device, contextAttributes(queue->device));
    queue->loopback = isLoopbackDevice(queue->device);
    if (queue->loopback) {
        queue->deviceRate = loopbackRate();
        queue->deviceChannels = loopbackChannels();
        std::lock_guard<std::mutex> lock(recordingMutex());
        queue->recordTo = recordingPath();
    }
    queue->decoder = MP3Decoder::create(*inFormat);
    if (!queue->context || !queue->decoder) {
        closeDeviceOf(*queue);
        // No context means no usable device; otherwise the decoder failed, which is a format
        // problem.
        return queue->context ? kAudioQueueErr_UnsupportedFormat : kAudioQueueErr_NoDevice;
    }

    OpaqueAudioQueue* q = queue.get();
    const bool loopback = q->loopback;
    // The first function returns false only for a loopback queue while the clock runs virtual
    // time; then the clock observer registered below drives service().
    q->thread = std::make_unique<QueueThread>([loopback] { return !(loopback && Clock::isVirtual()); },
                                              [q] { q->service(); });
    bool sourceMade = false;
    q->thread->sync([&] {
        alcSetThreadContext(q->context);
        // Clears any earlier error, so only a failure of alGenSources counts.
        alGetError();
        alGenSources(1, &q->source);
        if (alGetError() != AL_NO_ERROR) return;
        // A plain, unplaced voice: played at full gain as the stream's channels.
        alSourcei(q->source, AL_SOURCE_RELATIVE, AL_TRUE);
        alSource3f(q->source, AL_POSITION, 0, 0, 0);
        alSourcef(q->source, AL_ROLLOFF_FACTOR, 0);
        alSourcei(q->source, AL_DIRECT_CHANNELS_SOFT, AL_TRUE);
        sourceMade = true;
    });
    if (!sourceMade) {
        // The thread-local context must be cleared on the thread before the device closes.
        q->thread->sync([q] { q->teardown(); });
        q->thread.reset();
        closeDeviceOf(*q);
        return kAudioQueueErr_NoDevice;
    }
    if (loopback) {
        // The observer holds its own copy of the link; dispose nulls the link under its mutex, so
        // an observer already running finishes before dispose goes on.
        q->clockLink = std::make_shared<OpaqueAudioQueue::ClockLink>();
        q->clockLink->queue = q;
        q->clockObserver = Clock::addObserver([link = q->clockLink] {
            std::lock_guard<std::mutex> lock(link->mutex);
            // Waits for the queue's thread, so a clock move returns only after the queue has
            // rendered up to it.
            if (OpaqueAudioQueue* linked = link->queue) linked->thread->sync([linked] { linked->service(); });
        });
    }
    // The handle owns the queue until AudioQueueDispose.
    *outAQ = queue.release();
    return noErr;
}

OSStatus AudioQueueAllocateBuffer(AudioQueueRef inAQ, std::uint32_t inBufferByteSize,
                                  AudioQueueBufferRef* outBuffer) {
    if (!outBuffer || inBufferByteSize == 0) return kAudioQueueErr_InvalidParameter;
    if (auto* input = detail::inputQueueOf(inAQ))
        return detail::inputAllocateBuffer(*input, inBufferByteSize, outBuffer);
    return onQueue(inAQ, [&](OpaqueAudioQueue& q) {
        // Each record is its own allocation, so the buffer address handed out stays valid as the
        // vector grows.
        q.buffers.push_back(std::make_unique<BufferRecord>(inBufferByteSize));
        *outBuffer = &q.buffers.back()->buffer;
        return noErr;
    });
}

OSStatus AudioQueueFreeBuffer(AudioQueueRef inAQ, AudioQueueBufferRef inBuffer) {
    if (auto* input = detail::inputQueueOf(inAQ)) return detail::inputFreeBuffer(*input, inBuffer);
    return onQueue(inAQ, [&](OpaqueAudioQueue& q) {
        BufferRecord* record = q.recordOf(inBuffer);
        if (!record) return kAudioQueueErr_InvalidBuffer;
        if (record->enqueued) return kAudioQueueErr_BufferInQueue;
        // Destroys the record, invalidating the buffer pointer the client held.
        std::erase_if(q.buffers, [record](const auto& r) { return r.get() == record; });
        return noErr;
    });
}

OSStatus AudioQueueEnqueueBuffer(AudioQueueRef inAQ, AudioQueueBufferRef inBuffer,
                                 std::uint32_t inNumPacketDescs,
                                 const AudioStreamPacketDescription* inPacketDescs) {
    // Input queues get no packet descriptions.
    if (auto* input = detail::inputQueueOf(inAQ)) return detail::inputEnqueueBuffer(*input, inBuffer);
    return onQueue(inAQ,
                   [&](OpaqueAudioQueue& q) { return q.enqueue(inBuffer, inNumPacketDescs, inPacketDescs); });
}

OSStatus AudioQueueStart(AudioQueueRef inAQ) {
    if (auto* input = detail::inputQueueOf(inAQ)) return detail::inputStart(*input);
    return onQueue(inAQ, [](OpaqueAudioQueue& q) {
        q.start();
        return noErr;
    });
}

OSStatus AudioQueueStop(AudioQueueRef inAQ, bool inImmediate) {
    if (auto* input = detail::inputQueueOf(inAQ)) return detail::inputStop(*input);
    return onQueue(inAQ, [&](OpaqueAudioQueue& q) {
        q.stop(inImmediate);
        return noErr;
    });
}

OSStatus AudioQueueDispose(AudioQueueRef inAQ, bool) {
    if (!inAQ) return kAudioQueueErr_InvalidParameter;
    if (inAQ->input) {
        detail::inputDispose(inAQ);
        return noErr;
    }
    QV_ASSERT(!inAQ->thread->onThread(), "AudioQueueDispose: called on the queue's own thread");
    // The handle is deleted when this returns, after every step below.
    std::unique_ptr<OpaqueAudioQueue> queue(inAQ);
    *queue->alive = false;
    if (queue->clockLink) {
        {
            std::lock_guard<std::mutex> lock(queue->clockLink->mutex);
            queue->clockLink->queue = nullptr;
        }
        // Removed only after the link is cut, so no observer can reach the queue during teardown.
        Clock::removeObserver(queue->clockObserver);
    }
    queue->thread->sync([&] { queue->teardown(); });
    queue->thread->stop();
    // The device closes last, after the thread that used its context has stopped.
    closeDeviceOf(*queue);
    return noErr;
}

OSStatus AudioQueueAddPropertyListener(AudioQueueRef inAQ, AudioQueuePropertyID inID,
                                       AudioQueuePropertyListenerProc inProc, void* inUserData) {
    if (!inProc) return kAudioQueueErr_InvalidParameter;
    // Only IsRunning is supported; the same registration may be added twice, and each removal
    // takes out the first match.
    if (inID != kAudioQueueProperty_IsRunning) return kAudioQueueErr_InvalidProperty;
    if (detail::inputQueueOf(inAQ)) return kAudioQueueErr_InvalidProperty;  // input queues tell no listeners
    return onQueue(inAQ, [&](OpaqueAudioQueue& q) {
        q.listeners.push_back({inID, inProc, inUserData});
        return noErr;
    });
}

OSStatus AudioQueueRemovePropertyListener(AudioQueueRef inAQ, AudioQueuePropertyID inID,
                                          AudioQueuePropertyListenerProc inProc, void* inUserData) {
    if (detail::inputQueueOf(inAQ)) return kAudioQueueErr_InvalidListener;
    return onQueue(inAQ, [&](OpaqueAudioQueue& q) {
        auto it = std::find_if(q.listeners.begin(), q.listeners.end(), [&](const Listener& l) {
            return l.property == inID && l.proc == inProc && l.userData == inUserData;
        });
        if (it == q.listeners.end()) return kAudioQueueErr_InvalidListener;
        q.listeners.erase(it);
        return noErr;
    });
}

OSStatus AudioQueueGetProperty(AudioQueueRef inAQ, AudioQueuePropertyID inID, void* outData,
                               std::uint32_t* ioDataSize) {
    if (!outData || !ioDataSize) return kAudioQueueErr_InvalidParameter;
    if (auto* input = detail::inputQueueOf(inAQ))
        return detail::inputGetProperty(*input, inID, outData, ioDataSize);
    return onQueue(inAQ, [&](OpaqueAudioQueue& q) {
        std::uint32_t value = 0;
        if (inID == kAudioQueueProperty_IsRunning)
            value = q.running ? 1 : 0;
        else if (inID == kAudioQueueProperty_MaximumOutputPacketSize)
            value = largestLayer3FrameBytes(q.format.mSampleRate);
        else
            return kAudioQueueErr_InvalidProperty;
        // Values are 4-byte unsigned integers; a smaller buffer is rejected and ioDataSize is set
        // to 4 on success.
        if (*ioDataSize < sizeof value) return kAudioQueueErr_InvalidPropertySize;
        std::memcpy(outData, &value, sizeof value);
        *ioDataSize = sizeof value;
        return noErr;
    });
}

OSStatus AudioQueueGetCurrentTime(AudioQueueRef inAQ, AudioTimeStamp* outTimeStamp) {
    if (!outTimeStamp) return kAudioQueueErr_InvalidParameter;
    if (auto* input = detail::inputQueueOf(inAQ)) return detail::inputGetCurrentTime(*input, outTimeStamp);
    return onQueue(inAQ, [&](OpaqueAudioQueue& q) {
        const auto host =
            std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch());
        *outTimeStamp = {static_cast<double>(q.sampleTime()), static_cast<std::uint64_t>(host.count()),
                         kAudioTimeStampSampleTimeValid | kAudioTimeStampHostTimeValid, 0};
        return noErr;
    });
}

namespace detail {

// Made with new and deleted only through deleteInputQueueHandle.
AudioQueueRef newInputQueueHandle(const AudioStreamBasicDescription& format, InputQueue* input) {
    return new OpaqueAudioQueue(format, input);
}

InputQueue* inputQueueOf(AudioQueueRef queue) {
    return queue ? queue->input : nullptr;
}

void deleteInputQueueHandle(AudioQueueRef queue) {
    delete queue;
}

}  // namespace detail

void recordLoopbackQueuesTo(const std::filesystem::path& wavPath) {
    std::lock_guard<std::mutex> lock(recordingMutex());
    recordingPath() = wavPath;
    // Forgets the previous error, so loopbackRecordingError reports failures for the new path
    // only.
    recordingError().reset();
}

std::optional<platform::Error> loopbackRecordingError() {
    std::lock_guard<std::mutex> lock(recordingMutex());
    // Returns a copy taken under the lock.
    return recordingError();
}

}  // namespace platform::audio
