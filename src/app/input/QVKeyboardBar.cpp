/*
 * Builds the bar of extra keys shown above the keyboard, over a gradient: nine buttons that share
 * one stretched key image and report a numeric code to the delegate on release. Each key's code
 * comes from a closure, so the square/cube key answers 8 or 9 from its current tag. A long tap on
 * that key flips the choice and saves it in user defaults, where the constructor reads it back.
 * Layout places four keys from the left, four from the right and centres the "to" key, with phone
 * or tablet sizes.
 */
#include "app/input/QVKeyboardBar.h"

#include "app/QVScreen.h"
#include "model/services/QVPreferenceKeys.h"
#include "platform/Bundle.h"
#include "platform/UserDefaults.h"
#include "toolkit/device/iOSUtils.h"
#include "toolkit/images/QVImageLoader.h"
#include "toolkit/sounds/QVAppAudio.h"
#include "ui/DeviceProfile.h"
#include "ui/Font.h"

using platform::ui::Button;
using platform::ui::Color;
using platform::ui::DeviceProfile;
using platform::ui::Rect;

namespace {

// The key cap, stretched from its middle so one picture serves every key width.
std::shared_ptr<const platform::ui::Image> stretchImageFromName(const std::string& name) {
    // Returns null when the picture cannot be loaded.
    auto image = QVImageLoader::sharedImageLoader().resourceImageNamed(name, "png", true);
    if (!image) return nullptr;
    const platform::ui::Size size = image->size();
    // The caps are fixed at the midpoint; for example, a 40x40 picture stretches from (20,20).
    return image->stretchable(static_cast<int>(size.width / 2), static_cast<int>(size.height / 2));
}

// Sizes are in points; centreWidth is the width of the "to" key.
struct BarMetrics {
    float keyWidth, keyHeight, top, edge, gap, centreWidth;
};

BarMetrics barMetrics() {
    if (QVScreen::isTablet()) return {64, 62, 6, 4, 7, 80};
    return {30, 44, 4, 1, 2, 50};
}

}  // namespace

QVKeyboardBar::QVKeyboardBar(const Rect& frame) : View(frame) {
    gradientLayer_ = platform::ui::GradientLayer::create();
    gradientLayer_->setFrame(bounds());
    // Inserted at index 0 so that it lies beneath the layer's other sublayers.
    layer()->insertSublayer(gradientLayer_, 0);

    dollarButton_ = Button::create();
    euroButton_ = Button::create();
    poundButton_ = Button::create();
    localCurrencyButton_ = Button::create();
    toButton_ = Button::create();
    slashButton_ = Button::create();
    microButton_ = Button::create();
    degreeButton_ = Button::create();
    squareCubeButton_ = QVKeyboardLongTapUIButton::create();
    squareCubeButton_->setDelegate(this);

    // Codes 0 to 7 follow the order below; the square/cube key gives 8 for square and 9 for cube.
    addKey(dollarButton_, "dollarButton", "$", [] { return 0; });
    addKey(euroButton_, "euroButton", "\u20AC", [] { return 1; });
    addKey(poundButton_, "poundButton", "\u00A3", [] { return 2; });
    addKey(localCurrencyButton_, "localCurrencyButton", "\u00A4", [] { return 3; });
    addKey(toButton_, "toButton", platform::Bundle::mainBundle().localizedString("KEYBOARD_BAR_TO_BUTTON"),
           [] { return 4; });
    addKey(slashButton_, "slashButton", "/", [] { return 5; });
    addKey(microButton_, "microButton", "\u00B5", [] { return 6; });
    addKey(degreeButton_, "degreeButton", "\u00B0", [] { return 7; });
    QVKeyboardLongTapUIButton* squareCube = squareCubeButton_.get();
    addKey(squareCubeButton_, "squareCubeButton", "",
           [squareCube] { return squareCube->tag() == 2 ? 8 : 9; });
    // A finger that slides off the key before lifting types nothing.
    squareCubeButton_->addTarget(this, platform::ui::kControlEventTouchUpOutside,
                                 [](platform::ui::Control&) {});
    // Starts with the choice saved by the last long tap.
    showSquareChoice(platform::UserDefaults::standardUserDefaults().boolForKey(kQVSquareChoiceKey));
}

QVKeyboardBar::~QVKeyboardBar() {
    delegate_ = nullptr;
    // The key's delegate link back to this bar is cleared, in case the key is still held
    // elsewhere.
    if (squareCubeButton_) squareCubeButton_->setDelegate(nullptr);
}

