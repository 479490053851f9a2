// The session's listening operations and the record pop-up: what each operation refuses and with which
// code, when listening starts with and without the pop-up, command lists kept for timed listening,
// cancelling before and after recording began, the end of listening, and the level meter. Recording
// runs on the capture fixture under the virtual clock; outcomes of recognition are handed to the
// session as the listening session reports them: the recognition endpoint is no URL, so no request
// goes out.
#include "SpeechAudio.h"
#include "SpeechTesting.h"

#include "audio/AudioInputQueue.h"
#include "audio/AudioSession.h"
#include "platform/RunLoop.h"
#include "speech/SPPopup.h"
#include "speech/voiceRecognition.h"

#include <cmath>
#include <cstdlib>
#include <thread>

using namespace speechtest;
using platform::Error;

namespace {

// The recognition delegate's messages, in order: "finished <status> <result>", "progress <n>".
class RecognizeLog : public SpeechDelegate {
public:
    // Progress messages are declined when answersProgress is false; every other message is
    // answered.
    bool respondsTo(Message message) const override {
        return message != Message::RecordingUpdate || answersProgress;
    }
    void SpeechDelegateFinishedRecognize(SpeechSDK&, const std::optional<Error>& status,
                                         const std::optional<std::string>& result) override {
        // Formats each end as "finished", the status, then the quoted result or nil.
        events.push_back("finished " + describe(status) + " " + (result ? "'" + *result + "'" : "nil"));
    }
    void SpeechDelegateRecordingUpdate(SpeechSDK&, int progress) override {
        events.push_back("progress " + std::to_string(progress));
        // Notes any progress message delivered off the main thread.
        if (!platform::RunLoop::isMainThread()) offMain = true;
    }
    bool answersProgress = true;
    bool offMain = false;
    std::vector<std::string> events;
};

// How a cancel reaches the delegate: code 300 in the speech domain with no result.
const std::string kCancelled = "finished " + std::string(SpeechErrorDomain) + " 300 nil";

class SpeechListenSDK : public SpeechTest {
protected:
    SpeechListenSDK() {
        setenv(platform::audio::kAudioInputWavSetting, fixture.c_str(), 1);
        // The recognition endpoint is set to a non-URL for every test here.
        useEndpoints("no service here");
        startSession(false);
        session->SpeechSetUsePrompts(false);
        session->SpeechSetRecognizeDone(&recognized);
    }
    ~SpeechListenSDK() override {
        // Ends any listening a test left running before the next steps; advance(2) then lets a
        // closing pop-up finish.
        session->SpeechCancelListen();
        session->SpeechSetRecognizeDone(nullptr);
        advance(2);  // a closing pop-up goes
        unsetenv(platform::audio::kAudioInputWavSetting);
    }

    // False when there is no listening session.
    bool recording() const { return session->vrec() && session->vrec()->audioInput().isRecording(); }
    // The listening session reports its end as it does once the recognition request has answered.
    void finish(bool successfully) {
        ASSERT_NE(session->vrec(), nullptr);
        // Called directly on the session, as a listening session reports its end.
        session->voiceRecognitionDidFinish(*session->vrec(), successfully);
    }

