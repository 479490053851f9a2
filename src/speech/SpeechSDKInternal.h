// The speech session behind SpeechSDK (SpeechSDK.h): it holds the service configuration (API key,
// device meta string, endpoint choice, voice, speed, locale, model, extra parameters), sets up the
// process's audio session, tells whether the network is reachable, starts and stops text-to-speech
// requests (speechSynthesis.h) with the "Loading..." pop-up (SPPopup.h), runs listening sessions
// (voiceRecognition.h) with the record pop-up and its level meter, reports to the application's
// delegates, and serves the other speech components (serverProtocol.h): request URLs, prompt sounds,
// the microphone format and the categorised logging switched on by the bundle's "speech" entry.
//
// The service's three endpoints are settings (QVServiceSettings): "SpeechTTSURL" (QV_SPEECH_TTS_URL),
// "SpeechRecognitionURL" (QV_SPEECH_RECOGNITION_URL) and "SpeechTestURL" (QV_SPEECH_TEST_URL), full
// URLs read when the session starts; the session in production speaks to the first two, otherwise to
// the test endpoint, and reports always go to the test endpoint.
// Main thread only, but for the route listener, which touches only the audio session.
#pragma once

#include "audio/AudioSession.h"
#include "speech/SPPopup.h"
#include "speech/SpeechReachability.h"
#include "speech/SpeechSDK.h"
#include "speech/serverProtocol.h"
#include "speech/speechSynthesis.h"
#include "speech/voiceRecognition.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

// The logging categories, bits of speechLogging.
enum : std::uint32_t {
    kSpeechLogError = 0x01,
    kSpeechLogURL = 0x02,
    kSpeechLogFile = 0x04,
    kSpeechLogInitialization = 0x08,
    kSpeechLogUnrecognized = 0x10,
    kSpeechLogAudio = 0x20,
    kSpeechLogStream = 0x40,
    kSpeechLogDetect = 0x80,
};

