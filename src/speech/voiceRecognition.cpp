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
    vrDelegate_ = nullptr;
    prompter_.reset();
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
    told_ = false;
    recordingEnded_ = false;
    pendingOutcome_.reset();
    audioInput_->setupInput(servers_.usingAAC(), true, true, this);
    if (!prompt(1)) {
        servers_.logError(failedPromptLog);
        startRecording();
    }
}

void voiceRecognition::detectSilence(std::uint32_t startSeconds, std::uint32_t spanSeconds) {
    if (recordingTimer_) return;
    detection_.detectSilence(startSeconds, spanSeconds);
}

void voiceRecognition::stopListen() {
    if (audioInput_) detection_.stopListen();
}

bool voiceRecognition::prompt(int promptId) {
    if (!usePrompts_) return false;
    promptId_ = static_cast<unsigned>(promptId);
    const std::span<const std::uint8_t> data =
        promptId == 1 ? servers_.serverGetPromptStartData() : servers_.serverGetPromptStopData();
    Error error;
    prompter_ = data.empty() ? nullptr : platform::audio::AudioPlayer::initWithData(data, &error);
    if (prompter_) {
        prompter_->setDelegate(this);
        prompter_->setNumberOfLoops(0);
        prompter_->setVolume(1.0f);
        if (prompter_->play()) return true;
    }
    prompter_.reset();
    promptId_ = 0;
    return false;
}

void voiceRecognition::audioPlayerDidFinishPlaying(platform::audio::AudioPlayer&, bool) {
    const unsigned finished = promptId_;
    promptId_ = 0;
    // The player is inside its own callback, which allows it to go.
    prompter_.reset();
    if (finished == 1) {
        startRecording();
    } else if (finished == 2) {
        deliverPendingOutcome();
    } else {
        servers_.logError("prompt delegate invoked");
    }
}

void voiceRecognition::startRecording() {
    detection_.startRecording();
    // The timer is invalidated before this object goes.
    recordingTimer_ =
        platform::Timer::create(std::chrono::milliseconds(speechDetection::kTimerIntervalMilliseconds), true,
                                [this](platform::Timer&) { recordingTimerCallback(); });
    platform::RunLoop::current().addTimer(recordingTimer_);
    if (audioInput_->startRecording() != 0) return;
    recognitionRequest_ = requestRecognition::recognizeAudio(
        *audioInput_, servers_, servers_.getMimeType(), this,
        commands_.hasLists() ? std::optional<std::string>(commands_.buildAliasString()) : std::nullopt);
}

void voiceRecognition::recordingTimerCallback() {
    const bool stop = detection_.tick(
        [this]() -> std::optional<std::pair<double, double>> {
            float levels[2] = {};
            if (!audioInput_->readMeter(levels)) return std::nullopt;
            return std::pair<double, double>(levels[0], levels[1]);
        },
        servers_);
    if (stop) audioInput_->stopRecording();
}

void voiceRecognition::invalidateRecordingTimer() {
    if (recordingTimer_) recordingTimer_->invalidate();
    recordingTimer_.reset();
}

void voiceRecognition::cancelRequest() {
    recognitionRequest_.reset();
}

void voiceRecognition::audioInputDidFinishRecording(audioInputStream&, bool successfully) {
    servers_.logAudio(
        stringWithFormat("audioInputDidFinishRecording: %s", successfully ? "Success" : "Fail"));
    recordingEnded_ = true;
    if (!recordingTimer_) return;
    detection_.audioDetected = true;
    detection_.timerTickLimit = detection_.timerTicks;
    invalidateRecordingTimer();
    if (prompt(2)) return;
    // No stop prompt to wait for: an outcome that came during the recording is delivered now.
    deliverPendingOutcome();
}

void voiceRecognition::recognitionComplete(requestRecognition& request, const std::optional<Error>& status) {
    result_ = request.result();
    if (request.confidence() >= 0) confidence_ = request.confidence();
    errorCode_ = request.errorCode();
    failure_ = status;
    // The request is inside its own callback: it goes on the loop's next pass.
    platform::RunLoop::current().perform(
        [gone = std::shared_ptr<requestRecognition>(std::move(recognitionRequest_))] {});
    if (!vrDelegate_) return;
    // A capture that ended by itself (its stream failed) was never told to stop, but is over.
    if (detection_.isStopping || recordingEnded_) {
        servers_.logURL("recognitionComplete delegate result:" + result_);
        finish(!status);
        return;
    }
    servers_.logURL("recognitionComplete before recording stopped error:" +
                    (status ? status->localizedDescription() : std::string("nil")));
    pendingOutcome_ = status;
    stopListen();
}

void voiceRecognition::deliverPendingOutcome() {
    if (!pendingOutcome_) return;
    const std::optional<Error> status = *pendingOutcome_;
    pendingOutcome_.reset();
    if (status) servers_.logAudio("promptIdStop serverError:" + status->localizedDescription());
    finish(!status);
}

void voiceRecognition::finish(bool successfully) {
    if (told_ || !vrDelegate_) return;
    told_ = true;
    // The delegate may let this object go from here: nothing is touched after the call.
    vrDelegate_->voiceRecognitionDidFinish(*this, successfully);
}
