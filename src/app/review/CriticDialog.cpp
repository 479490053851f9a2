/*
 * A review dialog drawn as a rounded grey panel, with an icon, a title, a close button, a footer
 * button and a web view in between. show() loads the review page from the configured https host,
 * or a bundled page when there is none, adds the dialog to the key window with a pop-in, and
 * starts watching orientation and keyboard notifications. Pages talk back through links of their
 * own scheme, acted on only for pages from the bundle folder or the host's origin. These links can
 * cancel, finish, store a user token on a named pasteboard, or hash a review with the key. The
 * token is sent as a header with later requests. Every dismissal tells the delegate, removes the
 * observers and detaches the dialog from its window.
 */
#include "app/review/CriticDialog.h"

#include "http/HttpFormDataRequest.h"
#include "model/services/QVServiceSettings.h"
#include "net/Url.h"
#include "platform/Bundle.h"
#include "platform/Device.h"
#include "platform/Digest.h"
#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/PlatformNotifications.h"
#include "platform/RunLoop.h"
#include "platform/UserDefaults.h"
#include "ui/InterfaceOrientation.h"
#include "ui/Path.h"
#include "ui/controls/Pasteboard.h"
#include "ui/present/Application.h"
#include "ui/present/ViewAnimation.h"
#include "ui/services/WebUrl.h"

#include <cmath>

using namespace platform::ui;
using platform::LogLevel;

namespace {

// Links with this scheme are commands to the dialog and are never loaded. The two paths are
// appended to the API host, and the two pages are file names inside the bundle folder.
constexpr const char* kScheme = "x-criticconnect";
constexpr const char* kReviewPath = "/connect/review";
constexpr const char* kAboutPath = "/connect/about";
constexpr const char* kErrorPage = "networkerror.html";
constexpr const char* kNotSetUpPage = "notsetup.html";

// Colours for drawLayer's outer panel, title band, footer band and border, and for the close
// button's normal title.
const Color kOuterColor = Color::rgba(0.3f, 0.3f, 0.3f, 0.8f);
const Color kTitleBandColor = Color::rgba(185.0f / 255, 0, 0, 1);
const Color kFooterBandColor = Color::rgba(0.7f, 0.7f, 0.7f, 1);
const Color kBorderColor = Color::rgba(0.3f, 0.3f, 0.3f, 1);
const Color kCloseTitleColor = Color::rgba(0.6549f, 0.7216f, 0.8471f, 1);

void log(std::string_view message) {
    platform::log(LogLevel::Info, "review dialog: " + std::string(message));
}

// The dialog's own texts, in the interface's language: its title until a page gives one, and the
// footer's two titles.
std::string titleText() {
    return platform::Bundle::mainBundle().localizedString("REVIEW_DIALOG_TITLE", "Review on Critic");
}
std::string learnMoreText() {
    return platform::Bundle::mainBundle().localizedString("REVIEW_DIALOG_LEARN_MORE",
                                                          "Learn more about Critic...");
}
std::string backToReviewText() {
    return platform::Bundle::mainBundle().localizedString("REVIEW_DIALOG_BACK", "Back to Review");
}

// The status bar's orientation: the interface's.
int statusBarOrientation() {
    return interfaceOrientation();
}

// "scheme://host[:port]" of url, lower-case; empty for a URL without a host.
std::string originOf(std::string_view url) {
    // An explicit or effective port is always written out, and the whole string is lower-cased, so
    // two URLs that differ only in path, or in the case of scheme or host, give the same origin.
    auto parsed = platform::net::Url::parse(url);
    if (!parsed || parsed->host().empty()) return {};
    std::string origin =
        parsed->scheme() + "://" + parsed->host() + ":" + std::to_string(parsed->effectivePort());
    for (char& c : origin) c = char(std::tolower(static_cast<unsigned char>(c)));
    return origin;
}

// Both loadLocalURL and pageIsTrusted build on this folder, so a file page counts as trusted only
// inside it.
std::filesystem::path bundleFolder() {
    return platform::Bundle::mainBundle().bundlePath() / CriticDialog::kBundleFolder;
}

// The path of url, percent-decoded; empty when it has none.
std::string pathOf(std::string_view url) {
    auto parsed = platform::net::Url::parse(url);
    return parsed ? parsed->path() : std::string();
}

}  // namespace

