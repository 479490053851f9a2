// A key that also reports a long press (the keyboard bar's square/cube key switches with it).
#pragma once

#include "ui/controls/Button.h"

#include <memory>

class QVKeyboardLongTapUIButtonDelegate {
public:
    virtual ~QVKeyboardLongTapUIButtonDelegate() = default;
    // tag: the button's tag when the long press was seen.
    virtual void buttonDidLongTap(int tag) = 0;
};

class QVKeyboardLongTapUIButton : public platform::ui::Button {
public:
    static std::shared_ptr<QVKeyboardLongTapUIButton> create() {
        return std::make_shared<QVKeyboardLongTapUIButton>();
    }
    QVKeyboardLongTapUIButton();

    void longTapDetected();

    QVKeyboardLongTapUIButtonDelegate* delegate() const { return delegate_; }
    void setDelegate(QVKeyboardLongTapUIButtonDelegate* delegate) { delegate_ = delegate; }
    bool consumedTap() const { return consumedTap_; }

private:
    QVKeyboardLongTapUIButtonDelegate* delegate_ = nullptr;  // not owned
    bool consumedTap_ = false;  // the current press was already reported as a long tap
};
