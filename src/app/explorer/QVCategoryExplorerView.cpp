/*
 * Lays out the unit explorer: a gesture area holding the category view's host, two graduated
 * rulers, four bound labels, an overlay picture and four command buttons. The host loads and draws
 * the category view. This view moves the host's recognisers onto the whole gesture area, mirrors
 * its percentage onto the rulers, and frames everything for the device and orientation. Command
 * buttons report to the delegate. Loading or updating a category calls
 * sizeFrameAndLayersToOrientation and then refreshBoundTitles, and both rely on the category view
 * being shown.
 */
#include "app/explorer/QVCategoryExplorerView.h"
#include "app/QVLocalized.h"

#include "model/commands/QVConversionDataManager.h"
#include "model/services/QVAppServices.h"
#include "model/services/QVPreferenceKeys.h"
#include "model/units/QVConversionManager.h"
#include "platform/Bundle.h"
#include "platform/UserDefaults.h"
#include "toolkit/images/QVImageLoader.h"
#include "toolkit/visuals/QVAppVisuals.h"
#include "ui/DeviceProfile.h"
#include "ui/GestureRecognizer.h"
#include "ui/InterfaceOrientation.h"
#include "ui/present/ViewAnimation.h"
#include "views/QVCategoryViews.h"

#include <algorithm>
#include <cmath>
#include <functional>

using platform::ui::Button;
using platform::ui::Color;
using platform::ui::DeviceProfile;
using platform::ui::Rect;

namespace {
// Resource pictures are always PNGs looked up by name.
std::shared_ptr<const platform::ui::Image> picture(std::string_view name) {
    return QVImageLoader::sharedImageLoader().resourceImageNamed(name, "png", true);
}

// The categories that get a tall frame on tablets instead of the square one.
bool isTall(QVConversionUnitType type) {
    return type == QVConversionUnitTypeDataRate || type == QVConversionUnitTypeForce ||
           type == QVConversionUnitTypeTemperature || type == QVConversionUnitTypeVolumetricFlow;
}

// The side of the square the category view stands in.
float categorySide() {
    // A tablet's category square is twice the side of a phone's.
    return DeviceProfile::current().isTablet() ? 512 : 256;
}

// A button whose pictures are the name's "-normal" and "-highlight" (none for an empty name), acting on
// touch up inside.
std::shared_ptr<Button> commandButton(const std::string& pictureName, const char* labelKey,
                                      std::function<void()> action) {
    // Pictures are set only for a non-empty name; the sound button gets its pictures later, from
    // refreshSoundPictures.
    auto button = Button::create(platform::ui::ButtonType::Custom);
    if (!pictureName.empty()) {
        button->setImage(picture(pictureName + "-normal"));
        button->setImage(picture(pictureName + "-highlight"), platform::ui::kControlStateHighlighted);
    }
    button->setAccessibilityLabel(localized(labelKey));
    // The button itself is the target, and the action is moved into the handler that runs on touch
    // up inside.
    button->addTarget(button.get(), platform::ui::kControlEventTouchUpInside,
                      [action = std::move(action)](platform::ui::Control&) { action(); });
    return button;
}
}  // namespace

// The holder of the category view: the host's loading, with the explorer's frames for tall categories
// and the percentages passed on to the rulers.
class QVCategoryExplorerView::Host : public QVCategoryViewHost {
public:
    explicit Host(QVCategoryExplorerView& explorer) : explorer_(explorer) {}

    Rect frameForCategoryView(QVConversionUnitType type) const override {
        const float side = categorySide();
        // Tall categories on a tablet fill the explorer's height and stay centred on the square.
        // With side 512 and height 700 in portrait the frame is y −94, height 700. In landscape it
        // shifts down by 16 and loses 16 of height.
        if (!DeviceProfile::current().isTablet() || !isTall(type)) return {0, 0, side, side};
        const float h = explorer_.bounds().height();
        if (platform::ui::isInterfaceLandscape()) return {0, (side - h) / 2 + 16, side, h - 16};
        return {0, (side - h) / 2, side, h};
    }

