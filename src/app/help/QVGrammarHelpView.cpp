/*
 * Shows the grammar picture as the contents of a layer that fills the view, with a close button at
 * the top right that reports to the delegate. The picture's file name is a localized string, read
 * again at each layout pass.
 */
#include "app/help/QVGrammarHelpView.h"

#include "platform/Bundle.h"
#include "toolkit/images/QVImageLoader.h"

QVGrammarHelpView::QVGrammarHelpView(const platform::ui::Rect& frame) : View(frame) {
    setBackgroundColor(platform::ui::Color::clear());
    layer()->setCornerRadius(10);
    descriptionLayer_ = platform::ui::Layer::create();
    descriptionLayer_->setBackgroundColor(platform::ui::Color::clear());
    layer()->addSublayer(descriptionLayer_);
    closeButton_ = platform::ui::Button::create();
    closeButton_->setIdentifier("grammarHelp.close");
    closeButton_->setImage(platform::ui::Image::named("closeButton.png"));
    closeButton_->addTarget(this, platform::ui::kControlEventTouchUpInside,
                            [this](platform::ui::Control&) { closeAction(); });
    addSubview(closeButton_);
}

void QVGrammarHelpView::layoutSubviews() {
    const platform::ui::Rect area = bounds();
    // The picture layer always covers the whole bounds.
    descriptionLayer_->setFrame({0, 0, area.width(), area.height()});
    // Looked up at every pass so the picture follows the language.
    const std::string name = platform::Bundle::mainBundle().localizedString("GRAMMAR_PNG");
    descriptionLayer_->setContents(QVImageLoader::sharedImageLoader().resourceImageNamed(name, "png", true));
    // The close button is a 44-point square at the top right.
    closeButton_->setFrame({area.width() - 44, 0, 44, 44});
}

void QVGrammarHelpView::closeAction() {
    // The view does not remove itself; it only tells the delegate, if there is one.
    if (delegate_) delegate_->didEndGrammarHelp();
}
