/*
 * Installs the fixture's process-wide overrides in the constructor and restores them in the
 * destructor, then gives tests ways to move time and read back what happened. The constructor sets
 * them up in order: resolver, certificate trust, the bundle and its Info.plist, an audio session
 * without input, a log sink, a loopback device recording to a per-test WAV, and reachability. Only
 * after that does it create the stub and point the endpoint variables at it. The destructor stops
 * any speech before undoing each override. download and advanceUntil are the two ways time moves,
 * and finishSpeaking chains them; logLines and recorded read what the sink and the loopback device
 * captured.
 */
#include "SpeechTesting.h"

#include "SpeechAudio.h"

#include "audio/AudioDevice.h"
#include "audio/AudioQueue.h"
#include "audio/AudioSession.h"
#include "net/HttpReadStream.h"
#include "net/Resolver.h"
#include "platform/Bundle.h"
#include "platform/Device.h"
#include "platform/Log.h"
#include "platform/PropertyList.h"
#include "platform/RunLoop.h"
#include "support/audio/AudioTestSupport.h"
#include "support/net/LoopbackServer.h"

#include <algorithm>
#include <cstdlib>

namespace speechtest {

using platform::Value;

bool SpeakingLog::respondsTo(Message message) const {
    // Only the started message can be refused. With answersStarted false, the delegate claims not
    // to handle StartedSpeaking; every other message is answered.
    return answersStarted || message != Message::StartedSpeaking;
}

void SpeakingLog::SpeechDelegateStartedSpeaking(SpeechSDK&) {
    events.push_back("started");
}

void SpeakingLog::SpeechDelegateFinishedSpeaking(SpeechSDK&, const std::optional<platform::Error>& status) {
    // A status that holds an error is logged with its description, e.g. "finished <domain> 3", and
    // an empty one as bare "finished". statuses gets one entry per finish only, so its indexes do
    // not match those of events once "started" lines are logged.
    events.push_back(status ? "finished " + describe(status) : "finished");
    statuses.push_back(status);
}

int SpeakingLog::finishedCount() const {
    // Counts through statuses, which only the finished callback fills, so started messages never
    // count.
    return static_cast<int>(statuses.size());
}

std::string describe(const std::optional<platform::Error>& error) {
    return error ? error->domain() + " " + std::to_string(error->code()) : "nil";
}

namespace {

// All three are set together by useEndpoints and unset together in the destructor.
const char* const kEndpointVariables[] = {"QV_SPEECH_TTS_URL", "QV_SPEECH_RECOGNITION_URL",
                                          "QV_SPEECH_TEST_URL"};

std::filesystem::path outputFolder() {
    const char* dir = std::getenv("QV_BUILD_DIR");
    // Without QV_BUILD_DIR the WAV files land under the current directory, in
    // ./test_output/speech.
    return std::filesystem::path(dir ? dir : ".") / "test_output" / "speech";
}

}  // namespace

SpeechTest::SpeechTest() {
    // Turned on before anything else and turned off last in the destructor, after the overrides
    // are cleared.
    platform::net::Resolver::setOverridesOnly(true);
    // The authority was built from home.path(), so home must be constructed first, which the
    // fixture's member order gives.
    authority.trustForProcess();
    bundle = home.path() / "bundle";
    std::filesystem::create_directories(bundle);
    // Every logging category is switched on so the sink below can capture all of the session's
    // lines.
    setSpeechInfo(Value(
        Value::Dictionary{{"logging", Value(Value::Array{"Error", "url", "File", "Initialization",
                                                         "Unrecognized", "Audio", "Stream", "Detect"})}}));
    // setSpeechInfo already does this, but its ASSERT_TRUE returns from it early when the write
    // fails, skipping that reread.
    platform::Bundle::mainBundle().setBundlePathForTesting(bundle);
    platform::audio::AudioSession::shared().resetForTesting();
    platform::audio::AudioSession::shared().setInputAvailableForTesting(false);
    // Lines are appended under logMutex_, the same lock logLines takes while reading them.
    platform::setLogSink([this](platform::LogLevel, std::string_view line) {
        std::lock_guard<std::mutex> lock(logMutex_);
        log_.emplace_back(line);
    });

    platform::audio::useLoopbackDevice(44100, 1);
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::filesystem::create_directories(outputFolder());
    std::string name = std::string(test->test_suite_name()) + "." + test->name();
    // Slashes in parameterised names would make subdirectories, e.g. "Speak/Case.Plays/0" becomes
    // "Speak_Case.Plays_0", one flat file per test.
    std::replace(name.begin(), name.end(), '/', '_');
    wavPath = outputFolder() / (name + ".wav");
    // Removing the previous run's file makes recorded() come back empty when nothing plays in this
    // run.
    std::filesystem::remove(wavPath);
    platform::audio::recordLoopbackQueuesTo(wavPath);

    // Marked reachable, so the session sees the network as up until a test changes the flags.
    reachability->setFlags("0.0.0.0", platform::net::kReachabilityFlagReachable);
    platform::net::ReachabilityService::setShared(reachability);

    stub = std::make_unique<testsupport::SpeechServiceStub>();
    // The stub must exist before its URL is read; all three endpoint variables point at it.
    useEndpoints(stub->url());
}

SpeechTest::~SpeechTest() {
    if (session) {
        // Speech still running is stopped and given up to 60 virtual seconds to end while the
        // delegate is still attached.
        if (session->tts()) {
            session->SpeechStopSpeaking();
            advanceUntil([&] { return !session->tts(); }, 60);
        }
        // After this, no speaking callback reaches delegate, which is destroyed before session as
        // a member.
        session->SpeechSetSpeakingDone(nullptr);
    }
    advance(1);  // pop-ups finish going away
    // The session goes before the stub, then the main loop runs once at the current time to carry
    // out whatever their teardown queued.
    session.reset();
    stub.reset();
    platform::RunLoop::main().runUntil(platform::Clock::now());
    // Recording stops before the device is switched back to the default.
    platform::audio::recordLoopbackQueuesTo({});
    platform::audio::useDefaultDevice();
    platform::setLogSink({});
    platform::Bundle::mainBundle().setBundlePathForTesting(platform::Bundle::defaultMainBundlePath());
    platform::audio::AudioSession::shared().resetForTesting();
    for (auto field : {platform::Device::Field::Model, platform::Device::Field::SystemName,
                       platform::Device::Field::SystemVersion})
        platform::Device::setOverrideForTesting(field, std::nullopt);
    platform::net::ReachabilityService::setShared(nullptr);
    for (const char* variable : kEndpointVariables) unsetenv(variable);
    platform::net::HttpReadStream::closeIdleConnections();
    platform::net::Resolver::clearOverrides();
    platform::net::Resolver::setOverridesOnly(false);
}

void SpeechTest::setSpeechInfo(std::optional<Value> speech) {
    // The bundle identifier is always written; an empty speech argument only leaves out the
    // "speech" key.
    Value::Dictionary info{{"CFBundleIdentifier", Value("org.qax.converter")}};
    if (speech) info["speech"] = *speech;
    // ASSERT_TRUE returns from this function on failure, so the bundle is not reread then.
    ASSERT_TRUE(platform::writePropertyListFile(bundle / "Info.plist", Value(info)));
    platform::Bundle::mainBundle().setBundlePathForTesting(bundle);  // read again
}

std::shared_ptr<SpeechSDKInternal> SpeechTest::startSession(bool setUpAudio, bool production) {
    // Replaces any session the fixture held before; the delegate is attached only after
    // initSession has run.
    session = SpeechSDKInternal::make();
    session->initSession(setUpAudio, testsupport::SpeechServiceStub::kApiKey, "org.qax", "tarimo",
                         production);
    session->SpeechSetSpeakingDone(&delegate);
    return session;
}

void SpeechTest::useEndpoints(const std::string& url) {
    // The third argument 1 overwrites values already in the environment.
    for (const char* variable : kEndpointVariables) setenv(variable, url.c_str(), 1);
}

bool SpeechTest::download(const std::function<bool()>& condition) {
    return testsupport::runLoopUntil([&] {
        // The caller's condition is checked first. Otherwise the wait ends when there is no
        // current request or it has stopped downloading, which is at once when there is no
        // session.
        if (condition && condition()) return true;
        const std::shared_ptr<speechSynthesis> request = session ? session->tts() : nullptr;
        return !request || !request->isDownloading();
    });
}

bool SpeechTest::advanceUntil(const std::function<bool()>& condition, double limit) {
    return advanceMainLoopUntil(condition, limit);
}

void SpeechTest::advance(double seconds) {
    // A condition that never holds makes this run the whole span of seconds.
    advanceUntil([] { return false; }, seconds);
}

bool SpeechTest::finishSpeaking() {
    // A download that does not end returns false without moving the clock at all.
    if (!download()) return false;
    // Playback ends when the session no longer holds a request; it is given up to 60 seconds.
    return advanceUntil([&] { return !session->tts(); }, 60);
}

std::vector<std::string> SpeechTest::logLines(const std::string& prefix) const {
    std::lock_guard<std::mutex> lock(logMutex_);
    std::vector<std::string> lines;
    for (const std::string& line : log_)
        if (line.rfind(prefix, 0) == 0) lines.push_back(line);
    return lines;
}

std::vector<float> SpeechTest::recorded() const {
    // No file means nothing was recorded, returned as no samples.
    if (!std::filesystem::exists(wavPath)) return {};
    int rate = 0, channels = 0;
    return testsupport::readSamples(wavPath, &rate, &channels);
}

double SpeechTest::recordedSeconds() const {
    // Divides by the rate and single channel the constructor gave the loopback device, e.g. 88200
    // samples give 2.0 seconds.
    return recorded().size() / 44100.0;
}

}  // namespace speechtest