    std::filesystem::path fixture = std::filesystem::path(QV_CAPTURE_DIR) / "capture_speech.wav";
    RecognizeLog recognized;
};

enum class Operation { Open, Timed, List };

// Gives SCOPED_TRACE a readable operation name.
const char* name(Operation operation) {
    switch (operation) {
        case Operation::Open:
            return "open-ended";
        case Operation::Timed:
            return "timed";
        case Operation::List:
            return "list";
    }
    return "";
}

// Starts one of the three listening operations. seconds is used only by Timed and List, and the
// list "yes,no" is split at commas.
bool start(SpeechSDK& sdk, Operation operation, std::optional<Error>* error, double seconds = 5) {
    switch (operation) {
        case Operation::Open:
            return sdk.SpeechStartListenWithError(error);
        case Operation::Timed:
            return sdk.SpeechListenThenRecognizeWithTimeoutError(seconds, error);
        case Operation::List:
            return sdk.SpeechListenThenRecognizeError("yes,no", ",", seconds, error);
    }
    return false;
}

constexpr Operation kOperations[] = {Operation::Open, Operation::Timed, Operation::List};

// Turns an error into "domain code", or "nil", so expectations compare plain strings.
std::string code(const std::optional<Error>& error) {
    return error ? error->domain() + " " + std::to_string(error->code()) : "nil";
}

std::string speechCode(long value) {
    return std::string(SpeechErrorDomain) + " " + std::to_string(value);
}

TEST_F(SpeechListenSDK, RefusesOfflineWithoutInputAndWithBadArguments) {
    // A fresh session reports no status (-1), no confidence (-1), and counts its listening as
    // done.
    EXPECT_EQ(session->SpeechGetRecognizeStatus(), -1);
    EXPECT_FLOAT_EQ(session->SpeechGetRecognizeConfidence(), -1.0f);
    EXPECT_TRUE(session->SpeechListenDone());

    struct Case {
        const char* what;
        std::function<void()> arrange;
        long expected;
    };
    auto& audio = platform::audio::AudioSession::shared();
    const Case cases[] = {
        {"offline", [&] { reachability->setFlags("0.0.0.0", 0); }, SpeechErrorNotReachable},
        {"no microphone",
         [&] {
             unsetenv(platform::audio::kAudioInputWavSetting);
             audio.setInputAvailableForTesting(false);
         },
         SpeechErrorNoAudioInput},
        {"the input query fails",
         [&] { audio.setFailureForTesting(platform::audio::AudioSession::Operation::InputAvailable, -50); },
         SpeechErrorNoAudioInput},
    };
    for (const Case& c : cases) {
        c.arrange();
        for (Operation operation : kOperations) {
            SCOPED_TRACE(std::string(c.what) + ", " + name(operation));
            std::optional<Error> error;
            EXPECT_FALSE(start(*session, operation, &error));
            // Each refusal carries the code its case expects.
            EXPECT_EQ(code(error), speechCode(c.expected));
            EXPECT_FALSE(session->SpeechIsRecognizing()) << "a refused call leaves no listening behind";
            EXPECT_EQ(session->recordPopup(), nullptr);
        }
        // Undoes each case's setup, so the next case fails only for its own reason.
        reachability->setFlags("0.0.0.0", platform::net::kReachabilityFlagReachable);
        audio.resetForTesting();
        setenv(platform::audio::kAudioInputWavSetting, fixture.c_str(), 1);
    }

    // Arguments a timed listening cannot run with.
    struct Bad {
        const char* what;
        std::function<bool(std::optional<Error>*)> call;
    };
    const Bad bad[] = {
        {"empty list", [&](auto* e) { return session->SpeechListenThenRecognizeError("", ",", 5, e); }},
        {"zero time-out", [&](auto* e) { return session->SpeechListenThenRecognizeError("a,b", ",", 0, e); }},
        {"time-out under a second",
         [&](auto* e) { return session->SpeechListenThenRecognizeError("a,b", ",", 0.5, e); }},
        {"timed for nothing",
         [&](auto* e) { return session->SpeechListenThenRecognizeWithTimeoutError(0, e); }},
        {"timed for less than nothing",
         [&](auto* e) { return session->SpeechListenThenRecognizeWithTimeoutError(-3, e); }},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.what);
        std::optional<Error> error;
        EXPECT_FALSE(b.call(&error));
        // Each bad argument is refused with the busy code, even though nothing is listening.
        EXPECT_EQ(code(error), speechCode(SpeechErrorBusy));
        EXPECT_FALSE(session->SpeechIsRecognizing());
    }

    // Busy: a second listening of any kind while one runs.
    session->SpeechSetUsesDialog(false);
    ASSERT_TRUE(session->SpeechStartListen());
    // Seeded with a value the open-ended call must leave as it is.
    std::optional<Error> untouched = Error("untouched", 1);
    EXPECT_FALSE(session->SpeechStartListenWithError(&untouched));
    EXPECT_EQ(code(untouched), "untouched 1") << "the open-ended form leaves the error alone";
    for (Operation operation : {Operation::Timed, Operation::List}) {
        SCOPED_TRACE(name(operation));
        std::optional<Error> error;
        EXPECT_FALSE(start(*session, operation, &error));
        EXPECT_EQ(code(error), speechCode(SpeechErrorBusy));
    }
    EXPECT_FALSE(session->SpeechListenThenRecognizeWithTimeout(5)) << "no error pointer: still NO";
    // The refusals leave no status behind.
    EXPECT_EQ(session->SpeechGetRecognizeStatus(), -1);
}

