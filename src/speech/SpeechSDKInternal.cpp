/*
 * Implements the shared speech session. The factory builds it once under a lock and initialises it
 * from service settings, the bundle's "speech" dictionary and the audio session. Speaking creates
 * one synthesis request in tts_, with an optional loading pop-up; its callbacks clear tts_ and
 * tell the speaking delegate. Listening keeps one voiceRecognition in vrec_, whose mode
 * vrecTimeout_ records: 0 while it only collects command lists, kListenOpenEnded for open-ended
 * listening, otherwise the time-out in seconds. With the dialog on, the record pop-up's present
 * and press callbacks start and stop it. Replaced recognitions wait in retiredVrecs_ and are
 * destroyed on a later run-loop pass.
 */
#include "speech/SpeechSDKInternal.h"

#include "model/services/QVServiceSettings.h"
#include "net/Url.h"
#include "platform/Bundle.h"
#include "platform/Device.h"
#include "platform/Log.h"
#include "speech/SpeechServiceProtocol.h"
#include "speech/stringWithFormat.h"

#include "speech/SpeechPrompts.inc"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <mutex>

using namespace platform::audio;
using platform::Error;

namespace {

// Until a real service is configured the endpoints lead nowhere.
constexpr const char* kDefaultTTSURL = "https://tts.speech.invalid";
constexpr const char* kDefaultRecognitionURL = "https://recognition.speech.invalid";
constexpr const char* kDefaultTestURL = "https://test.speech.invalid";

// The manufacturer code that an AAC encoder must report for chooseMicrophoneFormat to pick AAC.
constexpr std::uint32_t kSystemEncoderManufacturer = fourCharCode("appl");

struct LoggingName {
    const char* name;
    std::uint32_t bit;
};
// These names are matched case-insensitively against the bundle's logging list, and each match
// adds its bit to speechLogging_.
constexpr LoggingName kLoggingNames[] = {
    {"Error", kSpeechLogError},
    {"url", kSpeechLogURL},
    {"File", kSpeechLogFile},
    {"Initialization", kSpeechLogInitialization},
    {"Unrecognized", kSpeechLogUnrecognized},
    {"Audio", kSpeechLogAudio},
    {"Stream", kSpeechLogStream},
    {"Detect", kSpeechLogDetect},
};

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return platform::net::equalsIgnoringCase(a, b);
}

std::string status4(OSStatus status) {
    return fourCharString(static_cast<std::uint32_t>(status));
}

Error speechError(long code) {
    return Error(SpeechErrorDomain, code);
}

// A function-local static, so the mutex exists before the first factory call from any thread.
std::mutex& factoryMutex() {
    static std::mutex mutex;
    return mutex;
}

}  // namespace

// ---------------------------------------------------------------- The shared session

std::shared_ptr<SpeechSDK> SpeechSDK::Speech(const std::string& apiKey, const std::string& provider,
                                             const std::string& application, bool useProduction) {
    // The lock spans both creation and initSession, so a concurrent caller waits for a fully
    // initialised session instead of seeing a half-set one.
    std::lock_guard<std::mutex> lock(factoryMutex());
    static std::shared_ptr<SpeechSDKInternal> shared;
    if (!shared) {
        shared = SpeechSDKInternal::make();
        shared->initSession(true, apiKey, provider, application, useProduction);
    }
    return shared;
}

std::shared_ptr<SpeechSDKInternal> SpeechSDKInternal::make() {
    return std::make_shared<SpeechSDKInternal>(Key{});
}

SpeechSDKInternal::SpeechSDKInternal(Key) {}

// Pop-ups can outlive this object while they finish showing, so their delegate pointers are
// cleared first. The route listener is removed so the audio session stops calling in.
SpeechSDKInternal::~SpeechSDKInternal() {
    if (routeListener_) AudioSession::shared().removePropertyListener(routeListener_);
    if (loadingPopup_) loadingPopup_->setDelegate(nullptr);
    recognitionDelegate_ = nullptr;
    speakingDelegate_ = nullptr;
    releaseRecordPopup();
    // The listening sessions call back into this object while they stop.
    vrec_.reset();
    retiredVrecs_.clear();
}

bool SpeechSDKInternal::SpeechServiceIsSetUp() {
    // Returns false for an empty endpoint or one equal to the placeholder, compared as whole
    // strings.
    return !ttsEndpoint_.empty() && ttsEndpoint_ != kDefaultTTSURL;
}

// ---------------------------------------------------------------- Start