class SpeechSDKInternal : public SpeechSDK,
                          public serverProtocol,
                          public speechSynthesisDelegate,
                          public voiceRecognitionDelegate,
                          public SPLoadingPopupDelegate,
                          public std::enable_shared_from_this<SpeechSDKInternal> {
    struct Key {  // make() only
        explicit Key() = default;
    };

public:
    // A session not yet started; SpeechSDK::Speech makes the shared one. Tests make their own.
    static std::shared_ptr<SpeechSDKInternal> make();
    // vrecTimeout of open-ended listening.
    static constexpr std::uint32_t kListenOpenEnded = 0xFFFFFFFFu;
    explicit SpeechSDKInternal(Key);
    ~SpeechSDKInternal() override;

    // Session start: defaults, the bundle's "speech" configuration, the key and the meta string,
    // and, with setUpAudio, the audio session; then the microphone format and the reachability
    // target. Audio-session and encoder failures are logged and start-up goes on.
    void initSession(bool setUpAudio, const std::string& apiKey, const std::string& provider,
                     const std::string& application, bool useProduction);

    // Online for these reachability flags: reachable, and when a connection is required, one that
    // comes up by itself (on traffic or on demand) without the user.
    static bool onlineWithFlags(std::uint32_t flags);
    bool isOnline() const;

    // --- SpeechSDK ---
    void SpeechSetUsePrompts(bool use) override { usePrompts_ = use; }
    bool SpeechUsePrompts() override { return usePrompts_; }
    SpeechDelegate* SpeechSetSpeakingDone(SpeechDelegate* delegate) override;
    void SpeechSetVoice(const std::optional<std::string>& voice) override { speechVoice_ = voice; }
    std::optional<std::string> SpeechVoice() override { return speechVoice_; }
    void SpeechSetSpeed(int speed) override;
    int SpeechSpeed() override { return speed_; }
    bool SpeechServiceIsSetUp() override;
    bool SpeechSpeak(const std::string& text) override { return SpeechSpeakError(text, nullptr); }
    bool SpeechSpeakError(const std::string& text, std::optional<platform::Error>* error) override;
    void SpeechStopSpeaking() override;
    bool SpeechIsSpeaking() override { return tts_ && tts_->isBusy(); }
    SpeechDelegate* SpeechSetRecognizeDone(SpeechDelegate* delegate) override;
    void SpeechSilenceDetectAfter(double seconds, double duration) override;
    bool SpeechStartListen() override { return SpeechStartListenWithError(nullptr); }
    bool SpeechStartListenWithError(std::optional<platform::Error>* error) override;
    bool SpeechStopListenStartRecognize() override;
    bool SpeechListenThenRecognizeWithTimeout(double seconds) override {
        return SpeechListenThenRecognizeWithTimeoutError(seconds, nullptr);
    }
    bool SpeechListenThenRecognizeWithTimeoutError(double seconds,
                                                   std::optional<platform::Error>* error) override;
    void SpeechAddRecognitionList(const std::vector<std::string>& commands) override;
    void SpeechAddRecognitionAlias(const std::string& alias, const std::vector<std::string>& list) override;
    void SpeechClearRecognitionList() override;
    bool SpeechListenThenRecognize(const std::string& list, const std::string& separator,
                                   double seconds) override {
        return SpeechListenThenRecognizeError(list, separator, seconds, nullptr);
    }
    bool SpeechListenThenRecognizeError(const std::string& list, const std::string& separator, double seconds,
                                        std::optional<platform::Error>* error) override;
    bool SpeechCancelListen() override;
    bool SpeechListenDone() override { return !vrec_; }
    bool SpeechIsRecognizing() override { return vrec_ != nullptr; }
    std::optional<std::string> SpeechGetRecognizeResult() override { return vrecResult_; }
    float SpeechGetRecognizeConfidence() override { return vrecConfidence_; }
    int SpeechGetRecognizeStatus() override { return -1; }
    void SpeechSetLocale(const std::optional<std::string>& locale) override { locale_ = locale; }
    std::optional<std::string> SpeechLocale() override { return locale_; }
    void SpeechSetModel(const std::optional<std::string>& model) override { model_ = model; }
    std::optional<std::string> SpeechModel() override { return model_; }
    void SpeechSetUsesDialog(bool uses) override { usingDialog_ = uses; }
    bool SpeechUsesDialog() override { return usingDialog_; }
    void SpeechSetExtraServerParameters(const std::string& parameters) override {
        extraServerParameters_ = parameters;
    }

    // --- serverProtocol ---
    std::string serverSpeech(unsigned mode, const std::string& escapedText) override;
    std::string serverRecognize(const std::optional<std::string>& commands) override;
    std::string serverReport() override;
    bool serverListens() override { return recognitionDelegate_ != nullptr; }
    std::span<const std::uint8_t> serverGetPromptStartData() override;
    std::span<const std::uint8_t> serverGetPromptStopData() override;
    bool usingAAC() override;
    bool usingWAV() override;
    std::string getMimeType() override;
    // From the microphone capture, on any thread.
    void serverRecordingStarted() override;
    void serverRecordingStopped() override;
    void setMicEncodingFormat(std::uint32_t format) override { micEncodingFormat_ = format; }
    void logError(const std::string& text) override;
    void logURL(const std::string& text) override;
    void logFile(const std::string& text) override;
    void logInitialization(const std::string& text) override;
    void logUnrecognized(const std::string& text) override;
    void logAudio(const std::string& text) override;
    void logStream(const std::string& text) override;
    void logDetect(const std::string& text) override;
    void log(std::uint32_t bits, const std::string& text) override;

    // --- speechSynthesisDelegate ---
    void startedSpeaking() override;
    void doneSpeaking(const std::optional<platform::Error>& error) override;
    void doneSpeakingWith(const std::optional<platform::Error>& error, const std::string& response) override;

    // --- voiceRecognitionDelegate ---
    void voiceRecognitionDidFinish(voiceRecognition& recognition, bool successfully) override;
    void voiceRecognitionSavedFileURL(voiceRecognition& recognition, const std::string& url) override;

    // --- SPLoadingPopupDelegate ---
    void popupDidCancel(SPPopup* popup) override;
    void popupDidPressButton(SPPopup* popup, SPPopupButton* button) override;
    void willPresentPopup(SPPopup* popup) override;
    void didPresentPopup(SPPopup* popup) override;

    // The record pop-up's level from the microphone, every 20 ms while it shows the recording.
    void updateLevels();
    // The pop-up's level for a meter reading in dB (0 full scale, -160 the floor).
    static float levelForMeter(float decibels);

    // The audio session's route listener: keeps a category the new route can serve.
    static void SpeechSDKPropertyListener(platform::audio::AudioSessionPropertyID property,
                                          const platform::Value& value);

    // What the session holds, for its neighbours and tests.
    std::uint32_t speechLogging() const { return speechLogging_; }
    std::uint32_t micEncodingFormat() const { return micEncodingFormat_; }
    bool useTestServer() const { return useTestServer_; }
    const std::string& utf8ID() const { return utf8ID_; }
    const std::string& speechServer() const { return speechServer_; }
    const std::optional<std::string>& ttsResponse() const { return ttsResponse_; }
    const std::shared_ptr<speechSynthesis>& tts() const { return tts_; }
    const std::shared_ptr<SPLoadingPopup>& loadingPopup() const { return loadingPopup_; }
    const std::shared_ptr<SPRecordPopup>& recordPopup() const { return recordPopup_; }
    voiceRecognition* vrec() const { return vrec_.get(); }
    std::uint32_t vrecTimeout() const { return vrecTimeout_; }
    const std::optional<std::string>& vRecFileUrl() const { return vRecFileUrl_; }
    bool shouldCancelVrec() const { return shouldCancelVrec_; }
    bool hasRecordingDelegate() const { return hasRecordingDelegate_; }

private:
    void readBundleConfiguration();
    void setUpAudioSession();
    void chooseMicrophoneFormat();
    void writeLog(std::uint32_t bit, const char* prefix, const std::string& text) const;
    void dismissLoadingPopup();
    std::string endpoint(const std::string& url) const;  // without a trailing "/"
    // Takes the loading pop-up down, then refuses with 302 offline or 301 without audio input.
    bool refuseListening(std::optional<platform::Error>* error);
    // The listening session that collects command lists (made when there is none), or none while
    // one listens.
    voiceRecognition* collectingListening();
    // Progress to the delegate, then onMain on the main thread.
    void recordingChanged(int progress, void (SpeechSDKInternal::*onMain)());
    void showRecordPopup();
    void newListening();
    // Result and confidence are forgotten when a listening begins.
    void resetResult();
    void releaseRecordPopup();
    // The listening session goes, but not before the call it may be in has returned.
    void retireVrec();
    void recordingStartedOnMain();
    void recordingStoppedOnMain();
    void sendRecordingProgress(int progress);
    void reportCancelled();

    std::string apiKey_;
    std::string utf8ID_;  // the escaped meta string, built once at start
    std::optional<std::string> locale_;
    SpeechDelegate* speakingDelegate_ = nullptr;  // not owned
    std::optional<std::string> speechVoice_;
    std::shared_ptr<speechSynthesis> tts_;  // the current request; nil when idle
    std::optional<std::string> ttsResponse_;
    std::string extraServerParameters_;
    bool useTestServer_ = false;
    bool usingDialog_ = true;
    bool usePrompts_ = true;
    std::string speechServer_;  // the bundle's "server" entry, else the test endpoint's host
    std::uint32_t speechLogging_ = 0;
    std::uint32_t micEncodingFormat_ = platform::audio::kAudioFormatLinearPCM;
    std::optional<std::uint32_t> codecOverride_;  // from the bundle's "codec"
    std::shared_ptr<SPLoadingPopup> loadingPopup_;
    std::unique_ptr<SpeechReachability> reachability_;  // of 0.0.0.0
    int speed_ = 0;                                     // -10 to 10
    std::optional<std::string> model_;
    std::string ttsEndpoint_, recognitionEndpoint_, testEndpoint_;  // settings
    int routeListener_ = 0;

    SpeechDelegate* recognitionDelegate_ = nullptr;  // not owned
    bool hasRecordingDelegate_ = false;
    std::unique_ptr<voiceRecognition> vrec_;
    std::vector<std::unique_ptr<voiceRecognition>> retiredVrecs_;  // go on the loop's next pass
    // 0: only collecting command lists; kListenOpenEnded; else the time-out in whole seconds.
    std::uint32_t vrecTimeout_ = 0;
    std::optional<std::string> vrecResult_;
    float vrecConfidence_ = -1.0f;
    std::optional<std::string> vRecFileUrl_;
    std::uint32_t silenceDetectAfter_ = 0, silenceDetectDuration_ = 0;
    std::shared_ptr<SPRecordPopup> recordPopup_;
    bool shouldCancelVrec_ = false;
    bool recordingStarted_ = false;  // of the current listening
    std::shared_ptr<platform::Timer> levelTimer_;
};
