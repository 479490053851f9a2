// The speech session against the service stub on 127.0.0.1 with the screens installed: speaking with
// the dialog on shows the loading pop-up while the text is sent and takes it away; an action of the
// reply is carried out when the playback ends (one target at once, the request ending without
// waiting); a choice of targets is listened for, from the capture file, only when the application
// listens, and the spoken answer picks the target.
#include "SpeechTesting.h"

#include "XDataHeader.h"
#include "audio/AudioInputQueue.h"
#include "speech/ui/SpeechScreens.h"
#include "support/ui/UiTestSupport.h"
#include "support/ui/XvfbSupport.h"
#include "ui/DeviceProfile.h"
#include "ui/Render.h"
#include "ui/present/Application.h"
#include "ui/present/ViewController.h"

#include <algorithm>
#include <cstdlib>

namespace {

using namespace platform::ui;
using speechtest::SpeechTest;
using testsupport::SpeechReply;

struct Listener : SpeechDelegate {};

class SpeechServiceScreens : public SpeechTest {
protected:
    SpeechServiceScreens() {
        screens_.install();
        app_.setRootViewController(main_);
        setenv(platform::audio::kAudioInputWavSetting,
               (std::filesystem::path(QV_CAPTURE_DIR) / "capture_speech.wav").c_str(), 1);
        useEndpoints(stub->url());
        startSession();
        session->SpeechSetUsePrompts(false);
    }
    ~SpeechServiceScreens() override {
        session->SpeechSetRecognizeDone(nullptr);
        unsetenv(platform::audio::kAudioInputWavSetting);
    }
    // How many log lines hold text.
    long logged(const std::string& text) const {
        const std::vector<std::string> lines = logLines();
        return std::count_if(lines.begin(), lines.end(),
                             [&](const std::string& l) { return l.find(text) != std::string::npos; });
    }

    DeviceProfileScope device_{uitest::phone()};
    Application app_{nullptr};
    speechui::SpeechScreens screens_{app_};
    std::shared_ptr<ViewController> main_ = std::make_shared<ViewController>();
    Listener listener_;
};

TEST_F(SpeechServiceScreens, TheLoadingPopupShowsWhileTheTextIsSent) {
    session->SpeechSetSpeakingDone(&delegate);
    session->SpeechSetUsesDialog(true);
    stub->setReply(SpeechReply::audio("cbr_2500ms"));
    ASSERT_TRUE(session->SpeechSpeak("3 ft = 91.44 cm"));
    ASSERT_TRUE(session->loadingPopup());
    advance(0.5);
    const speechui::SPPopupViews* shown = screens_.popups.viewsFor(*session->loadingPopup());
    ASSERT_TRUE(shown) << "shown while the request runs";
    EXPECT_EQ(app_.keyLevelWindow(), shown->window.get());
    Transaction::flush();
    render(*app_.keyWindow().rootView().layer(), mediaTime(), 1)
        .writePNG(uitest::outputPath("speech-speak-loading.png"));
    ASSERT_TRUE(finishSpeaking());
    advance(1);
    EXPECT_EQ(app_.keyLevelWindow(), nullptr) << "the pop-up has gone";
    EXPECT_FALSE(app_.isIgnoringInteractionEvents());
}

// An X server that outlives the application's window on it.
struct XServer {
    uitest::Xvfb xvfb;
    uitest::EnvironmentScope display{"DISPLAY", xvfb.display()};
    uitest::EnvironmentScope driver{"SDL_VIDEODRIVER", "x11"};
};

class SpeechServiceScreensInWindow : protected XServer, public SpeechServiceScreens {};

TEST_F(SpeechServiceScreensInWindow, TheLoadingPopupShowsInTheWindowToo) {
    ASSERT_FALSE(xvfb.display().empty()) << "Xvfb did not start (Debian package xvfb)";
    platform::ui::Window& window = app_.keyWindow();
    std::string error;
    ASSERT_TRUE(window.openOnScreen(&error)) << error;

    session->SpeechSetSpeakingDone(&delegate);
    session->SpeechSetUsesDialog(true);
    stub->setReply(SpeechReply::audio("cbr_2500ms"));
    ASSERT_TRUE(session->SpeechSpeak("3 ft = 91.44 cm"));
    advance(0.5);
    ASSERT_TRUE(screens_.popups.viewsFor(*session->loadingPopup()));
    window.presentFrame();
    const Bitmap expected = window.snapshot();
    uitest::syncDisplay(window.nativeDisplay());
    const Bitmap seen =
        uitest::readScreen(xvfb.display(), window.nativeWindow(), expected.width(), expected.height());
    ASSERT_FALSE(seen.isEmpty());
    seen.writePNG(uitest::outputPath("speech-speak-loading-window.png"));
    EXPECT_EQ(uitest::differingPixels(expected, seen, 0), 0) << "the screen shows the pop-up as drawn";
    ASSERT_TRUE(finishSpeaking());
    advance(1);
    EXPECT_EQ(app_.keyLevelWindow(), nullptr);
}

TEST_F(SpeechServiceScreens, OneTargetActsAfterPlaybackAndTheRequestEndsAtOnce) {
    session->SpeechSetSpeakingDone(&delegate);
    session->SpeechSetUsesDialog(false);
    stub->setReply(
        SpeechReply::audio("cbr_2500ms").header("X-Data", xDataHeader(2, "", {"5551234"}, "call-1")));
    ASSERT_TRUE(session->SpeechSpeak("call me"));
    ASSERT_TRUE(finishSpeaking());
    EXPECT_EQ(app_.openedURLs(), std::vector<std::string>{"tel:5551234"});
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return stub->reports().size() == 1; }));
    EXPECT_EQ(stub->reports()[0].id, "call-1");
    EXPECT_EQ(stub->reports()[0].command, "2");
    EXPECT_TRUE(stub->recognitions().empty());
}

