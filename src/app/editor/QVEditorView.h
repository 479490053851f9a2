// The query editor: the text field across the top of the main screen in which queries are typed, with
// its grammar-help button. It hands the text to query understanding after a pause and each answer to
// its delegate (QVEditorProtocol.h, the main view controller).
#pragma once

#include "app/editor/QVEditorProtocol.h"
#include "app/input/QVCustomSwipeTextField.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "query/QVTextManager.h"
#include "ui/Color.h"
#include "ui/View.h"
#include "ui/controls/Button.h"

#include <memory>
#include <string>

class QVEditorView : public platform::ui::View,
                     public platform::ui::TextFieldDelegate,
                     public QVCustomSwipeTextFieldProtocol,
                     public QVTextManagerTarget {
public:
    static std::shared_ptr<QVEditorView> create(const platform::ui::Rect& frame = {}) {
        return std::make_shared<QVEditorView>(frame);
    }
    explicit QVEditorView(const platform::ui::Rect& frame = {});
    ~QVEditorView() override;

    void layoutSubviews() override;
    // A null colour is ignored.
    void setTextColor(const platform::ui::Color* color);

    QVEditorProtocol* delegate() const { return delegate_; }
    void setDelegate(QVEditorProtocol* delegate) { delegate_ = delegate; }

    // --- First responder: passed to the text field.
    bool canBecomeFirstResponder() const override;
    bool canResignFirstResponder() const override;
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;

    // Inserts text at the cursor as a paste (the keyboard bar's keys, the locator).
    void insertString(const std::string& text);
    // The swipe on the field: the text becomes "0".
    void shouldClear() override;
    // Normalises the text and submits it.
    void parseText();
    // The text manager's answer, on the main thread.
    void processTextManagerInfo(const QVTextManagerInfo& info);
    void processTextManagerInfo(const std::shared_ptr<QVTextManagerInfo>& info) override;
    void didTapOnHelp();

    // The text normalised for analysis (steps of parseText, without submitting it): an empty text as "0",
    // XML's specials escaped, thin and four-per-em spaces as spaces, then prepared as the converter
    // prepares its queries (preparedQueryText, QueryText.h).
    static std::string normalizedQueryText(const std::string& text);
    // The pause after the last keystroke before the text is submitted: 0.2 s on the faster device
    // generations, 0.4 s on the others.
    static double pauseInterval();
    bool hasPendingPause() const { return keypressTimer_ != nullptr; }
    // The manager the text goes to; the shared one when none is set (a test's own, not owned).
    void setTextManager(QVTextManager* manager) { textManager_ = manager; }
    // The last text handed to the text manager, for tests.
    const std::string& lastSubmittedText() const { return lastSubmittedText_; }
    bool isFakeKeyboardClose() const { return fakeKeyboardClose_; }

    // --- Text-field delegate.
    bool textFieldShouldBeginEditing(platform::ui::TextField& field) override;
    void textFieldDidEndEditing(platform::ui::TextField& field) override;
    bool textFieldShouldReturn(platform::ui::TextField& field) override;
    // A control character or a text past the query limit did not go in: the key beep says so.
    void textFieldDidRefuseInput(platform::ui::TextField& field) override;

    const std::shared_ptr<QVCustomSwipeTextField>& textField() const { return textField_; }
    const std::shared_ptr<platform::ui::Button>& helpButton() const { return helpButton_; }

private:
    std::shared_ptr<QVCustomSwipeTextField> textField_;
    std::shared_ptr<platform::ui::Button> helpButton_;
    QVEditorProtocol* delegate_ = nullptr;  // not owned
    void textInputDidChange();
    void switchKeyboardType(platform::ui::KeyboardType type);
    void timerFireMethod();

    std::shared_ptr<platform::Timer> keypressTimer_;  // the pending pause, null when none is armed
    bool fakeKeyboardClose_ = false;                  // the keyboard closes and reopens to change its type
    platform::NotificationCenter::Token textChangeToken_ = 0;
    QVTextManager* textManager_ = nullptr;  // null: the shared one
    std::string lastSubmittedText_;
    // The analysis under way and whether its answer has been handled: scripts that drive the screen
    // wait for it as for any background work.
    std::shared_ptr<QVTextManagerOperation> pendingAnalysis_;
    bool pendingAnswered_ = false;
    int backgroundWorkToken_ = 0;
};
