/*
 * Builds and lays out the bounds pop-up: a title, a label and a number field for each bound, and a
 * close button with an animated square under its frame. The owner sets the two values and calls
 * updateTextFields to show them. When a field ends editing, its text is parsed, the pair is
 * reordered so the minimum is never above the maximum, and both fields are rewritten from the
 * stored values. Closing drops the keyboard and tells the delegate.
 */
#include "app/explorer/QVMinmaxPopupView.h"
#include "app/QVLocalized.h"

#include "model/services/QVAppServices.h"
#include "platform/Bundle.h"
#include "query/QueryText.h"
#include "toolkit/animation/QVAnimationFactory.h"
#include "toolkit/images/QVImageLoader.h"

using platform::ui::Color;
using platform::ui::Font;
using platform::ui::Label;
using platform::ui::TextAlignment;
using platform::ui::TextField;

QVMinmaxPopupView::QVMinmaxPopupView(const platform::ui::Rect& frame) : View(frame) {
    titleLabel_ = Label::create();
    titleLabel_->setText(localized("MIN_MAX_TITLE"));
    titleLabel_->setFont(Font::systemFont(18));
    titleLabel_->setTextColor(Color::white(1));
    titleLabel_->setBackgroundColor(Color::clear());
    titleLabel_->setTextAlignment(TextAlignment::Center);
    maxLabel_ = createMinMaxLabelWithTitle("RULER_UPPER_BOUND");
    minLabel_ = createMinMaxLabelWithTitle("RULER_LOWER_BOUND");
    // The title argument is not used by createMinMaxTextFieldWithTitle; the two fields are told
    // apart later by address, not by title.
    maxTextField_ = createMinMaxTextFieldWithTitle("max");
    minTextField_ = createMinMaxTextFieldWithTitle("min");
    addSubview(titleLabel_);
    addSubview(minLabel_);
    addSubview(minTextField_);
    addSubview(maxLabel_);
    addSubview(maxTextField_);

    closeButtonAnimatedLayer_ = std::make_shared<platform::ui::Layer>();
    layer()->addSublayer(closeButtonAnimatedLayer_);
    closeButton_ = platform::ui::Button::create(platform::ui::ButtonType::Custom);
    closeButton_->setIdentifier("minmax.close");
    closeButton_->setImage(QVImageLoader::sharedImageLoader().resourceImageNamed("closeButton", "png", true));
    closeButton_->addTarget(this, platform::ui::kControlEventTouchUpInside,
                            [this](platform::ui::Control&) { closeAction(); });
    addSubview(closeButton_);
}

std::shared_ptr<Label> QVMinmaxPopupView::createMinMaxLabelWithTitle(const std::string& key) {
    auto label = Label::create();
    label->setText(localized(key));
    label->setFont(Font::systemFont(14));
    label->layer()->setCornerRadius(10);
    label->setBackgroundColor(Color::clear());
    label->setTextColor(Color::white(1));
    label->setTextAlignment(TextAlignment::Left);
    return label;
}

// Both fields get the same style and this view as their text delegate, which is how their end of
// editing reaches textFieldDidEndEditing.
std::shared_ptr<TextField> QVMinmaxPopupView::createMinMaxTextFieldWithTitle(const std::string&) {
    auto field = TextField::create();
    field->setKeyboardType(platform::ui::KeyboardType::NumbersAndPunctuation);
    field->setDelegate(this);
    field->layer()->setBorderColor(Color::white(0.8f));
    field->layer()->setBorderWidth(1);
    field->layer()->setCornerRadius(5);
    field->setFont(Font::systemFont(16));
    field->setTextColor(Color::white(0.1f));
    field->setBackgroundColor(Color::white(1));
    field->setTextAlignment(TextAlignment::Center);
    return field;
}

// Fixed layout in points: a 44-point band on top holds the title between two 44-point margins,
// with the close button in the right margin. For example, a width of 300 gives a title of
// {44,0,212,44}, a close button of {256,0,44,44}, the min row at y 54 and the max row at y 84.
void QVMinmaxPopupView::layoutSubviews() {
    const float w = bounds().width();
    titleLabel_->setFrame({44, 0, w - 88, 44});
    closeButton_->setFrame({w - 44, 0, 44, 44});
    const auto close = closeButton_->frame();
    // The square is centred in the close button, 11 points in from each side of its 44-point
    // frame.
    closeButtonAnimatedLayer_->setFrame({close.minX() + 11, close.minY() + 11, 22, 22});
    closeButtonAnimatedLayer_->setBackgroundColor(Color::rgba(0.38f, 0.73f, 0.98f, 1));
    closeButtonAnimatedLayer_->setCornerRadius(5);
    const float t = titleLabel_->frame().maxY();
    minLabel_->setFrame({10, t + 10, 125, 20});
    minTextField_->setFrame({145, t + 10, 125, 20});
    maxLabel_->setFrame({10, t + 40, 125, 20});
    maxTextField_->setFrame({145, t + 40, 125, 20});
    // The animation is added again at each layout pass.
    animateCloseButton();
}

void QVMinmaxPopupView::animateCloseButton() {
    // Animates the square's opacity from 0.4 to 1 over 2 seconds.
    QVAnimationFactory::addOpacityAnimationForLayerFromTo(*closeButtonAnimatedLayer_, 0.4f, 1.0f, 2.0f, true);
}

// Both fields show the stored values through the app's number formatter; textFieldDidEndEditing
// compares against the same formatter.
void QVMinmaxPopupView::updateTextFields() {
    maxTextField_->setText(QVAppServices::formattedStringForNumber(maxValue_));
    minTextField_->setText(QVAppServices::formattedStringForNumber(minValue_));
}

// A touch on the pop-up outside the fields ends editing on both of them.
void QVMinmaxPopupView::touchesBegan(const std::vector<platform::ui::Touch*>&) {
    maxTextField_->resignFirstResponder();
    minTextField_->resignFirstResponder();
}

void QVMinmaxPopupView::textFieldDidEndEditing(TextField& field) {
    // The field is matched against the max field by address; any other field counts as the
    // minimum.
    const bool upper = &field == maxTextField_.get();
    // A field left as it was shown holds its bound's own value: read back, its rounded text would move it.
    if (field.text().empty() ||
        field.text() == QVAppServices::formattedStringForNumber(upper ? maxValue_ : minValue_))
        return;
    // Read as the editor reads the amounts of a query in the interface's language.
    const std::optional<platform::Decimal> typed =
        typedAmount(field.text(), QVAppServices::languageIsoCode());
    // Unparseable text is replaced with the localized error message, and the stored bounds stay as
    // they were.
    if (!typed) {
        field.setText(localized("WRONG_NUMBER"));
        return;
    }
    // The typed value replaces only its own side; the other side keeps its stored value.
    const platform::Decimal max = upper ? *typed : maxValue_;
    const platform::Decimal min = upper ? minValue_ : *typed;
    // The smaller is always the lower bound; equal values stay as typed.
    if (max < min) {
        minValue_ = max;
        maxValue_ = min;
    } else {
        minValue_ = min;
        maxValue_ = max;
    }
    // Both fields are rewritten, including the one not edited, so a swap shows at once.
    updateTextFields();
}

// Ends editing on both fields before the delegate learns of the close.
void QVMinmaxPopupView::closeAction() {
    maxTextField_->resignFirstResponder();
    minTextField_->resignFirstResponder();
    if (delegate_) delegate_->minmaxPopupDidClose();
}