    // Touches are refused while no category view is shown.
    bool shouldReceiveTouch(platform::ui::GestureRecognizer& recognizer,
                            const platform::ui::Touch& touch) override {
        // Touches are passed to the base host's check only when a category view exists.
        return categoryView() && QVCategoryViewHost::shouldReceiveTouch(recognizer, touch);
    }

    void animatePercentage(float percentage) override {
        QVCategoryViewHost::animatePercentage(percentage);
        // The base host animates first, then the same percentage is mirrored onto the explorer's
        // rulers.
        explorer_.animatePercentage(percentage);
    }

private:
    QVCategoryExplorerView& explorer_;
};

QVCategoryExplorerView::QVCategoryExplorerView(const platform::ui::Rect& frame) : View(frame) {
    inputGestureView_ = View::create();
    // The host is both the explorer's delegate-driven loader and the view placed inside the
    // gesture area as explorerView_.
    host_ = std::make_shared<Host>(*this);
    host_->setDelegate(this);
    explorerView_ = host_;
    inputGestureView_->addSubview(explorerView_);
    addSubview(inputGestureView_);

    // The two rulers are layers on this view's own layer, the left one built with 0 and the right
    // with 1.
    leftGraduationView_ = std::make_shared<QVRulerLayer>(0);
    rightGraduationView_ = std::make_shared<QVRulerLayer>(1);
    layer()->addSublayer(leftGraduationView_);
    layer()->addSublayer(rightGraduationView_);

    // The overlay starts without a picture; sizeFrameAndLayersToOrientation sets it and its frame.
    overlayView_ = platform::ui::ImageView::create(nullptr);
    helpButton_ = commandButton("help", "HELP_BUTTON_TITLE", [this] { toggleHelpMode(); });
    menuButton_ = commandButton("menu", "MENU_BUTTON_TITLE", [this] { toggleMenuMode(); });
    soundButton_ = commandButton("", "SOUND_BUTTON_TITLE", [this] { soundOnOff(); });
    actionButton_ = commandButton("action", "BUTTON_ACTION", [this] { actionTapped(); });
    // Named apart from the menu's buttons of the same purpose, which share the window with them.
    helpButton_->setIdentifier("explorerHelpButton");
    menuButton_->setIdentifier("menuButton");
    soundButton_->setIdentifier("explorerSoundButton");
    actionButton_->setIdentifier("explorerActionButton");

    // The host's recognisers watch the whole gesture area, not only the square of the view.
    for (const auto& recognizer :
         std::vector<std::shared_ptr<platform::ui::GestureRecognizer>>(host_->gestureRecognizers())) {
        host_->removeGestureRecognizer(recognizer.get());
        inputGestureView_->addGestureRecognizer(recognizer);
    }

    sourceMaxLabel_ = buildMinMaxLabel();
    sourceMinLabel_ = buildMinMaxLabel();
    targetMaxLabel_ = buildMinMaxLabel();
    targetMinLabel_ = buildMinMaxLabel();
    // All four bound labels share one tap action.
    for (const auto& label : boundButtons()) {
        label->addTarget(this, platform::ui::kControlEventTouchUpInside,
                         [this](platform::ui::Control&) { selectMinMaxAction(); });
        addSubview(label);
    }

    // Added after the labels, so the overlay covers them where they meet. The command buttons come
    // last and sit above the overlay.
    addSubview(overlayView_);
    for (const auto& button : commandButtons()) addSubview(button);
    explorerView_->setIsAccessibilityElement(true);
    explorerView_->setAccessibilityLabel(localized("TAP_OR_SLIDE"));
}

QVCategoryExplorerView::~QVCategoryExplorerView() {
    // Clears both delegate links, so neither this view nor the host can call a delegate during
    // teardown.
    delegate_ = nullptr;
    host_->setDelegate(nullptr);
}

