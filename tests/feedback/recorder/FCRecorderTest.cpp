// The voice note recorder under virtual time, recording the capture fixtures: its 10-second limit
// and progress, one file replaced by each recording, no data from a recording without sound, no
// recorder (and no voice button) without an audio input, and a voice note that reaches the tracker
// stand-in as AAC of the length recorded.
#include "../AacTesting.h"
#include "../FeedbackNetTesting.h"

#include "audio/AudioDevice.h"
#include "audio/AudioSession.h"
#include "feedback/FCRecorder.h"
#include "platform/Alert.h"
#include "platform/Folders.h"
#include "platform/RunLoop.h"
#include "support/tracker/TrackerStub.h"

#include <cstdlib>
#include <fstream>

using namespace fctesting;
using namespace platform::audio;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Builds the path of a WAV capture fixture in the directory QV_CAPTURE_DIR names: "noise" gives
// capture_noise.wav there.
std::string capture(const char* name) {
    return (fs::path(QV_CAPTURE_DIR) / (std::string("capture_") + name + ".wav")).string();
}

// Runs the main loop three times at the current virtual time, so work queued by one pass, such as
// a delegate call scheduled by a stop, gets its turn in a later pass.
void spin() {
    for (int i = 0; i < 3; ++i)
        platform::RunLoop::main().runOnce(platform::RunLoop::kDefaultMode, platform::Clock::now());
}

// Moves the clock in steps of `step`, running the main loop after each.
void advance(platform::Clock::duration by, platform::Clock::duration step = 100ms) {
    // The clock moves in whole steps, so a span that is not a multiple of step overshoots: 250ms
    // with the default step passes 100, 200 and 300ms and ends 300ms on. A zero span moves nothing
    // and runs nothing.
    for (platform::Clock::duration done{}; done < by; done += step) {
        platform::Clock::advance(step);
        spin();
    }
}

// Priming and the last partial frame: what an AAC file holds beyond the audio recorded.
constexpr double kCodecSlack = 3 * 1024.0 / 44100;

// The fixture is its own recorder delegate, so it can note when each recording finished, measured
// on the virtual clock from the last start.
class FCRecorderTest : public FeedbackNetTest, public AudioRecorderDelegate {
protected:
    FCRecorderTest() {
        // Every test starts with the noise capture as the audio input, and a test that needs
        // speech sets the variable again before it makes the recorder. Alerts are answered with
        // their cancel button at once, so none waits for a click.
        setenv(kAudioInputWavSetting, capture("noise").c_str(), 1);
        FCRecorder::resetForTesting();
        previous_ = platform::Alert::setPresenter([](const std::shared_ptr<platform::Alert>& alert) {
            alert->dismissWithClickedButtonIndex(alert->cancelButtonIndex());
        });
    }
    // Undoes what the constructor set up, and also the failure switches some tests turn on, so
    // they do not carry into the next test. The spin lets work queued by the reset run before the
    // old presenter comes back.
    ~FCRecorderTest() override {
        FCRecorder::resetForTesting();
        spin();
        platform::Alert::setPresenter(previous_);
        unsetenv(kAudioInputWavSetting);
        setDeviceOpeningFailsForTesting(false);
        AudioSession::shared().resetForTesting();
    }

    // Each finish is stored as its time since the last start; a finish that was not successful
    // fails the test.
    void audioRecorderDidFinishRecording(AudioRecorder&, bool successfully) override {
        finishedAt.push_back(platform::Clock::now() - started);
        EXPECT_TRUE(successfully);
    }

    // Fetches the shared recorder, fails the test if none could be made, and makes the fixture its
    // delegate.
    FCRecorder& recorder() {
        FCRecorder* made = FCRecorder::instance();
        EXPECT_TRUE(made);
        made->recorder().setDelegate(this);
        return *made;
    }
    void start(FCRecorder& r) {
        // started is taken before start, so the finish times are measured from the moment the
        // recording was asked for.
        started = platform::Clock::now();
        r.start();
    }

    platform::Clock::time_point started;
    std::vector<platform::Clock::duration> finishedAt;
    platform::Alert::Presenter previous_;
};

