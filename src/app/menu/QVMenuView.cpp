/*
 * Builds the category menu from two coupled wheels and a row of buttons. The icon wheel is the one
 * the user turns; the name wheel is turned by the opposite angle with it. Both are filled with
 * QVMenuIconSliceLayer slices taken from the favourite-units list. The view is the data source and
 * delegate of both wheels. A slice leaving the dead zone takes the list entry next to its
 * neighbour's, so a fixed number of slices can walk a list of any length. layoutSubviews reloads
 * preferences, frames and wheel settings, then turns the wheel to the last category. A selection
 * spins the icon, and the category is reported when the spin ends.
 */
#include "app/menu/QVMenuView.h"
#include "app/QVLocalized.h"

#include "model/services/QVAppPreferences.h"
#include "model/services/QVAppServices.h"
#include "model/services/QVPreferenceKeys.h"
#include "model/units/QVConversionManager.h"
#include "platform/Bundle.h"
#include "platform/UserDefaults.h"
#include "toolkit/animation/QVAnimationFactory.h"
#include "toolkit/device/iOSUtils.h"
#include "toolkit/images/QVIconImageManager.h"
#include "toolkit/images/QVImageLoader.h"
#include "toolkit/sounds/QVAppAudio.h"
#include "toolkit/visuals/QVAppVisuals.h"
#include "ui/Accessibility.h"
#include "ui/DeviceProfile.h"
#include "ui/InterfaceOrientation.h"

#include <algorithm>
#include <numbers>

using platform::ui::Button;
using platform::ui::Color;
using platform::ui::Image;
using platform::ui::KeyframeAnimation;
using platform::ui::Layer;
using platform::ui::Point;
using platform::ui::Rect;

namespace {

// setWheelPositionOnUnitType and the retries in wheelViewDidTurnToAngle turn by this amount, one
// entry at a time.
constexpr double kStepAngle = 36;  // one slice: the positioning step

// The two wheels' settings in one orientation (degrees).
struct WheelSettings {
    double selectionAngle;
    double deadZoneStart, deadZoneEnd;
    double forbiddenStart, forbiddenEnd;
    double firstSliceInitAngle;
    bool tapToSelect;
};

// The name wheel keeps its selection angle and first-slice angle in both orientations; only its
// dead zone moves, from 233–307 to 143–217. Each zone spans 74 degrees, just over two slices, and
// lies 180 degrees from the icon wheel's zone in the same orientation.
constexpr WheelSettings kNamePortrait{90, 233, 307, 0, 0, -18, false};
constexpr WheelSettings kNameLandscape{90, 143, 217, 0, 0, -18, false};
// Each landscape value of the icon wheel is its portrait value turned by -90 and wrapped into
// 0–360: selection 270 becomes 180, dead zone 53–127 becomes 323–37, forbidden zone 36–144 becomes
// 306–54, and first slice 18 becomes 288. Tap-to-select is on only in portrait.
constexpr WheelSettings kIconPortrait{270, 53, 127, 36, 144, 18, true};
constexpr WheelSettings kIconLandscape{180, 323, 37, 306, 54, 288, false};

bool isTablet() {
    return platform::ui::DeviceProfile::current().isTablet();
}

bool isLandscape() {
    return iOSUtils::isInterfaceOrientationLandscape();
}

const WheelSettings& iconSettings() {
    return isLandscape() ? kIconLandscape : kIconPortrait;
}

const WheelSettings& nameSettings() {
    return isLandscape() ? kNameLandscape : kNamePortrait;
}

// Pushes every setting in the set onto the wheel. layoutSubviews calls it for both wheels on each
// layout, so a turned screen picks up the other orientation's values.
void apply(QVWheelView& wheel, const WheelSettings& settings) {
    wheel.setSelectionAngle(settings.selectionAngle);
    wheel.setDeadZoneStart(settings.deadZoneStart);
    wheel.setDeadZoneEnd(settings.deadZoneEnd);
    wheel.setForbiddenInteractionZoneStart(settings.forbiddenStart);
    wheel.setForbiddenInteractionZoneEnd(settings.forbiddenEnd);
    wheel.setFirstSliceInitAngle(settings.firstSliceInitAngle);
    wheel.setTapToSelect(settings.tapToSelect);
}

std::shared_ptr<const Image> picture(std::string_view name) {
    return QVImageLoader::sharedImageLoader().resourceImageNamed(name, "png", true);
}

// The tablet's landscape pictures of the buttons carry their own suffix.
std::string buttonPictureName(std::string_view name) {
    std::string out(name);
    // "menu-help-normal" stays as it is on a phone or a portrait tablet, and becomes
    // "menu-help-normal_h_ipad" on a tablet in landscape.
    if (isTablet() && isLandscape()) out += "_h_ipad";
    return out;
}

// Sets both states from the same naming rule, so the normal and highlighted pictures always come
// from the same device and orientation set.
void setPictures(Button& button, std::string_view normal, std::string_view highlighted) {
    button.setImage(picture(buttonPictureName(normal)), platform::ui::kControlStateNormal);
    button.setImage(picture(buttonPictureName(highlighted)), platform::ui::kControlStateHighlighted);
}

// The palette's icon colours, taken once for the life of the process.
const Color& normalIconColor() {
    static const Color color = QVAppVisuals::menuViewIconNormalColor();
    return color;
}

const Color& selectedIconColor() {
    static const Color color = QVAppVisuals::menuViewIconSelectedColor();
    return color;
}

}  // namespace