// Without the pop-up each operation records at once; the end of listening hands its text and
// confidence to the delegate and frees the session for the next one.
TEST_F(SpeechListenSDK, WithoutTheDialogEachOperationRecordsAtOnce) {
    session->SpeechSetUsesDialog(false);
    // 2.9 s and 1.5 s truncate to 2 and 1, which become 20 and 10 ticks below.
    session->SpeechSilenceDetectAfter(2.9, 1.5);
    for (Operation operation : kOperations) {
        SCOPED_TRACE(name(operation));
        recognized.events.clear();
        std::optional<Error> error = Error("stale", 1);
        ASSERT_TRUE(start(*session, operation, &error));
        EXPECT_FALSE(error) << "emptied on success";
        EXPECT_TRUE(recording());
        EXPECT_EQ(session->recordPopup(), nullptr);
        EXPECT_FALSE(session->SpeechListenDone());
        EXPECT_TRUE(session->SpeechIsRecognizing());
        EXPECT_EQ(session->SpeechGetRecognizeResult(), std::nullopt);
        EXPECT_FLOAT_EQ(session->SpeechGetRecognizeConfidence(), -1.0f);
        EXPECT_EQ(session->SpeechGetRecognizeStatus(), -1);
        const speechDetection& detection = session->vrec()->detection();
        if (operation == Operation::Open) {
            // Open-ended listening uses the kListenOpenEnded marker and has no tick limit.
            EXPECT_EQ(session->vrecTimeout(), SpeechSDKInternal::kListenOpenEnded);
            EXPECT_EQ(detection.timerTickLimit, 0u);
            EXPECT_EQ(detection.silenceDetectSpan, 0u) << "open-ended listening detects no silence";
        } else {
            // A 5 s time-out is a 50-tick limit.
            EXPECT_EQ(session->vrecTimeout(), 5u);
            EXPECT_EQ(detection.timerTickLimit, 50u);
            EXPECT_EQ(detection.silenceDetectStart, 20u) << "the settings in whole seconds";
            EXPECT_EQ(detection.silenceDetectSpan, 10u);
        }
        // Only list listening brings its own command lists.
        EXPECT_EQ(session->vrec()->commands().hasLists(), operation == Operation::List);

        advance(0.5);
        EXPECT_EQ(recognized.events, (std::vector<std::string>{"progress 1"}))
            << "progress goes to the main loop, not from inside the capture's start";
        // No request answered, so the end gives an empty text and no error.
        finish(true);
        EXPECT_EQ(recognized.events, (std::vector<std::string>{"progress 1", "finished nil ''"}));
        EXPECT_TRUE(session->SpeechListenDone());
        // vrecTimeout returns to 0 when listening ends, which frees the session for the next
        // operation in the loop.
        EXPECT_EQ(session->vrecTimeout(), 0u);
        EXPECT_EQ(session->SpeechGetRecognizeResult(), "");
        EXPECT_EQ(session->SpeechGetRecognizeStatus(), -1);
        advance(0.2);  // the finished listening session stops its capture as it goes
        // progress 2 follows once the capture has stopped.
        EXPECT_EQ(recognized.events.back(), "progress 2");
    }
}

// A failed recognition reaches the delegate as an error, without a result; the pop-up shows the cross.
TEST_F(SpeechListenSDK, AFailedRecognitionIsReportedAsAnError) {
    ASSERT_TRUE(session->SpeechStartListen());
    // Half a second is enough for recording to start and give the progress 1 that comes before the
    // finished message.
    advance(0.5);
    finish(false);
    ASSERT_EQ(recognized.events.size(), 2u);
    // The message starts with "finished", the speech domain and a space; the exact code is not
    // checked.
    EXPECT_EQ(recognized.events[1].rfind("finished " + std::string(SpeechErrorDomain) + " ", 0), 0u)
        << recognized.events[1];
    // It ends with a nil result.
    EXPECT_EQ(recognized.events[1].substr(recognized.events[1].size() - 4), " nil");
    EXPECT_EQ(session->SpeechGetRecognizeResult(), std::nullopt);
    EXPECT_FLOAT_EQ(session->SpeechGetRecognizeConfidence(), -1.0f);
    // The session lets go of the pop-up once listening has failed.
    EXPECT_EQ(session->recordPopup(), nullptr);

    // The file the listening session reports it kept is logged and remembered.
    ASSERT_TRUE(session->SpeechStartListen());
    // Stands in for the listening session reporting a saved file.
    session->voiceRecognitionSavedFileURL(*session->vrec(), "file:///tmp/take.wav");
    EXPECT_EQ(session->vRecFileUrl(), "file:///tmp/take.wav");
    EXPECT_EQ(logLines("speech-file:recognize file:file:///tmp/take.wav").size(), 1u);
}