void SpeechSDKInternal::initSession(bool setUpAudio, const std::string& apiKey, const std::string& provider,
                                    const std::string& application, bool useProduction) {
    ttsEndpoint_ = QVServiceSettings::stringForKey("SpeechTTSURL", "QV_SPEECH_TTS_URL", kDefaultTTSURL);
    recognitionEndpoint_ = QVServiceSettings::stringForKey(
        "SpeechRecognitionURL", "QV_SPEECH_RECOGNITION_URL", kDefaultRecognitionURL);
    testEndpoint_ = QVServiceSettings::stringForKey("SpeechTestURL", "QV_SPEECH_TEST_URL", kDefaultTestURL);
    const std::optional<platform::net::Url> test = platform::net::Url::parse(testEndpoint_);
    // The server name is the test endpoint's host, or empty when the endpoint does not parse. A
    // bundle "server" entry read later replaces it.
    speechServer_ = test ? test->host() : std::string();
    extraServerParameters_.clear();
    useTestServer_ = !useProduction;
    usingDialog_ = true;
    usePrompts_ = true;
    // Logging starts at zero so that readBundleConfiguration decides every bit. It runs before any
    // log call here, so the initialisation log obeys the bundle's choice.
    speechLogging_ = 0;
    speed_ = 0;

    readBundleConfiguration();

    apiKey_ = apiKey;
    const std::string systemName = platform::Device::systemName();
    const std::string systemVersion = platform::Device::systemVersion();
    const std::string model = platform::Device::model();
    logInitialization(systemName + " " + systemVersion + " " + model);
    // One id for every user of this installation, never one of the machine.
    utf8ID_ = speechMetaString(platform::Device::installationId(), systemName, systemVersion, model, provider,
                               application);

    speakingDelegate_ = nullptr;
    speechVoice_.reset();
    tts_.reset();
    ttsResponse_.reset();
    model_.reset();
    locale_.reset();
    if (setUpAudio) setUpAudioSession();
    // This runs after readBundleConfiguration, so the bundle's codec override is already set when
    // chooseMicrophoneFormat applies it.
    chooseMicrophoneFormat();
    reachability_ = SpeechReachability::forInternetConnection();
}

void SpeechSDKInternal::readBundleConfiguration() {
    const platform::Value::Dictionary info = platform::Bundle::mainBundle().infoDictionary();
    const auto entry = info.find("speech");
    // A missing or non-dictionary "speech" entry leaves every default in place.
    if (entry == info.end() || !entry->second.isDictionary()) return;
    const platform::Value& speech = entry->second;
    std::string summary;

    if (const platform::Value* logging = speech.find("logging"); logging && logging->isArray()) {
        for (const platform::Value& element : logging->asArray()) {
            // A non-string entry ends the list, and an unknown name is skipped. For example,
            // ["Error", 3, "url"] turns on only Error.
            if (!element.isString()) break;
            const auto known = std::find_if(
                std::begin(kLoggingNames), std::end(kLoggingNames),
                [&](const LoggingName& n) { return equalsIgnoringCase(n.name, element.string()); });
            if (known == std::end(kLoggingNames)) continue;
            speechLogging_ |= known->bit;
            summary += "logging:" + element.string() + " ";
        }
    }
    if (const platform::Value* server = speech.find("server"); server && server->isString()) {
        speechServer_ = server->string();
        summary += "server:" + speechServer_ + " ";
    }
    if (const platform::Value* codec = speech.find("codec"); codec && codec->isString()) {
        // Only "aac" and "wav", in any case, override the codec. Anything else is logged, and only
        // when the Error bit is on.
        if (equalsIgnoringCase(codec->string(), "aac")) {
            codecOverride_ = kAudioFormatMPEG4AAC;
            logInitialization("codec override:" + codec->string());
        } else if (equalsIgnoringCase(codec->string(), "wav")) {
            codecOverride_ = kAudioFormatLinearPCM;
            logInitialization("codec override:" + codec->string());
        } else {
            logError("unrecognized codec override:" + codec->string());
        }
    }
    if (speechLogging_ & kSpeechLogInitialization)
        platform::log(platform::LogLevel::Info, "speech initialization: " + summary);
}

// With a usable microphone, the session records and plays, takes Bluetooth input and prefers the
// speaker. Without one, or when the query fails, it only plays. Override failures are logged but
// never stop the set-up.
void SpeechSDKInternal::setUpAudioSession() {
    AudioSession& session = AudioSession::shared();
    bool input = false;
    if (session.inputAvailable(&input) == noErr && input) {
        if (session.setCategory(kAudioSessionCategory_PlayAndRecord) == noErr) {
            if (OSStatus status =
                    session.setOverride(kAudioSessionProperty_OverrideCategoryEnableBluetoothInput, true))
                logError("set kAudioSessionProperty_OverrideCategoryEnableBluetoothInput error:" +
                         status4(status));
            // Models whose name contains the checked string skip the speaker override. When the
            // override fails, it is set back to false.
            if (platform::Device::model().find("iPod") == std::string::npos) {
                if (OSStatus status =
                        session.setOverride(kAudioSessionProperty_OverrideCategoryDefaultToSpeaker, true)) {
                    logError("set kAudioSessionProperty_OverrideCategoryDefaultToSpeaker error:" +
                             status4(status));
                    session.setOverride(kAudioSessionProperty_OverrideCategoryDefaultToSpeaker, false);
                }
            }
        }
    } else {
        session.setCategory(kAudioSessionCategory_MediaPlayback);
    }
    // The listener is added only once, so repeated set-up does not stack listeners. The route
    // itself is logged under the Error bit.
    if (!routeListener_)
        routeListener_ =
            session.addPropertyListener(kAudioSessionProperty_AudioRouteChange, SpeechSDKPropertyListener);
    logError("audioRoute: " + session.route());
    if (OSStatus status = session.setActive(true)) logError("setActive error:" + status4(status));
}

