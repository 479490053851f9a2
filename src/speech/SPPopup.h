// The speech client's own modal pop-ups, as behaviour without a screen: SPPopup shows and dismisses
// itself with the timing of its animations, owning itself while shown, and tells its delegate on
// the run loop when it is about to appear, has appeared, is about to go and is gone; SPLoadingPopup
// is the "Loading..." pop-up shown while a text is sent for speaking, whose button cancels;
// SPRecordPopup is shown while listening: Done ends the recording, Cancel cancels, and a result mark
// shows for a moment before it closes. Sizes are the box's and its buttons' in points, kept as plain
// values. Main thread only.
#pragma once

#include "platform/RunLoop.h"

#include <memory>
#include <string>

class SPPopup;

// What draws the pop-ups: a program with a window installs one (SPPopup::setPresenter); without one
// they run headless with the same timing. The drawing follows the pop-up's own times and states and
// keeps no timer: the appear animation begins at popupShown and lasts kAppearSeconds, the dismiss
// animation begins at popupDismissing and lasts kDismissSeconds when animated.
class SPPopupPresenter {
public:
    virtual ~SPPopupPresenter() = default;
    virtual void popupShown(SPPopup& popup) = 0;
    // The appear animation has ended (didPresentPopup follows).
    virtual void popupPresented(SPPopup& popup) = 0;
    // Title, buttons, level, state or mark changed.
    virtual void popupChanged(SPPopup& popup) = 0;
    virtual void popupDismissing(SPPopup& popup, bool animated) = 0;
    // The pop-up is gone (didDismissPopup follows).
    virtual void popupDismissed(SPPopup& popup) = 0;
};

// A button of a pop-up: its title, whether it takes presses, its place in the row and whether it is
// hidden (alpha 0).
struct SPPopupButton {
    std::string title;
    bool enabled = true;
    double x = 0;
    double width = 0;
    double alpha = 1;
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
    // The button that cancels, as Escape presses it; null when none does now (a plain pop-up's one
    // button is its delegate's to give a meaning).
    virtual SPPopupButton* cancellingButton() { return nullptr; }

    const std::string& title() const { return title_; }
    void setTitle(std::string title) {
        title_ = std::move(title);
        changed();
    }
    SPPopupButton& button() { return button_; }
    SPPopupDelegate* delegate() const { return delegate_; }
    void setDelegate(SPPopupDelegate* delegate) { delegate_ = delegate; }

    // The presenter every pop-up shown from now on draws through; null for none. Not owned.
    static void setPresenter(SPPopupPresenter* presenter);
    static SPPopupPresenter* presenter();

protected:
    // Tells the presenter that what the box shows has changed.
    void changed();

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
    virtual void cancel();
    // Asks a loading delegate to cancel (popupDidCancel); other delegates are not asked.
    void pressButton(SPPopupButton* sender) override;
    // Its one button.
    SPPopupButton* cancellingButton() override;
};

// The pop-up shown while listening. Recording (state 0) shows the microphone and its level; the
// session's end of recording (a press without a button) or Done moves it to processing (state 1),
// which shows the spinner; Cancel, or any press while processing, asks the delegate to cancel.
class SPRecordPopup : public SPLoadingPopup {
public:
    static constexpr double kWidth = 286;
    static constexpr double kHeight = 180;  // the box once recording is over; square while recording
    static constexpr double kButtonInset = 11;
    // How long the result mark shows before the pop-up goes.
    static constexpr double kMarkSeconds = 1.5;

    static std::shared_ptr<SPRecordPopup> make();
    explicit SPRecordPopup(Key);
    ~SPRecordPopup() override;

    // 0 recording, 1 processing.
    int state() const { return state_; }
    // Two buttons, Cancel and Done (the default), or the one Cancel button.
    bool showsDoneButton() const { return showsDoneButton_; }
    void setShowsDoneButton(bool shows);
    SPPopupButton& cancelButton() { return cancelButton_; }

    // The microphone's fill, 0 empty to 1 full.
    void setLevel(float level) {
        level_ = level;
        changed();
    }
    float level() const { return level_; }

    // Shows "Finished" with a tick or "Failed" with a cross, then goes kMarkSeconds later.
    void dismissWithSuccess(bool success);
    // Shows "Cancelled" with a cross, then goes kMarkSeconds later.
    void cancel() override;
    // sender: a button of this pop-up, or nullptr when the session ends the recording itself.
    void pressButton(SPPopupButton* sender) override;
    // Cancel beside Done while recording, else the one button; none once the result mark shows.
    SPPopupButton* cancellingButton() override;

    // What the box shows.
    const std::string& mark() const { return mark_; }
    bool markVisible() const { return markVisible_; }
    bool microphoneVisible() const { return microphoneVisible_; }
    bool spinnerAnimating() const { return spinnerAnimating_; }
    double width() const { return kWidth; }
    double height() const { return height_; }

private:
    void layoutButtons();
    void cancelPath();
    void donePath(SPPopupButton* sender);
    // The one full-width button of a box that is no longer recording.
    void singleButtonRow(std::string title);
    void dismissWithTitle(const std::string& title, const std::string& mark);

    int state_ = 0;
    bool showsDoneButton_ = true;
    SPPopupButton cancelButton_;
    float level_ = 0;
    std::string mark_;
    bool markVisible_ = false;
    bool microphoneVisible_ = true;
    bool spinnerAnimating_ = false;
    double height_ = kWidth;
    std::shared_ptr<platform::Timer> closing_;
};
