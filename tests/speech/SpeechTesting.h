// Shared by the speech session tests: a fixture with a speech service stub on 127.0.0.1 whose URL is
// every endpoint, a home and a bundle of its own (with every logging category on, lines captured),
// an audio session without a microphone, and a 44.1 kHz loopback device under virtual time that
// records what plays to a WAV file. Replies download first with the clock standing still; then the
// clock moves in 10 ms steps while the audio plays, so what is heard never depends on real time.
#pragma once

#include "platform/Clock.h"
#include "platform/Error.h"
#include "platform/Value.h"
#include "speech/SpeechSDKInternal.h"
#include "support/TempHome.h"
#include "support/net/ScriptedReachability.h"
#include "support/net/SpeechServiceStub.h"
#include "support/net/TestCertificateAuthority.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace speechtest {

// The speaking delegate's messages, in order: "started", "finished", "finished <domain> <code>".
class SpeakingLog : public SpeechDelegate {
public:
    bool respondsTo(Message message) const override;
    void SpeechDelegateStartedSpeaking(SpeechSDK&) override;
    void SpeechDelegateFinishedSpeaking(SpeechSDK&, const std::optional<platform::Error>& status) override;

    int finishedCount() const;
    std::vector<std::string> events;
    std::vector<std::optional<platform::Error>> statuses;  // of each "finished"
    bool answersStarted = true;
};

// A name for an error in test output: "<domain> <code>", or "nil".
std::string describe(const std::optional<platform::Error>& error);

class SpeechTest : public ::testing::Test {
protected:
    SpeechTest();
    ~SpeechTest() override;

    // Writes the bundle's Info.plist with this "speech" entry (none: no entry).
    void setSpeechInfo(std::optional<platform::Value> speech);
    // A session started with the stub's key, as the application starts it (in production).
    std::shared_ptr<SpeechSDKInternal> startSession(bool setUpAudio = true, bool production = true);
    // Points the three endpoints (settings) at url.
    void useEndpoints(const std::string& url);

    // Runs the loop, the clock standing still, until the current request's reply has downloaded or
    // condition holds.
    bool download(const std::function<bool()>& condition = {});
    // Moves the clock in 10 ms steps until condition holds or limit seconds passed.
    bool advanceUntil(const std::function<bool()>& condition, double limit = 30);
    void advance(double seconds);
    // Downloads the reply and plays until the delegate hears the request is over.
    bool finishSpeaking();

    // Captured log lines that start with prefix.
    std::vector<std::string> logLines(const std::string& prefix = "") const;
    // Seconds of sound the loopback device recorded (0 when nothing played).
    double recordedSeconds() const;
    std::vector<float> recorded() const;

    // The internet as the session sees it: reachable unless a test says otherwise.
    std::shared_ptr<testsupport::ScriptedReachability> reachability =
        std::make_shared<testsupport::ScriptedReachability>();
    platform::VirtualTimeScope virtualTime;
    testsupport::TempHome home;
    testsupport::TestCertificateAuthority authority{home.path()};
    std::filesystem::path bundle;
    std::filesystem::path wavPath;
    std::unique_ptr<testsupport::SpeechServiceStub> stub;
    std::shared_ptr<SpeechSDKInternal> session;
    SpeakingLog delegate;

private:
    mutable std::mutex logMutex_;
    std::vector<std::string> log_;
};

}  // namespace speechtest