void SpeechSDKInternal::chooseMicrophoneFormat() {
    const AudioSession& session = AudioSession::shared();
    // Starts at linear PCM and switches to AAC only when the system lists an AAC encoder from the
    // expected manufacturer. Any failed query keeps PCM, and a bundle codec override replaces the
    // result either way.
    micEncodingFormat_ = kAudioFormatLinearPCM;
    std::uint32_t size = 0;
    std::vector<AudioClassDescription> encoders;
    if (OSStatus status = session.encoderListSize(kAudioFormatMPEG4AAC, &size)) {
        logAudio(stringWithFormat("AudioFormatGetPropertyInfo kAudioFormatProperty_Encoderserror %lu %s\n",
                                  static_cast<unsigned long>(static_cast<std::uint32_t>(status)),
                                  status4(status).c_str()));
    } else if (OSStatus listStatus = session.encoders(kAudioFormatMPEG4AAC, &encoders)) {
        logAudio(stringWithFormat("AudioFormatGetProperty kAudioFormatProperty_Encoders error %lu %s\n",
                                  static_cast<unsigned long>(static_cast<std::uint32_t>(listStatus)),
                                  status4(listStatus).c_str()));
    } else {
        for (const AudioClassDescription& encoder : encoders) {
            logAudio("codec:" + fourCharString(encoder.mSubType) + " by:" +
                     fourCharString(encoder.mManufacturer) + " type:" + fourCharString(encoder.mType));
            if (encoder.mSubType == kAudioFormatMPEG4AAC &&
                encoder.mManufacturer == kSystemEncoderManufacturer)
                micEncodingFormat_ = kAudioFormatMPEG4AAC;
        }
    }
    if (codecOverride_) micEncodingFormat_ = *codecOverride_;
}

// ---------------------------------------------------------------- Reachability and route

bool SpeechSDKInternal::onlineWithFlags(std::uint32_t flags) {
    // Reachable alone is enough unless a connection is required; in that case the connection must
    // come up by itself, on traffic or on demand, with no intervention. Worked examples: 0x2 is
    // online, 0x6 is offline, 0x6|0x8 = 0xE is online, 0xE|0x10 = 0x1E is offline, and any value
    // without 0x2 is offline.
    const bool reachable = flags & kSpeechReachabilityReachable;
    if (reachable && (flags & kSpeechReachabilityConnectionRequired)) {
        const bool automatic =
            flags & (kSpeechReachabilityConnectionOnTraffic | kSpeechReachabilityConnectionOnDemand);
        return automatic && !(flags & kSpeechReachabilityInterventionRequired);
    }
    return reachable;
}

bool SpeechSDKInternal::isOnline() const {
    // No reachability object, or unreadable flags taken as 0, counts as offline.
    return reachability_ && onlineWithFlags(reachability_->flags().value_or(0));
}

void SpeechSDKInternal::SpeechSDKPropertyListener(AudioSessionPropertyID property,
                                                  const platform::Value& value) {
    // Follows route changes. No suitable route drops to playback only. A new device restores
    // play-and-record with the speaker preferred. Losing a device drops to playback when no input
    // remains. A change without a reason reads as -1 and does nothing.
    if (property != kAudioSessionProperty_AudioRouteChange) return;
    const platform::Value* reason = value.find(kAudioSession_AudioRouteChangeKey_Reason);
    AudioSession& session = AudioSession::shared();
    const std::uint32_t category = session.category();
    switch (reason ? reason->toInteger() : -1) {
        case kAudioSessionRouteChangeReason_NoSuitableRouteForCategory:
            if (category != kAudioSessionCategory_MediaPlayback)
                session.setCategory(kAudioSessionCategory_MediaPlayback);
            break;
        case kAudioSessionRouteChangeReason_NewDeviceAvailable:
            if (category != kAudioSessionCategory_PlayAndRecord &&
                session.setCategory(kAudioSessionCategory_PlayAndRecord) == noErr)
                session.setOverride(kAudioSessionProperty_OverrideCategoryDefaultToSpeaker, true);
            break;
        case kAudioSessionRouteChangeReason_OldDeviceUnavailable: {
            bool input = false;
            if (category == kAudioSessionCategory_PlayAndRecord &&
                !(session.inputAvailable(&input) == noErr && input))
                session.setCategory(kAudioSessionCategory_MediaPlayback);
            break;
        }
        default:
            break;
    }
}

// ---------------------------------------------------------------- Speaking

