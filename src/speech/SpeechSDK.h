// The speech client's public face: SpeechSDK hands out the one shared speech session
// (SpeechSDKInternal.h), which reads texts aloud through the speech service and can listen for
// recognition. Every method of this base class does nothing and answers false, empty or 0; the
// session overrides them. Failures are a false result and, when asked for, an error of
// SpeechErrorDomain. Main thread only, but for the factory, which any thread may call.
#pragma once

#include "platform/Error.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

// The speech client's error domain: the codes below, and the service's own codes in its error replies.
inline constexpr const char* SpeechErrorDomain = "org.qax.speech.ErrorDomain";

enum SpeechErrorCode : long {
    SpeechErrorCancelled = 300,     // the user cancelled from a pop-up
    SpeechErrorNoAudioInput = 301,  // no microphone, or the audio session could not tell
    SpeechErrorNotReachable = 302,  // the network cannot be reached
    SpeechErrorBusy = 303,          // a request or listening session runs already
};

class SpeechSDK;

// Who hears of a session's speaking and recognition. All messages are optional: a delegate answers
// those respondsTo() admits (every one unless overridden), and the session refuses a delegate that
// lacks one it requires.
class SpeechDelegate {
public:
    enum class Message { StartedSpeaking, FinishedSpeaking, FinishedRecognize, RecordingUpdate };

    virtual ~SpeechDelegate() = default;
    virtual bool respondsTo(Message) const { return true; }

    // The first audio of a request arrived.
    virtual void SpeechDelegateStartedSpeaking(SpeechSDK&) {}
    // A request ended: no status after normal playback, the failure otherwise.
    virtual void SpeechDelegateFinishedSpeaking(SpeechSDK&,
                                                const std::optional<platform::Error>& /*status*/) {}
    // A listening session ended with its text (status empty), or was cancelled (300, no text).
    virtual void SpeechDelegateFinishedRecognize(SpeechSDK&, const std::optional<platform::Error>& /*status*/,
                                                 const std::optional<std::string>& /*result*/) {}
    // 1 recording started, 2 recording stopped.
    virtual void SpeechDelegateRecordingUpdate(SpeechSDK&, int /*progress*/) {}
};

class SpeechSDK {
public:
    // The shared session, made by the first call (under a lock) with these values and kept for the
    // life of the process; later calls return it and ignore their arguments.
    static std::shared_ptr<SpeechSDK> Speech(const std::string& apiKey, const std::string& provider,
                                             const std::string& application, bool useProduction);

    virtual ~SpeechSDK() = default;

    // --- Speaking ---
    virtual void SpeechSetUsePrompts(bool) {}
    virtual bool SpeechUsePrompts() { return false; }
    // Answers the previous delegate. Not owned.
    virtual SpeechDelegate* SpeechSetSpeakingDone(SpeechDelegate*) { return nullptr; }
    // A voice name; none: the requests name no voice.
    virtual void SpeechSetVoice(const std::optional<std::string>&) {}
    virtual std::optional<std::string> SpeechVoice() { return std::nullopt; }
    // -10 (slowest) to 10.
    virtual void SpeechSetSpeed(int) {}
    virtual int SpeechSpeed() { return 0; }
    // A text-to-speech service is set up (its address is a setting, not the placeholder that leads
    // nowhere): without one, speaking cannot work, and a caller says so rather than wait for nothing.
    virtual bool SpeechServiceIsSetUp() { return false; }
    virtual bool SpeechSpeak(const std::string&) { return false; }
    // error (when given) receives the reason of a refusal, and is emptied on success.
    virtual bool SpeechSpeakError(const std::string&, std::optional<platform::Error>* /*error*/) {
        return false;
    }
    virtual void SpeechStopSpeaking() {}
    virtual bool SpeechIsSpeaking() { return false; }

    // --- Listening ---
    virtual SpeechDelegate* SpeechSetRecognizeDone(SpeechDelegate*) { return nullptr; }
    virtual void SpeechSilenceDetectAfter(double /*seconds*/, double /*duration*/) {}
    virtual bool SpeechStartListen() { return false; }
    virtual bool SpeechStartListenWithError(std::optional<platform::Error>*) { return false; }
    virtual bool SpeechStopListenStartRecognize() { return false; }
    virtual bool SpeechListenThenRecognizeWithTimeout(double) { return false; }
    virtual bool SpeechListenThenRecognizeWithTimeoutError(double, std::optional<platform::Error>*) {
        return false;
    }
    // A list of commands, or an alias for a list of strings, for the next listening.
    virtual void SpeechAddRecognitionList(const std::vector<std::string>& /*commands*/) {}
    virtual void SpeechAddRecognitionAlias(const std::string& /*alias*/,
                                           const std::vector<std::string>& /*list*/) {}
    virtual void SpeechClearRecognitionList() {}
    virtual bool SpeechListenThenRecognize(const std::string& /*list*/, const std::string& /*separator*/,
                                           double /*timeout*/) {
        return false;
    }
    virtual bool SpeechListenThenRecognizeError(const std::string& /*list*/, const std::string& /*separator*/,
                                                double /*timeout*/, std::optional<platform::Error>*) {
        return false;
    }
    virtual bool SpeechCancelListen() { return false; }
    virtual bool SpeechListenDone() { return false; }
    virtual std::optional<std::string> SpeechGetRecognizeResult() { return std::nullopt; }
    virtual float SpeechGetRecognizeConfidence() { return 0; }
    virtual int SpeechGetRecognizeStatus() { return 0; }
    virtual void SpeechSetLocale(const std::optional<std::string>&) {}
    virtual std::optional<std::string> SpeechLocale() { return std::nullopt; }
    virtual void SpeechSetModel(const std::optional<std::string>&) {}
    virtual std::optional<std::string> SpeechModel() { return std::nullopt; }
    virtual void SpeechSetUsesDialog(bool) {}
    virtual bool SpeechUsesDialog() { return false; }
    virtual bool SpeechIsRecognizing() { return false; }
    // Appended as they are to the speak and recognise requests.
    virtual void SpeechSetExtraServerParameters(const std::string&) {}
};
