/*
 * Implements a recording audio queue whose samples come either from a WAV fixture named by an
 * environment setting or from the default microphone through OpenAL capture. Each queue's state is
 * an InputQueue. Most entry points run their work on its QueueThread through sync, and service
 * hands full buffers back through the callback as frames fall due. For a fixture, frames fall due
 * with elapsed clock time; for the microphone, they fall due with captured samples. service is run
 * by the thread, which gets the condition "running and the clock not virtual", and by a clock
 * observer. The observer reaches the queue through a shared ClockLink that dispose clears before
 * deleting it. Level meters are read on the caller's thread under meterMutex.
 */
#include "audio/AudioInputQueue.h"

#include "audio/AudioDevice.h"
#include "audio/AudioFile.h"
#include "audio/AudioInputQueueInternal.h"
#include "audio/QueueThread.h"
#include "platform/Clock.h"
#include "platform/Log.h"

#include <AL/al.h>
#include <AL/alc.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

using namespace platform::audio;
using platform::Clock;
using platform::audio::detail::BufferRecord;
using platform::audio::detail::QueueThread;

namespace {

// The meter looks at the latest 0.1 s, e.g. 4,410 frames at 44,100 Hz.
constexpr double kMeterSeconds = 0.1;
// The floor for silence and for very quiet levels.
constexpr float kSilenceDB = -160;

// Only packed, signed, little-endian 16-bit PCM with one or two channels, one frame per packet and
// no padding is accepted. For stereo, bytes per frame and per packet must both be 4.
bool supportedInputFormat(const AudioStreamBasicDescription& f) {
    const std::uint32_t needed = kLinearPCMFormatFlagIsSignedInteger | kLinearPCMFormatFlagIsPacked;
    return f.mFormatID == kAudioFormatLinearPCM && (f.mFormatFlags & needed) == needed &&
           !(f.mFormatFlags & (kLinearPCMFormatFlagIsFloat | kLinearPCMFormatFlagIsBigEndian)) &&
           f.mBitsPerChannel == 16 && (f.mChannelsPerFrame == 1 || f.mChannelsPerFrame == 2) &&
           f.mFramesPerPacket == 1 && f.mBytesPerFrame == 2 * f.mChannelsPerFrame &&
           f.mBytesPerPacket == f.mBytesPerFrame && f.mSampleRate >= 1 && f.mSampleRate <= 192000;
}

// One stored sample of linear PCM as -1…1.
float sampleAt(const std::uint8_t* p, const AudioDataFormat& format) {
    // For 24-bit, full is 2^23. Signed bytes FF FF FF give raw 16,777,215, minus 2·full, which is
    // -1, i.e. -1/8,388,608. Unsigned 8-bit maps 0 to -1 and 255 to 127/128.
    const int bytes = (format.bitsPerChannel + 7) / 8;
    std::uint32_t raw = 0;
    for (int i = 0; i < bytes; ++i) {
        const int shift = format.bigEndian ? 8 * (bytes - 1 - i) : 8 * i;
        raw |= std::uint32_t(p[i]) << shift;
    }
    const double full = std::ldexp(1.0, 8 * bytes - 1);
    if (!format.signedInteger) return static_cast<float>((double(raw) - full) / full);
    const std::int64_t value = raw & (std::uint32_t(1) << (8 * bytes - 1))
                                   ? std::int64_t(raw) - 2 * std::int64_t(full)
                                   : std::int64_t(raw);
    return static_cast<float>(double(value) / full);
}

// The fixture as 16-bit samples at the queue's rate and channels; nothing when it cannot be read or
// recorded, which is logged.
std::optional<std::vector<std::int16_t>> loadFixture(const std::filesystem::path& path,
                                                     const AudioStreamBasicDescription& to) {
    // Any failure, whether opening, format or reading, leaves the reason in error for the log
    // line.
    platform::Error error;
    auto file = AudioFile::openForReading(path, &error);
    std::optional<std::vector<std::int16_t>> samples;
    if (file) samples = platform::audio::detail::recordedSamples(*file, to, &error);
    if (!samples)
        platform::log(platform::LogLevel::Error,
                      "audio input: " + path.string() + ": " + error.localizedDescription());
    return samples;
}

// A level of 1.0 gives 0 dB and 0.5 gives about -6 dB; 0 or below gives the floor.
float decibels(double level) {
    if (level <= 0) return kSilenceDB;
    return std::max(kSilenceDB, static_cast<float>(20 * std::log10(level)));
}

}  // namespace