QVMenuView::QVMenuView(const Rect& frame) : View(frame) {
    menuBackgroundLayer_ = Layer::create();
    menuBackgroundLayer_->setName("menuBackgroundLayer");
    menuOverlayLayer_ = Layer::create();
    menuOverlayLayer_->setName("menuOverlayLayer");
    nameWheelMask_ = Layer::create();
    nameWheelMask_->setBackgroundColor(Color::black());

    const WheelSettings& names = nameSettings();
    // Created with a selection angle of 90, its value in both orientations; the zones and tap
    // setting arrive later through apply in layoutSubviews.
    nameWheelView_ = QVWheelView::create({}, 90, names.deadZoneStart, names.deadZoneEnd);
    nameWheelView_->setDelegate(this);
    nameWheelView_->setDataSource(this);
    nameWheelView_->setName("nameWheelView");
    nameWheelView_->setIdentifier("nameWheelView");
    nameWheelView_->setFirstSliceInitAngle(names.firstSliceInitAngle);
    // It takes no touches and moves only when wheelViewWillTurnToAngle turns it along with the
    // icon wheel.
    nameWheelView_->setUserInteractionEnabled(false);

    const WheelSettings& icons = iconSettings();
    iconWheelView_ = QVWheelView::create({}, icons.selectionAngle, icons.deadZoneStart, icons.deadZoneEnd);
    iconWheelView_->setIsAccessibilityElement(true);
    iconWheelView_->setAccessibilityLabel(localized("WHEEL_ACCESSIBILITY_LABEL"));
    iconWheelView_->setAccessibilityHint(localized("WHEEL_ACCESSIBILITY_HINT"));
    iconWheelView_->setDelegate(this);
    iconWheelView_->setDataSource(this);
    iconWheelView_->setTapToSelect(iOSUtils::isInterfaceOrientationPortrait());
    iconWheelView_->setFillMode(1);
    iconWheelView_->setName("iconWheelView");
    iconWheelView_->setIdentifier("iconWheelView");
    // apply sets tap-to-select again from the same settings, so it matches the call a few lines
    // above.
    apply(*iconWheelView_, icons);

    // Stacking order from the bottom: name wheel, background picture, icon wheel, overlay picture,
    // then the buttons made below. placeNameWheel moves the name wheel in landscape.
    addSubview(nameWheelView_);
    layer()->addSublayer(menuBackgroundLayer_);
    addSubview(iconWheelView_);
    layer()->addSublayer(menuOverlayLayer_);

    // Makes a button with an identifier and a localised accessibility label, wires touch-up-inside
    // to the given member function, and adds it on top of everything added so far.
    const auto button = [this](const char* identifier, const char* labelKey, void (QVMenuView::*action)()) {
        auto made = Button::create();
        made->setIdentifier(identifier);
        made->setAccessibilityLabel(localized(labelKey));
        made->addTarget(this, platform::ui::kControlEventTouchUpInside,
                        [this, action](auto&) { (this->*action)(); });
        addSubview(made);
        return made;
    };
    preferencesButton_ =
        button("preferencesButton", "PREFERENCES_TITLE", &QVMenuView::preferencesButtonTouched);
    preferencesButton_->setImage(picture("centerpiece"), platform::ui::kControlStateNormal);
    preferencesButton_->setImage(picture("centerpiece-highlight"), platform::ui::kControlStateHighlighted);
    helpButton_ = button("menuHelpButton", "HELP_BUTTON_TITLE", &QVMenuView::helpButtonTouched);
    soundButton_ = button("soundButton", "SOUND_BUTTON_TITLE", &QVMenuView::soundOnOffTouched);
    actionButton_ = button("actionButton", "BUTTON_ACTION", &QVMenuView::actionTouched);
    invisibleNameWheelSelectionButton_ =
        button("invisibleNameWheelSelectionButton", "TAP_TO_SELECT", &QVMenuView::didSelectInvisibleButton);
    // Clear, so it shows nothing but still takes taps on its area; its action spins the slice that
    // is currently selected.
    invisibleNameWheelSelectionButton_->setBackgroundColor(Color::clear());
}