// With the pop-up, listening starts once, when the pop-up has appeared, and not before.
TEST_F(SpeechListenSDK, WithTheDialogListeningStartsWhenThePopupHasAppeared) {
    for (Operation operation : kOperations) {
        SCOPED_TRACE(name(operation));
        recognized.events.clear();
        // With the dialog, the call returns at once but only shows the pop-up; recording waits for
        // it to appear.
        ASSERT_TRUE(start(*session, operation, nullptr));
        const std::shared_ptr<SPRecordPopup> popup = session->recordPopup();
        ASSERT_NE(popup, nullptr);
        EXPECT_TRUE(popup->isShowing());
        EXPECT_EQ(popup->title(), "Record your message.");
        EXPECT_FALSE(recording());
        advance(SPPopup::kAppearSeconds - 0.01);
        EXPECT_FALSE(recording());
        EXPECT_TRUE(recognized.events.empty());
        advance(0.02);
        EXPECT_TRUE(recording());
        // Both buttons become live once recording runs.
        EXPECT_TRUE(popup->button().enabled);
        EXPECT_TRUE(popup->cancelButton().enabled);
        advance(0.3);
        EXPECT_EQ(recognized.events, (std::vector<std::string>{"progress 1"})) << "recording started once";
        ASSERT_TRUE(session->SpeechCancelListen());
        EXPECT_FALSE(session->SpeechCancelListen()) << "nothing left to cancel";
        EXPECT_FALSE(recording());
        EXPECT_EQ(popup->title(), "Cancelled");
        // The mark shows for kMarkSeconds, then the dismiss animation runs.
        advance(SPRecordPopup::kMarkSeconds + SPPopup::kDismissSeconds);
        EXPECT_FALSE(popup->isShowing());
    }
}

// A timed listening's pop-up takes no presses until the microphone records; its time limit moves it
// on to processing by itself.
TEST_F(SpeechListenSDK, TheTimeLimitEndsRecordingAndThePopupWaitsForTheResult) {
    ASSERT_TRUE(session->SpeechListenThenRecognizeWithTimeout(1));
    const std::shared_ptr<SPRecordPopup> popup = session->recordPopup();
    ASSERT_NE(popup, nullptr);
    // Until recording starts, neither button takes presses.
    EXPECT_FALSE(popup->button().enabled);
    EXPECT_FALSE(popup->cancelButton().enabled);
    popup->pressButton(&popup->cancelButton());
    EXPECT_FALSE(session->shouldCancelVrec()) << "a disabled button takes no press";
    advance(SPPopup::kAppearSeconds + 0.01);
    EXPECT_TRUE(popup->button().enabled);
    // State 0 is recording; state 1 is processing.
    EXPECT_EQ(popup->state(), 0);

    // The 1 s limit ends recording by itself within 3 s of virtual time.
    ASSERT_TRUE(advanceUntil([&] { return !recording(); }, 3));
    EXPECT_EQ(popup->state(), 1) << "the end of recording presses for the user";
    EXPECT_EQ(popup->title(), "Loading...");
    EXPECT_TRUE(session->SpeechIsRecognizing()) << "the recognition is still to come";
    advance(0.1);
    // progress 2 is the end of recording.
    EXPECT_EQ(recognized.events, (std::vector<std::string>{"progress 1", "progress 2"}));

    finish(true);
    // Success shows the check mark, and the session drops its reference to the pop-up.
    EXPECT_EQ(popup->title(), "Finished");
    EXPECT_EQ(popup->mark(), "\u2714");
    EXPECT_EQ(session->recordPopup(), nullptr);
}

// The capture may report from its own thread: what it starts and stops happens on the main loop.
TEST_F(SpeechListenSDK, RecordingStartAndStopFromTheCaptureThreadArriveOnTheMainLoop) {
    ASSERT_TRUE(session->SpeechListenThenRecognizeWithTimeout(5));
    const std::shared_ptr<SPRecordPopup> popup = session->recordPopup();
    // Reported from another thread; the pop-up changes only when the main loop runs.
    std::thread([&] { session->serverRecordingStarted(); }).join();
    EXPECT_FALSE(popup->button().enabled) << "not on the capture's thread";
    advance(0.01);
    EXPECT_TRUE(popup->button().enabled);
    EXPECT_TRUE(popup->cancelButton().enabled);
    std::thread([&] { session->serverRecordingStopped(); }).join();
    // The stop from the other thread likewise has no effect until the loop runs.
    EXPECT_EQ(popup->state(), 0);
    advance(0.01);
    EXPECT_EQ(popup->state(), 1) << "the end of recording presses for the user";
    EXPECT_EQ(recognized.events, (std::vector<std::string>{"progress 1", "progress 2"}));
    // Every progress message arrived on the main thread.
    EXPECT_FALSE(recognized.offMain);
}

