/*
 * Runs one listening session. begin resets the per-listening state and starts recording at once,
 * since no prompt plays. startRecording arms a run-loop timer that feeds meter levels to
 * speechDetection, and it opens the streaming recognition request. A request outcome is delivered
 * at once if detection is already stopping; otherwise it is held in pendingOutcome_, recording is
 * told to stop, and the outcome is delivered when the capture reports its end. told_ lets finish
 * reach the delegate at most once per listening.
 */
#include "speech/voiceRecognition.h"

#include "platform/Clock.h"
#include "speech/serverProtocol.h"
#include "speech/stringWithFormat.h"

#include <chrono>

using platform::Error;

voiceRecognition::voiceRecognition(voiceRecognitionDelegate* delegate, serverProtocol& servers)
    : vrDelegate_(delegate),
      servers_(servers),
      audioInput_(std::make_unique<audioInputStream>(servers)),
      commands_(servers) {}

voiceRecognition::~voiceRecognition() {
    // The delegate is cleared first so nothing torn down below can call out to it.
    vrDelegate_ = nullptr;
    // The timer's callback captures this, so the timer must be invalidated before the object goes.
    invalidateRecordingTimer();
    recognitionRequest_.reset();
    if (audioInput_->isRecording()) audioInput_->stopRecording();
}

void voiceRecognition::listen() {
    detection_.listen();
    begin("failed listen start prompt");
}

void voiceRecognition::listenFor(int seconds) {
    if (!audioInput_ || seconds <= 0) return;
    detection_.listenFor(seconds);
    begin("failed listenFor start prompt");
}

void voiceRecognition::begin(const char* failedPromptLog) {
    // Both are reset so a new listening can report again and does not deliver an outcome held from
    // the previous one.
    told_ = false;
    pendingOutcome_.reset();
    audioInput_->setupInput(servers_.usingAAC(), true, true, this);
    // prompt always returns false, so recording starts directly and the log line records that the
    // start prompt did not play.
    if (!prompt(1)) {
        servers_.logError(failedPromptLog);
        startRecording();
    }
}

void voiceRecognition::detectSilence(std::uint32_t startSeconds, std::uint32_t spanSeconds) {
    // Silence settings are fixed while a timer exists, that is, from startRecording until the
    // capture ends or the timer is invalidated.
    if (recordingTimer_) return;
    detection_.detectSilence(startSeconds, spanSeconds);
}

void voiceRecognition::stopListen() {
    if (audioInput_) detection_.stopListen();
}

// The prompt sounds need a player of WAV data, which the platform does not have yet: every prompt is
// skipped, as when prompts are off.
bool voiceRecognition::prompt(int /*promptId*/) {
    return false;
}

void voiceRecognition::startRecording() {
    detection_.startRecording();
    // The timer is invalidated before this object goes.
    recordingTimer_ =
        platform::Timer::create(std::chrono::milliseconds(speechDetection::kTimerIntervalMilliseconds), true,
                                [this](platform::Timer&) { recordingTimerCallback(); });
    // The timer fires only once it is added to the current run loop.
    platform::RunLoop::current().addTimer(recordingTimer_);
    // A nonzero start creates no recognition request, though the timer is already running.
    if (audioInput_->startRecording() != 0) return;
    // The alias string goes into the request only when commands_ has lists; otherwise nullopt is
    // passed.
    recognitionRequest_ = requestRecognition::recognizeAudio(
        *audioInput_, servers_, servers_.getMimeType(), this,
        commands_.hasLists() ? std::optional<std::string>(commands_.buildAliasString()) : std::nullopt);
}

void voiceRecognition::recordingTimerCallback() {
    // tick receives a reader for the two meter levels, which yields nothing when the stream has no
    // reading, and returns whether to stop.
    const bool stop = detection_.tick(
        [this]() -> std::optional<std::pair<double, double>> {
            float levels[2] = {};
            if (!audioInput_->readMeter(levels)) return std::nullopt;
            return std::pair<double, double>(levels[0], levels[1]);
        },
        servers_);
    // Stopping the stream is what later brings audioInputDidFinishRecording.
    if (stop) audioInput_->stopRecording();
}

void voiceRecognition::invalidateRecordingTimer() {
    if (recordingTimer_) recordingTimer_->invalidate();
    // Reset after invalidating, so a null recordingTimer_ means no recording is being watched,
    // which detectSilence and audioInputDidFinishRecording test.
    recordingTimer_.reset();
}

void voiceRecognition::cancelRequest() {
    recognitionRequest_.reset();
}

void voiceRecognition::audioInputDidFinishRecording(audioInputStream&, bool successfully) {
    servers_.logAudio(
        stringWithFormat("audioInputDidFinishRecording: %s", successfully ? "Success" : "Fail"));
    // Without a timer the end was already handled, or recording was never started by
    // startRecording, so it is ignored.
    if (!recordingTimer_) return;
    // Marks detection as finished: audio counts as detected, and the tick limit is set to the
    // ticks already counted.
    detection_.audioDetected = true;
    detection_.timerTickLimit = detection_.timerTicks;
    invalidateRecordingTimer();
    // prompt(2) always returns false, so a held outcome is delivered right here.
    if (prompt(2)) return;
    // Without the stop prompt, an outcome that came during the recording is delivered now.
    if (pendingOutcome_) {
        const std::optional<Error> status = *pendingOutcome_;
        pendingOutcome_.reset();
        if (status) servers_.logAudio("promptIdStop serverError:" + status->localizedDescription());
        // A held nullopt status means the request succeeded.
        finish(!status);
    }
}

void voiceRecognition::recognitionComplete(requestRecognition& request, const std::optional<Error>& status) {
    // The fields are copied before the request is released, since they are read from it.
    result_ = request.result();
    // A negative confidence keeps the previous value.
    if (request.confidence() >= 0) confidence_ = request.confidence();
    errorCode_ = request.errorCode();
    failure_ = status;
    // The request is inside its own callback: it goes on the loop's next pass.
    platform::RunLoop::current().perform(
        [gone = std::shared_ptr<requestRecognition>(std::move(recognitionRequest_))] {});
    // With no delegate the fields stay set, but nothing is held or delivered.
    if (!vrDelegate_) return;
    // Recording was already told to stop, so the outcome goes out now.
    if (detection_.isStopping) {
        servers_.logURL("recognitionComplete delegate result:" + result_);
        finish(!status);
        return;
    }
    servers_.logURL("recognitionComplete before recording stopped error:" +
                    (status ? status->localizedDescription() : std::string("nil")));
    // Held until the capture reports its end; stopListen makes the detection end the recording.
    pendingOutcome_ = status;
    stopListen();
}

void voiceRecognition::finish(bool successfully) {
    // A second outcome in the same listening, or one with no delegate, is dropped.
    if (told_ || !vrDelegate_) return;
    told_ = true;
    vrDelegate_->voiceRecognitionDidFinish(*this, successfully);
}