// ---------------------------------------------------------------- Building

std::shared_ptr<CriticDialog> CriticDialog::create() {
    // The API key and host come from the service settings, and the app ID from the bundle
    // identifier, empty when there is none. With an empty host, load shows the not-set-up page.
    return create(QVServiceSettings::stringForKey("ReviewAPIKey", "QV_REVIEW_API_KEY", ""),
                  platform::Bundle::mainBundle().infoString("CFBundleIdentifier").value_or(""));
}

std::shared_ptr<CriticDialog> CriticDialog::create(std::string apiKey, std::string appID) {
    // build runs once, right after construction. layOutParts, drawLayer and the web-view callbacks
    // use every subview without null checks.
    auto dialog = std::make_shared<CriticDialog>(std::move(apiKey), std::move(appID));
    dialog->build();
    return dialog;
}

CriticDialog::CriticDialog(std::string apiKey, std::string appID)
    : appID_(std::move(appID)), secret_(std::move(apiKey)) {
    // Setting the host through setApiHost applies its https rule from the start.
    setApiHost(QVServiceSettings::stringForKey("ReviewHost", "QV_REVIEW_HOST", ""));
}

CriticDialog::~CriticDialog() {
    // webView_ is null when build never ran. Otherwise the delegate is unhooked so that the web
    // view cannot call back into a destroyed dialog.
    if (webView_) webView_->setDelegate(nullptr);
    platform::NotificationCenter::defaultCenter().removeObserver(this);
}

void CriticDialog::build() {
    setBackgroundColor(Color::clear());
    // drawLayer paints the whole panel, so it is redrawn whenever the bounds change.
    setContentMode(ContentMode::Redraw);

    iconView_ = ImageView::create(Image::named(std::string(kBundleFolder) + "/images/header-bite"));
    addSubview(iconView_);

    closeButton_ = Button::create(ButtonType::Custom);
    closeButton_->setImage(Image::named(std::string(kBundleFolder) + "/images/close"));
    closeButton_->setTitleColor(kCloseTitleColor);
    closeButton_->setTitleColor(Color::white(1), kControlStateHighlighted);
    closeButton_->titleLabel().setFont(Font::boldSystemFont(12));
    closeButton_->setShowsTouchWhenHighlighted(true);
    // The close button and the escape action both go through cancel, which tells the delegate
    // dialogDidCancel.
    closeButton_->addTarget(this, kControlEventTouchUpInside, [this](Control&) { cancel(); });
    closeButton_->setIdentifier("review.close");
    addSubview(closeButton_);
    setEscapeAction([this] { cancel(); });

    titleLabel_ = Label::create();
    // A placeholder until webViewDidFinishLoad puts the page's document.title here.
    titleLabel_->setText(titleText());
    titleLabel_->setBackgroundColor(Color::clear());
    titleLabel_->setTextColor(Color::white(1));
    titleLabel_->setFont(Font::boldSystemFont(14));
    titleLabel_->setTextAlignment(TextAlignment::Center);
    addSubview(titleLabel_);

    footerButton_ = Button::create(ButtonType::Custom);
    // The footer's title is also its state: footerTouch compares it with the two texts to choose
    // what to load.
    footerButton_->setTitle(learnMoreText());
    footerButton_->setTitleColor(Color::black());
    footerButton_->setTitleColor(Color::white(1), kControlStateHighlighted);
    footerButton_->titleLabel().setFont(Font::boldSystemFont(12));
    footerButton_->setShowsTouchWhenHighlighted(true);
    footerButton_->addTarget(this, kControlEventTouchUpInside, [this](Control&) { footerTouch(); });
    footerButton_->setIdentifier("review.footer");
    addSubview(footerButton_);

    webView_ = WebView::create();
    // With the dialog as delegate, shouldStartLoadWithRequest sees every navigation, including the
    // scheme's command links.
    webView_->setDelegate(this);
    webView_->setIdentifier("review.page");
    addSubview(webView_);

    spinner_ = ActivityIndicatorView::create(ActivityIndicatorViewStyle::WhiteLarge);
    addSubview(spinner_);
}

