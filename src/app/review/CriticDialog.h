// The review dialog: a pop-up view over the application's window that shows the outside review
// service's pages in a web view, framed by a title band and a footer (none without a service). The
// pages speak to the program through "x-criticconnect://ACTION/ARGUMENT" links and the program answers
// with small scripts; only pages of the service's own host (or of the dialog's bundle folder) are
// obeyed. The user token lives on a named persistent pasteboard shared with other processes, the launch
// countdown in the user defaults. The service's key and hosts are settings (QVServiceSettings), never
// logged. Pages come through the web view's installed loader (http/ui/HttpWebLoader.h). The dialog's
// own texts and local pages are in the interface's language; without a service it shows a page that
// says none is set up, and only a load that fails blames the connection. Main thread only.
#pragma once

#include "platform/Error.h"
#include "ui/View.h"
#include "ui/controls/ActivityIndicatorView.h"
#include "ui/controls/Button.h"
#include "ui/controls/ImageView.h"
#include "ui/controls/Label.h"
#include "ui/services/WebView.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::ui {
class Pasteboard;
}

class CriticDialog;

// Every method is optional.
class CriticDialogDelegate {
public:
    virtual ~CriticDialogDelegate() = default;
    virtual void dialogDidSucceed(CriticDialog&) {}
    virtual void dialogDidCancel(CriticDialog&) {}
    virtual void dialogDidFailWithError(CriticDialog&, const platform::Error&) {}
    // false keeps a clicked link from opening in the browser.
    virtual bool dialogShouldOpenURLInExternalBrowser(CriticDialog&, const std::string& /*url*/) {
        return true;
    }
};

class CriticDialog : public platform::ui::View, public platform::ui::WebViewDelegate {
public:
    using Parameters = std::vector<std::pair<std::string, std::string>>;  // in order

    // Names of the shared state, ours to choose.
    static constexpr std::string_view kUserTokenPasteboardName = "org.qax.review.user-token";
    static constexpr std::string_view kCountdownDefaultsKey = "org.qax.review.launch-countdown";
    static constexpr std::string_view kBundleFolder = "CriticConnect.bundle";
    static constexpr size_t kMaximumTokenLength = 512;

    // The API key of the setting "ReviewAPIKey" and the bundle's "CFBundleIdentifier".
    static std::shared_ptr<CriticDialog> create();
    static std::shared_ptr<CriticDialog> create(std::string apiKey, std::string appID);
    CriticDialog(std::string apiKey, std::string appID);
    ~CriticDialog() override;

    CriticDialogDelegate* delegate() const { return delegate_; }
    void setDelegate(CriticDialogDelegate* delegate) { delegate_ = delegate; }
    // The title label's text.
    std::string title() const;
    // The service as "https://host[:port]" (a bare host name means https); empty when none is set,
    // and then the dialog shows its local page saying that no review service is set up.
    const std::string& apiHost() const { return apiHost_; }
    void setApiHost(std::string host);
    // The setting "ReviewTestingHost".
    void useTestingHost();

    // Loads the review page, lays the dialog out over the key window and pops it in.
    void show();
    void cancel();
    void dismissWithSuccess(bool success, bool animated);
    void dismissWithError(const platform::Error& error, bool animated);
    void load();
    // method "GET" or "POST" (any case): query parameters escaped into the URL, form parameters as
    // a multipart body.
    void loadURL(const std::string& baseURL, const std::string& method, const Parameters& get,
                 const Parameters& post);
    // A page of the dialog's bundle folder, by plain file name: the one of its <language>.lproj folder
    // for the interface's language when there is one.
    void loadLocalURL(const std::string& pageName);

    // Hooks for subclasses.
    virtual void dialogWillAppear() {}
    virtual void dialogWillDisappear() {}
    // Marks the countdown complete and dismisses with success.
    virtual void dialogDidSucceed();

    // --- Shared state.
    static std::shared_ptr<platform::ui::Pasteboard> getPasteboard();
    static std::optional<std::string> getCriticUserToken();
    // false, storing nothing, unless token is 1 to 512 visible ASCII characters (it becomes a header).
    static bool setCriticUserToken(const std::string& token);
    static bool isAcceptableUserToken(std::string_view token);
    // Counts each call down from launchesRequired to -1, then stays; complete stores -2.
    static std::int64_t criticConnectCountDown(bool complete, std::int64_t launchesRequired);

    // The lower-case hexadecimal MD5 of text's UTF-8 bytes.
    static std::string reviewHash(std::string_view text);
    // text as the body of a single-quoted script string literal.
    static std::string scriptStringLiteral(std::string_view text);

    // --- The parts, for the screen's owner and tests.
    platform::ui::WebView& webView() const { return *webView_; }
    platform::ui::Button& footerButton() const { return *footerButton_; }
    platform::ui::Button& closeButton() const { return *closeButton_; }
    platform::ui::Label& titleLabel() const { return *titleLabel_; }
    platform::ui::ImageView& iconView() const { return *iconView_; }
    platform::ui::ActivityIndicatorView& spinner() const { return *spinner_; }
    const std::optional<std::string>& loadingURL() const { return loadingURL_; }
    int orientation() const { return orientation_; }
    bool isShowingKeyboard() const { return showingKeyboard_; }

    // --- The web view's delegate.
    bool shouldStartLoadWithRequest(platform::ui::WebView&, const platform::ui::WebRequest& request,
                                    platform::ui::WebViewNavigationType type) override;
    void webViewDidFinishLoad(platform::ui::WebView&) override;
    void didFailLoadWithError(platform::ui::WebView&, const platform::Error& error) override;

protected:
    bool drawLayer(platform::ui::Layer& layer, platform::ui::ImageContext& ctx) override;

private:
    void build();
    void footerTouch();
    // Runs an "x-criticconnect" action of the page shown.
    void perform(const std::string& url);
    // The page shown came from the service's host or from the dialog's bundle folder.
    bool pageIsTrusted() const;
    void tellPageTheOrientation();
    void sizeToFitOrientation();
    void layOutParts();
    void orientationChanged();
    void keyboardWillShow();
    void keyboardWillHide();
    // direction 1 adds the landscape keyboard's insets to the web view's frame, -1 takes them back.
    void growWebView(float direction);
    void observe();
    void dismiss(bool animated);
    void cleanUp();

    CriticDialogDelegate* delegate_ = nullptr;
    std::string appID_;
    std::string secret_;
    std::string apiHost_;
    std::optional<std::string> loadingURL_;
    std::shared_ptr<platform::ui::WebView> webView_;
    std::shared_ptr<platform::ui::ActivityIndicatorView> spinner_;
    std::shared_ptr<platform::ui::ImageView> iconView_;
    std::shared_ptr<platform::ui::Label> titleLabel_;
    std::shared_ptr<platform::ui::Button> footerButton_;
    std::shared_ptr<platform::ui::Button> closeButton_;
    int orientation_ = 1;
    bool showingKeyboard_ = false;
    bool grownForKeyboard_ = false;  // the web view carries the landscape keyboard's insets
    bool observing_ = false;
};