std::shared_ptr<Button> QVCategoryExplorerView::buildMinMaxLabel() {
    auto button = Button::create(platform::ui::ButtonType::Custom);
    button->titleLabel().setFont(platform::ui::Font::systemFont(8));
    button->setBackgroundColor(QVAppVisuals::minMaxLabelBgColor());
    button->layer()->setCornerRadius(3);
    button->setTitleColor(Color::white(1));
    // This initial title is shown until refreshBoundTitles sets the category's values.
    button->setTitle("100.0");
    button->setIsAccessibilityElement(false);
    return button;
}

void QVCategoryExplorerView::selectMinMaxAction() {}

void QVCategoryExplorerView::sizeFrameAndLayersToOrientation() {
    const auto& device = DeviceProfile::current();
    const bool tablet = device.isTablet();
    const bool landscape = platform::ui::isInterfaceLandscape();
    const float W = bounds().width(), H = bounds().height();
    const float m = frame().midX();
    // The gesture area's top offset: 43 on phones, 64 on tablets in portrait, and 83 in landscape.
    const float d = !tablet ? 43 : landscape ? 83 : 64;
    const float c = overlayHeight();
    const float O = categorySide();

    setBackgroundColor(landscape ? Color::clear() : Color::patternImage(picture("unitExplorer_background")));
    inputGestureView_->setFrame({0, d, W, H - d});
    overlayView_->setFrame({0, 0, W, c});
    overlayView_->setImage(picture("unitExplorer_overlay"));

    // On a tablet in landscape all four command buttons are hidden, but their frames are still set
    // below.
    for (const auto& button : commandButtons()) button->setHidden(tablet && landscape);
    if (!tablet) {
        // Help and menu meet at the view's horizontal middle. With m = 160 on a phone, help spans
        // 81–160 and menu spans 160–239.
        helpButton_->setFrame({m - 79, 0, 79, 43});
        menuButton_->setFrame({m, 0, 79, 43});
        soundButton_->setFrame({0, 0, 81, 34});
        actionButton_->setFrame({240, 0, 80, 34});
    } else if (!landscape) {
        helpButton_->setFrame({m - 158, 0, 158, 86});
        menuButton_->setFrame({m, 0, 158, 86});
        soundButton_->setFrame({64, 0, 162, 68});
        actionButton_->setFrame({542, 0, 162, 68});
    } else {
        soundButton_->setFrame({60, 0, 162, 68});
        actionButton_->setFrame({40, 0, 158, 86});
    }
    refreshSoundPictures();

    const float gestureHeight = H - d;
    // Centres the square between the 32-wide rulers. With W 320 and O 256 the square starts at x
    // 32 and ends at 288.
    explorerView_->setFrame({(W - 64 - O) / 2 + 32, (gestureHeight - O) / 2, O, O});

    // On a tablet in portrait the top labels sit two-thirds down the overlay (100 with c = 150);
    // elsewhere they sit at the gesture area's top.
    const float y = tablet && !landscape ? 2 * c / 3 : d;
    sourceMaxLabel_->setFrame({0, y, 40, 16});
    targetMaxLabel_->setFrame({W - 40, y, 40, 16});
    sourceMinLabel_->setFrame({0, H - 16, 40, 16});
    targetMinLabel_->setFrame({W - 40, H - 16, 40, 16});
    fitBoundLabels();
    // Rulers run from under the top labels to above the bottom ones. On a phone with H 400,
    // rulerTop is 59 and the height is 325.
    const float rulerTop = y + 16, rulerHeight = (H - 16) - rulerTop;
    leftGraduationView_->setFrame({0, rulerTop, 32, rulerHeight});
    rightGraduationView_->setFrame({W - 32, rulerTop, 32, rulerHeight});

    // The host frames the category view and lets it lay itself out.
    host_->setNeedsLayout();
    host_->layoutIfNeeded();
}

