/*
 * Holds the help steps and reacts to a tap by passing this view to its delegate, if one is set.
 */
#include "app/help/QVHelpView.h"

QVHelpView::QVHelpView(const platform::ui::Rect& frame) : View(frame) {}

void QVHelpView::addFlashTransitionName(const std::string&, const platform::ui::Color&,
                                        const platform::ui::Rect&, float, float) {}

void QVHelpView::addTransitionLayerName(const std::string&, const std::string&, const platform::ui::Rect&) {}

void QVHelpView::startTransitions() {}

// Any tap ends the help, wherever it lands.
void QVHelpView::handleTap(platform::ui::GestureRecognizer&) {
    if (delegate_) delegate_->helpViewControllerDidFinish(*this);
}