QVMenuView::~QVMenuView() {
    // The wheels may outlive the menu in their superview's hands for a moment: they must not call it.
    for (const auto& wheel : {iconWheelView_, nameWheelView_}) {
        wheel->setDelegate(nullptr);
        wheel->setDataSource(nullptr);
    }
}

std::weak_ptr<platform::ui::AnimationDelegate> QVMenuView::animationDelegate() {
    // Aliasing constructor: it shares ownership of the whole view but points at its
    // AnimationDelegate part, so the weak pointer expires with the view. shared_from_this needs
    // the view to be owned by a shared_ptr when this is called.
    return std::shared_ptr<platform::ui::AnimationDelegate>(shared_from_this(), this);
}

// Wraps any position, negative ones included, into the list: with 7 entries, position 9 gives the
// entry at 2 and -1 gives the one at 6. The list must not be empty.
int QVMenuView::entry(int position) const {
    const int n = static_cast<int>(favoriteUnits_.size());
    return favoriteUnits_[static_cast<size_t>(((position % n) + n) % n)];
}

void QVMenuView::layoutSubviews() {
    // Hidden while it is rebuilt; afterwards as its owner left it (a category open over it keeps it
    // hidden).
    const bool wasHidden = isHidden();
    setHidden(true);
    // The list is read again on every layout, so a changed favourites preference shows after
    // didChangePreferences.
    favoriteUnits_ = QVAppPreferences::favoriteUnits();
    menuOverlayLayer_->setContents(picture("menu_overlay"));
    menuBackgroundLayer_->setContents(picture("menu_background"));

    const float W = bounds().width();
    const bool landscape = isLandscape();
    const bool tablet = isTablet();
    // Landscape uses the same fixed coordinates on every device; portrait picks phone or tablet
    // sizes and centres them on the width W.
    if (landscape) {
        menuOverlayLayer_->setFrame({0, 0, 448, 636});
        menuBackgroundLayer_->setFrame({0, -132, 1024, 768});
        const float v = 760, w = 512;
        // The 760-point wheel is centred at (738, -315), so it spans y -695 to 65 and only its
        // lowest 65 points reach the screen.
        nameWheelView_->setFrame({738 - v / 2, 65 - v, v, v});
        // In landscape the name wheel goes just above the icon wheel; in portrait it is kept
        // lowest, under the background picture.
        placeNameWheel(false);
        nameWheelView_->setBackgroundColor(Color::clear());
        // A 512-point wheel centred at (128, 356), spanning x -128 to 384, so its left part lies
        // beyond the screen's left edge.
        iconWheelView_->setFrame({128 - w / 2, 356 - w / 2, w, w});
        invisibleNameWheelSelectionButton_->setHidden(true);
        preferencesButton_->setFrame({90, 318, 80, 80});
        // Clear of the foot of the screen, where the replies banner slides up over the menu.
        helpButton_->setFrame({380, 528, 64, 64});
        soundButton_->setFrame({0, 292, 86, 68});
        actionButton_->setFrame({0, 360, 86, 68});
    } else {
        // Both wheels share one centre: y 112 on a phone or 216 on a tablet, and the middle of the
        // width. For W 320 the 380-point name wheel gets x -30 and y -78, and the 256-point icon
        // wheel gets x 32 and y -16.
        const float centerY = tablet ? 216 : 112;
        const float v = tablet ? 760 : 380, w = tablet ? 512 : 256;
        if (tablet) {
            menuOverlayLayer_->setFrame({(W - 768) / 2, 0, 768, 308});
            menuBackgroundLayer_->setFrame({(W - 768) / 2, 0, 768, 824});
        } else {
            menuOverlayLayer_->setFrame({0, 0, 320, 154});
            menuBackgroundLayer_->setFrame({0, 4, 320, 326});
        }
        nameWheelView_->setFrame({(W - v) / 2, centerY - v / 2, v, v});
        placeNameWheel(true);
        nameWheelView_->setBackgroundColor(Color::rgba(0.282f, 0.369f, 0.471f, 1));
        iconWheelView_->setFrame({(W - w) / 2, centerY - w / 2, w, w});
        invisibleNameWheelSelectionButton_->setHidden(false);
        if (tablet) {
            invisibleNameWheelSelectionButton_->setFrame({250, 508, 268, 100});
            preferencesButton_->setFrame({344, 178, 80, 80});
            helpButton_->setFrame({324, 86, 120, 84});
            soundButton_->setFrame({254, 0, 130, 86});
            actionButton_->setFrame({384, 0, 130, 86});
        } else {
            invisibleNameWheelSelectionButton_->setFrame({100, 265, 120, 40});
            preferencesButton_->setFrame({140, 89, 40, 40});
            helpButton_->setFrame({130, 43, 60, 42});
            soundButton_->setFrame({95, 0, 65, 43});
            actionButton_->setFrame({160, 0, 65, 43});
        }
    }
    // The mask stands in the name wheel's own space, the size of the screen.
    const platform::ui::Size screen = platform::ui::interfaceScreenSize();
    nameWheelMask_->setFrame({0, 0, screen.width, screen.height});
    // The mask is one black layer, and its opaque area is the part of the wheel that shows; it is
    // set again on every layout after its frame.
    nameWheelView_->layer()->setMask(nameWheelMask_);

    // The settings are applied before reloadData, so the slices are built with the current
    // orientation's first-slice angle and zones.
    apply(*nameWheelView_, nameSettings());
    nameWheelView_->reloadData();
    apply(*iconWheelView_, iconSettings());
    iconWheelView_->reloadData();

    setPictures(*helpButton_, "menu-help-normal", "menu-help-highlight");
    setPictures(*actionButton_, "menu-action-normal", "menu-action-highlight");
    updateSoundButton();

    // Visibility is restored before the wheel turns back to the last category.
    setHidden(wasHidden);
    setWheelPositionOnUnitType(lastSelectedType_);
}

