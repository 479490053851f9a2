// The voice note of a feedback message: one AAC file, "trackerconnect-recording.aac" in the
// Documents folder, at most recordTime() (10) seconds long, recorded with the platform's audio
// recorder (audio/AudioRecorder.h) in the play-and-record category of the audio session. Each
// recording replaces the last; the file is deleted when the recorder is made.
// Main thread only; the recorder's delegate (set by the composer) is told on the main run loop.
#pragma once

#include "audio/AudioRecorder.h"
#include "platform/Value.h"

#include <filesystem>
#include <memory>
#include <optional>

class FCRecorder {
public:
    // The shared recorder, made on first use; nullptr when there is no audio input or the session or
    // the recorder fails (logged), and the next call tries again.
    static FCRecorder* instance();
    // Whether the audio session reports an audio input.
    static bool audioRecordingIsAvailable();
    // For tests: the next instance() makes a new recorder (after a change of home or fixture).
    static void resetForTesting();

    ~FCRecorder();
    FCRecorder(const FCRecorder&) = delete;
    FCRecorder& operator=(const FCRecorder&) = delete;

    platform::audio::AudioRecorder& recorder() { return *recorder_; }
    // The longest recording, in seconds.
    float recordTime() const { return recordTime_; }
    const std::filesystem::path& path() const { return path_; }

    // Records for at most recordTime() seconds; stop() ends it sooner. The delegate hears of either.
    void start();
    void stop();
    // Seconds recorded so far in the recording under way.
    float currentDuration() const;
    // Seconds of the file last recorded, as a player measures it; 0 when it does not play.
    float previousDuration() const;
    // The bytes of the file last recorded; none when it has no playable duration or cannot be read.
    std::optional<platform::Value::Data> audioData() const;
    // Deletes the file (errors ignored).
    void cleanUp();

private:
    FCRecorder();
    bool init();

    std::unique_ptr<platform::audio::AudioRecorder> recorder_;
    float recordTime_ = 10.0f;
    std::filesystem::path path_;
};