std::string CriticDialog::title() const {
    return titleLabel_->text();
}

void CriticDialog::setApiHost(std::string host) {
    // The hash of the key and the user's token go with every request: the service is spoken to
    // over https only, with the HTTP library's certificate and host checks.
    if (!host.empty() && host.find("://") == std::string::npos) host = "https://" + host;
    while (host.ends_with('/')) host.pop_back();
    if (!host.empty() && urlScheme(host) != "https") {
        log("the review host is not an https address; no review service is used");
        host.clear();
    }
    apiHost_ = std::move(host);
}

void CriticDialog::useTestingHost() {
    // Goes through the same normalisation and https check as the normal host.
    setApiHost(QVServiceSettings::stringForKey("ReviewTestingHost", "QV_REVIEW_TESTING_HOST", ""));
}

// ---------------------------------------------------------------- Loading

std::string CriticDialog::reviewHash(std::string_view text) {
    // A hex MD5 digest. load hashes the key followed by the app ID; hashreview hashes the page's
    // text followed by the key.
    return platform::Digest::hexHash(platform::Digest::Algorithm::MD5, text);
}

void CriticDialog::load() {
    // No service is not the same as no connection: the page says which it is.
    if (apiHost_.empty()) {
        log("no review service is set up");
        loadLocalURL(kNotSetUpPage);
        return;
    }
    // A GET request whose query carries the hash and the app ID.
    loadURL(apiHost_ + kReviewPath, "GET", {{"hash", reviewHash(secret_ + appID_)}, {"app", appID_}}, {});
}

void CriticDialog::loadURL(const std::string& baseURL, const std::string& method, const Parameters& get,
                           const Parameters& post) {
    std::string url = baseURL;
    // Parameters are kept in their given order, the first joined with "?" and the rest with "&",
    // and each key and value is percent-escaped.
    for (size_t i = 0; i < get.size(); ++i)
        url += (i == 0 ? "?" : "&") + platform::net::percentEscape(get[i].first) + "=" +
               platform::net::percentEscape(get[i].second);
    // Remembered so that shouldStartLoadWithRequest lets this exact URL through even when it is
    // reported as a link click. dismiss clears it.
    loadingURL_ = url;

    WebRequest request;
    request.url = url;
    // The header is added only for a token that passes isAcceptableUserToken, so a pasteboard
    // string that is too long or holds spaces or control characters never reaches it.
    if (auto token = getCriticUserToken(); token && isAcceptableUserToken(*token))
        request.headers.emplace_back("X-Critic-API", *token);
    request.method = method;
    // The method is upper-cased, so "post" also gets a multipart body.
    for (char& c : request.method) c = char(std::toupper(static_cast<unsigned char>(c)));
    if (request.method == "POST") {
        // The HTTP library's form writer makes the body, so there is one multipart writer.
        auto form = HttpFormDataRequest::requestWithURL(url);
        form->setPostFormat(PostFormatMultipart);
        for (const auto& [key, value] : post) form->addPostValue(platform::Value(value), key);
        form->buildMultipartFormDataPostBody();
        if (auto type = headerValue(form->requestHeaders(), "Content-Type"))
            request.headers.emplace_back("Content-Type", *type);
        if (auto body = form->postBody()) request.body.assign(body->begin(), body->end());
    }
    webView_->loadRequest(std::move(request));
}

