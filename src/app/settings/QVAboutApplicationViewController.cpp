/*
 * The about screen's behaviour. loadView builds an AboutView holding the labels, the two rounded
 * buttons and the auto-scroller, and hooks the view's layout pass to layOut, so the frames follow
 * whatever size a holder gives. viewDidLoad fixes the frame, builds the credit text layers that
 * the scroller fetches through autoScrollerLayerAtIndex, and adds the gradient, the pulsing and
 * the version text. The column starts there on a phone, or in viewDidAppear on a tablet. Leaving,
 * by handleBack or by the bar's own back button (seen in viewWillDisappear), goes through leave,
 * and leaving_ keeps that to once per appearance.
 */
#include "app/settings/QVAboutApplicationViewController.h"
#include "app/QVLocalized.h"

#include "platform/Bundle.h"
#include "platform/StringFormat.h"
#include "toolkit/animation/QVAnimationFactory.h"
#include "toolkit/sounds/QVAppAudio.h"
#include "toolkit/visuals/QVAppVisuals.h"
#include "ui/DeviceProfile.h"
#include "ui/InterfaceOrientation.h"
#include "ui/present/NavigationController.h"
#include "ui/services/WebUrl.h"

#include <algorithm>
#include <functional>

using namespace platform::ui;

namespace {

// The screen's view: it lays its content out again whenever its size changes (a navigation controller
// or a pop-over gives it the size it shows at).
class AboutView : public View {
public:
    explicit AboutView(const Rect& frame) : View(frame) {}
    std::function<void()> onLayout;

protected:
    // The hook is empty until loadView sets it, so a layout pass before then places nothing.
    void layoutSubviews() override {
        if (onLayout) onLayout();
    }
};

// A centred label on a clear background, in the bold or plain system font of size points.
std::shared_ptr<Label> titleLabel(float size, bool bold, const Color& color) {
    auto label = Label::create();
    label->setFont(bold ? Font::boldSystemFont(size) : Font::systemFont(size));
    label->setTextColor(color);
    label->setBackgroundColor(Color::clear());
    label->setTextAlignment(TextAlignment::Center);
    return label;
}

// The settings table's button look: a white title while highlighted, 12-point bold, and a black
// 1-point border. The corners are rounded later, in viewDidLoad.
std::shared_ptr<Button> roundedButton(const std::string& title) {
    auto button = Button::create(ButtonType::Custom);
    button->setTitle(title);
    button->setTitleColor(QVAppVisuals::preferencesTableViewCellTextColor());
    button->setTitleColor(Color::white(1), kControlStateHighlighted);
    button->titleLabel().setFont(Font::boldSystemFont(12));
    button->setBackgroundColor(QVAppVisuals::preferencesTableViewButtonBgColor());
    button->layer()->setBorderColor(Color::black());
    button->layer()->setBorderWidth(1);
    return button;
}

}  // namespace

QVAboutApplicationViewController::QVAboutApplicationViewController() = default;

// The scroller's delegate is this raw controller, and onLayout captures this. Both are cleared so
// neither can reach the controller after it is gone. Only a loaded view carries the hook.
QVAboutApplicationViewController::~QVAboutApplicationViewController() {
    if (autoscrollerView_) {
        autoscrollerView_->stopAnimating();
        autoscrollerView_->setDelegate(nullptr);
    }
    if (isViewLoaded()) {
        if (auto* about = dynamic_cast<AboutView*>(&view())) about->onLayout = nullptr;
    }
}

// Row i shows the localised text of keys[i]. The six keys match kCreditCount.
const std::vector<const char*>& QVAboutApplicationViewController::creditKeys() {
    static const std::vector<const char*> keys = {"DEV_ENGINE", "DEV_GRAMMAR", "DEV_INTERFACE",
                                                  "DEV_MODEL",  "DEV_RATES",   "DEV_SOUNDS"};
    return keys;
}

