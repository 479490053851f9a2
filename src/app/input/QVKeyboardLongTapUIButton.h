// A key that also reports a long press (the keyboard bar's square/cube key switches with it). A press
// held kLongTapDelay reports the long tap, loses its highlight and ends without its touch-up action.
#pragma once

#include "ui/GestureRecognizer.h"
#include "ui/controls/Button.h"

#include <memory>
#include <optional>

class QVKeyboardLongTapUIButtonDelegate {
public:
    virtual ~QVKeyboardLongTapUIButtonDelegate() = default;
    // tag: the button's tag when the long press was seen.
    virtual void buttonDidLongTap(int tag) = 0;
};

class QVKeyboardLongTapUIButton : public platform::ui::Button {
public:
    // How long a press is held before it counts as a long tap, in seconds.
    static constexpr double kLongTapDelay = 0.75;

    static std::shared_ptr<QVKeyboardLongTapUIButton> create() {
        return std::make_shared<QVKeyboardLongTapUIButton>();
    }
    QVKeyboardLongTapUIButton();
    ~QVKeyboardLongTapUIButton() override;

    // Runs from the main loop kLongTapDelay after touch-down unless the press ended before.
    void longTapDetected();

    QVKeyboardLongTapUIButtonDelegate* delegate() const { return delegate_; }
    void setDelegate(QVKeyboardLongTapUIButtonDelegate* delegate) { delegate_ = delegate; }
    bool consumedTap() const { return consumedTap_; }
    int tag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }

protected:
    bool beginTracking(const platform::ui::Touch& touch) override;
    void endTracking(const platform::ui::Touch& touch) override;
    void cancelTracking() override;

private:
    void cancelScheduledLongTap();

    QVKeyboardLongTapUIButtonDelegate* delegate_ = nullptr;  // not owned
    bool consumedTap_ = false;                    // the current press was already reported as a long tap
    bool endingLongTap_ = false;                  // the button itself is ending the press it reported
    std::optional<platform::ui::Touch> pressed_;  // the touch of the current press
    int tag_ = 0;
};