namespace platform::audio {

// Unset or empty means no fixture, so the queue uses the microphone.
std::optional<std::filesystem::path> audioInputFixture() {
    const char* value = std::getenv(kAudioInputWavSetting);
    if (!value || !*value) return std::nullopt;
    return std::filesystem::path(value);
}

}  // namespace platform::audio

struct platform::audio::detail::InputQueue {
    InputQueue(const AudioStreamBasicDescription& format, AudioQueueInputCallback callback, void* userData)
        : format(format), callback(callback), userData(userData) {}

    const AudioStreamBasicDescription format;
    const AudioQueueInputCallback callback;
    void* const userData;
    AudioQueueRef handle = nullptr;
    // A fixture's samples are fixed at creation. The microphone's are cleared at each start and
    // grow as capture is drained.
    std::vector<std::int16_t> signal;  // interleaved; silence after it
    // The microphone when no fixture is set: what it captured since the start goes to signal
    // (appended with meterMutex held), and only what it captured is due.
    ALCdevice* capture = nullptr;

    // Shared with the clock observer's lambda. The mutex makes dispose wait for an observer call
    // under way before the queue goes.
    struct ClockLink {
        std::mutex mutex;
        InputQueue* queue = nullptr;
    };
    std::shared_ptr<ClockLink> clockLink = std::make_shared<ClockLink>();
    // The token passed to Clock::removeObserver on dispose.
    int clockObserver = 0;
    std::unique_ptr<QueueThread> thread;

    // --- Touched on the queue's thread only ---
    std::vector<std::unique_ptr<BufferRecord>> buffers;
    // Buffers are filled and returned in the order they were enqueued.
    std::deque<BufferRecord*> enqueued;
    // Changed on the queue's thread with meterMutex held, so the meter is read without a hand-off.
    mutable std::mutex meterMutex;
    bool running = false;
    bool metering = false;
    // True while serviceDue runs. An enqueue made from a callback inside it then does not service
    // again; the running loop picks the new buffer up.
    bool servicing = false;
    Clock::time_point started;
    std::uint64_t framesDelivered = 0;  // since the start

    std::uint32_t channels() const { return format.mChannelsPerFrame; }

    // Stopped, nothing more falls due. With the microphone, what was captured is due. With a
    // fixture, elapsed time times the rate is due: 0.5 s at 44,100 Hz gives 22,050, and the 1e-9
    // nudge keeps rounding from losing the frame. Past the fixture's end, deliver pads with zeros.
    std::uint64_t framesDue() const {
        if (!running) return framesDelivered;
        if (capture) return signal.size() / channels();
        const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
        return seconds <= 0 ? 0 : static_cast<std::uint64_t>(std::floor(seconds * format.mSampleRate + 1e-9));
    }

    // A linear search; nullptr for a buffer this queue did not allocate.
    BufferRecord* recordOf(const AudioQueueBuffer* buffer) {
        for (auto& record : buffers)
            if (&record->buffer == buffer) return record.get();
        return nullptr;
    }

    // Fills the front buffer with the next `frames` frames and hands it back.
    void deliver(std::uint64_t frames) {
        // Requires a buffer in the queue and frames within its capacity. The time stamp is the
        // sample time before the frames are counted.
        BufferRecord* record = enqueued.front();
        enqueued.pop_front();
        record->enqueued = false;
        auto* out = static_cast<std::int16_t*>(record->buffer.mAudioData);
        for (std::uint64_t i = 0; i < frames * channels(); ++i) {
            const std::uint64_t at = framesDelivered * channels() + i;
            out[i] = at < signal.size() ? signal[at] : 0;
        }
        record->buffer.mAudioDataByteSize = static_cast<std::uint32_t>(frames * format.mBytesPerFrame);
        const AudioTimeStamp start = timeStamp(framesDelivered);
        framesDelivered += frames;
        // Runs on the queue's thread and may enqueue the buffer again.
        callback(userData, handle, &record->buffer, &start, 0, nullptr);
    }