void QVMenuView::placeNameWheel(bool lowest) {
    // Moving a subview asks this view for another layout: move it only when it is out of place.
    const auto& views = subviews();
    const auto& layers = layer()->sublayers();
    const auto viewAt = [&](const auto& view) {
        return std::find(views.begin(), views.end(), view) - views.begin();
    };
    const auto layerAt = [&](const auto& l) {
        return std::find(layers.begin(), layers.end(), l) - layers.begin();
    };
    if (lowest) {
        // Already the first subview and the first sublayer: nothing moves and no new layout is
        // requested.
        if (viewAt(nameWheelView_) == 0 && layerAt(nameWheelView_->layer()) == 0) return;
        insertSubview(nameWheelView_, 0);
        // The layer order is set separately, because the background and overlay pictures are
        // sublayers with no view.
        layer()->insertSublayer(nameWheelView_->layer(), 0);
        return;
    }
    // In landscape the name wheel must sit directly above the icon wheel in both the view list and
    // the layer list.
    if (viewAt(nameWheelView_) == viewAt(iconWheelView_) + 1 &&
        layerAt(nameWheelView_->layer()) == layerAt(iconWheelView_->layer()) + 1) {
        return;
    }
    insertSubview(nameWheelView_, static_cast<size_t>(viewAt(iconWheelView_)) + 1);
    layer()->insertSublayerAbove(nameWheelView_->layer(), iconWheelView_->layer().get());
}

