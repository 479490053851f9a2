#include "app/help/QVGrammarHelpView.h"

QVGrammarHelpView::QVGrammarHelpView(const platform::ui::Rect& frame) : View(frame) {}

void QVGrammarHelpView::layoutSubviews() {}

void QVGrammarHelpView::closeAction() {
    if (delegate_) delegate_->didEndGrammarHelp();
}