SpeechDelegate* SpeechSDKInternal::SpeechSetSpeakingDone(SpeechDelegate* delegate) {
    SpeechDelegate* previous = speakingDelegate_;
    // A delegate lacking either speaking message is refused, and the slot is then emptied rather
    // than left with the old delegate. The previous delegate is returned in both cases.
    if (delegate && !(delegate->respondsTo(SpeechDelegate::Message::FinishedSpeaking) &&
                      delegate->respondsTo(SpeechDelegate::Message::StartedSpeaking))) {
        logError("setSpeakingDone bad delegate ignored");
        delegate = nullptr;
    }
    speakingDelegate_ = delegate;
    return previous;
}

void SpeechSDKInternal::SpeechSetSpeed(int speed) {
    // Out-of-range speeds are clamped: 25 becomes 10 and -30 becomes -10.
    speed_ = std::clamp(speed, -10, 10);
}

bool SpeechSDKInternal::SpeechSpeakError(const std::string& text, std::optional<Error>* error) {
    // Only one request runs at a time: a running request gives Busy before anything is touched.
    if (tts_) {
        if (error) *error = speechError(SpeechErrorBusy);
        return false;
    }
    // The previous response is dropped once the busy check passes, even if the network check then
    // refuses.
    ttsResponse_.reset();
    if (!isOnline()) {
        if (error) *error = speechError(SpeechErrorNotReachable);
        return false;
    }
    tts_ = speechSynthesis::initWithText(text, shared_from_this(), this);
    if (error) error->reset();
    // The loading pop-up is shown only with the dialog on, and an existing one is kept rather than
    // replaced.
    if (usingDialog_ && !loadingPopup_) {
        loadingPopup_ = SPLoadingPopup::make();
        loadingPopup_->setDelegate(this);
        loadingPopup_->show();
    }
    return true;
}

void SpeechSDKInternal::dismissLoadingPopup() {
    // Moving the pop-up out first means reentrant calls find none. The delegate is cleared after
    // dismiss, so willDismissPopup still arrives here but the later didDismissPopup does not.
    const std::shared_ptr<SPLoadingPopup> popup = std::move(loadingPopup_);
    if (!popup) return;
    if (popup->isShowing()) popup->dismiss();
    popup->setDelegate(nullptr);
}

void SpeechSDKInternal::SpeechStopSpeaking() {
    // The local copy keeps the request alive through stop even if tts_ is emptied meanwhile.
    if (const std::shared_ptr<speechSynthesis> request = tts_) request->stop();
    dismissLoadingPopup();
}

void SpeechSDKInternal::doneSpeaking(const std::optional<Error>& error) {
    // Emptying tts_ before the delegate runs lets the delegate start another request from its
    // callback. The local keeps the finished request alive until this returns.
    const std::shared_ptr<speechSynthesis> request = std::move(tts_);  // kept for this call
    ttsResponse_.reset();
    dismissLoadingPopup();
    if (!speakingDelegate_) return;
    logAudio("doneSpeaking");
    speakingDelegate_->SpeechDelegateFinishedSpeaking(*this, error);
}

void SpeechSDKInternal::doneSpeakingWith(const std::optional<Error>& error, const std::string& response) {
    const std::shared_ptr<speechSynthesis> request = std::move(tts_);
    // Unlike doneSpeaking, this keeps the response in ttsResponse_ rather than clearing it.
    ttsResponse_ = response;
    logAudio("doneSpeaking response");
    dismissLoadingPopup();
    if (speakingDelegate_) speakingDelegate_->SpeechDelegateFinishedSpeaking(*this, error);
}

void SpeechSDKInternal::startedSpeaking() {
    logAudio("startedSpeaking");
    if (speakingDelegate_) speakingDelegate_->SpeechDelegateStartedSpeaking(*this);
}

void SpeechSDKInternal::popupDidCancel(SPPopup* popup) {
    // The record pop-up's cancel ends listening and reports 300 to the recognition delegate. The
    // loading pop-up's cancel stops speaking and reports 300 to the speaking delegate. Other
    // pop-ups are ignored.
    if (popup && popup == recordPopup_.get()) {
        // Before recording has begun there is nothing to stop yet: the cancel waits for it.
        if (!recordingStarted_) {
            shouldCancelVrec_ = true;
            return;
        }
        SpeechCancelListen();
        reportCancelled();
        return;
    }
    if (!popup || popup != loadingPopup_.get()) return;
    SpeechStopSpeaking();
    if (speakingDelegate_)
        speakingDelegate_->SpeechDelegateFinishedSpeaking(*this, speechError(SpeechErrorCancelled));
}

// ---------------------------------------------------------------- Listening

SpeechDelegate* SpeechSDKInternal::SpeechSetRecognizeDone(SpeechDelegate* delegate) {
    SpeechDelegate* previous = recognitionDelegate_;
    if (delegate && !delegate->respondsTo(SpeechDelegate::Message::FinishedRecognize)) {
        logError("setRecognizeDone bad delegate ignored");
        delegate = nullptr;
    }
    recognitionDelegate_ = delegate;
    // Whether progress updates are wanted is cached here, so recording callbacks need not ask the
    // delegate.
    hasRecordingDelegate_ = delegate && delegate->respondsTo(SpeechDelegate::Message::RecordingUpdate);
    return previous;
}