void QVKeyboardBar::addKey(const std::shared_ptr<Button>& key, const std::string& identifier,
                           const std::string& title, std::function<int()> code) {
    key->setIdentifier(identifier);
    const bool tablet = QVScreen::isTablet();
    key->titleLabel().setFont(platform::ui::Font::named(tablet ? "HelveticaNeue" : "HelveticaNeue-Bold", 20));
    key->titleLabel().setShadowOffset({0, 0.5f});
    key->setTitleColor(Color::black());
    key->setTitleShadowColor(Color::white(1));
    key->setBackgroundImage(stretchImageFromName("key"));
    key->setTitle(title);
    key->addTarget(this, platform::ui::kControlEventTouchUpInside,
                   [this, code = std::move(code)](platform::ui::Control&) { hitKey(code()); });
    key->addTarget(this, platform::ui::kControlEventTouchDown,
                   [](platform::ui::Control&) { QVAppAudio::playKeyBeepSound(); });
    addSubview(key);
}

void QVKeyboardBar::languageDidChange() {
    toButton_->setTitle(platform::Bundle::mainBundle().localizedString("KEYBOARD_BAR_TO_BUTTON"));
}

void QVKeyboardBar::hitKey(int code) {
    // This input click comes on release, after the beep at touch down.
    DeviceProfile::current().playInputClick();
    if (delegate_) delegate_->didHitKeyboardBarKey(code);
}

void QVKeyboardBar::showSquareChoice(bool square) {
    squareCubeButton_->setTitle(square ? "\u00B2" : "\u00B3");
    squareCubeButton_->setTag(square ? 2 : 3);
}

void QVKeyboardBar::layoutSubviews() {
    const Rect area = bounds();
    gradientLayer_->setFrame(area);
    // Also keeps the first sublayer, the gradient inserted at 0, covering the bounds.
    if (!layer()->sublayers().empty()) layer()->sublayers().front()->setFrame(area);

    const BarMetrics m = barMetrics();
    // Phone example: the step is 32, so the left keys sit at x 1, 33, 65 and 97, each 30 wide and
    // 44 high at y 4. On a 320-wide bar starting at x 0, "to" sits at 135, and the right keys sit
    // at 193, 225, 257 and 289.
    const float step = m.keyWidth + m.gap;
    // The right-hand keys are placed from the frame's right edge and the "to" key from the bounds'
    // width; the two agree when the bar's frame starts at x 0.
    const float right = frame().maxX();
    auto place = [&](Button& key, float x, float width) { key.setFrame({x, m.top, width, m.keyHeight}); };
    place(*localCurrencyButton_, m.edge, m.keyWidth);
    place(*dollarButton_, m.edge + step, m.keyWidth);
    place(*euroButton_, m.edge + 2 * step, m.keyWidth);
    place(*poundButton_, m.edge + 3 * step, m.keyWidth);
    place(*toButton_, (area.width() - m.centreWidth) / 2, m.centreWidth);
    place(*slashButton_, right - m.edge - 4 * m.keyWidth - 3 * m.gap, m.keyWidth);
    place(*microButton_, right - m.edge - 3 * m.keyWidth - 2 * m.gap, m.keyWidth);
    place(*degreeButton_, right - m.edge - 2 * m.keyWidth - m.gap, m.keyWidth);
    place(*squareCubeButton_, right - m.edge - m.keyWidth, m.keyWidth);
}

float QVKeyboardBar::desiredHeight() const {
    // Keys are 62 or 44 points high from a top of 6 or 4, so these heights leave the same margin
    // below the keys as above.
    return QVScreen::isTablet() ? 74 : 52;
}

// Fixed keyboard heights by device and orientation; the keyboard itself is not measured.
float QVKeyboardBar::keyboardHeight() const {
    const bool portrait = QVScreen::isPortrait();
    if (QVScreen::isTablet()) return portrait ? 264 : 352;
    return portrait ? 214 : 162;
}

// The argument is ignored: each long tap flips the stored choice, shows it and saves it at once.
void QVKeyboardBar::buttonDidLongTap(int) {
    auto& defaults = platform::UserDefaults::standardUserDefaults();
    const bool square = !defaults.boolForKey(kQVSquareChoiceKey);
    showSquareChoice(square);
    defaults.setBool(square, kQVSquareChoiceKey);
    defaults.synchronize();
}