TEST_F(SpeechServiceScreens, AChoiceIsListenedForOnlyInAnApplicationThatListens) {
    const std::string choice =
        xDataHeader(3, "", {"yes", "https://example.org/a", "no", "https://example.org/b"}, "pick");
    session->SpeechSetSpeakingDone(&delegate);
    session->SpeechSetUsesDialog(false);
    stub->setReply(SpeechReply::audio("cbr_2500ms").header("X-Data", choice));

    // Not listening: nothing is heard, nothing opens, the request ends.
    ASSERT_TRUE(session->SpeechSpeak("choose"));
    ASSERT_TRUE(finishSpeaking());
    advance(3);
    EXPECT_TRUE(stub->recognitions().empty());
    EXPECT_EQ(logged("response url:"), 0);

    struct Case {
        std::string answer;
        std::string opened;
    };
    session->SpeechSetRecognizeDone(&listener_);
    int finished = delegate.finishedCount();
    for (const Case& c : {Case{"YES", "https://example.org/a"}, Case{"maybe", ""}}) {
        stub->setRecognitionReply(SpeechReply::recognition(c.answer, 0.9));
        const std::size_t recognitions = stub->recognitions().size();
        const long opened = logged("response url:https://example.org/a");
        ASSERT_TRUE(session->SpeechSpeak("choose"));
        // The reply downloads with the clock standing still, as everywhere else; the answer's round trip to
        // the stand-in is real I/O too, so the clock is given room for a loaded machine.
        ASSERT_TRUE(download()) << c.answer;
        ASSERT_TRUE(advanceUntil([&] { return delegate.finishedCount() == finished + 1; }, 120)) << c.answer;
        ++finished;
        EXPECT_EQ(stub->recognitions().size(), recognitions + 1) << c.answer;
        EXPECT_EQ(logged("response url:https://example.org/a"), opened + (c.opened.empty() ? 0 : 1))
            << c.answer;
        EXPECT_EQ(logged("response url:https://example.org/b"), 0) << c.answer;
        advance(2);
    }
}

}  // namespace