void QVAboutApplicationViewController::loadView() {
    // A provisional 320 by 480 frame; viewDidLoad sets the device's height.
    auto root = std::make_shared<AboutView>(Rect{0, 0, 320, 480});
    // Where a holder shows the view taller than its gradient, the gradient's last grey continues.
    root->setBackgroundColor(Color::white(0.1f));
    const Color titleColor = QVAppVisuals::preferencesTableViewHeaderTextColor();
    uiTitleLabel_ = titleLabel(24, true, titleColor);
    uiTitleLabel_->setText(localized("ABOUT_INTERFACE_TITLE"));
    versionLabel_ = titleLabel(14, false, Color::white(0.67f));
    developmentTitleLabel_ = titleLabel(18, true, titleColor);
    developmentTitleLabel_->setText(localized("ABOUT_DEVELOPMENT_TITLE"));
    autoscrollerView_ = QVAutoScrollerView::create();
    acknoledgementButton_ = roundedButton(localized("ABOUT_ACKNOWLEDGEMENT"));
    acknoledgementButton_->addTarget(this, kControlEventTouchUpInside, [this](Control&) { showCredits(); });
    licenseButton_ = roundedButton(localized("ABOUT_LICENSE"));
    for (const std::shared_ptr<View>& view : std::initializer_list<std::shared_ptr<View>>{
             uiTitleLabel_, versionLabel_, developmentTitleLabel_, autoscrollerView_, acknoledgementButton_,
             licenseButton_})
        root->addSubview(view);
    // The lambda captures this; the destructor clears it.
    root->onLayout = [this] { layOut(); };
    setView(root);
}

// For example, with bounds of 320 by 480: buttonWidth = 140 and buttonTop = 424. The buttons sit
// at x 16 and 164, each ending 16 from its edge. The scroller gets clamp(424 - 12 - 112, 0, 360) =
// 300. At a tablet's 774 the raw height is 594, so it is capped at 360. Below a view height of 180
// it falls to 0.
void QVAboutApplicationViewController::layOut() {
    const Rect b = view().bounds();
    const float w = b.width();
    uiTitleLabel_->setFrame({0, 14, w, 30});
    versionLabel_->setFrame({0, 44, w, 20});
    developmentTitleLabel_->setFrame({0, 76, w, 24});
    const float buttonWidth = (w - 40) / 2;
    const float buttonTop = b.height() - 56;
    acknoledgementButton_->setFrame({16, buttonTop, buttonWidth, 40});
    licenseButton_->setFrame({24 + buttonWidth, buttonTop, buttonWidth, 40});
    const float scrollerTop = 112;
    const float scrollerHeight = std::clamp(buttonTop - 12 - scrollerTop, 0.0f, kMaximumScrollerHeight);
    autoscrollerView_->setFrame({20, scrollerTop, w - 40, scrollerHeight});
}

void QVAboutApplicationViewController::viewDidLoad() {
    acknoledgementButton_->setTitle(localized("ABOUT_ACKNOWLEDGEMENT"));
    autoscrollerView_->setDelegate(this);
    autoscrollerView_->setBackward(true);
    autoscrollerView_->setFadeEffect(true);
    autoscrollerView_->setClipsToBounds(true);

    const DeviceProfile& device = DeviceProfile::current();
    // A phone gets 480. A tablet gets 548 in landscape and 774 in portrait. layOut must run before
    // the layers are built, because createTextLayerAtIndex takes the scroller's current width (280
    // at a width of 320).
    const float height = !device.isTablet() ? 480 : platform::ui::isInterfaceLandscape() ? 548 : 774;
    view().setFrame({0, 0, 320, height});
    layOut();
    // Cleared first so that a second load does not append a second set of rows.
    textLayers_.clear();
    for (int i = 0; i < kCreditCount; ++i) textLayers_.push_back(createTextLayerAtIndex(i));

    auto back = BarButtonItem::create(localized("PREFERENCES_TITLE"), BarButtonItemStyle::Plain,
                                      [this](BarButtonItem&) { handleBack(); });
    navigationItem().setBackBarButtonItem(back);
    // At index 0 the gradient lies under every part's layer. Its frame is the view's frame at this
    // moment and does not follow later layout.
    view().layer()->insertSublayer(QVAppVisuals::preferencesGradientBackgroundLayerWithFrame(view().frame()),
                                   0);

    // Both titles fade between 0.5 and 1 opacity over 1.5 seconds.
    for (Label* title : {uiTitleLabel_.get(), developmentTitleLabel_.get()})
        QVAnimationFactory::addOpacityAnimationForLayerFromTo(*title->layer(), 0.5f, 1.0f, 1.5f, true);
    // A bundle without CFBundleVersion formats an empty version.
    const std::string version = platform::Bundle::mainBundle().infoString("CFBundleVersion").value_or("");
    versionLabel_->setText(platform::formatStringsTableText(localized("ABOUT_VERSION_FORMAT"), {version}));
    acknoledgementButton_->layer()->setCornerRadius(10);
    licenseButton_->layer()->setCornerRadius(10);

    // A phone starts the column only here, once. A tablet starts it in viewDidAppear.
    if (!device.isTablet()) {
        autoscrollerView_->reloadData();
        autoscrollerView_->startAnimating();
    }
}