// Done on the pop-up ends open-ended listening; a press while the result is awaited cancels.
TEST_F(SpeechListenSDK, DoneEndsOpenEndedListeningAndALaterPressCancels) {
    ASSERT_TRUE(session->SpeechStartListen());
    const std::shared_ptr<SPRecordPopup> popup = session->recordPopup();
    advance(SPPopup::kAppearSeconds + 0.5);
    ASSERT_TRUE(recording());
    // Done moves the pop-up to processing at once.
    popup->pressButton(&popup->button());
    EXPECT_EQ(popup->state(), 1);
    ASSERT_TRUE(advanceUntil([&] { return !recording(); }, 1)) << "Done stops the recording";
    EXPECT_TRUE(session->SpeechIsRecognizing());
    // While processing, the single button is Cancel.
    EXPECT_EQ(popup->button().title, "Cancel");

    popup->pressButton(&popup->button());
    EXPECT_EQ(recognized.events.back(), kCancelled) << "the recording is over, the cancel is not put off";
    EXPECT_FALSE(session->SpeechIsRecognizing());
    EXPECT_EQ(popup->title(), "Cancelled");
}

// A cancel from the pop-up before the microphone records is held back and carried out, with 300,
// the moment recording starts.
TEST_F(SpeechListenSDK, ACancelBeforeRecordingIsReportedWhenRecordingStarts) {
    ASSERT_TRUE(session->SpeechStartListen());
    const std::shared_ptr<SPRecordPopup> popup = session->recordPopup();
    advance(0.1);
    // Pressed at 0.1 s, before the pop-up has appeared and before recording started.
    popup->pressButton(&popup->cancelButton());
    // The cancel is only flagged; nothing is reported and listening continues.
    EXPECT_TRUE(session->shouldCancelVrec());
    EXPECT_TRUE(recognized.events.empty());
    EXPECT_TRUE(session->SpeechIsRecognizing());
    EXPECT_TRUE(popup->isShowing());

    advance(SPPopup::kAppearSeconds);
    EXPECT_EQ(recognized.events, (std::vector<std::string>{kCancelled, "progress 1", "progress 2"}))
        << "the cancel is reported as recording starts, its progress on the loop's next pass";
    // The flag is cleared once it has acted.
    EXPECT_FALSE(session->shouldCancelVrec());
    EXPECT_FALSE(session->SpeechIsRecognizing());
    EXPECT_FALSE(recording());
    EXPECT_EQ(popup->title(), "Cancelled");
    EXPECT_EQ(popup->mark(), "\u2718");

    // While recording, Cancel reports at once.
    recognized.events.clear();
    ASSERT_TRUE(session->SpeechStartListen());
    advance(SPPopup::kAppearSeconds + 0.3);
    session->recordPopup()->pressButton(&session->recordPopup()->cancelButton());
    // progress 1 comes first because recording had already started when Cancel was pressed.
    EXPECT_EQ(recognized.events, (std::vector<std::string>{"progress 1", kCancelled}));
}

// Lists collected before timed listening stay in force; lists added while listening are ignored.
TEST_F(SpeechListenSDK, CommandListsAreCollectedForTheNextTimedListening) {
    session->SpeechSetUsesDialog(false);
    session->SpeechAddRecognitionList({"yes", "no"});
    // Clearing drops the first list, so the next one is command1 again.
    session->SpeechClearRecognitionList();
    session->SpeechAddRecognitionList({"yes", "no"});
    session->SpeechAddRecognitionAlias("colour", {"red", "blue"});
    // Adding lists with no listening running creates a listening session that only collects: it
    // has no time-out and is not done.
    voiceRecognition* collecting = session->vrec();
    ASSERT_NE(collecting, nullptr);
    EXPECT_EQ(session->vrecTimeout(), 0u);
    EXPECT_FALSE(session->SpeechListenDone());
    const std::string aliases = "&command1=yes%7Cno&colour=red%7Cblue&alias=command1%7Ccolour";
    EXPECT_EQ(collecting->commands().buildAliasString(), aliases);
    EXPECT_FALSE(session->SpeechListenThenRecognize("up,down", ",", 5)) << "a listening session exists";

    ASSERT_TRUE(session->SpeechListenThenRecognizeWithTimeout(5));
    // Timed listening reuses the collecting session and its lists.
    EXPECT_EQ(session->vrec(), collecting) << "the collecting session listens";
    EXPECT_TRUE(recording());
    session->SpeechAddRecognitionList({"up"});
    session->SpeechAddRecognitionAlias("size", {"big"});
    session->SpeechClearRecognitionList();
    // Changes made while listening do not reach the aliases.
    EXPECT_EQ(session->vrec()->commands().buildAliasString(), aliases);

    // List listening brings its own list.
    ASSERT_TRUE(session->SpeechCancelListen());
    // "|" as the separator; list listening's own list starts the numbering at command1.
    ASSERT_TRUE(session->SpeechListenThenRecognize("up|down", "|", 3));
    EXPECT_EQ(session->vrec()->commands().buildAliasString(), "&command1=up%7Cdown&alias=command1");
}