namespace {

// Whole seconds, as an unsigned count; negative and NaN give 0, and too many the largest count.
std::uint32_t wholeSeconds(double seconds, std::uint32_t most) {
    // Examples: 2.9 gives 2; 0.5 and -1 give 0; NaN fails the comparison and gives 0; 1e20 gives
    // most.
    if (!(seconds > 0)) return 0;
    if (seconds >= static_cast<double>(most)) return most;
    return static_cast<std::uint32_t>(seconds);
}

// The longest time-out listenFor takes, short of the open-ended marker.
constexpr std::uint32_t kLongestTimeout = static_cast<std::uint32_t>(std::numeric_limits<int>::max());

}  // namespace

void SpeechSDKInternal::SpeechSilenceDetectAfter(double seconds, double duration) {
    silenceDetectAfter_ = wholeSeconds(seconds, std::numeric_limits<std::uint32_t>::max());
    silenceDetectDuration_ = wholeSeconds(duration, std::numeric_limits<std::uint32_t>::max());
}

bool SpeechSDKInternal::refuseListening(std::optional<Error>* error) {
    // The loading pop-up is dismissed whether or not listening is refused. The network is checked
    // before the microphone, so being offline with no microphone reports 302.
    dismissLoadingPopup();
    long code = 0;
    bool input = false;
    if (!isOnline())
        code = SpeechErrorNotReachable;
    else if (AudioSession::shared().inputAvailable(&input) != noErr || !input)
        code = SpeechErrorNoAudioInput;
    else
        return false;
    if (error) *error = speechError(code);
    return true;
}

void SpeechSDKInternal::showRecordPopup() {
    // There is at most one record pop-up, and none with the dialog off.
    if (!usingDialog_ || recordPopup_) return;
    recordPopup_ = SPRecordPopup::make();
    recordPopup_->setDelegate(this);
    recordPopup_->show();
}

void SpeechSDKInternal::newListening() {
    // The previous recognition is retired rather than destroyed, because it may be the one calling
    // into this session right now.
    if (vrec_) retireVrec();
    vrec_ = std::make_unique<voiceRecognition>(this, *this);
    vrec_->setUsePrompts(usePrompts_);
}

void SpeechSDKInternal::resetResult() {
    vrecResult_.reset();
    // -1 marks "no result".
    vrecConfidence_ = -1.0f;
    recordingStarted_ = false;
    shouldCancelVrec_ = false;
}

void SpeechSDKInternal::releaseRecordPopup() {
    if (levelTimer_) levelTimer_->invalidate();
    levelTimer_.reset();
    // Only the session's hold is dropped: a showing pop-up keeps itself until its dismissal ends.
    // With its delegate cleared, its later callbacks no longer reach this session.
    const std::shared_ptr<SPRecordPopup> popup = std::move(recordPopup_);
    if (popup) popup->setDelegate(nullptr);
}

void SpeechSDKInternal::retireVrec() {
    if (!vrec_) return;
    retiredVrecs_.push_back(std::move(vrec_));
    // Destruction is deferred to a later run-loop pass: the posted task swaps the list into a
    // local that dies with the task. Several posts are harmless, because later ones find the list
    // empty.
    platform::RunLoop::current().perform([weak = weak_from_this()] {
        if (const std::shared_ptr<SpeechSDKInternal> self = weak.lock()) {
            std::vector<std::unique_ptr<voiceRecognition>> gone;
            gone.swap(self->retiredVrecs_);
        }
    });
}

bool SpeechSDKInternal::SpeechStartListenWithError(std::optional<Error>* error) {
    // Any existing recognition, even one only collecting commands, refuses without setting error.
    if (vrec_) return false;
    if (refuseListening(error)) return false;
    showRecordPopup();
    newListening();
    vrecTimeout_ = kListenOpenEnded;
    resetResult();
    // With the dialog on, listening starts in didPresentPopup once the pop-up has appeared;
    // without the dialog, it starts at once.
    if (!usingDialog_) vrec_->listen();
    if (error) error->reset();
    return true;
}

bool SpeechSDKInternal::SpeechListenThenRecognizeWithTimeoutError(double seconds,
                                                                  std::optional<Error>* error) {
    const std::uint32_t timeout = wholeSeconds(seconds, kLongestTimeout);
    // A time-out under a second would never start listening and leave the session waiting.
    if ((vrec_ && vrecTimeout_ != 0) || timeout == 0) {
        if (error) *error = speechError(SpeechErrorBusy);
        return false;
    }
    if (refuseListening(error)) return false;
    // A session that only collected command lists is reused, lists and all.
    if (!vrec_) newListening();
    showRecordPopup();
    vrec_->detectSilence(silenceDetectAfter_, silenceDetectDuration_);
    vrecTimeout_ = timeout;
    resetResult();
    if (!usingDialog_) vrec_->listenFor(static_cast<int>(timeout));
    if (error) error->reset();
    return true;
}

