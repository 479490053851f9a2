/*
 * Builds the screens that speech actions show and presents them modally, animated, from the front
 * of the application's modal chain. Each banner or web page gets a ToolbarScreenView root from
 * buildScreen, with the toolbar pinned to the foot and the content filling the rest, and it turns
 * only as the screen under it allows. The web page follows its loads through the delegate
 * callbacks: a load start disables Done and decides whether Open shows, and a finish or failure
 * enables Done again and may close the page. SpeechActionScreens installs itself as both
 * presenters and keeps weak handles to banner screens, so later image and events notices reach the
 * screen that is still shown. The SMS helper owns itself while its composer is up.
 */
#include "speech/ui/SpeechActionScreens.h"

#include "net/Url.h"
#include "platform/Bundle.h"
#include "platform/Log.h"
#include "platform/RunLoop.h"
#include "ui/DeviceProfile.h"
#include "ui/GestureRecognizer.h"
#include "ui/Image.h"
#include "ui/controls/BarButtonItem.h"

#include <algorithm>
#include <functional>

using namespace platform::ui;

namespace speechui {
namespace {

// Looks the key up in the main bundle's strings with the key itself as fallback, so an
// untranslated key such as "no, thanks" shows as written.
std::string localized(std::string_view key) {
    return platform::Bundle::mainBundle().localizedString(key, key);
}

// True only when the string parses and its scheme equals "http" or "https"; an unparseable string
// or "mailto:" gives false.
bool isWebLink(const std::string& url) {
    const std::optional<platform::net::Url> parsed = platform::net::Url::parse(url);
    return parsed && (parsed->scheme() == "http" || parsed->scheme() == "https");
}

// The image of the banner: a touch that ends inside it is a tap.
class BannerImageView : public ImageView {
public:
    // Starts with an empty frame, which showImage later sizes to the image; touch handling is
    // switched on so touchesEnded reaches this view.
    explicit BannerImageView(std::function<void()> onTap) : ImageView(Rect{}), onTap_(std::move(onTap)) {
        setUserInteractionEnabled(true);
    }
    // Only a touch's end counts, and only inside the bounds; the first such touch fires onTap_
    // once, even when several fingers lift together.
    void touchesEnded(const std::vector<Touch*>& touches) override {
        for (Touch* touch : touches)
            if (pointInside(touch->locationInView(this))) {
                onTap_();
                return;
            }
    }

private:
    std::function<void()> onTap_;
};

// The Open button's picture: a box with an arrow leaving it, white.
std::shared_ptr<const Image> openGlyph() {
    ImageContext ctx({22, 22});
    ctx.setStrokeColor(Color::white(1));
    ctx.setLineWidth(2);
    ctx.setLineCap(LineCap::Round);
    ctx.setLineJoin(LineJoin::Round);
    PathBuilder box;
    // The box runs from (8, 7) left to x 3, down to y 19, right to x 17 and up to y 14, leaving
    // the top-right corner open for the arrow.
    box.moveTo({8, 7}).lineTo({3, 7}).lineTo({3, 19}).lineTo({17, 19}).lineTo({17, 14});
    ctx.strokePath(box.build());
    PathBuilder arrow;
    // A diagonal from (8, 14) to the corner (19, 3), then the arrowhead as two 7-point strokes
    // meeting at that corner.
    arrow.moveTo({8, 14}).lineTo({19, 3}).moveTo({12, 3}).lineTo({19, 3}).lineTo({19, 10});
    ctx.strokePath(arrow.build());
    return ctx.image();
}

// The root view of a banner or web page: a toolbar across its foot and, above it, a content view that
// takes the rest, whatever shape a turn gives the window.
class ToolbarScreenView : public View {
public:
    ToolbarScreenView(const Rect& frame, std::shared_ptr<Toolbar> toolBar)
        : View(frame), toolBar_(std::move(toolBar)) {
        toolBar_->setClipsToBounds(true);
        addSubview(toolBar_);
        // Laid out at once so the toolbar has its frame before any content is set.
        layoutSubviews();
    }
    void setContent(std::shared_ptr<View> content) {
        content_ = std::move(content);
        // Index 0 places the content beneath the toolbar, so the toolbar stays on top if they ever
        // overlap.
        insertSubview(content_, 0);
        layoutSubviews();
    }
    void layoutSubviews() override {
        const Rect b = bounds();
        // The toolbar's top edge: a height of 480 gives 436; a view shorter than 44 gives 0, so
        // the toolbar sits at the top and the content has no height.
        const float foot = std::max(0.0f, b.height() - bannerScreenController::kToolbarHeight);
        toolBar_->setFrame({{0, foot}, {b.width(), bannerScreenController::kToolbarHeight}});
        if (content_) content_->setFrame({{0, 0}, {b.width(), foot}});
    }

private:
    std::shared_ptr<Toolbar> toolBar_;
    std::shared_ptr<View> content_;
};

// The root view of a banner or web page, the application's screen.
std::shared_ptr<ToolbarScreenView> buildScreen(ViewController& controller, Application& application,
                                               const std::shared_ptr<Toolbar>& toolBar,
                                               const Color& background) {
    // Sized from the content view's bounds at build time; later changes of shape go through
    // layoutSubviews.
    auto root = std::make_shared<ToolbarScreenView>(application.contentView().bounds(), toolBar);
    root->setBackgroundColor(background);
    controller.setView(root);
    return root;
}

// A screen over another turns as the one under it does.
bool turnsAsTheScreenUnder(const ViewController& screen, int orientation) {
    // With nothing presenting this screen, only portrait is allowed.
    ViewController* under = screen.presentingViewController();
    return under != nullptr ? under->shouldAutorotateToInterfaceOrientation(orientation)
                            : orientation == kOrientationPortrait;
}

}  // namespace

// --- The banner.

bannerScreenController::bannerScreenController(std::shared_ptr<bannerViewController> banner,
                                               Application& application)
    : banner_(std::move(banner)), application_(application) {}

void bannerScreenController::loadView() {
    toolBar_ = Toolbar::create();
    buildScreen(*this, application_, toolBar_, Color::white(1));
    // "no, thanks" only sends the banner away: the link is the image's to open.
    dismissButton_ = BarButtonItem::create(localized("no, thanks"), BarButtonItemStyle::Done,
                                           [this](BarButtonItem&) { declined(); });
    // Disabled until the banner enables events; eventsEnabled turns it on if that happens after
    // this point.
    dismissButton_->setEnabled(banner_->eventsEnabled());
    toolBar_->setItems({BarButtonItem::createSystem(BarButtonSystemItem::FlexibleSpace), dismissButton_,
                        BarButtonItem::createSystem(BarButtonSystemItem::FlexibleSpace)});
    imageView_ = std::make_shared<BannerImageView>([this] { tapped(); });
    imageView_->setIdentifier("speech.banner.image");
    view().addSubview(imageView_);
    // Escape is "no, thanks".
    view().setEscapeAction([weak = weak_from_this()] {
        if (auto self = std::static_pointer_cast<bannerScreenController>(weak.lock())) self->declined();
    });
    showImage();
}

void bannerScreenController::showImage() {
    // The presenter may report the image before the view exists; then nothing happens here, and
    // loadView calls this again.
    if (!imageView_) return;
    const std::vector<std::uint8_t>& bytes = banner_->imageData();
    // Only a PNG is shown; other bytes leave the banner without an image, as a failed download does.
    imageView_->setImage(bytes.empty() || banner_->isLoading() ? nullptr : Image::fromPNGData(bytes));
    imageView_->sizeToFit();
}

void bannerScreenController::eventsEnabled() {
    // Before loadView there is no button; loadView reads the banner's state itself when it creates
    // one.
    if (dismissButton_) dismissButton_->setEnabled(true);
}

void bannerScreenController::viewDidAppear(bool) {
    banner_->appeared();
}

bool bannerScreenController::shouldAutorotateToInterfaceOrientation(int orientation) {
    return turnsAsTheScreenUnder(*this, orientation);
}

void bannerScreenController::declined() {
    // dismissed_ lets declined and tapped act at most once between them; while the banner refuses
    // events both return without setting it, so a later try still works.
    if (dismissed_ || !banner_->acceptsEvents()) return;
    dismissed_ = true;
    dismissModalViewController(true);
}

void bannerScreenController::tapped() {
    if (dismissed_ || !banner_->acceptsEvents()) return;
    dismissed_ = true;
    // The link is read before dismissing and opened after; with no link the banner is only
    // dismissed.
    const std::optional<std::string> link = banner_->linkToOpen();
    dismissModalViewController(true);
    if (link) application_.openURL(*link);
}

// --- The web page.

webViewController::webViewController(Application& application) : application_(application) {}

std::shared_ptr<webViewController> webViewController::initWithUrl(const std::string& url,
                                                                  Application& application) {
    auto controller = std::make_shared<webViewController>(application);
    controller->webURL_ = url;
    return controller;
}

std::shared_ptr<webViewController> webViewController::initWithHtml(const std::string& html,
                                                                   Application& application) {
    auto controller = std::make_shared<webViewController>(application);
    controller->html_ = html;
    return controller;
}

bool webViewController::shouldAutorotateToInterfaceOrientation(int orientation) {
    return turnsAsTheScreenUnder(*this, orientation);
}

void webViewController::loadView() {
    toolBar_ = Toolbar::create();
    auto root = buildScreen(*this, application_, toolBar_, Color::white(1));
    doneButton_ = BarButtonItem::createSystem(BarButtonSystemItem::Done,
                                              [this](BarButtonItem&) { doneButtonPressed(); });
    space_ = BarButtonItem::createSystem(BarButtonSystemItem::FlexibleSpace);
    auto open = Button::create();
    open->setImage(openGlyph());
    open->setFrame({{0, 0}, {30, 30}});
    open->setIdentifier("speech.web.open");
    open->addTarget(this, kControlEventTouchUpInside, [this](Control&) { openButtonPressed(); });
    openButton_ = BarButtonItem::createWithCustomView(open);
    // Open starts shown; the first load start decides whether it stays.
    toolBar_->setItems({doneButton_, space_, openButton_});
    webView_ = WebView::create(Rect{});
    root->setContent(webView_);
}

void webViewController::viewDidLoad() {
    // The delegate is set before loading so the first load start already runs through
    // shouldStartLoadWithRequest; HTML wins when both sources are set.
    webView_->setDelegate(this);
    if (html_)
        webView_->loadHTMLString(*html_, {});
    else if (webURL_) {
        WebRequest request;
        request.url = *webURL_;
        webView_->loadRequest(std::move(request));
    }
}

bool webViewController::openShown() const {
    // Open counts as shown exactly when openButton_ is among the toolbar items, compared by
    // pointer.
    for (const auto& item : toolBar_->items())
        if (item == openButton_) return true;
    return false;
}

void webViewController::setOpenShown(bool shown) {
    // The bar item and the Button inside it are enabled or disabled together, even when the items
    // themselves stay as they are.
    openButton_->setEnabled(shown);
    if (auto* control = dynamic_cast<Control*>(openButton_->customView().get())) control->setEnabled(shown);
    // The toolbar is rebuilt, animated, only when Open's visibility changes.
    if (openShown() == shown) return;
    if (shown)
        toolBar_->setItems({doneButton_, space_, openButton_}, true);
    else
        toolBar_->setItems({doneButton_, space_}, true);
}

bool webViewController::shouldStartLoadWithRequest(WebView&, const WebRequest& request,
                                                   WebViewNavigationType) {
    mostRecentPage_.reset();
    doneButton_->setEnabled(false);
    const std::optional<platform::net::Url> url = platform::net::Url::parse(request.url);
    const bool hasPath = url && !url->path().empty();
    setOpenShown(hasPath);
    if (hasPath) mostRecentPage_ = request.url;
    return true;
}

void webViewController::webViewDidFinishLoad(WebView&) {
    doneButton_->setEnabled(true);
    // Done only closes the page if it was pressed while this load ran.
    if (!exitWhenDone_) return;
    exitWhenDone_ = false;
    close();
}

void webViewController::didFailLoadWithError(WebView&, const platform::Error&) {
    doneButton_->setEnabled(true);
    // A failed load always closes the page and drops any pending Done.
    exitWhenDone_ = false;
    close();
}

void webViewController::doneButtonPressed() {
    exitWhenDone_ = true;
    // While a load runs, closing waits for webViewDidFinishLoad or didFailLoadWithError.
    if (!webView_->isLoading()) close();
}

void webViewController::openButtonPressed() {
    // The page is copied before closing; the screen is dismissed even when there is no page or it
    // is not an http or https link.
    const std::optional<std::string> page = mostRecentPage_;
    close();
    if (!page) return;
    if (isWebLink(*page))
        application_.openURL(*page);
    else
        platform::log(platform::LogLevel::Warning, "web page: only http and https pages are opened");
}

void webViewController::close() {
    // closing_ keeps a second call from dismissing twice, and clearing the delegate stops further
    // load callbacks.
    if (closing_) return;
    closing_ = true;
    if (webView_) webView_->setDelegate(nullptr);
    dismissModalViewController(true);
}

// --- The SMS composer.

std::shared_ptr<actionSMS> actionSMS::sendSMS(const std::string& message, const std::string& recipient,
                                              ViewController* presenter) {
    auto sms = std::make_shared<actionSMS>();
    sms->msgVC_ = std::make_unique<MessageComposeViewController>();
    sms->msgVC_->setMessageComposeDelegate(sms.get());
    sms->msgVC_->setRecipients({recipient});
    sms->msgVC_->setBody(message);
    sms->msgVC_->setEditing(false);
    // Without a presenter the composer is set up but not shown and self_ stays empty, so the
    // returned pointer is its only owner.
    if (!presenter) return sms;
    // A plain controller wraps the composer's view so it can be presented modally.
    sms->sheet_ = std::make_shared<ViewController>();
    sms->sheet_->setView(sms->msgVC_->view());
    // Self-ownership lasts until messageComposeViewControllerDidFinish hands it to the run loop.
    sms->self_ = sms;
    presenter->presentModalViewController(sms->sheet_, true);
    return sms;
}

actionSMS::~actionSMS() {
    if (msgVC_) msgVC_->setMessageComposeDelegate(nullptr);
}

void actionSMS::messageComposeViewControllerDidFinish(MessageComposeViewController&, MessageComposeResult) {
    if (sheet_) sheet_->dismissModalViewController(true);
    // The composer is inside its own callback: this object goes on the loop's next pass.
    platform::RunLoop::current().perform([keep = std::move(self_)] {});
}

// --- The presenter.

SpeechActionScreens::SpeechActionScreens(Application& application) : application_(application) {}

SpeechActionScreens::~SpeechActionScreens() {
    // Each previous presenter comes back only if this object is still the one installed, so one
    // installed later is left in place.
    if (!installed_) return;
    if (bannerPresenter::presenter() == this) bannerPresenter::setPresenter(previousBanner_);
    if (speechActionPresenter::presenter() == this) speechActionPresenter::setPresenter(previousAction_);
}

void SpeechActionScreens::install() {
    // A second install is a no-op; otherwise the saved previous presenters would become this
    // object.
    if (installed_) return;
    installed_ = true;
    previousBanner_ = bannerPresenter::presenter();
    previousAction_ = speechActionPresenter::presenter();
    bannerPresenter::setPresenter(this);
    speechActionPresenter::setPresenter(this);
}

ViewController* SpeechActionScreens::presentingController() const {
    ViewController* front = application_.rootViewController();
    // The root may already present a screen: the new one goes over it.
    while (front && front->modalViewController()) front = front->modalViewController();
    return front;
}

bannerScreenController* SpeechActionScreens::screenFor(const bannerViewController& banner) const {
    const auto found = banners_.find(&banner);
    // An expired entry gives null just as a missing one does.
    return found == banners_.end() ? nullptr : found->second.lock().get();
}

bool SpeechActionScreens::presentBanner(const std::shared_ptr<bannerViewController>& banner) {
    ViewController* front = presentingController();
    if (!front) return false;
    // Entries of closed screens are dropped before adding; presenting the same banner again
    // replaces its entry.
    std::erase_if(banners_, [](const auto& entry) { return entry.second.expired(); });
    auto screen = std::make_shared<bannerScreenController>(banner, application_);
    banners_[banner.get()] = screen;
    // False is returned only when there is no screen to present from.
    front->presentModalViewController(screen, true);
    return true;
}

void SpeechActionScreens::bannerImageReady(bannerViewController& banner) {
    if (bannerScreenController* screen = screenFor(banner)) screen->showImage();
}

void SpeechActionScreens::bannerEventsEnabled(bannerViewController& banner) {
    if (bannerScreenController* screen = screenFor(banner)) screen->eventsEnabled();
}

void SpeechActionScreens::presentWebPage(const std::string& url) {
    // With no screen in front, the request is dropped without notice.
    if (ViewController* front = presentingController())
        front->presentModalViewController(webViewController::initWithUrl(url, application_), true);
}

void SpeechActionScreens::presentSMS(const std::string& body, const std::string& recipient) {
    // lastSMS_ is weak, so with no screen in front the composer is freed when sendSMS's returned
    // pointer goes.
    lastSMS_ = actionSMS::sendSMS(body, recipient, presentingController());
}

}  // namespace speechui