void QVAboutApplicationViewController::viewWillAppear(bool) {
    leaving_ = false;
    // leaving_ is reset so that the next exit runs leave again.
    setContentSizeForViewInPopover({320, 436});
}

void QVAboutApplicationViewController::viewDidAppear(bool) {
    // A tablet restarts the column on each appearance unless it is still running.
    if (!DeviceProfile::current().isTablet() || autoscrollerView_->animating()) return;
    autoscrollerView_->reloadData();
    autoscrollerView_->startAnimating();
}

void QVAboutApplicationViewController::viewWillDisappear(bool) {
    // The bar's back button pops the screen by itself (a back item only gives its title): leaving that
    // way does what handleBack does.
    NavigationController* navigation = navigationController();
    // leaving_ already set means handleBack ran leave, so the tick is not played twice.
    if (leaving_ || !navigation) return;
    const auto& stack = navigation->viewControllers();
    // The screen is being popped when it is no longer on the navigation stack. Pushing another
    // screen on top keeps it there, so the column keeps running.
    const bool popped =
        std::none_of(stack.begin(), stack.end(), [this](const auto& c) { return c.get() == this; });
    if (popped) leave();
}

void QVAboutApplicationViewController::leave() {
    leaving_ = true;
    autoscrollerView_->stopAnimating();
    QVAppAudio::playTickSound();
}

void QVAboutApplicationViewController::handleBack() {
    if (!leaving_) leave();
    if (NavigationController* navigation = navigationController()) navigation->popViewController(true);
}

void QVAboutApplicationViewController::showCredits() {
    // Without a credits.html in the bundle the tap does nothing.
    const std::optional<std::filesystem::path> page =
        platform::Bundle::mainBundle().pathForResource("credits", "html");
    if (!page) return;
    // Any earlier credits view is removed, so repeated taps leave one web view over the screen's
    // full bounds.
    if (creditsView_) creditsView_->removeFromSuperview();
    creditsView_ = WebView::create(view().bounds());
    view().addSubview(creditsView_);
    WebRequest request;
    request.url = fileUrlOfPath(*page);
    creditsView_->loadRequest(std::move(request));
}

std::shared_ptr<TextLayer> QVAboutApplicationViewController::createTextLayerAtIndex(int index) const {
    auto layer = TextLayer::create();
    const auto& keys = creditKeys();
    // An index outside the keys gives a row with no text.
    if (index >= 0 && index < static_cast<int>(keys.size()))
        layer->setString(localized(keys[static_cast<size_t>(index)]));
    layer->setForegroundColor(Color::white(0.667f));
    layer->setBackgroundColor(Color::clear());
    layer->setAlignment(TextAlignment::Center);
    layer->setFontSize(17);
    // The width comes from the scroller's bounds at creation, so the row does not follow later
    // resizes.
    layer->setFrame({0, 0, autoscrollerView_->bounds().width(), kRowHeight});
    layer->setContentsScale(DeviceProfile::current().screenScale());
    return layer;
}

std::shared_ptr<Layer> QVAboutApplicationViewController::autoScrollerLayerAtIndex(QVAutoScrollerView&,
                                                                                  int index) {
    // An out-of-range index gets a fresh empty layer. Otherwise the scroller receives the same
    // prebuilt layer for that row on each call.
    if (index < 0 || index >= static_cast<int>(textLayers_.size())) return Layer::create();
    return textLayers_[static_cast<size_t>(index)];
}