void QVMenuView::didChangePreferences() {
    // Everything that depends on preferences is read during layout, so a full layout picks up the
    // changes.
    layoutSubviews();
}

void QVMenuView::transitionOut() {
    // Only the name wheel is hidden; the icon wheel and the buttons stay visible.
    nameWheelView_->setHidden(true);
}

void QVMenuView::transitionIn() {
    nameWheelView_->setHidden(false);
    // The sound pictures are read again from the stored setting on return.
    updateSoundButton();
}

// Records the category without turning the wheel; the next layout, or a reload of the icon wheel,
// turns to it.
void QVMenuView::setWheelFlagPositionOnUnitType(int type) {
    lastSelectedType_ = type;
}

void QVMenuView::setWheelPositionOnUnitType(int type) {
    // Starts a search. It makes one step turn here, and wheelViewDidTurnToAngle then keeps turning
    // a step at a time until the selected slice shows the category or the search gives up. While
    // the flag is set, selectionAnimationForSlice stays silent.
    lastSelectedType_ = type;
    isSettingLastSelectedType_ = true;
    iconWheelView_->rotateWheelWithAngle(kStepAngle, 0.1);
}

QVMenuIconSliceLayer* QVMenuView::iconSlice(int index) const {
    // Every slice made by wheelViewSliceAtIndex is a QVMenuIconSliceLayer, which keeps this
    // downcast valid; an empty pointer from the wheel gives null.
    return static_cast<QVMenuIconSliceLayer*>(iconWheelView_->sliceLayerAtIndex(index).get());
}

QVMenuIconSliceLayer* QVMenuView::nameSlice(int index) const {
    return static_cast<QVMenuIconSliceLayer*>(nameWheelView_->sliceLayerAtIndex(index).get());
}

QVMenuIconSliceLayer* QVMenuView::selectedIconSlice() const {
    return iconSlice(iconWheelView_->selectedSliceIndex());
}

int QVMenuView::selectedType() const {
    const QVMenuIconSliceLayer* slice = selectedIconSlice();
    // Gives 0 when no slice is selected.
    return slice ? slice->unitType() : 0;
}

void QVMenuView::updateSoundButton() {
    // Reads the stored sound setting each time rather than tracking a state of its own.
    if (platform::UserDefaults::standardUserDefaults().boolForKey(kQVSoundsKey)) {
        setPictures(*soundButton_, "menu-sound-on-normal", "menu-sound-on-highlight");
    } else {
        setPictures(*soundButton_, "menu-sound-off-normal", "menu-sound-off-highlight");
    }
}

std::shared_ptr<const Image> QVMenuView::iconForUnitType(int unitType, int iconType) {
    const auto name = QVConversionManager::sharedManager().internalNameForType(unitType);
    // A type with no internal name gets no icon.
    if (!name) return nullptr;
    // iconType 1 gives the selected look, with suffix "WS" and the selected colour; any other
    // value gives the normal look.
    const bool selected = iconType == 1;
    return QVIconImageManager::sharedManager().imageForIconNamed(
        "icon_" + *name, selected ? "WS" : "WN", selected ? selectedIconColor() : normalIconColor(), true);
}

