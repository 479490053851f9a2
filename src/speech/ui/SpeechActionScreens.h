// The screens the speech service can make the client show, and the presenter that shows them in the
// application's window (installed with SpeechScreens.h): the banner announced by a reply
// (bannerScreenController, over bannerViewController's download), the web page of a URL action
// (webViewController, with Done and Open), and the SMS composer of an SMS action (actionSMS). They
// are presented modally, animated, from the screen in front (the root controller, or the one it
// presents), and turn as that screen does. A banner tap and Open open http and https links only. Main thread
// only.
#pragma once

#include "speech/bannerViewController.h"
#include "speech/speechXData.h"
#include "ui/controls/Button.h"
#include "ui/controls/ImageView.h"
#include "ui/controls/Toolbar.h"
#include "ui/present/Application.h"
#include "ui/present/ViewController.h"
#include "ui/services/MessageComposeViewController.h"
#include "ui/services/WebView.h"

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace speechui {

// The banner's screen: the image above a toolbar holding "no, thanks". A tap that ends on the image,
// or the button, dismisses it and opens the link, once the image has loaded and events are enabled;
// Escape then dismisses it alone. It is laid out for the window's shape after a turn.
class bannerScreenController : public platform::ui::ViewController {
public:
    static constexpr float kToolbarHeight = 44;

    bannerScreenController(std::shared_ptr<bannerViewController> banner,
                           platform::ui::Application& application);

    bannerViewController& banner() const { return *banner_; }
    platform::ui::ImageView* imageView() const { return imageView_.get(); }
    platform::ui::Toolbar* toolBar() const { return toolBar_.get(); }
    platform::ui::BarButtonItem* dismissButton() const { return dismissButton_.get(); }

    // The image from the downloaded bytes (PNG only), or none.
    void showImage();
    void eventsEnabled();
    // A tap on the image or the dismiss button.
    void tapped();
    // Escape: dismissed, under the same conditions, without opening the link.
    void declined();

    void loadView() override;
    void viewDidAppear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(int orientation) override;

private:
    std::shared_ptr<bannerViewController> banner_;
    platform::ui::Application& application_;
    std::shared_ptr<platform::ui::Toolbar> toolBar_;
    std::shared_ptr<platform::ui::ImageView> imageView_;
    std::shared_ptr<platform::ui::BarButtonItem> dismissButton_;
    bool dismissed_ = false;
};

// A web page over a toolbar: Done closes it (once the running load ends), Open closes it and opens
// the last page that has a path in the platform's URL opener; a page without a path hides Open.
class webViewController : public platform::ui::ViewController, public platform::ui::WebViewDelegate {
public:
    static std::shared_ptr<webViewController> initWithUrl(const std::string& url,
                                                          platform::ui::Application& application);
    static std::shared_ptr<webViewController> initWithHtml(const std::string& html,
                                                           platform::ui::Application& application);
    explicit webViewController(platform::ui::Application& application);

    void loadView() override;
    void viewDidLoad() override;
    bool shouldAutorotateToInterfaceOrientation(int orientation) override;

    void doneButtonPressed();
    void openButtonPressed();

    platform::ui::WebView* webView() const { return webView_.get(); }
    platform::ui::Toolbar* toolBar() const { return toolBar_.get(); }
    platform::ui::BarButtonItem* doneButton() const { return doneButton_.get(); }
    platform::ui::BarButtonItem* openButton() const { return openButton_.get(); }
    bool openShown() const;
    const std::optional<std::string>& mostRecentPage() const { return mostRecentPage_; }
    bool exitWhenDone() const { return exitWhenDone_; }

    // WebViewDelegate
    bool shouldStartLoadWithRequest(platform::ui::WebView&, const platform::ui::WebRequest& request,
                                    platform::ui::WebViewNavigationType) override;
    void webViewDidFinishLoad(platform::ui::WebView&) override;
    void didFailLoadWithError(platform::ui::WebView&, const platform::Error&) override;

private:
    void close();
    void setOpenShown(bool shown);

    platform::ui::Application& application_;
    std::shared_ptr<platform::ui::Toolbar> toolBar_;
    std::shared_ptr<platform::ui::WebView> webView_;
    std::shared_ptr<platform::ui::BarButtonItem> doneButton_, openButton_, space_;
    std::optional<std::string> webURL_, html_, mostRecentPage_;
    bool exitWhenDone_ = false;
    bool closing_ = false;
};

// The SMS composer of an SMS action, presented over a screen; it keeps itself until the composer
// closes.
class actionSMS : public platform::ui::MessageComposeViewControllerDelegate,
                  public std::enable_shared_from_this<actionSMS> {
public:
    static std::shared_ptr<actionSMS> sendSMS(const std::string& message, const std::string& recipient,
                                              platform::ui::ViewController* presenter);
    ~actionSMS() override;

    platform::ui::MessageComposeViewController& composer() { return *msgVC_; }
    void messageComposeViewControllerDidFinish(platform::ui::MessageComposeViewController&,
                                               platform::ui::MessageComposeResult result) override;

private:
    std::unique_ptr<platform::ui::MessageComposeViewController> msgVC_;
    std::shared_ptr<platform::ui::ViewController> sheet_;
    std::shared_ptr<actionSMS> self_;  // while the composer shows
};

// Shows banners and carries server-driven actions out in the application's window.
class SpeechActionScreens : public bannerPresenter, public speechActionPresenter {
public:
    explicit SpeechActionScreens(platform::ui::Application& application);
    ~SpeechActionScreens() override;
    SpeechActionScreens(const SpeechActionScreens&) = delete;
    SpeechActionScreens& operator=(const SpeechActionScreens&) = delete;

    // Installs this presenter for banners and actions; the ones before come back when it goes.
    void install();

    // The screen to present from: the one in front of the root controller's modal chain, or null.
    platform::ui::ViewController* presentingController() const;
    // The SMS composer shown last, while it shows.
    std::shared_ptr<actionSMS> lastSMS() const { return lastSMS_.lock(); }
    // The screen of a banner presented, or null.
    bannerScreenController* screenFor(const bannerViewController& banner) const;

    // bannerPresenter
    bool presentBanner(const std::shared_ptr<bannerViewController>& banner) override;
    void bannerImageReady(bannerViewController& banner) override;
    void bannerEventsEnabled(bannerViewController& banner) override;
    // speechActionPresenter
    bool hasPresentingController() override { return presentingController() != nullptr; }
    bool canOpenURL(const std::string& url) override { return application_.canOpenURL(url); }
    void openURL(const std::string& url) override { application_.openURL(url); }
    void presentWebPage(const std::string& url) override;
    void presentSMS(const std::string& body, const std::string& recipient) override;

private:
    platform::ui::Application& application_;
    std::map<const bannerViewController*, std::weak_ptr<bannerScreenController>> banners_;
    std::weak_ptr<actionSMS> lastSMS_;
    bool installed_ = false;
    bannerPresenter* previousBanner_ = nullptr;
    speechActionPresenter* previousAction_ = nullptr;
};

}  // namespace speechui
