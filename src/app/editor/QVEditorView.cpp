/*
 * Implements the query editor. Each text change arrives as a text-field notification and restarts
 * a one-shot pause timer. When the pause ends, the text is normalised and submitted to a text
 * manager. The answer comes back through processTextManagerInfo, and a single command is passed to
 * the delegate. The view also switches the keyboard type with the text's shape, and it reports a
 * pending analysis as background work.
 */
#include "app/editor/QVEditorView.h"
#include "app/QVLocalized.h"

#include "model/commands/QVCommandNode.h"
#include "model/services/QVPreferenceKeys.h"
#include "platform/Bundle.h"
#include "platform/PlatformNotifications.h"
#include "platform/Text.h"
#include "platform/UserDefaults.h"
#include "query/QueryLimits.h"
#include "query/QueryText.h"
#include "toolkit/device/iOSUtils.h"
#include "toolkit/images/QVImageLoader.h"
#include "toolkit/sounds/QVAppAudio.h"
#include "ui/present/Scenario.h"

#include <chrono>

using platform::ui::Color;
using platform::ui::Rect;

namespace {

// The search resumes after the inserted text, so a replacement that contains the searched text is
// not matched again: "a&b" becomes "a&amp;b", not an endless run of "&amp;amp;".
void replaceAll(std::u16string& text, std::u16string_view from, std::u16string_view to) {
    for (size_t at = text.find(from); at != std::u16string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

}  // namespace

QVEditorView::QVEditorView(const Rect& frame)
    : View(frame),
      textField_(QVCustomSwipeTextField::create(frame)),
      helpButton_(platform::ui::Button::create()) {
    textField_->setIdentifier("textField");
    textField_->setTextColor(Color::white(0.1f, 1));
    textField_->setFont(platform::ui::Font::boldSystemFont(16));
    textField_->setTextAlignment(platform::ui::TextAlignment::Left);
    textField_->setBackgroundColor(Color::clear());
    textField_->setClearButtonMode(platform::ui::TextFieldViewMode::Always);
    textField_->setReturnKeyType(platform::ui::ReturnKeyType::Done);
    textField_->setKeyboardType(platform::ui::KeyboardType::NumbersAndPunctuation);
    // A longer text would be refused as a query: the field stops there.
    textField_->setMaximumLength(kQueryMaximumCharacters);
    textField_->setDelegate(this);
    textField_->setSwipeDelegate(this);
    textField_->setAccessibilityLabel(localized("TEXTFIELD_HELP_TITLE"));

    helpButton_->setIdentifier("editorHelpButton");
    helpButton_->setBackgroundColor(Color::clear());
    auto& images = QVImageLoader::sharedImageLoader();
    helpButton_->setImage(images.resourceImageNamed("editor_pen_normal", "png", false));
    helpButton_->setImage(images.resourceImageNamed("editor_pen_highlighted", "png", false),
                          platform::ui::kControlStateHighlighted);
    helpButton_->addTarget(this, platform::ui::kControlEventTouchUpInside,
                           [this](auto&&...) { didTapOnHelp(); });
    helpButton_->setAccessibilityLabel(localized("HELP_BUTTON_TITLE"));

    addSubview(textField_);
    addSubview(helpButton_);
    // Listens only to this field's change notifications; every change, typed or posted by
    // shouldClear, restarts the pause.
    textChangeToken_ = platform::NotificationCenter::defaultCenter().addObserver(
        kTextFieldTextDidChangeNotification, textField_.get(),
        [this](const platform::Notification&) { textInputDidChange(); }, this);
    // Reports the editor as busy while the analysis is still running, or while it has delivered an
    // answer that processTextManagerInfo has not yet handled.
    backgroundWorkToken_ = platform::ui::Scenario::registerBackgroundWork([this] {
        if (!pendingAnalysis_) return false;
        return !pendingAnalysis_->isFinished() ||
               (pendingAnalysis_->hasDeliveredAnswer() && !pendingAnswered_);
    });
}

QVEditorView::~QVEditorView() {
    // Unregisters the callbacks that capture this before anything else, so none of them can run
    // against a view being destroyed.
    platform::ui::Scenario::unregisterBackgroundWork(backgroundWorkToken_);
    platform::NotificationCenter::defaultCenter().removeObserver(textChangeToken_);
    if (keypressTimer_) keypressTimer_->invalidate();
    textField_->setDelegate(nullptr);
    textField_->setSwipeDelegate(nullptr);
}

void QVEditorView::layoutSubviews() {
    // The background tile is looked up on each layout, and the colour is kept as it was when the
    // image is missing.
    if (auto tile = QVImageLoader::sharedImageLoader().resourceImageNamed("editor_background", "png", true)) {
        setBackgroundColor(Color::patternImage(tile));
    }
    const Rect b = bounds();
    // In a 320×44 editor the help button is a 24×44 strip at the left, and the field is 256 wide
    // starting at x 32 with a height of 28.
    helpButton_->setFrame(Rect(0, 0, 24, b.height()));
    textField_->setFrame(Rect(32, 14, b.width() - 64, b.height() - 16));
}

void QVEditorView::setTextColor(const Color* color) {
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
    // The stored preference chooses the keyboard's look each time editing starts, so a changed
    // setting shows at the next opening.
    const bool fresh = platform::UserDefaults::standardUserDefaults().boolForKey(kQVFreshKeyboardStyleKey);
    textField_->setKeyboardAppearance(fresh ? platform::ui::KeyboardAppearance::Alert
                                            : platform::ui::KeyboardAppearance::Default);
    return textField_->becomeFirstResponder();
}

bool QVEditorView::resignFirstResponder() {
    return textField_->resignFirstResponder();
}

void QVEditorView::insertString(const std::string& text) {
    // The field's own insertion replaces the selection and announces the change as typing does,
    // without going through the desktop's clipboard.
    textField_->insertText(text);
}

void QVEditorView::shouldClear() {
    textField_->setText("0");
    // Text set from code announces nothing: the pause starts as if it had been typed.
    platform::NotificationCenter::defaultCenter().post(kTextFieldTextDidChangeNotification, textField_.get());
}

double QVEditorView::pauseInterval() {
    return iOSUtils::isModernHardware() ? 0.2 : 0.4;
}

void QVEditorView::switchKeyboardType(platform::ui::KeyboardType type) {
    // Raised only for the duration of the close-and-reopen, so that textFieldDidEndEditing does
    // not report it to the delegate as the user closing the keyboard.
    fakeKeyboardClose_ = true;
    textField_->setKeyboardType(type);
    // Only a keyboard that shows is closed and reopened (to show the new type); a field that is not
    // being edited takes the type the next time it is.
    if (textField_->isFirstResponder()) {
        textField_->resignFirstResponder();
        textField_->becomeFirstResponder();
    }
    fakeKeyboardClose_ = false;
}

void QVEditorView::textInputDidChange() {
    const std::u16string& text = textField_->utf16Text();
    // An empty field offers the numbers keyboard, and a text ending in a space offers the default
    // one. Other texts keep whatever type the field already has.
    if (text.empty()) {
        switchKeyboardType(platform::ui::KeyboardType::NumbersAndPunctuation);
    } else if (text.back() == u' ') {
        switchKeyboardType(platform::ui::KeyboardType::Default);
    }
    // Cancels the previous pause, so only the last keystroke of a burst leads to a submission.
    if (keypressTimer_) {
        keypressTimer_->invalidate();
        keypressTimer_.reset();
    }
    // Converts the pause in seconds to the clock's duration, for example 0.2 to 200 ms.
    const auto interval =
        std::chrono::duration_cast<platform::Clock::duration>(std::chrono::duration<double>(pauseInterval()));
    keypressTimer_ =
        platform::Timer::scheduledTimer(interval, false, [this](platform::Timer&) { timerFireMethod(); });
}

void QVEditorView::timerFireMethod() {
    // Drops the timer before parsing, so hasPendingPause is false once the text has gone.
    if (keypressTimer_) {
        keypressTimer_->invalidate();
        keypressTimer_.reset();
    }
    parseText();
}

std::string QVEditorView::normalizedQueryText(const std::string& typed) {
    // An empty text is analysed as "0", the same text shouldClear puts in the field.
    std::u16string text = platform::utf16FromUtf8(typed.empty() ? std::string("0") : typed);
    // The analysers read XML: escape its specials, the ampersand first.
    replaceAll(text, u"&", u"&amp;");
    replaceAll(text, u"\"", u"&quot;");
    replaceAll(text, u">", u"&gt;");
    replaceAll(text, u"<", u"&lt;");
    // Thin spaces and four-per-em spaces become plain spaces so the analysers see ordinary word
    // breaks.
    replaceAll(text, u"\u2009", u" ");
    replaceAll(text, u"\u2005", u" ");
    // The rest as the converter has it: the numbers stay as typed for the grammar and the calculator
    // to read by the language's rules ("2,5 kg" is 2.5 kg in English too).
    return preparedQueryText(platform::utf8FromUtf16(text));
}

void QVEditorView::parseText() {
    lastSubmittedText_ = normalizedQueryText(textField_->text());
    // An aliasing pointer: it shares ownership with the view but points at its text-manager-target
    // base, so the request keeps the whole editor alive.
    std::shared_ptr<QVTextManagerTarget> self(shared_from_this(), static_cast<QVTextManagerTarget*>(this));
    QVTextManager& manager = textManager_ ? *textManager_ : QVTextManager::sharedManager();
    // Cleared before submitting, so the background-work check counts the new analysis as
    // unanswered.
    pendingAnswered_ = false;
    pendingAnalysis_ =
        manager.process(std::make_shared<QVTextRequest>(QVTextRequest{lastSubmittedText_, self}));
}

void QVEditorView::processTextManagerInfo(const std::shared_ptr<QVTextManagerInfo>& info) {
    // Marks the analysis as handled even when the answer is null, so scripts stop waiting either
    // way.
    pendingAnswered_ = true;
    if (info) processTextManagerInfo(*info);
}

void QVEditorView::processTextManagerInfo(const QVTextManagerInfo& info) {
    if (!delegate_) return;
    // Nothing understood: the delegate is told so with a null command.
    if (!info.commandInfo()) {
        delegate_->commandForTextDidChange(nullptr);
        return;
    }
    auto root = QVCommandProcessor().contextualize(info.commandInfo()->command);
    // Only a Note root reaches the delegate, and it passes on its sole child. Any other root, or a
    // failed contextualisation, makes no call. A Note with two children sends null.
    if (!root || root->commandType() != QVCommandNode::Note) return;
    const auto& children = root->children();
    delegate_->commandForTextDidChange(children && children->size() == 1 ? children->front() : nullptr);
}

void QVEditorView::didTapOnHelp() {
    if (delegate_) delegate_->didHitEditorHelp();
}

bool QVEditorView::textFieldShouldBeginEditing(platform::ui::TextField&) {
    // Editing is always allowed; the delegate only hears that the keyboard is about to show.
    if (delegate_) delegate_->showingKeyboard();
    return true;
}

void QVEditorView::textFieldDidEndEditing(platform::ui::TextField&) {
    if (delegate_ && !fakeKeyboardClose_) delegate_->didHitKeyboardKey();
}

// Return closes the keyboard, which then arrives at textFieldDidEndEditing and is reported as a
// real close.
bool QVEditorView::textFieldShouldReturn(platform::ui::TextField&) {
    textField_->resignFirstResponder();
    return true;
}

void QVEditorView::textFieldDidRefuseInput(platform::ui::TextField&) {
    QVAppAudio::playKeyBeepSound();
}