std::shared_ptr<const Image> QVMenuView::sliceIconForUnitType(int unitType) {
    const auto name = QVConversionManager::sharedManager().internalNameForType(unitType);
    if (!name) return nullptr;
    // Landscape, on any device, takes "_h_ipad", a tablet in portrait takes "@2x", and a phone in
    // portrait takes no suffix. The file name joins the language code, "_slice_", the internal
    // name, the suffix and ".png".
    const char* suffix = isLandscape() ? "_h_ipad" : isTablet() ? "@2x" : "";
    return QVImageLoader::sharedImageLoader().resourceImageExactlyNamed(QVAppServices::languageIsoCode() +
                                                                        "_slice_" + *name + suffix + ".png");
}

void QVMenuView::preferencesButtonTouched() {
    if (delegate_) delegate_->didSelectPreferences();
}

void QVMenuView::helpButtonTouched() {
    if (delegate_) delegate_->showHelp();
}

void QVMenuView::soundOnOffTouched() {
    if (delegate_) delegate_->soundOnOff();
    // Refreshed after the delegate has acted, so the picture follows the setting as the delegate
    // left it.
    updateSoundButton();
}

void QVMenuView::actionTouched() {
    if (delegate_) delegate_->actionTapped();
}

void QVMenuView::didSelectInvisibleButton() {
    // Does nothing when no slice is selected.
    if (QVMenuIconSliceLayer* slice = selectedIconSlice()) selectionAnimationForSlice(*slice);
}

void QVMenuView::pulseAnimationForLayer(Layer& layer) {
    QVAnimationFactory::addOpacityAnimationForLayerFromTo(layer, 0.25f, 1.0f, 0.8f, true);
}

void QVMenuView::selectionAnimationForSlice(QVMenuIconSliceLayer& slice) {
    // Silent while the wheel is being turned to a stored category, and whenever
    // animatingOnSelection_ is false.
    if (isSettingLastSelectedType_ || !animatingOnSelection_) return;
    QVAppAudio::playTickSound();
    KeyframeAnimation spin("transform.rotation.z");
    // One full turn, from 0 to 2π, in 0.3 seconds; the category is reported only in
    // animationDidStop, once the spin is over.
    spin.setValues({0.0, 2 * std::numbers::pi});
    spin.setDuration(0.3);
    spin.setRepeatCount(1);
    spin.setRemovedOnCompletion(true);
    spin.setDelegate(animationDelegate());
    // The id lets animationDidStop tell this spin apart from any other animation that has this
    // view as its delegate.
    spin.setValue(kAnimationIdKey, std::string(kSelectionAnimationId));
    slice.iconLayer()->addAnimation(spin, "transform.rotation.z");
}

void QVMenuView::animationDidStop(const platform::ui::Animation& animation, bool) {
    // An animation without the id, or with a value that is not a string, is ignored.
    const auto id = animation.value(kAnimationIdKey);
    const auto* text = std::get_if<std::string>(&id);
    if (!text || *text != kSelectionAnimationId) return;
    // The type is read again when the spin ends, from whichever slice is selected at that moment.
    lastSelectedType_ = selectedType();
    if (delegate_) delegate_->didSelectSliceType(lastSelectedType_);
}

unsigned QVMenuView::numberOfSlicesInWheelView(QVWheelView&) {
    return kSliceCount;
}

