#include "app/editor/QVEditorView.h"

using platform::ui::Rect;

QVEditorView::QVEditorView(const Rect& frame)
    : View(frame), textField_(QVCustomSwipeTextField::create()), helpButton_(platform::ui::Button::create()) {
    textField_->setIdentifier("textField");
    helpButton_->setIdentifier("helpButton");
    addSubview(textField_);
    addSubview(helpButton_);
}

QVEditorView::~QVEditorView() = default;

void QVEditorView::layoutSubviews() {}

void QVEditorView::setTextColor(const platform::ui::Color* color) {
    if (!color) return;
    textField_->setTextColor(*color);
}

bool QVEditorView::canBecomeFirstResponder() const {
    return textField_->canBecomeFirstResponder();
}

bool QVEditorView::canResignFirstResponder() const {
    return textField_->canResignFirstResponder();
}

bool QVEditorView::becomeFirstResponder() {
    return textField_->becomeFirstResponder();
}

bool QVEditorView::resignFirstResponder() {
    return textField_->resignFirstResponder();
}

void QVEditorView::insertString(const std::string&) {}

void QVEditorView::shouldClear() {}

void QVEditorView::parseText() {}

void QVEditorView::processTextManagerInfo(const QVTextManagerInfo&) {}

void QVEditorView::didTapOnHelp() {
    if (delegate_) delegate_->didHitEditorHelp();
}

bool QVEditorView::textFieldShouldBeginEditing(platform::ui::TextField&) {
    if (delegate_) delegate_->showingKeyboard();
    return true;
}

void QVEditorView::textFieldDidEndEditing(platform::ui::TextField&) {
    if (delegate_ && !fakeKeyboardClose_) delegate_->didHitKeyboardKey();
}

bool QVEditorView::textFieldShouldReturn(platform::ui::TextField&) {
    textField_->resignFirstResponder();
    return true;
}