bool SpeechSDKInternal::SpeechListenThenRecognizeError(const std::string& list, const std::string& separator,
                                                       double seconds, std::optional<Error>* error) {
    const std::uint32_t timeout = wholeSeconds(seconds, kLongestTimeout);
    // Unlike the timed listen, this refuses even a collecting recognition, and an empty list is
    // also reported as Busy.
    if (vrec_ || list.empty() || timeout == 0) {
        if (error) *error = speechError(SpeechErrorBusy);
        return false;
    }
    if (refuseListening(error)) return false;
    showRecordPopup();
    newListening();
    vrec_->commands().addCommands(list, separator);
    vrecTimeout_ = timeout;
    vrec_->detectSilence(silenceDetectAfter_, silenceDetectDuration_);
    resetResult();
    if (!usingDialog_) vrec_->listenFor(static_cast<int>(timeout));
    if (error) error->reset();
    return true;
}

voiceRecognition* SpeechSDKInternal::collectingListening() {
    // Makes a collecting recognition when none exists. It returns null while a listen runs, so
    // lists cannot change mid-listen.
    if (!vrec_) {
        newListening();
        vrecTimeout_ = 0;
    }
    return vrecTimeout_ == 0 ? vrec_.get() : nullptr;
}

void SpeechSDKInternal::SpeechAddRecognitionList(const std::vector<std::string>& commands) {
    if (voiceRecognition* collecting = collectingListening()) collecting->commands().addCommands(commands);
}

void SpeechSDKInternal::SpeechAddRecognitionAlias(const std::string& alias,
                                                  const std::vector<std::string>& list) {
    if (voiceRecognition* collecting = collectingListening()) collecting->commands().addAlias(alias, list);
}

void SpeechSDKInternal::SpeechClearRecognitionList() {
    // Clears only a collecting recognition and never creates one.
    if (vrec_ && vrecTimeout_ == 0) vrec_->commands().clearCommands();
}

bool SpeechSDKInternal::SpeechStopListenStartRecognize() {
    if (!vrec_) return false;
    vrec_->stopListen();
    // A still-recording pop-up is pressed with no button so that it moves to processing. This
    // happens only if a recognition is still present after stopListen.
    if (recordPopup_ && recordPopup_->isShowing() && recordPopup_->state() != 1 && vrec_)
        recordPopup_->pressButton(nullptr);
    return true;
}

bool SpeechSDKInternal::SpeechCancelListen() {
    if (!vrec_) return false;
    // The pop-up shows its Cancelled mark and closes by its own timer after being released. No
    // delegate is told here; callers that need it call reportCancelled.
    if (recordPopup_ && recordPopup_->isShowing()) recordPopup_->cancel();
    releaseRecordPopup();
    voiceRecognition& recognition = *vrec_;
    if (recognition.audioInput().isRecording()) recognition.audioInput().stopRecording();
    recognition.invalidateRecordingTimer();
    recognition.cancelRequest();
    retireVrec();
    vrecTimeout_ = 0;
    vrecResult_.reset();
    vrecConfidence_ = -1.0f;
    return true;
}

void SpeechSDKInternal::reportCancelled() {
    if (recognitionDelegate_)
        recognitionDelegate_->SpeechDelegateFinishedRecognize(*this, speechError(SpeechErrorCancelled),
                                                              std::nullopt);
}

void SpeechSDKInternal::voiceRecognitionDidFinish(voiceRecognition& recognition, bool successfully) {
    if (&recognition != vrec_.get()) return;  // one that was cancelled
    vrecTimeout_ = 0;
    // The pop-up shows its tick or cross, then closes on its own after being released.
    if (recordPopup_ && recordPopup_->isShowing()) recordPopup_->dismissWithSuccess(successfully);
    releaseRecordPopup();
    // The result is kept whether or not a delegate listens, so that it can be asked for.
    std::optional<Error> status;
    if (successfully) {
        vrecResult_ = recognition.result();
        vrecConfidence_ = recognition.confidence();
    } else {
        // A failed recognition is reported as the failure, never as an empty success.
        status = recognition.failure().value_or(speechError(recognition.errorCode()));
        vrecResult_.reset();
        vrecConfidence_ = -1.0f;
    }
    // The recognition is retired before the delegate hears the result, so the delegate may start a
    // new listen from its callback.
    retireVrec();
    if (recognitionDelegate_)
        recognitionDelegate_->SpeechDelegateFinishedRecognize(*this, status, vrecResult_);
}

void SpeechSDKInternal::voiceRecognitionSavedFileURL(voiceRecognition&, const std::string& url) {
    logFile("recognize file:" + url);
    vRecFileUrl_ = url;
}

// Delivered asynchronously, even on the main thread. The delegate is checked again on delivery
// because it may have been replaced meanwhile.
void SpeechSDKInternal::sendRecordingProgress(int progress) {
    if (!hasRecordingDelegate_) return;
    platform::RunLoop::performOnMainThread(
        [weak = weak_from_this(), progress] {
            const std::shared_ptr<SpeechSDKInternal> self = weak.lock();
            if (self && self->recognitionDelegate_ && self->hasRecordingDelegate_)
                self->recognitionDelegate_->SpeechDelegateRecordingUpdate(*self, progress);
        },
        false);
}

