/*
 * Button keeps per-state maps of titles, colours, images and backgrounds. Each setter and each
 * state change goes through update(), which pushes the current state's values into the title
 * label, image view and glow layer, then asks for layout and display. Lookups try the exact state,
 * then the normal state, then a fixed default. layoutSubviews centres the image and title side by
 * side. drawLayer paints the background picture, the rounded rectangle, or nothing.
 */
#include "ui/controls/Button.h"

#include "ui/controls/ControlDrawing.h"

#include <cmath>

namespace platform::ui {
namespace {

constexpr float kGlowSide = 40;
// Added to the content size: 20 across, 14 down.
const Size kRoundedPadding{20, 14};  // around the content of a rounded button that sizes to fit

}  // namespace

Button::Button(ButtonType type, const Rect& frame) : Control(frame), type_(type) {
    imageView_ = std::make_shared<ImageView>();
    titleLabel_ = std::make_shared<Label>();
    titleLabel_->setBackgroundColor(Color::clear());
    titleLabel_->setFont(Font::boldSystemFont(15));
    titleLabel_->setLineBreakMode(LineBreakMode::MiddleTruncation);
    titleLabel_->setIsAccessibilityElement(false);
    addSubview(imageView_);
    addSubview(titleLabel_);
    glow_ = Layer::create();
    glow_->setHidden(true);
    glow_->setContents(detail::touchGlowImage(kGlowSide));
    layer()->addSublayer(glow_);
    // A rounded button's title is dark blue, and white while highlighted. A custom one is white in
    // every state through the normal-state fallback.
    if (type == ButtonType::RoundedRect) {
        titleColors_[kControlStateNormal] = Color::rgba(0.196f, 0.310f, 0.522f);
        titleColors_[kControlStateHighlighted] = Color::white(1);
    } else {
        titleColors_[kControlStateNormal] = Color::white(1);
    }
    setIsAccessibilityElement(true);
    setAccessibilityTraits(kAccessibilityTraitButton);
    // Run once here so the label and image show the initial state before the first draw.
    update();
}

template <class T>
T Button::forState(const std::map<unsigned, T>& values, unsigned state, T fallback) {
    // Only an entry for exactly this state value matches. Otherwise the normal entry is used,
    // otherwise the fallback.
    if (auto it = values.find(state); it != values.end()) return it->second;
    if (auto it = values.find(kControlStateNormal); it != values.end()) return it->second;
    return fallback;
}

void Button::setTitle(std::string title, unsigned state) {
    titles_[state] = std::move(title);
    update();
}
std::string Button::titleForState(unsigned state) const {
    return forState<std::string>(titles_, state, {});
}
void Button::setTitleColor(const Color& color, unsigned state) {
    titleColors_[state] = color;
    update();
}
Color Button::titleColorForState(unsigned state) const {
    return forState<Color>(titleColors_, state, Color::white(1));
}
void Button::setTitleShadowColor(const Color& color, unsigned state) {
    titleShadowColors_[state] = color;
    update();
}
Color Button::titleShadowColorForState(unsigned state) const {
    return forState<Color>(titleShadowColors_, state, Color::clear());
}
void Button::setImage(std::shared_ptr<const Image> image, unsigned state) {
    images_[state] = std::move(image);
    update();
}
std::shared_ptr<const Image> Button::imageForState(unsigned state) const {
    return forState<std::shared_ptr<const Image>>(images_, state, nullptr);
}
void Button::setBackgroundImage(std::shared_ptr<const Image> image, unsigned state) {
    backgrounds_[state] = std::move(image);
    update();
}
std::shared_ptr<const Image> Button::backgroundImageForState(unsigned state) const {
    return forState<std::shared_ptr<const Image>>(backgrounds_, state, nullptr);
}

void Button::setShowsTouchWhenHighlighted(bool shows) {
    showsTouch_ = shows;
    update();
}

void Button::setAdjustsImageWhenHighlighted(bool adjusts) {
    adjustsImage_ = adjusts;
    update();
}

void Button::stateDidChange() {
    update();
}

std::shared_ptr<const Image> Button::pressed(const std::shared_ptr<const Image>& image) const {
    if (!image) return image;
    // The cache is keyed by pointer: alternating between two images darkens each one again every
    // time.
    if (image != pressedSource_) {
        pressedSource_ = image;
        pressedImage_ = detail::darkenedImage(*image);
    }
    return pressedImage_;
}

bool Button::darkens(const std::map<unsigned, std::shared_ptr<const Image>>& images) const {
    // It darkens only while highlighted with adjustsImage_ on, and only when no picture is set for
    // exactly this state; a picture set for that state is shown as given.
    return isHighlighted() && adjustsImage_ && images.count(state()) == 0;
}

void Button::update() {
    const unsigned s = state();
    titleLabel_->setText(currentTitle());
    titleLabel_->setTextColor(currentTitleColor());
    titleLabel_->setShadowColor(titleShadowColorForState(s));
    auto image = currentImage();
    imageView_->setImage(darkens(images_) ? pressed(image) : image);
    // The glow shows only while showsTouch_ is on and the button is highlighted.
    glow_->setHidden(!(showsTouch_ && isHighlighted()));
    setNeedsLayout();
    setNeedsDisplay();
}

Size Button::sizeThatFits(Size size) const {
    const auto image = currentImage();
    const Size imageSize = image ? image->size() : Size{};
    const Size title = currentTitle().empty() ? Size{} : titleLabel_->sizeThatFits(size);
    // An image of 20×20 and a title of 60×18 give 80×20. A rounded button adds padding for 100×34.
    // A 120×30 background widens this to 120×34, then both sides are rounded up.
    Size fit{imageSize.width + title.width, std::max(imageSize.height, title.height)};
    if (type_ == ButtonType::RoundedRect)
        fit = {fit.width + kRoundedPadding.width, fit.height + kRoundedPadding.height};
    if (const auto background = currentBackgroundImage()) {
        fit = {std::max(fit.width, background->size().width),
               std::max(fit.height, background->size().height)};
    }
    return {std::ceil(fit.width), std::ceil(fit.height)};
}

std::string Button::accessibilityLabel() const {
    const std::string& own = storedLabel();
    return own.empty() ? currentTitle() : own;
}

void Button::layoutSubviews() {
    const Rect b = bounds();
    const auto image = imageView_->image();
    Size imageSize = image ? image->size() : Size{};
    // The image is clamped to the bounds, so a large image never overflows the button.
    imageSize = {std::min(imageSize.width, b.width()), std::min(imageSize.height, b.height())};
    Size title;
    if (!titleLabel_->text().empty()) {
        // The title gets the width the image leaves, and is cut to it; the label truncates in the
        // middle.
        const float room = std::max(0.0f, b.width() - imageSize.width);
        title = titleLabel_->sizeThatFits({room, b.height()});
        title.width = std::min(title.width, room);
    }
    // In bounds 100 wide, an image 20 wide and a title 50 wide give x = round(50 − 35) = 15, so
    // the title starts at 35.
    const float x = std::round(b.midX() - (imageSize.width + title.width) / 2);
    imageView_->setFrame({x, std::round(b.midY() - imageSize.height / 2), imageSize.width, imageSize.height});
    titleLabel_->setFrame(
        {x + imageSize.width, std::round(b.midY() - title.height / 2), title.width, title.height});
    // The glow is a fixed 40×40 square centred on the bounds, whatever the content.
    glow_->setFrame({b.midX() - kGlowSide / 2, b.midY() - kGlowSide / 2, kGlowSide, kGlowSide});
}

bool Button::drawLayer(Layer&, ImageContext& ctx) {
    const Rect b = bounds();
    const auto background = currentBackgroundImage();
    if (background) {
        ctx.drawImage(*background, b);
        // The darkening is drawn over the background picture when no background is set for exactly
        // this state.
        if (darkens(backgrounds_)) detail::darken(ctx, b);
        return true;
    }
    if (type_ == ButtonType::RoundedRect) {
        detail::drawRoundedButton(ctx, b, isHighlighted(), isEnabled());
        return true;
    }
    // A custom button without a background clears its layer's contents and draws nothing itself.
    layer()->setContents(nullptr);
    return false;
}

}  // namespace platform::ui