void CriticDialog::loadLocalURL(const std::string& pageName) {
    // Empty names, "." and "..", and names holding "/", "\" or NUL are refused; the view of length
    // three includes the NUL. This keeps the page directly inside the folder or its language
    // folder.
    if (pageName.empty() || pageName == "." || pageName == ".." ||
        pageName.find_first_of(std::string_view("/\\\0", 3)) != std::string::npos) {
        log("refused a local page name that is not a plain file name");
        return;
    }
    const std::filesystem::path folder = bundleFolder();
    // The page in the interface's language where the folder has one, else its own.
    std::filesystem::path page =
        folder / (platform::Bundle::mainBundle().localization() + ".lproj") / pageName;
    std::error_code ignored;
    if (!std::filesystem::is_regular_file(page, ignored)) page = folder / pageName;
    std::string why;
    auto html = platform::readWholeFile(page, &why);
    if (!html) {
        log("the local page " + pageName + " cannot be read: " + why);
        return;
    }
    // The base is the folder's file URL with a trailing slash, so the page's relative images and
    // links resolve inside the bundle folder.
    webView_->loadHTMLString(std::move(*html), fileUrlOfPath(folder) + "/");
}

// ---------------------------------------------------------------- The web view's delegate

bool CriticDialog::pageIsTrusted() const {
    const std::string& url = webView_->url();
    // A file page counts only when it lies inside the bundle folder once both paths are resolved.
    // A relative path that is empty, meaning the folder itself, or that starts with ".." is
    // refused.
    if (urlScheme(url) == "file") {
        auto path = filePathOfUrl(url);
        if (!path) return false;
        std::error_code ec;
        const auto relative = std::filesystem::weakly_canonical(*path, ec).lexically_relative(
            std::filesystem::weakly_canonical(bundleFolder(), ec));
        return !ec && !relative.empty() && *relative.begin() != "..";
    }
    // A remote page counts only with the same origin as the API host, so with no host it never
    // counts.
    return !apiHost_.empty() && !url.empty() && originOf(url) == originOf(apiHost_);
}

bool CriticDialog::shouldStartLoadWithRequest(WebView&, const WebRequest& request,
                                              WebViewNavigationType type) {
    // Command links never navigate. They are performed for a trusted page and dropped otherwise,
    // so other pages can neither close the dialog nor store tokens or hashes made with the key.
    if (urlScheme(request.url) == kScheme) {
        if (!pageIsTrusted()) {
            log("ignored an x-criticconnect action of a page outside the review service");
            return false;
        }
        perform(request.url);
        return false;
    }
    // The dialog's own load and every navigation that is not a link click go ahead. A clicked link
    // opens in the application unless the delegate answers no, and is never followed in the
    // dialog.
    if ((loadingURL_ && request.url == *loadingURL_) || type != WebViewNavigationType::LinkClicked)
        return true;
    if (!delegate_ || delegate_->dialogShouldOpenURLInExternalBrowser(*this, request.url)) {
        if (Application* app = Application::shared()) app->openURL(request.url);
    }
    return false;
}

void CriticDialog::perform(const std::string& url) {
    // "x-criticconnect://ACTION/ARGUMENT": the host names the action, the path less its "/" is the
    // argument.
    std::string action, argument;
    // For example, a link whose host is saveusertoken and whose path is "/abc" gives action
    // "saveusertoken" and argument "abc". A URL that fails to parse leaves both empty and is
    // logged as unhandled.
    if (auto parsed = platform::net::Url::parse(url)) {
        action = parsed->host();
        const std::string path = parsed->path();
        if (path.size() > 1) argument = path.substr(1);
    }
    if (action == "cancel" || action == "closedialog") {
        cancel();
    } else if (action == "finished") {
        dialogDidSucceed();
    } else if (action == "saveusertoken") {
        if (!setCriticUserToken(argument))
            log("refused a user token that is not 1 to 512 visible characters");
    } else if (action == "hashreview") {
        // The hash of the text and the key goes into the page's reviewHelper through an escaped
        // literal. postreview runs from a timeout, after this script has returned.
        webView_->stringByEvaluatingJavaScript("(function(){ reviewHelper.data.hash = '" +
                                               scriptStringLiteral(reviewHash(argument + secret_)) +
                                               "'; window.setTimeout('reviewHelper.postreview();');})();");
    } else {
        log("unhandled x-criticconnect scheme: " + url);
    }
}

