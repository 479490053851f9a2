// Draws the speech pop-ups in the application's window: the presenter a program with a window
// installs (SPPopup::setPresenter). Each pop-up shown gets a further window at alert level that takes
// key status (and gives it back when the pop-up goes), the vignette, and the box with its title, its
// button or buttons, the speech mark and, for the loading and record pop-ups, the spinner, the
// microphone and the result mark. The drawing follows the pop-up's times and states and keeps no timer:
// the box grows in (scale 0.01 to 1.1, 0.9, 1) while the vignette fades in, shrinks to 0.6 and fades out
// when dismissed, and application-wide interaction is suspended meanwhile. Buttons carry the
// identifiers "speech.popup.button" and "speech.popup.cancel"; Escape presses the one that cancels
// (SPPopup::cancellingButton). The application's window lays its
// views out in the interface's orientation, so a box needs no turning of its own: when the interface
// turns, the vignette fills the turned window and the box moves to its middle. Main thread only.
#pragma once

#include "speech/SPPopup.h"
#include "speech/ui/SPPopupViews.h"
#include "ui/controls/Button.h"
#include "ui/controls/ImageView.h"
#include "ui/controls/Label.h"
#include "ui/present/Application.h"

#include <memory>
#include <vector>

namespace speechui {

// The views of one pop-up shown.
struct SPPopupViews {
    std::weak_ptr<SPPopup> popup;
    std::shared_ptr<platform::ui::View> window;
    std::shared_ptr<SPPopupBackgroundView> background;
    std::shared_ptr<SPPopupView> box;
    std::shared_ptr<platform::ui::Label> title;
    std::shared_ptr<platform::ui::Button> button;
    std::shared_ptr<platform::ui::Button> cancelButton;  // the record pop-up's, with Done
    std::shared_ptr<platform::ui::ImageView> logo;
    std::shared_ptr<SPLoadingIndicator> spinner;  // loading and record pop-ups
    std::shared_ptr<SPRecordPopupMicrophoneView> microphone;
    std::shared_ptr<platform::ui::Label> mark;
    bool ignoringInteraction = false;
};

class SPPopupScreen : public SPPopupPresenter {
public:
    static constexpr float kBoxWidth = 286;
    static constexpr float kBoxHeight = 180;
    // How long the record pop-up takes to change its layout or size.
    static constexpr double kLayoutSeconds = 0.2;

    explicit SPPopupScreen(platform::ui::Application& application);
    ~SPPopupScreen() override;
    SPPopupScreen(const SPPopupScreen&) = delete;
    SPPopupScreen& operator=(const SPPopupScreen&) = delete;

    // Installs this presenter; the one before comes back when it is destroyed.
    void install();

    // The views of a pop-up showing, or null.
    const SPPopupViews* viewsFor(const SPPopup& popup) const;
    // The button image for a state: 1 pressed, 0xFF000000 the default-button variant, else normal.
    static std::shared_ptr<const platform::ui::Image> buttonImageOfState(unsigned state);

    // SPPopupPresenter
    void popupShown(SPPopup& popup) override;
    void popupPresented(SPPopup& popup) override;
    void popupChanged(SPPopup& popup) override;
    void popupDismissing(SPPopup& popup, bool animated) override;
    void popupDismissed(SPPopup& popup) override;

private:
    SPPopupViews* find(const SPPopup& popup);
    void build(SPPopup& popup, SPPopupViews& views);
    // Puts the views in the pop-up's state; animated for the record pop-up's changes.
    void update(SPPopup& popup, SPPopupViews& views, bool animated);
    void layOut(SPPopup& popup, SPPopupViews& views);
    void suspend(SPPopupViews& views);
    void resume(SPPopupViews& views);
    // After the interface has turned: the vignette fills the window again and the boxes are centred.
    void interfaceTurned();

    platform::ui::Application& application_;
    std::vector<std::unique_ptr<SPPopupViews>> shown_;
    SPPopupPresenter* previous_ = nullptr;
    bool installed_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // for work queued on the loop
};

}  // namespace speechui
