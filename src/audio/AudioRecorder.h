// A recorder of one sound file: captures from an input queue (AudioInputQueue.h: the microphone, or
// the capture fixture) and writes AAC in ADTS frames to a file, for as long as asked or until
// stopped. The encoding follows the capture; the file takes its place at the path only when the
// recording ends (written beside it, then renamed over it), so that whatever stood at the path, a
// symbolic link included, is replaced and never written through. A recording without any sound
// leaves an empty file.
//
// Time is platform::Clock's: a recording for a duration ends when the main run loop's timer fires,
// keeping exactly that many seconds. The delegate is told on the main run loop. Main thread only.
#pragma once

#include "audio/AudioInputQueue.h"
#include "platform/Error.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

namespace platform {
class Timer;
}

namespace platform::audio {

class AacEncoder;
class AudioRecorder;

inline constexpr const char* kAudioRecorderErrorDomain = "AudioRecorder";
enum AudioRecorderErrorCode : long {
    AudioRecorderErrorFormat = 1,  // settings the recorder cannot record
    AudioRecorderErrorFile = 2,    // the file cannot be written
};

class AudioRecorderDelegate {
public:
    virtual ~AudioRecorderDelegate() = default;
    // The recording ended (its duration reached or stop()); successfully when the file was written.
    virtual void audioRecorderDidFinishRecording(AudioRecorder& recorder, bool successfully) = 0;
};

struct AudioRecorderSettings {
    AudioFormatID formatID = kAudioFormatMPEG4AAC;  // the only format recorded
    double sampleRate = 0;                          // 0: the audio session's hardware rate
    std::uint32_t channels = 1;                     // 1 or 2
};

class AudioRecorder {
public:
    // A recorder for path with settings; nullptr with *error set when the settings cannot be
    // recorded. The file is not touched until a recording ends.
    static std::unique_ptr<AudioRecorder> initWithURL(std::filesystem::path path,
                                                      AudioRecorderSettings settings, Error* error);
    ~AudioRecorder();
    AudioRecorder(const AudioRecorder&) = delete;
    AudioRecorder& operator=(const AudioRecorder&) = delete;

    // Opens the input queue; record() does it when it was not done. False when there is no input.
    bool prepareToRecord();
    // Starts a new recording, until stop(); false when it cannot start (or one is under way).
    bool record();
    // Starts a new recording that ends by itself after `seconds` (> 0).
    bool recordForDuration(double seconds);
    // Ends the recording under way: the file is written and the delegate told.
    void stop();
    bool isRecording() const { return recording_; }
    // Seconds recorded so far in the recording under way; 0 when none is.
    double currentTime() const;
    // Removes the file (false when it cannot be removed; true when there was none).
    bool deleteRecording();
    const std::filesystem::path& url() const { return path_; }

    // Metering, of the recording under way: updateMeters() takes the levels of the last 100 ms, which
    // the power calls answer in dB (0 full scale, -160 for silence or with metering off).
    bool isMeteringEnabled() const { return metering_; }
    void setMeteringEnabled(bool on);
    void updateMeters();
    float averagePowerForChannel(std::uint32_t channel) const;
    float peakPowerForChannel(std::uint32_t channel) const;

    AudioRecorderDelegate* delegate() const { return delegate_; }
    void setDelegate(AudioRecorderDelegate* delegate) { delegate_ = delegate; }

private:
    AudioRecorder(std::filesystem::path path, AudioStreamBasicDescription format);
    bool start(std::uint64_t frameLimit);
    static void inputCallback(void* self, AudioQueueRef queue, AudioQueueBufferRef buffer,
                              const AudioTimeStamp*, std::uint32_t, const AudioStreamPacketDescription*);
    void take(AudioQueueBufferRef buffer);
    bool writeEncoded();
    bool finishFile(Error* error);

    const std::filesystem::path path_;
    const AudioStreamBasicDescription format_;
    AudioQueueRef queue_ = nullptr;
    std::vector<AudioQueueBufferRef> buffers_;
    bool recording_ = false;
    bool metering_ = false;
    std::vector<AudioQueueLevelMeterState> levels_;
    AudioRecorderDelegate* delegate_ = nullptr;  // not owned
    std::shared_ptr<Timer> timer_;               // ends a recording for a duration

    // The recording under way, touched by the queue's callbacks (on its thread) and by the main
    // thread only while the queue is stopped.
    std::atomic<bool> reenqueue_{false};
    std::uint64_t frameLimit_ = 0;  // frames kept at most
    std::uint64_t framesKept_ = 0;
    std::unique_ptr<AacEncoder> encoder_;
    std::vector<std::uint8_t> encoded_;  // ADTS frames not yet written
    std::filesystem::path partial_;      // the file being written beside path_
    int fd_ = -1;
    Error failure_;  // the first failure of the recording, if any
    bool failed_ = false;

    // Lets a finish already on its way to the run loop know the recorder is gone.
    std::shared_ptr<AudioRecorder*> self_ = std::make_shared<AudioRecorder*>(this);
};

}  // namespace platform::audio