void CriticDialog::webViewDidFinishLoad(WebView& view) {
    // Every finished load hides the spinner, including the bundled error and not-set-up pages.
    spinner_->stopAnimating();
    spinner_->setHidden(true);
    titleLabel_->setText(view.stringByEvaluatingJavaScript("document.title"));
    // The footer title chosen here is what footerTouch later reads: "back to review" on the about
    // page, "learn more" on any other page.
    footerButton_->setTitle(view.url().ends_with(kAboutPath) ? backToReviewText() : learnMoreText());
    // The device's identifier goes only to the service's own review page.
    const std::string path = pathOf(view.url());
    // A path of just "/" never matches. The installation identifier goes in escaped, and only to a
    // trusted page under the review path.
    if (path.size() > 1 && path.starts_with(kReviewPath) && pageIsTrusted())
        view.stringByEvaluatingJavaScript("(function(){ authHelper.deviceId = '" +
                                          scriptStringLiteral(platform::Device::installationId()) +
                                          "';})();");
    // Each new page starts without the orientation attribute, so it is set again.
    tellPageTheOrientation();
}

void CriticDialog::didFailLoadWithError(WebView&, const platform::Error& error) {
    // A cancelled load and the named interrupted case are not shown as failures. Any other error
    // replaces the page with the bundled error page.
    const bool cancelled = error.domain() == kWebURLErrorDomain && error.code() == kWebErrorCancelled;
    const bool interrupted = error.domain() == "WebKitErrorDomain" && error.code() == 102;
    if (cancelled || interrupted) return;
    loadLocalURL(kErrorPage);
}

void CriticDialog::footerTouch() {
    // The title set by webViewDidFinishLoad decides the action. A title matching neither text does
    // nothing.
    const std::string title = footerButton_->titleForState(kControlStateNormal);
    if (title == learnMoreText()) {
        if (apiHost_.empty())
            log("no _apiHost");
        else
            loadURL(apiHost_ + kAboutPath, "GET", {}, {});
    } else if (title == backToReviewText()) {
        load();
    }
}

std::string CriticDialog::scriptStringLiteral(std::string_view text) {
    // Escapes text for a single-quoted script literal. For example, "it's" becomes "it\'s", a
    // newline becomes "\x0a" and "<" becomes "\x3c". Other bytes of 0x80 and above pass through
    // unchanged, so UTF-8 text stays intact.
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // Line and paragraph separators end a line in a script literal too.
        if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
            (static_cast<unsigned char>(text[i + 2]) == 0xA8 ||
             static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
            out += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
            i += 2;
        } else if (c == '\\' || c == '\'' || c == '"') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20 || c == 0x7F || c == '<' || c == '>') {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += char(c);
        }
    }
    return out;
}

// ---------------------------------------------------------------- Shared state

std::shared_ptr<Pasteboard> CriticDialog::getPasteboard() {
    // The token lives on a named pasteboard, not in the dialog, so it outlives any one dialog. A
    // pasteboard with a change count of zero or below is made persistent.
    auto pasteboard = Pasteboard::withName(kUserTokenPasteboardName, true);
    if (pasteboard && pasteboard->changeCount() <= 0) pasteboard->setPersistent(true);
    return pasteboard;
}

std::optional<std::string> CriticDialog::getCriticUserToken() {
    auto pasteboard = getPasteboard();
    // No pasteboard gives nullopt. Otherwise the result is whatever string the pasteboard returns.
    return pasteboard ? pasteboard->string() : std::nullopt;
}

bool CriticDialog::isAcceptableUserToken(std::string_view token) {
    // Accepts 1 to kMaximumTokenLength characters, each from 0x21 to 0x7E, so no spaces. Where
    // char is signed, bytes of 0x80 and above are negative and fail the first test too.
    if (token.empty() || token.size() > kMaximumTokenLength) return false;
    for (char c : token)
        if (c < 0x21 || c > 0x7E) return false;
    return true;
}

