// The SDK's pop-ups and the banner, as behaviour without a screen: when a pop-up tells its delegate,
// that it owns itself while shown, what its button does; the banner's header, its image download and
// its showing without a window.
#include "SpeechTesting.h"

#include "speech/SPPopup.h"
#include "speech/bannerViewController.h"
#include "support/net/LoopbackServer.h"

using namespace speechtest;

namespace {

class LoadingPopupLog : public SPLoadingPopupDelegate {
public:
    void willPresentPopup(SPPopup*) override { add("willPresent"); }
    void didPresentPopup(SPPopup*) override { add("didPresent"); }
    void willDismissPopup(SPPopup*) override { add("willDismiss"); }
    void didDismissPopup(SPPopup*) override { add("didDismiss"); }
    void popupDidPressButton(SPPopup*, SPPopupButton*) override { add("pressed"); }
    void popupDidCancel(SPPopup*) override { add("cancel"); }

    void add(const std::string& event) {
        events.push_back(event + "@" +
                         std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                                            platform::Clock::now() - start)
                                            .count()));
    }
    platform::Clock::time_point start = platform::Clock::now();
    std::vector<std::string> events;
};

class SpeechPopup : public ::testing::Test {
protected:
    void advance(double seconds) {
        const auto until = platform::Clock::now() + std::chrono::duration_cast<platform::Clock::duration>(
                                                        std::chrono::duration<double>(seconds));
        platform::RunLoop::main().runUntil(until);
    }
    platform::VirtualTimeScope virtualTime;
    LoadingPopupLog log;
};

// Appearing takes 0.2 + 1/15 + 2/15 s, going away 0.3 s; meanwhile the pop-up holds itself.
TEST_F(SpeechPopup, TellsItsDelegateAtTheEndOfItsAnimations) {
    std::weak_ptr<SPLoadingPopup> weak;
    {
        std::shared_ptr<SPLoadingPopup> popup = SPLoadingPopup::make();
        weak = popup;
        popup->setDelegate(&log);
        EXPECT_EQ(popup->title(), "Loading...");
        EXPECT_EQ(popup->button().title, "Cancel");
        popup->show();
        EXPECT_TRUE(popup->isShowing());
    }
    ASSERT_FALSE(weak.expired());  // shown: it owns itself
    advance(0.399);
    EXPECT_EQ(log.events, std::vector<std::string>{"willPresent@0"});
    advance(0.001);
    EXPECT_EQ(log.events, (std::vector<std::string>{"willPresent@0", "didPresent@400"}));

    weak.lock()->dismiss();
    EXPECT_TRUE(weak.lock()->isShowing());
    advance(0.3);
    EXPECT_EQ(log.events, (std::vector<std::string>{"willPresent@0", "didPresent@400", "willDismiss@400",
                                                    "didDismiss@700"}));
    EXPECT_TRUE(weak.expired());  // gone with its dismissal
}

TEST_F(SpeechPopup, GoesAtOnceWithoutAnimationAndNeverAppearsOnceDismissed) {
    std::shared_ptr<SPPopup> popup = SPPopup::make();
    popup->setDelegate(&log);
    popup->show();
    advance(0.1);
    popup->dismiss(false);
    EXPECT_FALSE(popup->isShowing());
    popup->dismiss(false);  // a second dismissal does nothing
    advance(1);
    EXPECT_EQ(log.events, (std::vector<std::string>{"willPresent@0", "willDismiss@100", "didDismiss@100"}));
}

// The loading pop-up's button asks a loading delegate to cancel; the base pop-up's reports the press.
TEST_F(SpeechPopup, TheButtonCancelsALoadingPopup) {
    std::shared_ptr<SPLoadingPopup> loading = SPLoadingPopup::make();
    loading->setDelegate(&log);
    loading->pressButton(&loading->button());
    std::shared_ptr<SPPopup> plain = SPPopup::make();
    plain->setDelegate(&log);
    plain->pressButton(nullptr);
    EXPECT_EQ(log.events, (std::vector<std::string>{"cancel@0", "pressed@0"}));

    SPPopupDelegate notLoading;
    loading->setDelegate(&notLoading);
    loading->pressButton(&loading->button());  // nobody to ask: nothing happens
    loading->cancel();                         // not shown: nothing to dismiss
    EXPECT_FALSE(loading->isShowing());
}

class BannerNotify : public bannerAppearedDelegate {
public:
    void bannerAppeared() override { ++appeared; }
    int appeared = 0;
};

using SpeechBanner = SpeechTest;

TEST_F(SpeechBanner, ReadsTheHeaderAndDownloadsTheImage) {
    startSession(false);
    struct Case {
        std::string header;
        bool made;
    };
    const std::string image = stub->url("/banner.png");
    const Case cases[] = {
        {"320|50|" + image + "|https://example.invalid/offer", true},
        {"320|50|" + image + "|https://example.invalid/offer|ignored", true},
        {"320|50|" + image, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        const std::shared_ptr<bannerViewController> banner =
            bannerViewController::make(c.header, session.get());
        ASSERT_EQ(banner != nullptr, c.made);
        if (!banner) {
            EXPECT_EQ(logLines("speech-error:incorrect banner:" + c.header).size(), 1u);
            continue;
        }
        EXPECT_TRUE(banner->isLoading());
        EXPECT_EQ(banner->webURL(), "https://example.invalid/offer");
        ASSERT_TRUE(testsupport::runLoopUntil([&] { return !banner->isLoading(); }));
        EXPECT_EQ(banner->imageData(), testsupport::SpeechServiceStub::bannerPng());
    }
    EXPECT_EQ(logLines("speech-url:banner:320x50 bytes:").size(), 2u);
    EXPECT_EQ(logLines("speech-url:bannerViewController image:" + image + " width:320 height:50").size(), 2u);

    // A refused or failed download leaves a banner without an image, which can still be shown.
    const std::shared_ptr<bannerViewController> missing = bannerViewController::make(
        "320|50|" + stub->url("/none.png") + "|https://example.invalid/", session.get());
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return !missing->isLoading(); }));
    EXPECT_TRUE(missing->imageData().empty());
    EXPECT_EQ(logLines("speech-error:banner http response:404 banner:" + stub->url("/none.png")).size(), 1u);
    const std::shared_ptr<bannerViewController> nowhere =
        bannerViewController::make("320|50|not a url|https://example.invalid/", session.get());
    EXPECT_FALSE(nowhere->isLoading());
    EXPECT_EQ(logLines("speech-error:can't connect to banner URL:not a url").size(), 1u);
}

// There is no window to show the banner in: it counts as shown at once, so that its request ends.
TEST_F(SpeechBanner, ShowsWithoutAWindowAtOnce) {
    startSession(false);
    const std::shared_ptr<bannerViewController> banner = bannerViewController::make(
        "320|50|" + stub->url("/banner.png") + "|https://example.invalid/", session.get());
    BannerNotify notify;
    banner->displayBanner(&notify, false);
    EXPECT_EQ(notify.appeared, 1);
    EXPECT_FALSE(banner->eventsEnabled());
    banner->enableEvents();
    EXPECT_TRUE(banner->eventsEnabled());
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return !banner->isLoading(); }));
}

}  // namespace