TEST_F(FCRecorderTest, RecordingStopsByItselfAtTenSecondsWithProgressOfDurationOverTen) {
    FCRecorder& r = recorder();
    EXPECT_EQ(AudioSession::shared().category(), kAudioSessionCategory_PlayAndRecord);
    EXPECT_EQ(r.path(), platform::Folders::documents() / "trackerconnect-recording.aac");
    start(r);
    std::vector<float> progress;
    // Twenty-four half-second steps cover 12 s, past the limit. Index i is read after (i+1)×0.5 s,
    // so index 4 is 2.5 s / 10 s = 0.25; index 19 is 10 s, when the recording has already stopped
    // and currentDuration reads 0.
    for (int half = 1; half <= 24; ++half) {
        advance(500ms);
        progress.push_back(r.currentDuration() / r.recordTime());
    }
    EXPECT_FLOAT_EQ(progress.at(4), 0.25f);   // 2.5 s
    EXPECT_FLOAT_EQ(progress.at(9), 0.5f);    // 5 s
    EXPECT_FLOAT_EQ(progress.at(18), 0.95f);  // 9.5 s
    EXPECT_EQ(progress.at(19), 0.0f) << "over at 10 s";
    EXPECT_EQ(finishedAt, std::vector<platform::Clock::duration>{10s});
    // previousDuration is the length of the finished file, which can run past 10 s by the codec
    // slack of about 0.07 s (3×1024/44100).
    EXPECT_GE(r.previousDuration(), 10.0f);
    EXPECT_LE(r.previousDuration(), 10.0f + kCodecSlack);
    // audioData must match the bytes of the file on disk exactly.
    const auto data = r.audioData();
    ASSERT_TRUE(data);
    std::ifstream in(r.path(), std::ios::binary);
    EXPECT_EQ(*data,
              platform::Value::Data(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
}

TEST_F(FCRecorderTest, ASecondRecordingReplacesTheFirstAndStoppingAtOnceGivesNoData) {
    FCRecorder& r = recorder();
    struct Case {
        platform::Clock::duration length;
        double seconds;  // the file's duration; 0: nothing playable
    };
    // All cases share one recorder, each recording replacing the file of the one before. The 0s
    // case stops before the clock moves: the delegate still hears of it, yet there is no duration
    // and no data. The 2s case after it shows that recording works again.
    for (const Case& c : {Case{3s, 3.0}, Case{1s, 1.0}, Case{0s, 0.0}, Case{2s, 2.0}}) {
        SCOPED_TRACE(std::chrono::duration<double>(c.length).count());
        finishedAt.clear();
        start(r);
        advance(c.length);
        r.stop();
        spin();
        EXPECT_EQ(finishedAt.size(), 1u) << "stopping tells the delegate too";
        if (c.seconds == 0) {
            EXPECT_EQ(r.previousDuration(), 0.0f);
            EXPECT_FALSE(r.audioData());
            continue;
        }
        EXPECT_GE(r.previousDuration(), c.seconds);
        EXPECT_LE(r.previousDuration(), c.seconds + kCodecSlack);
        // aacSeconds measures the file on disk, so this checks that the file and previousDuration
        // agree within a millisecond.
        EXPECT_NEAR(aacSeconds(r.path()), r.previousDuration(), 1e-3);
        ASSERT_TRUE(r.audioData());
    }
    // cleanUp removes the file, and the data goes with it.
    r.cleanUp();
    EXPECT_FALSE(fs::exists(r.path()));
    EXPECT_FALSE(r.audioData());
}

TEST_F(FCRecorderTest, WithoutAnAudioInputThereIsNoRecorderAndNoVoiceButton) {
    // With device opening failing and the session reporting no input, the WAV fixture from the
    // environment is the only audio input left. No fixture means no recording even when the option
    // asks for voice; with a fixture, voice follows the option.
    setDeviceOpeningFailsForTesting(true);  // no microphone, whatever the machine has
    AudioSession::shared().setInputAvailableForTesting(false);
    struct Case {
        bool fixture;
        bool option;
        bool voiceEnabled;
    };
    for (const Case& c : {Case{false, true, false}, Case{true, true, true}, Case{true, false, false}}) {
        SCOPED_TRACE(testing::Message() << "fixture " << c.fixture << ", option " << c.option);
        if (c.fixture)
            setenv(kAudioInputWavSetting, capture("speech").c_str(), 1);
        else
            unsetenv(kAudioInputWavSetting);
        auto options = FC::instance().options();
        options.setVoiceEnabled(c.option);
        // FC is reset and configured again, so isVoiceEnabled is worked out anew under this case's
        // input.
        FC::resetForTesting();
        FC::instance().configureWithOptions(options);
        EXPECT_EQ(FCRecorder::audioRecordingIsAvailable(), c.fixture);
        EXPECT_EQ(FC::instance().isVoiceEnabled(), c.voiceEnabled);
        // The recorder is reset so instance tries to make it afresh under the log capture; when
        // that fails it logs a line beginning "recorder: ".
        FCRecorder::resetForTesting();
        testsupport::LogCapture log;
        EXPECT_EQ(FCRecorder::instance() != nullptr, c.fixture);
        EXPECT_EQ(log.contains("recorder: "), !c.fixture);
    }
}

TEST_F(FCRecorderTest, ASessionThatRefusesTheCategoryGivesNoRecorderUntilItAccepts) {
    // While the set-category call is made to fail with this code, instance returns null and logs
    // the code.
    AudioSession::shared().setFailureForTesting(AudioSession::Operation::SetCategory, -50);
    {
        testsupport::LogCapture log;
        EXPECT_EQ(FCRecorder::instance(), nullptr);
        EXPECT_TRUE(log.contains("audioSession: AudioSession -50"));
    }
    AudioSession::shared().setFailureForTesting(AudioSession::Operation::SetCategory, noErr);
    // After the failure is cleared, instance tries again rather than keeping the earlier null, and
    // from then on it returns the same object.
    EXPECT_NE(FCRecorder::instance(), nullptr) << "the next call tries again";
    EXPECT_EQ(FCRecorder::instance(), FCRecorder::instance());
}

TEST_F(FCRecorderTest, ANewRecorderDeletesTheOldFile) {
    const fs::path path = platform::Folders::documents() / "trackerconnect-recording.aac";
    // A file left at the recorder's path is removed once the recorder is made.
    std::ofstream(path) << "an old note";
    ASSERT_TRUE(FCRecorder::instance());
    EXPECT_FALSE(fs::exists(path));
}

TEST_F(FCRecorderTest, AVoiceNoteReachesTheTrackerAsTwoSecondsOfAac) {
    setenv(kAudioInputWavSetting, capture("speech").c_str(), 1);
    testsupport::TrackerStub tracker(server_, "QAX", "key&=1", "/tracker");
    FCRecorder& r = recorder();
    start(r);
    advance(2s);
    r.stop();
    spin();
    const auto voice = r.audioData();
    ASSERT_TRUE(voice);
    const platform::Value::Data picture = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // The screenshot goes first and the recording second. The tracker receives three parts, with
    // the recording as the third, named recording-2: its name pattern with the number filled in.
    static_cast<FCIssueTransport&>(queue().issueTransport())
        .send("hello", "hello",
              {FCAttachmentItem("screenshot", picture, FCAttachmentItem::kImage, "image/png",
                                "screenshot-%d.png"),
               FCAttachmentItem("recording", *voice, FCAttachmentItem::kVoiceNote, "audio/aac",
                                "recording-%d.aac")});
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return tracker.issues().size() == 1; }));
    EXPECT_EQ(tracker.problems(), std::vector<std::string>{});
    const auto issue = tracker.issues().at(0);
    EXPECT_EQ(issue.summary, "hello");
    ASSERT_EQ(issue.parts.size(), 3u);
    const auto& recording = issue.parts.at(2);
    EXPECT_EQ(recording.name, "recording-2");
    EXPECT_EQ(recording.contentType, "audio/aac");
    // The received body is written to disk so aacSeconds can measure it; it must hold the 2 s
    // recorded, within the codec slack.
    const fs::path received = home_.path() / "received.aac";
    std::ofstream(received, std::ios::binary) << recording.body;
    const double seconds = aacSeconds(received);
    EXPECT_GE(seconds, 2.0);
    EXPECT_LE(seconds, 2.0 + kCodecSlack);
    // The test ends only once the send queue has drained.
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return queue().getQueueList().empty(); }));
}

}  // namespace