void SpeechSDKInternal::recordingChanged(int progress, void (SpeechSDKInternal::*onMain)()) {
    // Progress goes first. The state change then runs at once on the main thread or is posted
    // there, holding only a weak pointer to the session.
    sendRecordingProgress(progress);
    if (platform::RunLoop::isMainThread()) {
        (this->*onMain)();
        return;
    }
    platform::RunLoop::performOnMainThread(
        [weak = weak_from_this(), onMain] {
            if (const std::shared_ptr<SpeechSDKInternal> self = weak.lock()) ((*self).*onMain)();
        },
        false);
}

void SpeechSDKInternal::serverRecordingStarted() {
    recordingChanged(1, &SpeechSDKInternal::recordingStartedOnMain);
}

void SpeechSDKInternal::recordingStartedOnMain() {
    // Buttons disabled in willPresentPopup come back once recording starts, and a cancel pressed
    // before then (shouldCancelVrec_) is carried out now.
    recordingStarted_ = true;
    if (recordPopup_) {
        recordPopup_->button().enabled = true;
        recordPopup_->cancelButton().enabled = true;
    }
    if (shouldCancelVrec_) {
        SpeechCancelListen();
        reportCancelled();
        shouldCancelVrec_ = false;
    }
}

void SpeechSDKInternal::serverRecordingStopped() {
    recordingChanged(2, &SpeechSDKInternal::recordingStoppedOnMain);
}

void SpeechSDKInternal::recordingStoppedOnMain() {
    // The session's own end of recording presses the pop-up without a button, moving it to
    // processing just as Done would.
    if (recordPopup_ && recordPopup_->isShowing() && recordPopup_->state() != 1 && vrec_)
        recordPopup_->pressButton(nullptr);
}

void SpeechSDKInternal::popupDidPressButton(SPPopup* popup, SPPopupButton* button) {
    // A press without a button is one the session made itself and is ignored, so it cannot trigger
    // a second stop. Open-ended listening goes through SpeechStopListenStartRecognize, while timed
    // listening only calls stopListen.
    if (!popup || popup != recordPopup_.get() || !button) return;
    if (vrecTimeout_ == kListenOpenEnded)
        SpeechStopListenStartRecognize();
    else if (vrec_)
        vrec_->stopListen();
}

void SpeechSDKInternal::willPresentPopup(SPPopup* popup) {
    if (!popup || popup != recordPopup_.get() || !vrec_) return;
    // Nothing to stop or cancel until the microphone records.
    recordPopup_->button().enabled = false;
    recordPopup_->cancelButton().enabled = false;
}

void SpeechSDKInternal::didPresentPopup(SPPopup* popup) {
    // Listening starts only after the appear animation, and level metering starts with it.
    if (!popup || popup != recordPopup_.get() || !vrec_) return;
    if (vrecTimeout_ == kListenOpenEnded)
        vrec_->listen();
    else
        vrec_->listenFor(static_cast<int>(vrecTimeout_));
    updateLevels();
}

float SpeechSDKInternal::levelForMeter(float decibels) {
    // Converts decibels to amplitude, then applies a 0.55 power, which lifts quiet levels. Worked:
    // 0 dB gives 1, -20 dB gives 0.1^0.55 ≈ 0.28, and -40 dB gives ≈ 0.079.
    return static_cast<float>(std::pow(std::pow(10.0, decibels / 20.0), 0.55));
}

void SpeechSDKInternal::updateLevels() {
    if (levelTimer_) levelTimer_->invalidate();
    levelTimer_.reset();
    // Reschedules itself every 20 ms while the pop-up shows recording, and any failed condition
    // ends the loop. Only the first meter channel is shown.
    if (!recordPopup_ || !recordPopup_->isShowing() || recordPopup_->state() != 0 || !vrec_) return;
    float levels[2] = {};
    if (vrec_->audioInput().readMeter(levels)) recordPopup_->setLevel(levelForMeter(levels[0]));
    levelTimer_ = platform::RunLoop::current().performAfterDelay(
        std::chrono::milliseconds(20),
        [weak = weak_from_this()] {
            if (const std::shared_ptr<SpeechSDKInternal> self = weak.lock()) self->updateLevels();
        },
        this);
}

// ---------------------------------------------------------------- Requests

std::string SpeechSDKInternal::endpoint(const std::string& url) const {
    std::string base = url;
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base;
}