bool CriticDialog::setCriticUserToken(const std::string& token) {
    if (!isAcceptableUserToken(token)) return false;
    auto pasteboard = getPasteboard();
    if (!pasteboard) return false;
    pasteboard->setString(token);
    return true;
}

// For example, with nothing stored and launchesRequired 3, successive calls store and return 2, 1,
// 0 and then -1. After that a stored -1 is left alone and keeps being returned. Completing stores
// -2. A stored real number is truncated.
std::int64_t CriticDialog::criticConnectCountDown(bool complete, std::int64_t launchesRequired) {
    auto& defaults = platform::UserDefaults::standardUserDefaults();
    const platform::Value stored =
        complete ? platform::Value(-1LL) : defaults.objectForKey(kCountdownDefaultsKey);
    std::int64_t value = launchesRequired;
    if (stored.isInteger() || stored.isReal())
        value = stored.isInteger() ? stored.integer() : std::int64_t(stored.real());
    if (complete || value >= 0) {
        --value;
        defaults.setInteger(value, kCountdownDefaultsKey);
        defaults.synchronize();
    }
    return value;
}

// ---------------------------------------------------------------- Showing and layout

void CriticDialog::sizeToFitOrientation() {
    // The window already stands in the interface's orientation, so the dialog needs no rotation of
    // its own: it fills the application's frame less 10 points on each side.
    orientation_ = statusBarOrientation();
    const Rect app = Application::applicationFrame();
    setFrame(Rect{10, 10, app.size.width - 20, app.size.height - 20});
    // For example, an application frame of 320 by 480 at the origin gives a dialog of 300 by 460
    // centred at (160, 240).
    setCenter(
        Point{app.origin.x + std::ceil(app.size.width / 2), app.origin.y + std::ceil(app.size.height / 2)});
    layOutParts();
}

void CriticDialog::layOutParts() {
    const Rect bounds = this->bounds();
    const float width = bounds.size.width, height = bounds.size.height;
    // With width 300 and a label 17 high, the title band is 25 high. The title starts at x 31 and
    // is 241 wide. The close button is a 25-point square at x 265. The web view starts at y 35.
    const float innerWidth = width - 22;
    iconView_->sizeToFit();
    titleLabel_->sizeToFit();
    footerButton_->sizeToFit();
    closeButton_->sizeToFit();

    const float iconWidth = 21;
    const float titleHeight = titleLabel_->frame().size.height + 8;
    titleLabel_->setFrame(Rect{iconWidth + 10, 10, innerWidth - (iconWidth + 16), titleHeight});
    iconView_->setFrame(Rect{11, 10, 21, 21});
    closeButton_->setFrame(Rect{width - (titleHeight + 10), 10, titleHeight, titleHeight});

    // Without a review service there is nothing to learn more about, nor a review to go back to: no
    // footer, and the page takes its band.
    const bool footer = !apiHost_.empty();
    footerButton_->setHidden(!footer);
    const float footerHeight = footer ? footerButton_->frame().size.height + 8 : 0;
    webView_->setFrame(
        Rect{11, titleHeight + 10, innerWidth, height - (titleHeight + footerHeight + 1 + 20)});
    footerButton_->setFrame(Rect{11, height - (footerHeight + 10 + 1), innerWidth, footerHeight});
    // The web view's frame has just been rebuilt, so keyboard growth is forgotten.
    grownForKeyboard_ = false;

    spinner_->sizeToFit();
    spinner_->setCenter(webView_->center());
    setNeedsDisplay();
}