std::shared_ptr<QVWheelSliceLayer> QVMenuView::wheelViewSliceAtIndex(QVWheelView& wheel, int index) {
    // Slices can be requested before the first layout has loaded the list.
    if (favoriteUnits_.empty()) favoriteUnits_ = QVAppPreferences::favoriteUnits();
    const bool tablet = isTablet();
    const bool landscape = isLandscape();
    const float height = wheel.bounds().height();
    const float width = wheel.bounds().width();
    const int n = static_cast<int>(favoriteUnits_.size());
    // Each slice starts index × 360 / kSliceCount degrees from the first slice, with integer
    // division. The icon wheel counts down from its first angle and the name wheel counts up,
    // because the two turn in opposite directions.
    const int step = index * 360 / static_cast<int>(kSliceCount);
    std::shared_ptr<QVMenuIconSliceLayer> slice;
    if (&wheel == iconWheelView_.get()) {
        // Icon slice: a strip t long and a high (128 × 79.1 on a phone), hinged at its right end,
        // which lies on the wheel's centre since the wheel is 2t wide.
        const float t = tablet ? 256 : 128;
        const float a = t * 0.618f;
        // The icon square is centred across the strip: on a phone it sits at y 39.55 - 16 ≈ 23.6,
        // 12 points in from the outer end.
        const Rect icon = tablet ? Rect{24, a / 2 - 32, 64, 64} : Rect{12, a / 2 - 16, 32, 32};
        slice = QVMenuIconSliceLayer::create(index, wheel.firstSliceInitAngle() - step, icon);
        slice->setAnchorPoint({1.0f, 0.5f});
        slice->setFrame({0, height / 2 - a / 2, t, a});
        slice->rotateIconWithAngle(landscape ? 180 : 90);
        // Backgrounds alternate: odd indices get the light slice and even indices the dark one.
        slice->setContents(picture(index % 2 == 1 ? "slice-light" : "slice-dark"));
        // index % n and entry(index) wrap the same way, so the stored position and the shown type
        // agree; n must be above 0.
        slice->setFavoriteIndex(index % n);
        slice->setUnitType(entry(index));
        slice->setIconImage(iconForUnitType(slice->unitType(), 0));
    } else {
        // Name slice: t is 190 on a phone, hinged at its left end. In portrait that end is at the
        // wheel's centre; in landscape x = width - t makes the strip end at the wheel's right
        // edge.
        const float t = tablet ? 380 : 190;
        const float v = t * 0.618f;
        const platform::ui::Size label = !tablet     ? platform::ui::Size{116, 38}
                                         : landscape ? platform::ui::Size{161, 53}
                                                     : platform::ui::Size{232, 76};
        // The label box ends half a label height inside the strip's outer end. On a phone, with t
        // 190 and a 116 × 38 label, x = 190 - 58 - 19 = 113 and y = (117.4 - 38) / 2 ≈ 39.7.
        const Rect icon{t - label.width / 2 - label.height / 2, (v - label.height) / 2, label.width,
                        label.height};
        slice = QVMenuIconSliceLayer::create(index, wheel.firstSliceInitAngle() + step, icon);
        slice->setAnchorPoint({0.0f, 0.5f});
        slice->setFrame({landscape ? width - t : width / 2, height / 2 - v / 2, t, v});
        slice->rotateIconWithAngle(-90);
        slice->setFavoriteIndex(index % n);
        slice->setUnitType(entry(index));
        slice->setIconImage(sliceIconForUnitType(slice->unitType()));
    }
    // Names such as "iconWheelView.3" tell the slices apart in the tree dump.
    slice->setName(wheel.name() + "." + std::to_string(index));
    return slice;
}

void QVMenuView::wheelViewWillTurnToAngle(QVWheelView& wheel, double angle) {
    // Each turn of the icon wheel is copied, reversed, onto the name wheel; this is the only way
    // the name wheel ever moves.
    if (&wheel == iconWheelView_.get()) nameWheelView_->rotateWheelWithAngle(-angle, -1);
}

void QVMenuView::wheelViewSliceComingOutOfDeadZoneWithAngle(QVWheelView& wheel, QVWheelSliceLayer& slice,
                                                            double angle) {
    auto& q = static_cast<QVMenuIconSliceLayer&>(slice);
    const bool icons = &wheel == iconWheelView_.get();
    const int n = static_cast<int>(favoriteUnits_.size());
    const int count = static_cast<int>(kSliceCount);
    int position;
    // The turn's direction picks the neighbour. The icon wheel turning by a negative angle, or the
    // name wheel by a positive one, takes the entry just before that of slice index + 1. Otherwise
    // the slice takes the entry just after that of slice index - 1. With 7 entries, a neighbour at
    // 0 gives 6 and one at 6 gives 0.
    if ((angle < 0 && icons) || (angle > 0 && !icons)) {
        const auto* neighbour =
            static_cast<QVMenuIconSliceLayer*>(wheel.sliceLayerAtIndex((q.index() + 1) % count).get());
        // Without a neighbour slice the slice keeps its entry.
        if (!neighbour) return;
        position = neighbour->favoriteIndex() == 0 ? n - 1 : neighbour->favoriteIndex() - 1;
    } else {
        const auto* neighbour = static_cast<QVMenuIconSliceLayer*>(
            wheel.sliceLayerAtIndex((q.index() + count - 1) % count).get());
        if (!neighbour) return;
        position = (neighbour->favoriteIndex() + 1) % n;
    }
    // An unchanged entry loads no new image.
    if (position == q.favoriteIndex()) return;
    q.setFavoriteIndex(position);
    q.setUnitType(entry(position));
    q.setIconImage(icons ? iconForUnitType(q.unitType(), 0) : sliceIconForUnitType(q.unitType()));
}