std::string SpeechSDKInternal::serverSpeech(unsigned mode, const std::string& escapedText) {
    // The voice parameter appears only when a voice is set. Extra parameters are appended
    // unescaped, and the text goes in as the caller escaped it.
    const std::string voice = speechVoice_ ? "&voice=" + *speechVoice_ : std::string();
    const std::string url =
        endpoint(useTestServer_ ? testEndpoint_ : ttsEndpoint_) +
        stringWithFormat("/api/rest/?apikey=%s&%s&action=convert&mode=%u%s%s&text=%s&speed=%i",
                         apiKey_.c_str(), utf8ID_.c_str(), mode, voice.c_str(),
                         extraServerParameters_.c_str(), escapedText.c_str(), speed_);
    logURL(url);
    return url;
}

std::string SpeechSDKInternal::serverRecognize(const std::optional<std::string>& commands) {
    const std::string base = endpoint(useTestServer_ ? testEndpoint_ : recognitionEndpoint_);
    const std::string modelPart = model_ ? "&model=" + *model_ : std::string();
    const char* key = apiKey_.c_str();
    const char* meta = utf8ID_.c_str();
    const char* extra = extraServerParameters_.c_str();
    std::string path;
    // A command list selects the command form, and its absence the freeform form. The locale is
    // added whenever it is set, giving four URL shapes.
    if (commands && locale_)
        path = stringWithFormat("/api/rest/?apikey=%s&%s&action=recognize&locale=%s&output=xml%s%s%s", key,
                                meta, locale_->c_str(), extra, commands->c_str(), modelPart.c_str());
    else if (commands)
        path = stringWithFormat("/api/rest/?apikey=%s&%s&action=recognize&output=xml%s%s%s", key, meta, extra,
                                commands->c_str(), modelPart.c_str());
    else if (locale_)
        path =
            stringWithFormat("/api/rest/?apikey=%s&%s&freeform=3&action=recognize&output=xml&locale=%s%s%s",
                             key, meta, locale_->c_str(), extra, modelPart.c_str());
    else
        path = stringWithFormat("/api/rest/?apikey=%s&%s&freeform=3&action=recognize&output=xml%s%s", key,
                                meta, extra, modelPart.c_str());
    const std::string url = base + path;
    logURL(url);
    return url;
}

std::string SpeechSDKInternal::serverReport() {
    // Reports always go to the test endpoint.
    const std::string url = endpoint(testEndpoint_) + "/a/n";
    logURL(url);
    return url;
}

std::span<const std::uint8_t> SpeechSDKInternal::serverGetPromptStartData() {
    // The spans refer to the included static byte arrays; nothing is copied.
    return {speechPromptStart_wav, speechPromptStart_wav_len};
}

std::span<const std::uint8_t> SpeechSDKInternal::serverGetPromptStopData() {
    return {speechPromptStop_wav, speechPromptStop_wav_len};
}

bool SpeechSDKInternal::usingAAC() {
    return micEncodingFormat_ == kAudioFormatMPEG4AAC;
}

bool SpeechSDKInternal::usingWAV() {
    return micEncodingFormat_ == kAudioFormatLinearPCM;
}

std::string SpeechSDKInternal::getMimeType() {
    if (usingAAC()) return "x-aac";
    if (usingWAV()) return "x-wav";
    return "x-audio";
}

// ---------------------------------------------------------------- Logging

void SpeechSDKInternal::writeLog(std::uint32_t bit, const char* prefix, const std::string& text) const {
    // Logs when any of the given bits is on, so log() with several bits needs only one of them.
    if (speechLogging_ & bit) platform::log(platform::LogLevel::Info, prefix + text);
}

void SpeechSDKInternal::logError(const std::string& text) {
    writeLog(kSpeechLogError, "speech-error:", text);
}

// The key is a secret: request URLs are logged with "***" in its place.
void SpeechSDKInternal::logURL(const std::string& text) {
    if (!(speechLogging_ & kSpeechLogURL)) return;
    // Each occurrence of the key is replaced, with the search resuming just past the inserted
    // "***". An empty key masks nothing.
    std::string masked = text;
    if (!apiKey_.empty())
        for (std::size_t at = masked.find(apiKey_); at != std::string::npos;
             at = masked.find(apiKey_, at + 3))
            masked.replace(at, apiKey_.size(), "***");
    writeLog(kSpeechLogURL, "speech-url:", masked);
}

void SpeechSDKInternal::logFile(const std::string& text) {
    writeLog(kSpeechLogFile, "speech-file:", text);
}

void SpeechSDKInternal::logInitialization(const std::string& text) {
    writeLog(kSpeechLogInitialization, "speech-init:", text);
}

void SpeechSDKInternal::logUnrecognized(const std::string& text) {
    writeLog(kSpeechLogUnrecognized, "speech-unrec:", text);
}

void SpeechSDKInternal::logAudio(const std::string& text) {
    writeLog(kSpeechLogAudio, "speech-audio:", text);
}

void SpeechSDKInternal::logStream(const std::string& text) {
    writeLog(kSpeechLogStream, "speech-stream:", text);
}

void SpeechSDKInternal::logDetect(const std::string& text) {
    writeLog(kSpeechLogDetect, "speech-detect:", text);
}

void SpeechSDKInternal::log(std::uint32_t bits, const std::string& text) {
    writeLog(bits, "speech:", text);
}
