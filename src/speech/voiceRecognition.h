// One listening session: plays the start prompt when prompts are on, records the microphone through
// the capture stream, sends it to the speech service as it records (requestRecognition.h), watches
// the level every 100 ms to notice speech and the silence after it (speechDetection.h), stops on
// silence, on a time limit or on request, plays the stop prompt, and tells its delegate the outcome
// exactly once per listening: when the request completes after the recording was told to stop, or,
// for an outcome that came while it still ran, after the stop prompt (at the capture's end when no
// stop prompt plays). It also keeps the command lists that go into the recognition URL. Main thread
// only.
#pragma once

#include "audio/AudioPlayer.h"
#include "platform/Error.h"
#include "platform/RunLoop.h"
#include "speech/audioInputStream.h"
#include "speech/requestRecognition.h"
#include "speech/speechDetection.h"

#include <memory>
#include <optional>
#include <string>

class serverProtocol;
class voiceRecognition;

class voiceRecognitionDelegate {
public:
    virtual ~voiceRecognitionDelegate() = default;
    // Once per listening: successfully with the result (possibly empty) and confidence on the
    // session, or not after a failure of the request.
    virtual void voiceRecognitionDidFinish(voiceRecognition& recognition, bool successfully) = 0;
    // Where the recording was kept, when it was.
    virtual void voiceRecognitionSavedFileURL(voiceRecognition& /*recognition*/, const std::string& /*url*/) {
    }
};

class voiceRecognition : public audioInputStreamDelegate,
                         public recognitionRequestor,
                         public platform::audio::AudioPlayerDelegate {
public:
    voiceRecognition(voiceRecognitionDelegate* delegate, serverProtocol& servers);
    ~voiceRecognition() override;
    voiceRecognition(const voiceRecognition&) = delete;
    voiceRecognition& operator=(const voiceRecognition&) = delete;

    // Who hears the outcome; null for no one. Not owned.
    void setDelegate(voiceRecognitionDelegate* delegate) { vrDelegate_ = delegate; }
    void setUsePrompts(bool use) { usePrompts_ = use; }
    bool usePrompts() const { return usePrompts_; }

    // Listening without a time limit (silence detection off).
    void listen();
    // Listening for whole seconds, silence detection as armed; ignored for 0 or less.
    void listenFor(int seconds);
    // Start and span in seconds; on when the start is at least 2 and the span not 0. Ignored while
    // recording.
    void detectSilence(std::uint32_t startSeconds, std::uint32_t spanSeconds);
    // Ends the recording at the tick after next.
    void stopListen();

    speechCommands& commands() { return commands_; }

    const std::string& result() const { return result_; }
    float confidence() const { return confidence_; }
    int errorCode() const { return errorCode_; }
    // The last request's failure, if it failed.
    const std::optional<platform::Error>& failure() const { return failure_; }
    audioInputStream& audioInput() { return *audioInput_; }
    const std::shared_ptr<platform::Timer>& recordingTimer() const { return recordingTimer_; }
    void invalidateRecordingTimer();
    requestRecognition* recognitionRequest() { return recognitionRequest_.get(); }
    // Cancels the running request, if any: the delegate hears nothing of it.
    void cancelRequest();
    const speechDetection& detection() const { return detection_; }

    // audioInputStreamDelegate
    void audioInputDidFinishRecording(audioInputStream& stream, bool successfully) override;
    // recognitionRequestor
    void recognitionComplete(requestRecognition& request,
                             const std::optional<platform::Error>& status) override;
    // AudioPlayerDelegate: a prompt has played.
    void audioPlayerDidFinishPlaying(platform::audio::AudioPlayer& player, bool successfully) override;

    // The prompt now playing: 1 start, 2 stop, 0 none.
    unsigned promptId() const { return promptId_; }

private:
    void begin(const char* failedPromptLog);
    void startRecording();
    void recordingTimerCallback();
    // Plays prompt 1 (start) or 2 (stop); false when it cannot play.
    bool prompt(int promptId);
    void finish(bool successfully);
    // Delivers an outcome kept while the recording ran, if there is one.
    void deliverPendingOutcome();

    voiceRecognitionDelegate* vrDelegate_;  // not owned
    serverProtocol& servers_;
    std::unique_ptr<platform::audio::AudioPlayer> prompter_;
    unsigned promptId_ = 0;
    std::unique_ptr<audioInputStream> audioInput_;
    speechCommands commands_;
    speechDetection detection_;
    std::shared_ptr<platform::Timer> recordingTimer_;
    std::unique_ptr<requestRecognition> recognitionRequest_;
    // An outcome that came while the recording still ran: delivered once the capture has ended.
    std::optional<std::optional<platform::Error>> pendingOutcome_;
    std::string result_;
    float confidence_ = -1.0f;
    int errorCode_ = 0;
    std::optional<platform::Error> failure_;
    bool usePrompts_ = false;
    bool recordingEnded_ = false;  // the capture has handed back every buffer
    bool told_ = false;
};