TEST_F(SpeechListenSDK, TheRecognitionDelegateMustHearTheResult) {
    class Deaf : public SpeechDelegate {
        // Declines FinishedRecognize, which the session requires.
        bool respondsTo(Message message) const override { return message != Message::FinishedRecognize; }
    } deaf;
    // The rejected delegate is logged, and the call returns the delegate still in place.
    EXPECT_EQ(session->SpeechSetRecognizeDone(&deaf), &recognized);
    EXPECT_EQ(logLines("speech-error:setRecognizeDone bad delegate ignored").size(), 1u);
    // Accepting a delegate returns nullptr here.
    EXPECT_EQ(session->SpeechSetRecognizeDone(&recognized), nullptr);
    // recognized answers progress, so there is a recording delegate.
    EXPECT_TRUE(session->hasRecordingDelegate());

    // Without progress messages the delegate still hears the end.
    recognized.answersProgress = false;
    // Setting the same delegate again picks up that it no longer answers progress.
    session->SpeechSetRecognizeDone(&recognized);
    EXPECT_FALSE(session->hasRecordingDelegate());
    session->SpeechSetUsesDialog(false);
    ASSERT_TRUE(session->SpeechStartListen());
    advance(0.3);
    finish(true);
    advance(0.3);
    // Only the end is reported, with no progress lines.
    EXPECT_EQ(recognized.events, (std::vector<std::string>{"finished nil ''"}));
}

// The pop-up's microphone fills with the input level, every 20 ms, while it records.
TEST_F(SpeechListenSDK, ThePopupLevelFollowsTheMicrophone) {
    struct Reading {
        float decibels;
        float level;
    };
    // The pairs fit 10^(0.0275 × dB): -20 dB gives 10^-0.55 ≈ 0.2818 and -160 dB gives 10^-4.4 ≈
    // 3.98e-5.
    for (const Reading r :
         {Reading{0, 1}, Reading{-20, 0.281838f}, Reading{-6, 0.683912f}, Reading{-160, 3.98107e-5f}}) {
        SCOPED_TRACE(r.decibels);
        // Relative tolerance of 1e-5.
        EXPECT_NEAR(SpeechSDKInternal::levelForMeter(r.decibels), r.level, r.level * 1e-5);
    }

    ASSERT_TRUE(session->SpeechStartListen());
    const std::shared_ptr<SPRecordPopup> popup = session->recordPopup();
    // 0.3 s into recording the fixture is still quiet.
    advance(SPPopup::kAppearSeconds + 0.3);
    const float quiet = popup->level();
    advance(0.7);  // into the tone
    const float loud = popup->level();
    EXPECT_LT(quiet, 0.1f);
    EXPECT_GT(loud, 0.2f);
    EXPECT_GT(loud, 5 * quiet);

    // A forced update, so the pop-up level and the meter read below come from the same moment.
    session->updateLevels();
    float meter[2] = {};
    ASSERT_TRUE(session->vrec()->audioInput().readMeter(meter));
    EXPECT_FLOAT_EQ(popup->level(), SpeechSDKInternal::levelForMeter(meter[0])) << "the average level";

    // Ends recording and moves the pop-up to processing.
    session->SpeechStopListenStartRecognize();
    EXPECT_EQ(popup->state(), 1);
    const float held = popup->level();
    advance(1);  // into the quiet again: processing shows no level
    EXPECT_EQ(popup->level(), held);
}

// --- The record pop-up on its own

class PopupLog : public SPLoadingPopupDelegate {
public:
    void popupDidPressButton(SPPopup*, SPPopupButton* button) override {
        // A nil button means the session pressed, not the user.
        events.push_back(button ? "pressed" : "pressed nil");
    }
    void popupDidCancel(SPPopup*) override { events.push_back("cancel"); }
    void willDismissPopup(SPPopup*) override { events.push_back("willDismiss"); }
    void didDismissPopup(SPPopup*) override { events.push_back("didDismiss"); }
    std::vector<std::string> events;
};

class SpeechListenPopup : public ::testing::Test {
protected:
    // Runs the main loop up to now plus seconds on the virtual clock, firing the timers and
    // animations due by then.
    void advance(double seconds) {
        platform::RunLoop::main().runUntil(
            platform::Clock::now() +
            std::chrono::duration_cast<platform::Clock::duration>(std::chrono::duration<double>(seconds)));
    }
    platform::VirtualTimeScope virtualTime;
    PopupLog log;
};