void CriticDialog::show() {
    // The load starts before layout and attachment. show assumes the dialog is not already in a
    // window.
    load();
    sizeToFitOrientation();
    spinner_->setHidden(false);
    spinner_->startAnimating();

    Application* app = Application::shared();
    if (!app) {
        log("there is no window to show the dialog in");
        return;
    }
    app->keyWindow().rootView().addSubview(shared_from_this());
    dialogWillAppear();

    setAlpha(1);
    // The pop-in scales from 0.001 to 1.1, then 0.9, then the identity over 0.5 seconds. The
    // completions hold weak pointers, so a dialog dismissed meanwhile is not kept alive.
    layer()->setTransform(LayerTransform::scaleBy(0.001, 0.001));
    std::weak_ptr<View> weak = weak_from_this();
    ViewAnimation::animate(
        0.2, [this] { layer()->setTransform(LayerTransform::scaleBy(1.1, 1.1)); },
        [weak](bool) {
            auto self = weak.lock();
            if (!self) return;
            ViewAnimation::animate(
                0.15, [&] { self->layer()->setTransform(LayerTransform::scaleBy(0.9, 0.9)); },
                [weak](bool) {
                    auto again = weak.lock();
                    if (!again) return;
                    ViewAnimation::animate(0.15, [&] { again->layer()->setTransform(LayerTransform{}); });
                });
        });
    // Guarded by observing_, so showing twice registers once. cleanUp resets it.
    observe();
}

void CriticDialog::observe() {
    if (observing_) return;
    observing_ = true;
    auto& center = platform::NotificationCenter::defaultCenter();
    center.addObserver(
        kDeviceOrientationDidChangeNotification, nullptr,
        [this](const platform::Notification&) { orientationChanged(); }, this);
    center.addObserver(
        kKeyboardWillShowNotification, nullptr, [this](const platform::Notification&) { keyboardWillShow(); },
        this);
    center.addObserver(
        kKeyboardWillHideNotification, nullptr, [this](const platform::Notification&) { keyboardWillHide(); },
        this);
}

void CriticDialog::tellPageTheOrientation() {
    const int orientation = statusBarOrientation();
    // Values 3 and 4 give the page's body an orientation attribute of 90; every other value
    // removes it.
    webView_->stringByEvaluatingJavaScript(orientation == 3 || orientation == 4
                                               ? "document.body.setAttribute('orientation', 90);"
                                               : "document.body.removeAttribute('orientation');");
}

void CriticDialog::orientationChanged() {
    const int orientation = statusBarOrientation();
    // Ignored while the keyboard is up, when the orientation is unchanged, or when it is outside 1
    // to 4. orientation_ is updated inside sizeToFitOrientation.
    if (showingKeyboard_ || orientation == orientation_ || orientation < 1 || orientation > 4) return;
    tellPageTheOrientation();
    ViewAnimation::animate(Application::kRotationDuration, [this] { sizeToFitOrientation(); });
}

void CriticDialog::keyboardWillShow() {
    // Grows only for orientation values 3 and 4, and only once per keyboard arrival.
    if ((orientation_ == 3 || orientation_ == 4) && !grownForKeyboard_) growWebView(1);
    showingKeyboard_ = true;
}

void CriticDialog::keyboardWillHide() {
    // Only what the keyboard's arrival added is taken back, once.
    if (grownForKeyboard_) growWebView(-1);
    showingKeyboard_ = false;
}

void CriticDialog::growWebView(float direction) {
    // Over the frame's sides, and over the title and footer bands, to leave the keyboard more page.
    const float side = 20 * direction, band = (20 + titleLabel_->frame().size.height) * direction;
    const Rect frame = webView_->frame();
    webView_->setFrame(Rect{frame.origin.x - side, frame.origin.y - band, frame.size.width + 2 * side,
                            frame.size.height + 2 * band});
    grownForKeyboard_ = direction > 0;
}

// ---------------------------------------------------------------- Drawing