void QVMenuView::wheelViewSliceDidRichSelectionAngle(QVWheelView& wheel, QVWheelSliceLayer& slice) {
    // Only the icon wheel highlights, and only a slice not already marked selected, so a slice is
    // not restyled twice.
    if (&wheel != iconWheelView_.get() || slice.isSelected()) return;
    auto& q = static_cast<QVMenuIconSliceLayer&>(slice);
    q.setIconImage(iconForUnitType(q.unitType(), 1));
    // The pulse starts here only while the wheel is at rest; a moving wheel gets it from
    // wheelViewDidEndMovingWheelFromLocation.
    if (!wheel.isMoving()) pulseAnimationForLayer(*q.iconLayer());
}

void QVMenuView::wheelViewSliceDidLeaveSelectionAngle(QVWheelView& wheel, QVWheelSliceLayer& slice) {
    if (&wheel != iconWheelView_.get() || !slice.isSelected()) return;
    auto& q = static_cast<QVMenuIconSliceLayer&>(slice);
    q.setIconImage(iconForUnitType(q.unitType(), 0));
    // Stops the pulse that was started when the slice reached the selection angle.
    q.iconLayer()->removeAnimation("opacity");
}

void QVMenuView::wheelViewDidEndMovingWheelFromLocation(QVWheelView& wheel, Point) {
    if (&wheel != iconWheelView_.get()) return;
    QVMenuIconSliceLayer* slice = selectedIconSlice();
    // Skips a slice that is already pulsing, so its opacity animation is not restarted.
    if (slice && !slice->iconLayer()->animationForKey("opacity")) pulseAnimationForLayer(*slice->iconLayer());
}

void QVMenuView::wheelViewDidSelectSliceAtIndex(QVWheelView& wheel, int index) {
    if (&wheel != iconWheelView_.get()) return;
    if (QVMenuIconSliceLayer* slice = iconSlice(index)) selectionAnimationForSlice(*slice);
}

void QVMenuView::wheelViewDidTurnToAngle(QVWheelView& wheel, double) {
    if (&wheel != iconWheelView_.get()) return;
    if (isSettingLastSelectedType_) {
        if (selectedType() == lastSelectedType_) {
            isSettingLastSelectedType_ = false;
            lastSelectedTypeCounter_ = 0;
        } else if (lastSelectedTypeCounter_ < static_cast<int>(favoriteUnits_.size())) {
            ++lastSelectedTypeCounter_;
            iconWheelView_->rotateWheelWithAngle(kStepAngle, 0);
        } else {
            // The category is not in the menu.
            isSettingLastSelectedType_ = false;
            lastSelectedTypeCounter_ = 0;
        }
    }
    // After every turn, the invisible button's accessibility value names the selected category,
    // and a layout-changed notice is posted so it is read again.
    invisibleNameWheelSelectionButton_->setAccessibilityValue(
        QVConversionManager::sharedManager().labelForType(selectedType()));
    platform::ui::Accessibility::post(platform::ui::AccessibilityNotification::LayoutChanged);
}

void QVMenuView::wheelViewDidReloadData(QVWheelView& wheel) {
    // Skipped for type 0, the value selectedType gives when no slice is selected.
    if (&wheel == iconWheelView_.get() && lastSelectedType_ != 0)
        setWheelPositionOnUnitType(lastSelectedType_);
}