float QVCategoryExplorerView::overlayHeight() const {
    const auto& device = DeviceProfile::current();
    // The overlay is 75 high on phones, and 110 or 150 on tablets in landscape or portrait.
    if (!device.isTablet()) return 75;
    return platform::ui::isInterfaceLandscape() ? 110 : 150;
}

void QVCategoryExplorerView::loadExplorerViewWithConversionDataManagerForUnitType(int type, bool animated) {
    stopAnimationsAndSounds();
    const auto built = QVCategoryViews::builtTypes();
    // An unbuilt type leaves the current view in place, though its animations and sounds have
    // already been stopped.
    if (std::find(built.begin(), built.end(), type) == built.end()) return;
    // In landscape the gesture area flips to the new category.
    const bool flip = animated && platform::ui::isInterfaceLandscape();
    if (flip) {
        platform::ui::ViewAnimation::beginAnimations();
        platform::ui::ViewAnimation::setAnimationDuration(0.4);
        platform::ui::ViewAnimation::setAnimationTransition(platform::ui::ViewTransition::FlipFromRight,
                                                            *inputGestureView_, true);
    }
    host_->loadExplorerViewWithConversionDataManagerForUnitType(static_cast<QVConversionUnitType>(type),
                                                                animated);
    if (flip) platform::ui::ViewAnimation::commitAnimations();
    // Layout and titles follow only when the host now shows the requested type, so a failed load
    // leaves the frames untouched.
    if (!categoryView() || categoryView()->conversionType() != type) return;
    sizeFrameAndLayersToOrientation();
    refreshBoundTitles();
}

void QVCategoryExplorerView::updateExplorerViewWithConversionDataManagerWithAnimation(bool) {
    if (!categoryView()) return;
    const int type = QVConversionDataManager::sharedManager().conversionType();
    // The same type keeps its view and only takes the manager's values; a different type reloads
    // without animation.
    if (categoryView()->conversionType() == type) {
        categoryView()->setValuesFromConversionDataManager();
        refreshBoundTitles();
    } else {
        loadExplorerViewWithConversionDataManagerForUnitType(type, false);
    }
}

const std::shared_ptr<QVBaseConversionView>& QVCategoryExplorerView::categoryView() const {
    return host_->categoryView();
}

void QVCategoryExplorerView::refreshBoundTitles() {
    // The view is dereferenced without a check, so callers must have a category view shown.
    const auto& view = categoryView();
    const auto title = [](const std::optional<platform::Decimal>& value) {
        // A missing bound gives an empty title, which fitBoundLabels then narrows to the 40-point
        // minimum.
        return value ? QVAppServices::formattedStringForNumber(*value) : std::string();
    };
    sourceMinLabel_->setTitle(title(view->sourceMinValue()));
    sourceMaxLabel_->setTitle(title(view->sourceMaxValue()));
    targetMinLabel_->setTitle(title(view->targetMinValue()));
    targetMaxLabel_->setTitle(title(view->targetMaxValue()));
    fitBoundLabels();
}

void QVCategoryExplorerView::fitBoundLabels() {
    constexpr float kNarrowest = 40, kPadding = 4;
    const float W = bounds().width();
    const bool left[] = {true, true, false, false};  // in the order of boundButtons()
    const auto labels = boundButtons();
    for (size_t i = 0; i < labels.size(); ++i) {
        Button& label = *labels[i];
        // Measured against a very wide bound, so the text never wraps: a text 47.3 wide gives a
        // label 52 wide.
        const float text = label.sizeThatFits({1e4f, label.frame().height()}).width;
        const float width = std::max(kNarrowest, std::ceil(text) + kPadding);
        const Rect frame = label.frame();
        // Left labels keep x 0, and right ones are moved so their right edge stays on the view's
        // edge.
        label.setFrame({left[i] ? 0 : W - width, frame.minY(), width, frame.height()});
    }
}

