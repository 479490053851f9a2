/*
 * Records from an audio input queue into an AAC file, which takes the place of the target path
 * only when a recording ends. initWithURL checks the settings by trying to build an encoder.
 * prepareToRecord creates the queue and its buffers, and start opens a hidden temporary file
 * beside the path and starts the queue. Each filled buffer reaches take() on the queue's thread,
 * which encodes up to the remaining frame allowance and appends the result to the file. stop()
 * halts the queue, finishFile renames the temporary file over the path, and the delegate hears of
 * it on the main run loop.
 */
#include "audio/AudioRecorder.h"

#include "audio/AacCodec.h"
#include "audio/AudioSession.h"
#include "platform/RunLoop.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <system_error>

namespace platform::audio {
namespace {

// Buffers kept cycling through the queue, each sized in prepareToRecord to kBufferSeconds of
// audio.
constexpr int kBufferCount = 3;
constexpr double kBufferSeconds = 0.1;
// Level reported for silence, for out-of-range channels and whenever no meter reading is held;
// levels_ starts at it.
constexpr float kSilenceDB = -160;
// Frame limit for record(): the frames left to keep stay huge, so the recording runs until stop().
constexpr std::uint64_t kNoLimit = std::numeric_limits<std::uint64_t>::max();

Error recorderError(long code, std::string description) {
    return Error(kAudioRecorderErrorDomain, code, std::move(description));
}

}  // namespace

std::unique_ptr<AudioRecorder> AudioRecorder::initWithURL(std::filesystem::path path,
                                                          AudioRecorderSettings settings, Error* error) {
    // A sampleRate of 0 or below falls back to the session's hardware rate.
    const double rate =
        settings.sampleRate > 0 ? settings.sampleRate : AudioSession::shared().hardwareSampleRate();
    Error problem;
    if (settings.formatID != kAudioFormatMPEG4AAC) {
        problem = recorderError(AudioRecorderErrorFormat,
                                "recorder: format " + fourCharString(settings.formatID) + " is not recorded");
    } else if (settings.channels < 1 || settings.channels > 2) {
        problem = recorderError(AudioRecorderErrorFormat, "recorder: " + std::to_string(settings.channels) +
                                                              " channels are not recorded");
    } else if (!AacEncoder::create(static_cast<int>(rate), static_cast<int>(settings.channels), &problem)) {
        // The encoder's own message is kept, under the recorder's domain and format code.
        problem = recorderError(AudioRecorderErrorFormat, "recorder: " + problem.localizedDescription());
    } else {
        // Capture is 16-bit linear PCM at the chosen rate; AAC encoding happens later, in take().
        return std::unique_ptr<AudioRecorder>(
            new AudioRecorder(std::move(path), linearPCM16Format(rate, settings.channels)));
    }
    // error may be null; every branch that reaches here has set problem.
    if (error) *error = problem;
    return nullptr;
}

AudioRecorder::AudioRecorder(std::filesystem::path path, AudioStreamBasicDescription format)
    : path_(std::move(path)), format_(format), levels_(format.mChannelsPerFrame, {kSilenceDB, kSilenceDB}) {}

// self_ is destroyed with the other members, so a timer or delegate call still pending finds
// nothing to lock.
AudioRecorder::~AudioRecorder() {
    if (timer_) timer_->invalidate();
    if (queue_) {
        // Cleared before stopping so that a buffer handed back during the stop is not queued
        // again.
        reenqueue_ = false;
        AudioQueueStop(queue_, true);
        AudioQueueDispose(queue_, true);
    }
    // An open descriptor means finishFile never ran, so the partial file is discarded and the path
    // keeps what it had.
    if (fd_ >= 0) {
        ::close(fd_);
        std::error_code ignored;
        std::filesystem::remove(partial_, ignored);
    }
}

bool AudioRecorder::prepareToRecord() {
    // A queue already made is reused, with the same buffers, by every later recording.
    if (queue_) return true;
    // this is the callback's user data, so the queue must be disposed before the recorder goes
    // away.
    if (AudioQueueNewInput(&format_, &AudioRecorder::inputCallback, this, nullptr, "", 0, &queue_) != noErr) {
        queue_ = nullptr;
        return false;
    }
    // Bytes per buffer: round(0.1 × rate) frames times bytes per frame; at 44100 Hz that is 4410
    // frames.
    const auto bytes = static_cast<std::uint32_t>(std::lround(kBufferSeconds * format_.mSampleRate)) *
                       format_.mBytesPerFrame;
    for (int i = 0; i < kBufferCount; ++i) {
        AudioQueueBufferRef buffer = nullptr;
        // A buffer that fails to allocate is skipped; recording goes on with as few as one.
        if (AudioQueueAllocateBuffer(queue_, bytes, &buffer) == noErr) buffers_.push_back(buffer);
    }
    // Metering turned on before the queue existed is applied now, since setMeteringEnabled only
    // stored the flag then.
    if (metering_) setMeteringEnabled(true);
    return !buffers_.empty();
}

bool AudioRecorder::record() {
    return start(kNoLimit);
}

bool AudioRecorder::recordForDuration(double seconds) {
    // Rejects zero, negatives and NaN, because NaN > 0 is false.
    if (!(seconds > 0)) return false;
    // Exact frame count: 2.5 s at 44100 Hz keeps 110250 frames, and take() stops there even if the
    // timer fires late.
    const auto frames = static_cast<std::uint64_t>(std::llround(seconds * format_.mSampleRate));
    if (!start(frames)) return false;
    const auto interval = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    // The timer holds only a weak reference, so firing after the recorder is destroyed does
    // nothing.
    timer_ = Timer::create(interval, false, [self = std::weak_ptr<AudioRecorder*>(self_)](Timer&) {
        if (auto recorder = self.lock()) (*recorder)->stop();
    });
    RunLoop::main().addTimer(timer_, RunLoop::kCommonModes);
    return true;
}

bool AudioRecorder::start(std::uint64_t frameLimit) {
    // Refuses a start while a recording is under way; opens the queue on first use.
    if (recording_ || !prepareToRecord()) return false;
    Error error;
    // A new encoder for each recording, so nothing of an earlier file carries over.
    encoder_ = AacEncoder::create(static_cast<int>(format_.mSampleRate),
                                  static_cast<int>(format_.mChannelsPerFrame), &error);
    if (!encoder_) return false;
    // Written beside the path under a name of its own (made exclusively, so never through a link).
    std::error_code ignored;
    // Errors are ignored; a folder that cannot exist makes mkstemp fail below.
    std::filesystem::create_directories(path_.parent_path(), ignored);
    // A dot, the file name and six X's that mkstemp replaces, in the same folder as path_, so the
    // final rename stays on one file system.
    std::string name = (path_.parent_path() / ("." + path_.filename().string() + ".XXXXXX")).string();
    fd_ = ::mkstemp(name.data());
    if (fd_ < 0) {
        encoder_.reset();
        return false;
    }
    // name now holds mkstemp's replacement characters, so partial_ names the real file.
    partial_ = name;
    // The recording's state is reset before the queue starts, because the callback reads it from
    // then on.
    frameLimit_ = frameLimit;
    framesKept_ = 0;
    encoded_.clear();
    failed_ = false;
    failure_ = Error();
    reenqueue_ = true;
    for (AudioQueueBufferRef buffer : buffers_) AudioQueueEnqueueBuffer(queue_, buffer, 0, nullptr);
    if (AudioQueueStart(queue_) != noErr) {
        // Everything start set up is undone: the file closed and removed, the encoder dropped; the
        // queue and buffers stay for a later try.
        reenqueue_ = false;
        AudioQueueStop(queue_, true);
        ::close(fd_);
        fd_ = -1;
        std::filesystem::remove(partial_, ignored);
        encoder_.reset();
        return false;
    }
    recording_ = true;
    return true;
}

void AudioRecorder::inputCallback(void* self, AudioQueueRef, AudioQueueBufferRef buffer,
                                  const AudioTimeStamp*, std::uint32_t, const AudioStreamPacketDescription*) {
    // self is the this given to AudioQueueNewInput.
    static_cast<AudioRecorder*>(self)->take(buffer);
}

// On the queue's thread: encodes what the buffer holds, up to the recording's length, and writes it.
void AudioRecorder::take(AudioQueueBufferRef buffer) {
    // Frames held, capped by what the limit still allows: 8820 bytes at 2 bytes per frame is 4410
    // frames, and with 1000 left only 1000 are kept.
    const std::uint64_t frames = std::min<std::uint64_t>(buffer->mAudioDataByteSize / format_.mBytesPerFrame,
                                                         frameLimit_ - framesKept_);
    // After the first failure nothing more is encoded or written, and failure_ keeps that first
    // error for finishFile.
    if (frames > 0 && !failed_) {
        const auto* samples = static_cast<const std::int16_t*>(buffer->mAudioData);
        // Samples are interleaved, so the span holds frames × channels values.
        failed_ = !encoder_->encode({samples, frames * format_.mChannelsPerFrame}, encoded_, &failure_);
        // Counted even when encoding failed, so the limit still ends the re-enqueueing.
        framesKept_ += frames;
        if (!failed_) failed_ = !writeEncoded();
        encoded_.clear();
    }
    // Once the limit is reached, or stop cleared reenqueue_, the buffer stays out of the queue and
    // capture runs dry until stop().
    if (reenqueue_ && framesKept_ < frameLimit_) AudioQueueEnqueueBuffer(queue_, buffer, 0, nullptr);
}

void AudioRecorder::stop() {
    // Does nothing without a recording under way, so the timer and a direct call never both finish
    // the file.
    if (!recording_) return;
    if (timer_) timer_->invalidate();
    timer_.reset();
    reenqueue_ = false;
    AudioQueueStop(queue_, true);  // hands back what was captured, then every buffer
    recording_ = false;
    Error error;
    // The Error is dropped here; the delegate receives only whether the file was written.
    const bool written = finishFile(&error);
    // The delegate is told on a later turn of the main run loop, not inside stop(); a recorder
    // destroyed meanwhile is skipped.
    RunLoop::main().perform([self = std::weak_ptr<AudioRecorder*>(self_), written] {
        auto recorder = self.lock();
        if (!recorder) return;
        AudioRecorder& r = **recorder;
        if (r.delegate_) r.delegate_->audioRecorderDidFinishRecording(r, written);
    });
}

// Ends the encoding and puts the file in place of whatever was at the path.
bool AudioRecorder::finishFile(Error* error) {
    // A recording that already failed skips the flush and the write and goes straight to cleanup.
    bool ok = !failed_;
    // The encoder is flushed only when frames went in; with none, the file stays empty.
    if (ok && framesKept_ > 0) ok = encoder_->finish(encoded_, &failure_);
    if (ok) ok = writeEncoded();
    encoded_.clear();
    encoder_.reset();
    // close can report a write error held back until now; only the first failure is kept.
    if (::close(fd_) != 0 && ok) {
        ok = false;
        failure_ = posixError(errno, "recorder: writing " + partial_.string());
    }
    fd_ = -1;
    std::error_code code;
    if (ok) {
        // rename() replaces a file or a link, not a folder: an empty folder of that name goes first.
        if (std::filesystem::is_directory(std::filesystem::symlink_status(path_)))
            std::filesystem::remove(path_, code);
        // The error from the folder removal above is overwritten by rename's own result in code.
        std::filesystem::rename(partial_, path_, code);
        if (code) {
            ok = false;
            failure_ =
                recorderError(AudioRecorderErrorFile, "recorder: " + path_.string() + ": " + code.message());
        }
    }
    // On any failure the partial file is removed, and path_ keeps whatever it had.
    if (!ok) {
        std::filesystem::remove(partial_, code);
        if (error) *error = failure_;
    }
    return ok;
}

// Appends the encoded frames to the file; false (with failure_ set) when it cannot.
bool AudioRecorder::writeEncoded() {
    // Loops because write may take only part of the bytes.
    for (std::size_t written = 0; written < encoded_.size();) {
        const ssize_t n = ::write(fd_, encoded_.data() + written, encoded_.size() - written);
        // Interrupted before anything was written: tried again.
        if (n < 0 && errno == EINTR) continue;
        // A write of zero bytes counts as EIO, so the loop cannot spin forever.
        if (n <= 0) {
            failure_ = posixError(n < 0 ? errno : EIO, "recorder: writing " + partial_.string());
            return false;
        }
        written += static_cast<std::size_t>(n);
    }
    encoded_.clear();
    return true;
}

double AudioRecorder::currentTime() const {
    if (!recording_) return 0;
    AudioTimeStamp now{};
    if (AudioQueueGetCurrentTime(queue_, &now) != noErr) return 0;
    const double limit = static_cast<double>(frameLimit_);
    // Queue time in sample frames, clamped to the limit: a 2.5 s recording at 44100 Hz never reads
    // more than 110250 / 44100 = 2.5 s.
    return std::min(now.mSampleTime, limit) / format_.mSampleRate;
}

bool AudioRecorder::deleteRecording() {
    // Refused during a recording.
    if (recording_) return false;
    std::error_code code;
    // Removing a missing path reports no error, so there being no file answers true.
    std::filesystem::remove(path_, code);
    return !code;
}

void AudioRecorder::setMeteringEnabled(bool on) {
    metering_ = on;
    // Without a queue only the flag is kept; prepareToRecord applies it.
    if (!queue_) return;
    const std::uint32_t value = on ? 1 : 0;
    AudioQueueSetProperty(queue_, kAudioQueueProperty_EnableLevelMetering, &value, sizeof value);
}

void AudioRecorder::updateMeters() {
    // Reset first, so with metering off or no recording every channel reads -160.
    std::fill(levels_.begin(), levels_.end(), AudioQueueLevelMeterState{kSilenceDB, kSilenceDB});
    if (!recording_ || !metering_) return;
    // Room for one state per channel.
    auto size = static_cast<std::uint32_t>(levels_.size() * sizeof(AudioQueueLevelMeterState));
    if (AudioQueueGetProperty(queue_, kAudioQueueProperty_CurrentLevelMeterDB, levels_.data(), &size) !=
        noErr)
        std::fill(levels_.begin(), levels_.end(), AudioQueueLevelMeterState{kSilenceDB, kSilenceDB});
}

float AudioRecorder::averagePowerForChannel(std::uint32_t channel) const {
    // Channels out of range read as silence rather than failing.
    return channel < levels_.size() ? levels_[channel].mAveragePower : kSilenceDB;
}

float AudioRecorder::peakPowerForChannel(std::uint32_t channel) const {
    return channel < levels_.size() ? levels_[channel].mPeakPower : kSilenceDB;
}

}  // namespace platform::audio