TEST_F(SpeechListenPopup, DoneAndCancelInBothLayouts) {
    // Nobody stands for pressButton(nullptr), the session ending the recording.
    enum Press { CancelButton, MainButton, Nobody };
    struct Case {
        const char* what;
        bool twoButtons;
        std::vector<Press> presses;
        std::vector<std::string> events;
        int state;
    };
    const Case cases[] = {
        {"two: Cancel", true, {CancelButton}, {"cancel"}, 0},
        {"two: Done", true, {MainButton}, {"pressed"}, 1},
        {"two: the session ends the recording", true, {Nobody}, {"pressed nil"}, 1},
        {"two: Done, then the button again", true, {MainButton, MainButton}, {"pressed", "cancel"}, 1},
        {"one: its button cancels", false, {MainButton}, {"cancel"}, 0},
        {"one: the session ends the recording", false, {Nobody}, {"pressed nil"}, 1},
        {"one: a press while processing", false, {Nobody, MainButton}, {"pressed nil", "cancel"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        log.events.clear();
        const std::shared_ptr<SPRecordPopup> popup = SPRecordPopup::make();
        popup->setDelegate(&log);
        popup->setShowsDoneButton(c.twoButtons);
        EXPECT_EQ(popup->button().title, c.twoButtons ? "Done" : "Cancel");
        // Alpha 0 hides the Cancel button in the one-button layout.
        EXPECT_EQ(popup->cancelButton().alpha, c.twoButtons ? 1 : 0);
        // 286 tall while recording, 180 while processing.
        EXPECT_EQ(popup->height(), 286);
        // Two buttons take 130 each; one button takes 264.
        EXPECT_EQ(popup->button().width, c.twoButtons ? 130 : 264);
        for (Press press : c.presses)
            popup->pressButton(press == CancelButton ? &popup->cancelButton()
                               : press == MainButton ? &popup->button()
                                                     : nullptr);
        EXPECT_EQ(log.events, c.events);
        EXPECT_EQ(popup->state(), c.state);
        if (c.state == 1) {
            // Processing: one full-width Cancel button, the spinner, the short box.
            EXPECT_EQ(popup->title(), "Loading...");
            EXPECT_EQ(popup->button().title, "Cancel");
            EXPECT_EQ(popup->button().x, 11);
            EXPECT_EQ(popup->button().width, 264);
            EXPECT_EQ(popup->cancelButton().alpha, 0);
            EXPECT_FALSE(popup->microphoneVisible());
            EXPECT_TRUE(popup->spinnerAnimating());
            EXPECT_EQ(popup->height(), 180);
        } else {
            EXPECT_EQ(popup->title(), "Record your message.");
            EXPECT_TRUE(popup->microphoneVisible());
        }
    }

    // A delegate that does not answer a cancel: the pop-up cancels itself.
    SPPopupDelegate plain;
    const std::shared_ptr<SPRecordPopup> popup = SPRecordPopup::make();
    popup->setDelegate(&plain);
    // The delegate answers no cancel, so the pop-up shows Cancelled and its mark itself.
    popup->pressButton(&popup->cancelButton());
    EXPECT_EQ(popup->title(), "Cancelled");
    EXPECT_TRUE(popup->markVisible());
}

// The result mark shows for 1.5 s, then the pop-up goes with its usual animation.
TEST_F(SpeechListenPopup, TheMarkShowsThenThePopupCloses) {
    struct Case {
        const char* what;
        bool processing;
        std::function<void(SPRecordPopup&)> close;
        std::string title, mark;
    };
    const Case cases[] = {
        {"success after Done", true, [](SPRecordPopup& p) { p.dismissWithSuccess(true); }, "Finished",
         "\u2714"},
        {"failure while recording", false, [](SPRecordPopup& p) { p.dismissWithSuccess(false); }, "Failed",
         "\u2718"},
        {"cancel while recording", false, [](SPRecordPopup& p) { p.cancel(); }, "Cancelled", "\u2718"},
        {"cancel after Done", true, [](SPRecordPopup& p) { p.cancel(); }, "Cancelled", "\u2718"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        log.events.clear();
        // The pop-up's only strong reference lives in the inner block; weak shows whether it keeps
        // itself alive afterwards.
        std::weak_ptr<SPRecordPopup> weak;
        {
            const std::shared_ptr<SPRecordPopup> popup = SPRecordPopup::make();
            weak = popup;
            popup->setDelegate(&log);
            popup->show();
            // Lets it appear fully before closing.
            advance(SPPopup::kAppearSeconds);
            // A nil press moves it into processing first.
            if (c.processing) popup->pressButton(nullptr);
            // Only the events from closing on are checked.
            log.events.clear();
            c.close(*popup);
            EXPECT_EQ(popup->title(), c.title);
            EXPECT_EQ(popup->mark(), c.mark);
            EXPECT_TRUE(popup->markVisible());
            EXPECT_FALSE(popup->button().enabled);
            EXPECT_FALSE(popup->microphoneVisible());
            EXPECT_FALSE(popup->spinnerAnimating());
            EXPECT_EQ(popup->height(), 180);
            EXPECT_EQ(popup->button().title, "Cancel");
            EXPECT_EQ(popup->button().width, 264);
            EXPECT_EQ(popup->cancelButton().alpha, 0);
            popup->pressButton(&popup->button());  // disabled now
            EXPECT_TRUE(log.events.empty());
        }
        // Just before kMarkSeconds it is still alive and has sent nothing.
        advance(SPRecordPopup::kMarkSeconds - 0.01);
        ASSERT_FALSE(weak.expired()) << "shown: it keeps itself";
        EXPECT_TRUE(log.events.empty());
        advance(0.01);
        // Dismissal begins at kMarkSeconds.
        EXPECT_EQ(log.events, std::vector<std::string>{"willDismiss"});
        advance(SPPopup::kDismissSeconds);
        EXPECT_EQ(log.events, (std::vector<std::string>{"willDismiss", "didDismiss"}));
        // After the dismiss animation the pop-up releases itself.
        EXPECT_TRUE(weak.expired());
    }
}

// End to end: timed listening through the session records the fixture, sends it to the service stub and
// hands the service's text and confidence to the recognition delegate, with the pop-up closing on success.
class SpeechListenSDKService : public SpeechTest {
protected:
    SpeechListenSDKService() {
        setenv(platform::audio::kAudioInputWavSetting, fixture.c_str(), 1);
        // No useEndpoints call, so the session keeps the stub endpoints, unlike SpeechListenSDK.
        startSession(false);
        session->SpeechSetUsePrompts(false);
        session->SpeechSetRecognizeDone(&recognized);
    }
    ~SpeechListenSDKService() override {
        session->SpeechCancelListen();
        session->SpeechSetRecognizeDone(nullptr);
        advance(2);
        unsetenv(platform::audio::kAudioInputWavSetting);
    }
    std::filesystem::path fixture = std::filesystem::path(QV_CAPTURE_DIR) / "capture_speech.wav";
    RecognizeLog recognized;
};

TEST_F(SpeechListenSDKService, TimedListeningHandsTheServicesTextToTheDelegate) {
    // The same session runs both passes; each pass waits for the previous pop-up to close.
    for (bool dialog : {false, true}) {
        SCOPED_TRACE(dialog ? "with the dialog" : "without the dialog");
        recognized.events.clear();
        stub->setRecognitionReply(testsupport::SpeechReply::recognition("ten km in miles", 0.75));
        session->SpeechSetUsesDialog(dialog);
        // The list collected before listening is sent as command1.
        session->SpeechAddRecognitionList({"ten km in miles", "three feet in cm"});
        ASSERT_TRUE(session->SpeechListenThenRecognizeWithTimeout(4));
        // Confidence stays -1 until the reply arrives.
        EXPECT_FLOAT_EQ(session->SpeechGetRecognizeConfidence(), -1.0f);
        const std::shared_ptr<SPRecordPopup> popup = session->recordPopup();
        EXPECT_EQ(popup != nullptr, dialog);

        // Recording starts within 2 s, after the pop-up appears when there is one.
        ASSERT_TRUE(
            advanceUntil([&] { return session->vrec() && session->vrec()->audioInput().isRecording(); }, 2));
        // The 4 s limit ends recording within 5 s, or the listening session is already gone.
        ASSERT_TRUE(advanceUntil(
            [&] { return !session->vrec() || !session->vrec()->audioInput().isRecording(); }, 5));
        // The finished message arrives once the stub's reply has been read.
        ASSERT_TRUE(testsupport::runLoopUntil([&] {
            for (const std::string& event : recognized.events)
                if (event.rfind("finished", 0) == 0) return true;
            return false;
        }));
        EXPECT_EQ(recognized.events,
                  (std::vector<std::string>{"progress 1", "progress 2", "finished nil 'ten km in miles'"}));
        EXPECT_EQ(session->SpeechGetRecognizeResult(), std::optional<std::string>("ten km in miles"));
        EXPECT_FLOAT_EQ(session->SpeechGetRecognizeConfidence(), 0.75f);
        EXPECT_FALSE(session->SpeechIsRecognizing());
        if (popup) {
            EXPECT_EQ(popup->title(), "Finished");
        }

        ASSERT_FALSE(stub->recognitions().empty());
        const testsupport::SpeechRecognizeRequest sent = stub->recognitions().back();
        EXPECT_TRUE(stub->problems().empty());
        EXPECT_EQ(sent.value("command1"), "ten km in miles|three feet in cm");
        EXPECT_TRUE(sent.ended);
        // Whatever length was recorded matches the fixture's samples from its start.
        EXPECT_EQ(sent.pcm, capturePcm(fixture, sent.pcm.size())) << "the fixture's samples as recorded";
        advance(2);  // the pop-up closes
    }
}

}  // namespace