    // Host time is Clock::now in nanoseconds since the clock's epoch.
    AudioTimeStamp timeStamp(std::uint64_t sampleTime) const {
        const auto host =
            std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch());
        return {static_cast<double>(sampleTime), static_cast<std::uint64_t>(host.count()),
                kAudioTimeStampSampleTimeValid | kAudioTimeStampHostTimeValid, 0};
    }

    // Rounds down: 4,097 bytes of 16-bit stereo hold 1,024 frames.
    std::uint64_t capacityFrames(const BufferRecord& record) const {
        return record.buffer.mAudioDataBytesCapacity / format.mBytesPerFrame;
    }

    // Moves what the microphone captured into the signal, spread over the queue's channels.
    void drainCapture() {
        // The capture is mono. Each captured sample is repeated once per queue channel, so stereo
        // gets the same value on left and right.
        if (!capture || !running) return;
        ALCint available = 0;
        alcGetIntegerv(capture, ALC_CAPTURE_SAMPLES, 1, &available);
        if (available <= 0) return;
        std::vector<std::int16_t> mono(static_cast<std::size_t>(available));
        alcCaptureSamples(capture, mono.data(), available);
        // meter reads signal from another thread, so growing it needs the lock.
        std::lock_guard<std::mutex> lock(meterMutex);
        for (std::int16_t v : mono) signal.insert(signal.end(), channels(), v);
    }

    // Hands back every buffer whose audio has been captured by now.
    void service() {
        drainCapture();
        servicing = true;
        serviceDue();
        servicing = false;
    }
    void serviceDue() {
        // Only whole buffers go out here, and the loop stops at the first buffer not yet fully
        // due. Buffers of 4,410 frames from a 44,100 Hz fixture leave once every 0.1 s.
        while (running && !enqueued.empty()) {
            const std::uint64_t frames = capacityFrames(*enqueued.front());
            if (framesDelivered + frames > framesDue()) return;
            deliver(frames);
        }
    }

    void stop() {
        // Full buffers go first; then the remainder goes in partly filled buffers; then every
        // buffer still queued comes back with 0 bytes. Capture stops after the last drain, so
        // nothing arrives after framesDue is read.
        if (!running) return;
        service();
        if (capture) alcCaptureStop(capture);
        // What was captured since the last full buffer comes with the stop.
        for (std::uint64_t due = framesDue(); !enqueued.empty() && due > framesDelivered;)
            deliver(std::min(capacityFrames(*enqueued.front()), due - framesDelivered));
        {
            std::lock_guard<std::mutex> lock(meterMutex);
            running = false;
        }
        // The queue is emptied before the callbacks, so a buffer enqueued from one is not returned
        // again by this loop.
        std::deque<BufferRecord*> left;
        left.swap(enqueued);
        for (BufferRecord* record : left) {
            record->enqueued = false;
            record->buffer.mAudioDataByteSize = 0;
            const AudioTimeStamp start = timeStamp(framesDelivered);
            callback(userData, handle, &record->buffer, &start, 0, nullptr);
        }
    }

    // The window ends at the frames now due. Called with meterMutex held, so signal cannot grow
    // while it is read.
    AudioQueueLevelMeterState meter(std::uint32_t channel) const {
        if (!running) return {kSilenceDB, kSilenceDB};
        const std::uint64_t end = framesDue();
        const std::uint64_t window =
            static_cast<std::uint64_t>(std::llround(kMeterSeconds * format.mSampleRate));
        const std::uint64_t begin = end > window ? end - window : 0;
        double squares = 0;
        int peak = 0;
        for (std::uint64_t f = begin; f < end; ++f) {
            const std::uint64_t at = f * channels() + channel;
            const int v = at < signal.size() ? signal[at] : 0;
            squares += double(v) * v;
            peak = std::max(peak, std::abs(v));
        }
        // The window is always its full length: time before the start counts as silence.
        const double rms = window ? std::sqrt(squares / double(window)) / 32768 : 0;
        // The peak of -32768 gives 32768/32768, which is 0 dB.
        return {decibels(rms), decibels(peak / 32768.0)};
    }
};

