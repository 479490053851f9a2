/*
 * Owns the single voice-note recorder. instance creates it lazily and keeps it only when init
 * succeeds, so a failed creation is retried on the next call. init sets the file path in
 * Documents, deletes any old recording, puts the audio session in play-and-record, and prepares an
 * AAC recorder with metering. start, stop and currentDuration forward to that recorder.
 * previousDuration and audioData read the finished file back, and audioData returns bytes only
 * when a player measures a positive duration. Failures are logged in one line format.
 */
#include "feedback/FCRecorder.h"

#include "audio/AudioPlayer.h"
#include "audio/AudioSession.h"
#include "platform/Folders.h"
#include "platform/Log.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <string>
#include <system_error>

using namespace platform::audio;

namespace {

std::unique_ptr<FCRecorder>& shared() {
    static std::unique_ptr<FCRecorder> recorder;
    return recorder;
}

// "<line> <method> <what>: <domain> <code> <description>", as every failure here is logged.
void logFailure(int line, const char* method, const char* what, const platform::Error& error) {
    platform::log(platform::LogLevel::Error, std::to_string(line) + " " + method + " " + what + ": " +
                                                 error.domain() + " " + std::to_string(error.code()) + " " +
                                                 error.localizedDescription());
}

// The whole file; none with *error set when it cannot be read.
std::optional<platform::Value::Data> readFile(const std::filesystem::path& path, platform::Error* error) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    platform::Value::Data bytes;
    if (in) {
        // A failed tellg returns -1; it is clamped to 0 before the buffer is sized.
        bytes.resize(static_cast<std::size_t>(std::max<std::streamoff>(in.tellg(), 0)));
        in.seekg(0);
        in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // Covers both a failed open and a short read; errno may be 0 after a stream failure, so EIO is
    // reported then.
    if (!in) {
        if (error) *error = platform::posixError(errno ? errno : EIO, path.string());
        return std::nullopt;
    }
    return bytes;
}

platform::Error sessionError(OSStatus status) {
    return platform::Error("AudioSession", status, fourCharString(static_cast<std::uint32_t>(status)));
}

}  // namespace

FCRecorder* FCRecorder::instance() {
    auto& recorder = shared();
    if (!recorder) {
        std::unique_ptr<FCRecorder> made(new FCRecorder());
        // An object whose init fails is destroyed unstored, so the next instance() call tries
        // again.
        if (made->init()) recorder = std::move(made);
    }
    return recorder.get();
}

bool FCRecorder::audioRecordingIsAvailable() {
    bool available = false;
    // The query must succeed and report an input; a failed query counts as unavailable.
    return AudioSession::shared().inputAvailable(&available) == noErr && available;
}

void FCRecorder::resetForTesting() {
    shared().reset();
}

FCRecorder::FCRecorder() = default;
FCRecorder::~FCRecorder() = default;

bool FCRecorder::init() {
    path_ = platform::Folders::documents() / "trackerconnect-recording.aac";
    // Deleting first means previousDuration and audioData never return a recording from an earlier
    // run.
    cleanUp();
    AudioSession& session = AudioSession::shared();
    if (OSStatus status = session.setCategory(kAudioSessionCategory_PlayAndRecord)) {
        logFailure(__LINE__, "FCRecorder::init", "audioSession", sessionError(status));
        return false;
    }
    session.setActive(true);  // recording reports its own failure
    platform::Error error;
    recorder_ = AudioRecorder::initWithURL(path_, AudioRecorderSettings{kAudioFormatMPEG4AAC}, &error);
    // A recorder that is created but cannot prepare is discarded and reported as having no input
    // device.
    if (recorder_ && !recorder_->prepareToRecord()) {
        recorder_.reset();
        error = platform::Error(kAudioRecorderErrorDomain, kAudioQueueErr_NoDevice, "no audio input");
    }
    if (!recorder_) {
        logFailure(__LINE__, "FCRecorder::init", "recorder", error);
        return false;
    }
    recorder_->setMeteringEnabled(true);
    return true;
}

void FCRecorder::start() {
    // The recorder stops by itself after recordTime_ seconds (10 unless changed).
    recorder_->recordForDuration(recordTime_);
}

void FCRecorder::stop() {
    recorder_->stop();
}

float FCRecorder::currentDuration() const {
    return static_cast<float>(recorder_->currentTime());
}

float FCRecorder::previousDuration() const {
    const auto bytes = readFile(path_, nullptr);
    // The duration is measured by loading the whole file into a player; an unreadable or
    // unplayable file gives 0.
    auto player = bytes ? AudioPlayer::initWithData(*bytes, nullptr) : nullptr;
    if (!player) return 0;
    player->setVolume(1.0f);
    return static_cast<float>(player->duration());
}

std::optional<platform::Value::Data> FCRecorder::audioData() const {
    // Written as !(x > 0) so that a NaN duration also counts as none.
    if (!(previousDuration() > 0)) return std::nullopt;
    platform::Error error;
    auto bytes = readFile(path_, &error);
    if (!bytes) logFailure(__LINE__, "FCRecorder::audioData", "audio data", error);
    return bytes;
}

void FCRecorder::cleanUp() {
    std::error_code ignored;
    // The error_code overload keeps a missing file or a failed delete from throwing.
    std::filesystem::remove(path_, ignored);
}
