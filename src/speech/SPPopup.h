// The speech client's own modal pop-ups, as behaviour without a screen: SPPopup shows and dismisses
// itself with the timing of its animations, owning itself while shown, and tells its delegate on
// the run loop when it is about to appear, has appeared, is about to go and is gone; SPLoadingPopup
// is the "Loading..." pop-up shown while a text is sent for speaking, whose button cancels.
// Main thread only.
#pragma once

#include "platform/RunLoop.h"

#include <memory>
#include <string>

class SPPopup;

// A button of a pop-up: its title and whether it takes presses.
struct SPPopupButton {
    std::string title;
    bool enabled = true;
};

// All calls are optional.
class SPPopupDelegate {
public:
    virtual ~SPPopupDelegate() = default;
    virtual void willPresentPopup(SPPopup*) {}
    virtual void didPresentPopup(SPPopup*) {}
    virtual void willDismissPopup(SPPopup*) {}
    virtual void didDismissPopup(SPPopup*) {}
    // button: the one pressed, or nullptr when the program pressed for the user.
    virtual void popupDidPressButton(SPPopup*, SPPopupButton* /*button*/) {}
};

// What a loading pop-up's delegate may answer besides: its button was pressed to cancel.
class SPLoadingPopupDelegate : public SPPopupDelegate {
public:
    virtual void popupDidCancel(SPPopup*) {}
};

class SPPopup : public std::enable_shared_from_this<SPPopup> {
protected:
    struct Key {  // make() only
        explicit Key() = default;
    };

public:
    // The appear animation grows the box past its size, back under it, then to it; dismissing
    // shrinks and fades it.
    static constexpr double kAppearSeconds = 0.2 + 1.0 / 15 + 2.0 / 15;
    static constexpr double kDismissSeconds = 0.3;

    static std::shared_ptr<SPPopup> make();
    explicit SPPopup(Key);
    virtual ~SPPopup();
    SPPopup(const SPPopup&) = delete;
    SPPopup& operator=(const SPPopup&) = delete;

    // Shows the pop-up (it keeps itself until dismissed): willPresentPopup now, didPresentPopup
    // once the appear animation has run.
    void show();
    // willDismissPopup now; at once without animation, or after the dismiss animation, the pop-up is
    // no longer showing, didDismissPopup follows and the pop-up lets go of itself.
    void dismiss(bool animated = true);
    bool isShowing() const { return showing_; }

    virtual void pressButton(SPPopupButton* sender);

    const std::string& title() const { return title_; }
    void setTitle(std::string title) { title_ = std::move(title); }
    SPPopupButton& button() { return button_; }
    SPPopupDelegate* delegate() const { return delegate_; }
    void setDelegate(SPPopupDelegate* delegate) { delegate_ = delegate; }

private:
    void endDismiss();

    std::string title_ = " ";
    SPPopupButton button_;
    SPPopupDelegate* delegate_ = nullptr;  // not owned
    bool showing_ = false;
    bool dismissing_ = false;
    std::shared_ptr<SPPopup> self_;  // while shown
    std::shared_ptr<platform::Timer> animation_;
};

class SPLoadingPopup : public SPPopup {
public:
    static std::shared_ptr<SPLoadingPopup> make();
    explicit SPLoadingPopup(Key);

    // Dismisses the pop-up.
    void cancel();
    // Asks a loading delegate to cancel (popupDidCancel); other delegates are not asked.
    void pressButton(SPPopupButton* sender) override;
};