bool CriticDialog::drawLayer(Layer&, ImageContext& ctx) {
    const Rect bounds = this->bounds();
    // The half-point offset puts the panel's edges on pixel boundaries, the way the border below
    // uses half points.
    const Rect rect{bounds.origin.x - 0.5f, bounds.origin.y - 0.5f, bounds.size.width, bounds.size.height};
    constexpr float kRadius = 10;
    constexpr double kPi = 3.14159265358979323846;
    const float left = rect.origin.x, top = rect.origin.y;
    const float right = left + rect.size.width, bottom = top + rect.size.height;
    PathBuilder rounded;
    // The four arcs trace a rectangle with corners of radius 10, clockwise from the top-left, and
    // the result is filled with the translucent outer colour.
    rounded.arc({left + kRadius, top + kRadius}, kRadius, kPi, 1.5 * kPi, false)
        .arc({right - kRadius, top + kRadius}, kRadius, 1.5 * kPi, 2 * kPi, false)
        .arc({right - kRadius, bottom - kRadius}, kRadius, 0, 0.5 * kPi, false)
        .arc({left + kRadius, bottom - kRadius}, kRadius, 0.5 * kPi, kPi, false)
        .close();
    ctx.setFillColor(kOuterColor);
    ctx.fillPath(rounded.build());

    const float bandX = std::ceil(rect.origin.x + 10), bandWidth = rect.size.width - 20;
    ctx.setFillColor(kTitleBandColor);
    ctx.fillRect(Rect{bandX, std::ceil(rect.origin.y + 10), bandWidth, titleLabel_->frame().size.height});
    // The footer band is painted only when layOutParts left the footer visible, and it uses the
    // same frame.
    if (!footerButton_->isHidden()) {
        const Rect footer = footerButton_->frame();
        ctx.setFillColor(kFooterBandColor);
        ctx.fillRect(Rect{bandX, std::ceil(footer.origin.y), bandWidth, footer.size.height});
    }

    // A one-point border along the rectangle inset by 10, on half points so that it is sharp.
    const float x0 = std::floor(rect.origin.x + 10) + 0.5f, y0 = std::floor(rect.origin.y + 10) + 0.5f;
    const float x1 = std::floor(rect.origin.x + rect.size.width - 10) + 0.5f;
    const float y1 = std::floor(rect.origin.y + rect.size.height - 10) + 0.5f;
    PathBuilder border;
    // Each side is its own subpath, so the stroke has no joins at the corners.
    border.moveTo({x0, y0}).lineTo({x1, y0}).moveTo({x1, y0}).lineTo({x1, y1});
    border.moveTo({x1, y1}).lineTo({x0, y1}).moveTo({x0, y1}).lineTo({x0, y0});
    ctx.setStrokeColor(kBorderColor);
    ctx.setLineWidth(1);
    ctx.strokePath(border.build());
    return true;
}

// ---------------------------------------------------------------- Dismissing

void CriticDialog::cancel() {
    dismissWithSuccess(false, true);
}

void CriticDialog::dialogDidSucceed() {
    // Completion stores a countdown below zero, which later plain calls leave in place.
    criticConnectCountDown(true, 0);
    dismissWithSuccess(true, true);
}

void CriticDialog::dismissWithSuccess(bool success, bool animated) {
    // The delegate hears of the outcome before the dialog starts to disappear.
    if (delegate_) {
        if (success)
            delegate_->dialogDidSucceed(*this);
        else
            delegate_->dialogDidCancel(*this);
    }
    dismiss(animated);
}

void CriticDialog::dismissWithError(const platform::Error& error, bool animated) {
    if (delegate_) delegate_->dialogDidFailWithError(*this, error);
    dismiss(animated);
}

void CriticDialog::dismiss(bool animated) {
    dialogWillDisappear();
    // Clearing it means a later load is not mistaken for the last one in
    // shouldStartLoadWithRequest.
    loadingURL_.reset();
    if (!animated) return cleanUp();
    std::weak_ptr<View> weak = weak_from_this();
    // Fades out over 0.3 seconds and cleans up only if the dialog is still alive when the fade
    // ends.
    ViewAnimation::animate(
        0.3, [this] { setAlpha(0); },
        [weak](bool) {
            if (auto self = weak.lock()) static_cast<CriticDialog&>(*self).cleanUp();
        });
}

void CriticDialog::cleanUp() {
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    observing_ = false;
    // The window may hold the last reference, and this may run inside a callback of the dialog:
    // it is let go on the loop's next pass.
    auto self = shared_from_this();
    // The block holds a reference until the loop's next pass, so removeFromSuperview cannot
    // destroy the dialog while its own methods are still running.
    platform::RunLoop::main().perform([self] {});
    removeFromSuperview();
}