void QVCategoryExplorerView::refreshSoundPictures() {
    // The sound button's pictures follow the stored sound preference.
    const bool on = platform::UserDefaults::standardUserDefaults().boolForKey(kQVSoundsKey);
    const std::string name = on ? "sound-on" : "sound-off";
    soundButton_->setImage(picture(name + "-normal"));
    soundButton_->setImage(picture(name + "-highlight"), platform::ui::kControlStateHighlighted);
}

std::optional<platform::Decimal> QVCategoryExplorerView::currentSourceMinValue() const {
    // Each bound is empty when no category view is shown.
    return categoryView() ? categoryView()->sourceMinValue() : std::nullopt;
}

std::optional<platform::Decimal> QVCategoryExplorerView::currentSourceMaxValue() const {
    return categoryView() ? categoryView()->sourceMaxValue() : std::nullopt;
}

std::optional<platform::Decimal> QVCategoryExplorerView::currentTargetMinValue() const {
    return categoryView() ? categoryView()->targetMinValue() : std::nullopt;
}

std::optional<platform::Decimal> QVCategoryExplorerView::currentTargetMaxValue() const {
    return categoryView() ? categoryView()->targetMaxValue() : std::nullopt;
}

void QVCategoryExplorerView::didAccelerate(const platform::ui::Acceleration& acceleration, int orientation) {
    host_->didAccelerate(acceleration, orientation);
}

void QVCategoryExplorerView::animatePercentage(float percentage) {
    const auto& data = QVConversionDataManager::sharedManager();
    const auto& units = QVConversionManager::sharedManager();
    const auto place = [&](int unit) {
        // For units inverted from SI the indicator runs the other way, so 30 becomes 70.
        return units.isUnitInvertedFromSI(unit) ? 100 - percentage : percentage;
    };
    leftGraduationView_->animateIndicatorPercentage(place(data.sourceUnit()));
    rightGraduationView_->animateIndicatorPercentage(place(data.targetUnit()));
}

void QVCategoryExplorerView::stopAnimationsAndSounds() {
    host_->stopAnimationsAndSounds();
}

void QVCategoryExplorerView::restartAnimationsAndSounds() {
    host_->restartAnimationsAndSounds();
}

void QVCategoryExplorerView::toggleHelpMode() {
    if (delegate_) delegate_->showHelp();
}

void QVCategoryExplorerView::toggleMenuMode() {
    // The category view's animation stops before the delegate opens the menu.
    didToggleMenuMode();
    if (delegate_) delegate_->didHitMenuButton();
}

void QVCategoryExplorerView::didToggleMenuMode() {
    if (categoryView()) categoryView()->stopAnimation();
}

void QVCategoryExplorerView::soundOnOff() {
    if (delegate_) delegate_->soundOnOff();
    // The preference is read again after the delegate has acted, so the picture shows its current
    // state.
    refreshSoundPictures();
}

void QVCategoryExplorerView::actionTapped() {
    if (delegate_) delegate_->actionTapped();
}

void QVCategoryExplorerView::handleTap(platform::ui::GestureRecognizer& recognizer) {
    // The gesture handlers and the touch check are all forwarded to the host.
    host_->handleTap(recognizer);
}

void QVCategoryExplorerView::handlePan(platform::ui::GestureRecognizer& recognizer) {
    host_->handlePan(recognizer);
}

void QVCategoryExplorerView::handlePinch(platform::ui::PinchGestureRecognizer& recognizer) {
    host_->handlePinch(recognizer);
}

bool QVCategoryExplorerView::shouldReceiveTouch(platform::ui::GestureRecognizer& recognizer,
                                                const platform::ui::Touch& touch) {
    return host_->shouldReceiveTouch(recognizer, touch);
}

void QVCategoryExplorerView::setAccelerationUpdateInterval(double seconds) {
    // Without a delegate the requested interval is dropped.
    if (delegate_) delegate_->setAccelerationUpdateInterval(seconds);
}