namespace platform::audio {

using detail::InputQueue;

// Callbacks always run on the queue's own thread, so a run loop or any flags are refused.
OSStatus AudioQueueNewInput(const AudioStreamBasicDescription* inFormat,
                            AudioQueueInputCallback inCallbackProc, void* inUserData,
                            platform::RunLoop* inCallbackRunLoop, std::string_view, std::uint32_t inFlags,
                            AudioQueueRef* outAQ) {
    if (!outAQ) return kAudioQueueErr_InvalidParameter;
    *outAQ = nullptr;
    if (!inFormat || !inCallbackProc || inCallbackRunLoop || inFlags != 0)
        return kAudioQueueErr_InvalidParameter;
    if (!supportedInputFormat(*inFormat)) return kAudioQueueErr_UnsupportedFormat;
    const auto fixture = audioInputFixture();
    std::optional<std::vector<std::int16_t>> signal;
    ALCdevice* capture = nullptr;
    if (fixture) {
        signal = loadFixture(*fixture, *inFormat);
        // A fixture that cannot be loaded fails like a missing microphone.
        if (!signal) return kAudioQueueErr_NoDevice;  // a microphone that cannot be opened
    } else {
        // The default microphone, 16-bit mono at the queue's rate, holding a second between looks.
        const auto rate = static_cast<ALCuint>(inFormat->mSampleRate);
        capture = openCaptureDevice(rate, static_cast<int>(rate));
        if (!capture) return kAudioQueueErr_NoDevice;
    }

    // The queue is owned through its handle and deleted only by inputDispose.
    auto* q = new InputQueue(*inFormat, inCallbackProc, inUserData);
    if (signal) q->signal = std::move(*signal);
    q->capture = capture;
    q->handle = detail::newInputQueueHandle(*inFormat, q);
    q->thread = std::make_unique<QueueThread>([q] { return q->running && !Clock::isVirtual(); },
                                              [q] { q->service(); });
    // The link points at the queue before the observer is registered, so the observer's first call
    // already finds it.
    q->clockLink->queue = q;
    q->clockObserver = Clock::addObserver([link = q->clockLink] {
        std::lock_guard<std::mutex> lock(link->mutex);
        if (InputQueue* linked = link->queue) linked->thread->sync([linked] { linked->service(); });
    });
    *outAQ = q->handle;
    return noErr;
}

OSStatus AudioQueueSetProperty(AudioQueueRef inAQ, AudioQueuePropertyID inID, const void* inData,
                               std::uint32_t inDataSize) {
    // A non-null handle that is not an input queue gets InvalidProperty; a null handle gets
    // InvalidParameter.
    if (!inData) return kAudioQueueErr_InvalidParameter;
    InputQueue* q = detail::inputQueueOf(inAQ);
    if (!q) return inAQ ? kAudioQueueErr_InvalidProperty : kAudioQueueErr_InvalidParameter;
    if (inID != kAudioQueueProperty_EnableLevelMetering) return kAudioQueueErr_InvalidProperty;
    if (inDataSize != sizeof(std::uint32_t)) return kAudioQueueErr_InvalidPropertySize;
    std::uint32_t on = 0;
    std::memcpy(&on, inData, sizeof on);
    // Changed on the queue's thread under meterMutex, so a meter read on another thread sees a
    // settled value.
    q->thread->sync([&] {
        std::lock_guard<std::mutex> lock(q->meterMutex);
        q->metering = on != 0;
    });
    return noErr;
}

namespace detail {

std::optional<std::vector<std::int16_t>> recordedSamples(AudioFile& file,
                                                         const AudioStreamBasicDescription& to,
                                                         Error* error) {
    std::optional<AudioDataFormat> format = file.dataFormat(error);
    if (!format) return std::nullopt;
    auto refuse = [&](const std::string& why) {
        if (error) *error = Error(kAudioFileErrorDomain, AudioFileErrorFormat, why);
        return std::nullopt;
    };
    // Only integer PCM of 8 to 32 bits is converted; floats and compressed encodings are refused.
    if (!format->linearPCM || format->channels < 1 || format->bitsPerChannel < 8 ||
        format->bitsPerChannel > 32)
        return refuse("not linear PCM");
    // The file's rate and length bound what resampling makes: a microphone's rates, a few minutes.
    if (!(format->sampleRate >= kMinimumRecordedRate && format->sampleRate <= kMaximumRecordedRate))
        return refuse("a sample rate of " + std::to_string(std::lround(format->sampleRate)) +
                      " Hz cannot be recorded");
    std::optional<std::uint64_t> size = file.audioDataByteCount(error);
    if (!size) return std::nullopt;
    // A partial frame at the end is dropped. bytesPerFrame is at least 1 here, since channels ≥ 1
    // and bits ≥ 8.
    const std::size_t inFrames = *size / format->bytesPerFrame();
    if (inFrames > kMaximumRecordedSeconds * format->sampleRate)
        return refuse("more than " + std::to_string(kMaximumRecordedSeconds) + " seconds cannot be recorded");
    std::vector<std::uint8_t> bytes(inFrames * format->bytesPerFrame());
    if (!file.readBytes(0, bytes, error)) return std::nullopt;

    const int bytesPerSample = (format->bitsPerChannel + 7) / 8;
    const int inChannels = format->channels;
    const int outChannels = static_cast<int>(to.mChannelsPerFrame);
    // Channels first (the same count kept, otherwise mixed to one and spread), then the rate.
    std::vector<float> frames(inFrames * outChannels);
    // With equal channel counts each channel is copied. Otherwise the mean of all input channels
    // goes to every output channel: a stereo file for a mono queue gives (L+R)/2.
    for (std::size_t f = 0; f < inFrames; ++f) {
        const std::uint8_t* frame = bytes.data() + f * format->bytesPerFrame();
        if (inChannels == outChannels) {
            for (int c = 0; c < outChannels; ++c)
                frames[f * outChannels + c] = sampleAt(frame + c * bytesPerSample, *format);
        } else {
            float sum = 0;
            for (int c = 0; c < inChannels; ++c) sum += sampleAt(frame + c * bytesPerSample, *format);
            for (int c = 0; c < outChannels; ++c) frames[f * outChannels + c] = sum / inChannels;
        }
    }
    // 48,000 Hz into 44,100 Hz gives a step of about 1.088, so 48,000 input frames make
    // floor(48,000/1.088…) = 44,100.
    const double step = format->sampleRate / to.mSampleRate;
    // Equal rates keep the frame count exactly, without a floating division.
    const std::size_t outFrames = format->sampleRate == to.mSampleRate
                                      ? inFrames
                                      : static_cast<std::size_t>(std::floor(inFrames / step));
    std::vector<std::int16_t> out(outFrames * outChannels);
    for (std::size_t f = 0; f < outFrames; ++f) {
        // Linear interpolation between the two nearest input frames; i and j are held to the last
        // frame at the end. With no input frames the loop never runs, so inFrames - 1 is never
        // evaluated.
        const double at = f * step;
        const std::size_t i = std::min(static_cast<std::size_t>(at), inFrames - 1);
        const std::size_t j = std::min(i + 1, inFrames - 1);
        const float w = static_cast<float>(at - double(i));
        for (int c = 0; c < outChannels; ++c) {
            const float v = frames[i * outChannels + c] * (1 - w) + frames[j * outChannels + c] * w;
            // Clamping to 32767/32768 lets +1 become 32767, while -1 becomes -32768.
            out[f * outChannels + c] =
                static_cast<std::int16_t>(std::lround(std::clamp(v, -1.0f, 32767.0f / 32768) * 32768));
        }
    }
    return out;
}

// A buffer must hold at least one frame. Its record is owned by buffers, and the unique_ptr keeps
// the buffer's address stable as the vector grows.
OSStatus inputAllocateBuffer(InputQueue& q, std::uint32_t bytes, AudioQueueBufferRef* outBuffer) {
    if (bytes < q.format.mBytesPerFrame) return kAudioQueueErr_InvalidParameter;
    q.thread->sync([&] {
        q.buffers.push_back(std::make_unique<BufferRecord>(bytes));
        *outBuffer = &q.buffers.back()->buffer;
    });
    return noErr;
}

// A buffer still waiting in the queue cannot be freed.
OSStatus inputFreeBuffer(InputQueue& q, AudioQueueBufferRef buffer) {
    OSStatus status = noErr;
    q.thread->sync([&] {
        BufferRecord* record = q.recordOf(buffer);
        if (!record)
            status = kAudioQueueErr_InvalidBuffer;
        else if (record->enqueued)
            status = kAudioQueueErr_BufferInQueue;
        else
            std::erase_if(q.buffers, [record](const auto& r) { return r.get() == record; });
    });
    return status;
}

// The byte size starts at 0 until the buffer is filled.
OSStatus inputEnqueueBuffer(InputQueue& q, AudioQueueBufferRef buffer) {
    OSStatus status = noErr;
    q.thread->sync([&] {
        BufferRecord* record = q.recordOf(buffer);
        if (!record) {
            status = kAudioQueueErr_InvalidBuffer;
        } else if (record->enqueued) {
            status = kAudioQueueErr_BufferInQueue;
        } else {
            record->enqueued = true;
            record->buffer.mAudioDataByteSize = 0;
            q.enqueued.push_back(record);
            // Enqueued while running and behind: audio already due goes out now (from a callback
            // the delivery loop under way takes it).
            if (!q.servicing) q.service();
        }
    });
    return status;
}

// Starting a running queue does nothing. A start resets the time base and the count delivered, and
// clears the microphone's earlier capture before it captures again.
OSStatus inputStart(InputQueue& q) {
    q.thread->sync([&] {
        if (q.running) return;
        std::lock_guard<std::mutex> lock(q.meterMutex);
        q.running = true;
        q.started = Clock::now();
        q.framesDelivered = 0;
        if (q.capture) {
            q.signal.clear();
            alcCaptureStart(q.capture);
        }
    });
    return noErr;
}

OSStatus inputStop(InputQueue& q) {
    q.thread->sync([&] { q.stop(); });
    return noErr;
}

// The clock link is cleared and the observer removed first, so no service reaches the queue being
// deleted. running is then cleared on the thread before it stops, and the microphone is closed
// before the queue and its handle go.
void inputDispose(AudioQueueRef handle) {
    InputQueue* q = inputQueueOf(handle);
    {
        std::lock_guard<std::mutex> lock(q->clockLink->mutex);
        q->clockLink->queue = nullptr;
    }
    Clock::removeObserver(q->clockObserver);
    // No buffer comes back any more: the queue simply ends.
    q->thread->sync([q] {
        std::lock_guard<std::mutex> lock(q->meterMutex);
        q->running = false;
    });
    q->thread->stop();
    if (q->capture) {
        alcCaptureStop(q->capture);
        alcCaptureCloseDevice(q->capture);
    }
    delete q;
    deleteInputQueueHandle(handle);
}

// The meter needs one entry per channel, two for stereo. It is refused while metering is off.
OSStatus inputGetProperty(InputQueue& q, AudioQueuePropertyID id, void* outData, std::uint32_t* ioDataSize) {
    if (id == kAudioQueueProperty_CurrentLevelMeterDB) {
        // Read on the caller's thread: the level timer asks ten times a second, the pop-up fifty.
        std::lock_guard<std::mutex> lock(q.meterMutex);
        if (!q.metering) return kAudioQueueErr_InvalidProperty;
        const std::uint32_t size = q.channels() * sizeof(AudioQueueLevelMeterState);
        if (*ioDataSize < size) return kAudioQueueErr_InvalidPropertySize;
        auto* levels = static_cast<AudioQueueLevelMeterState*>(outData);
        for (std::uint32_t c = 0; c < q.channels(); ++c) levels[c] = q.meter(c);
        *ioDataSize = size;
        return noErr;
    }
    OSStatus status = noErr;
    // The other properties are read on the queue's thread, where running and the metering flag
    // change.
    q.thread->sync([&] {
        auto answer = [&](const void* value, std::uint32_t size) {
            if (*ioDataSize < size) {
                status = kAudioQueueErr_InvalidPropertySize;
                return;
            }
            std::memcpy(outData, value, size);
            *ioDataSize = size;
        };
        if (id == kAudioQueueProperty_IsRunning) {
            const std::uint32_t value = q.running ? 1 : 0;
            answer(&value, sizeof value);
        } else if (id == kAudioQueueProperty_MaximumOutputPacketSize) {
            // Bytes per packet equal bytes per frame, e.g. 4 for 16-bit stereo.
            answer(&q.format.mBytesPerPacket, sizeof q.format.mBytesPerPacket);
        } else if (id == kAudioQueueProperty_StreamDescription) {
            answer(&q.format, sizeof q.format);
        } else if (id == kAudioQueueProperty_EnableLevelMetering) {
            const std::uint32_t value = q.metering ? 1 : 0;
            answer(&value, sizeof value);
        } else {
            status = kAudioQueueErr_InvalidProperty;
        }
    });
    return status;
}

OSStatus inputGetCurrentTime(InputQueue& q, AudioTimeStamp* outTimeStamp) {
    // While running, the current time is the frames due now, which can be ahead of what the
    // buffers delivered.
    q.thread->sync([&] { *outTimeStamp = q.timeStamp(q.running ? q.framesDue() : q.framesDelivered); });
    return noErr;
}

}  // namespace detail
}  // namespace platform::audio
