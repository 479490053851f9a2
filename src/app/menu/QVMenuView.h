// The category menu: two wheels (the categories' icons inside, their names outside) over a background
// picture, with the settings, help, sound and action buttons. It reports a chosen category to its
// delegate (QVMenuProtocol.h) once the chosen icon's spin has ended. The wheels are QVWheelView.h's.
//
// Each wheel has ten slices (QVMenuIconSliceLayer.h); the menu list (the shown categories in the
// user's order) is spread over them and recycled through the hidden sector, so it may be longer than
// ten: a slice coming out of that sector takes the entry next to its neighbour's. The name wheel
// follows every turn of the icon wheel the other way. Sizes are fixed per device and orientation.
#pragma once

#include "app/menu/QVMenuIconSliceLayer.h"
#include "app/menu/QVMenuProtocol.h"
#include "app/menu/QVWheelView.h"
#include "app/settings/QVPreferencesProtocol.h"
#include "ui/Animation.h"
#include "ui/Color.h"
#include "ui/Image.h"
#include "ui/Layer.h"
#include "ui/View.h"
#include "ui/controls/Button.h"

#include <memory>
#include <vector>

class QVMenuView : public platform::ui::View,
                   public QVPreferencesProtocol,
                   public QVWheelDataProtocol,
                   public QVWheelViewDelegate,
                   public platform::ui::AnimationDelegate {
public:
    // Slices of each wheel.
    static constexpr unsigned kSliceCount = 10;
    // The value under kAnimationIdKey that marks the selection spin.
    static constexpr const char* kAnimationIdKey = "ANIMATION_ID";
    static constexpr const char* kSelectionAnimationId = "SELECTION_ANIMATION_ID";

    static std::shared_ptr<QVMenuView> create(const platform::ui::Rect& frame = {}) {
        return std::make_shared<QVMenuView>(frame);
    }
    // Builds the layers, both wheels and the buttons.
    explicit QVMenuView(const platform::ui::Rect& frame = {});
    ~QVMenuView() override;

    // Re-reads the category list, lays out and reloads everything, then turns the icon wheel to the
    // category it should show.
    void layoutSubviews() override;
    // The category list changed: lays out again.
    void didChangePreferences() override;
    // Hides the name wheel / shows it and refreshes the sound button.
    void transitionOut();
    void transitionIn();
    // Stores the category the wheel should show, without turning it.
    void setWheelFlagPositionOnUnitType(int type);
    // Stores it and turns the icon wheel 36 degrees at a time until that category is selected, at most
    // once round the list.
    void setWheelPositionOnUnitType(int type);
    // The category of the icon wheel's selected slice; 0 while none has been selected.
    int selectedType() const;
    // The sound button's pictures follow the setting kQVSoundsKey.
    void updateSoundButton();

    // A category's icon: type 0 normal, 1 selected (tinted); nothing without an icon.
    static std::shared_ptr<const platform::ui::Image> iconForUnitType(int unitType, int iconType);
    // A category's name picture for the name wheel, in the interface language; nothing for a number
    // that names no category.
    static std::shared_ptr<const platform::ui::Image> sliceIconForUnitType(int unitType);

    // --- The buttons' actions.
    void preferencesButtonTouched();
    void helpButtonTouched();
    void soundOnOffTouched();
    void actionTouched();
    // Chooses the selected slice, as a tap on its icon does.
    void didSelectInvisibleButton();

    // --- Animations: the selected icon's slow pulse, and the chosen icon's spin (0.3 s, with a
    // tick) whose end reports the category.
    static void pulseAnimationForLayer(platform::ui::Layer& layer);
    void selectionAnimationForSlice(QVMenuIconSliceLayer& slice);
    void animationDidStop(const platform::ui::Animation& animation, bool finished) override;

    // --- The wheels' data source and delegate.
    std::shared_ptr<QVWheelSliceLayer> wheelViewSliceAtIndex(QVWheelView& wheel, int index) override;
    unsigned numberOfSlicesInWheelView(QVWheelView& wheel) override;
    void wheelViewDidSelectSliceAtIndex(QVWheelView& wheel, int index) override;
    void wheelViewSliceDidRichSelectionAngle(QVWheelView& wheel, QVWheelSliceLayer& slice) override;
    void wheelViewSliceDidLeaveSelectionAngle(QVWheelView& wheel, QVWheelSliceLayer& slice) override;
    void wheelViewWillTurnToAngle(QVWheelView& wheel, double angle) override;
    void wheelViewDidTurnToAngle(QVWheelView& wheel, double angle) override;
    void wheelViewDidEndMovingWheelFromLocation(QVWheelView& wheel, platform::ui::Point location) override;
    void wheelViewSliceComingOutOfDeadZoneWithAngle(QVWheelView& wheel, QVWheelSliceLayer& slice,
                                                    double angle) override;
    void wheelViewDidReloadData(QVWheelView& wheel) override;

    QVMenuProtocol* delegate() const { return delegate_; }
    void setDelegate(QVMenuProtocol* delegate) { delegate_ = delegate; }
    bool animatingOnSelection() const { return animatingOnSelection_; }
    void setAnimatingOnSelection(bool animating) { animatingOnSelection_ = animating; }
    const std::shared_ptr<platform::ui::Button>& preferencesButton() const { return preferencesButton_; }
    int lastSelectedType() const { return lastSelectedType_; }

    // --- What the menu holds, for its owner and tests.
    const std::vector<int>& favoriteUnits() const { return favoriteUnits_; }
    const std::shared_ptr<QVWheelView>& iconWheelView() const { return iconWheelView_; }
    const std::shared_ptr<QVWheelView>& nameWheelView() const { return nameWheelView_; }
    const std::shared_ptr<platform::ui::Layer>& menuBackgroundLayer() const { return menuBackgroundLayer_; }
    const std::shared_ptr<platform::ui::Layer>& menuOverlayLayer() const { return menuOverlayLayer_; }
    const std::shared_ptr<platform::ui::Button>& helpButton() const { return helpButton_; }
    const std::shared_ptr<platform::ui::Button>& soundButton() const { return soundButton_; }
    const std::shared_ptr<platform::ui::Button>& actionButton() const { return actionButton_; }
    const std::shared_ptr<platform::ui::Button>& invisibleNameWheelSelectionButton() const {
        return invisibleNameWheelSelectionButton_;
    }
    bool isSettingLastSelectedType() const { return isSettingLastSelectedType_; }
    int lastSelectedTypeCounter() const { return lastSelectedTypeCounter_; }
    // The icon wheel's slice at index (null out of range).
    QVMenuIconSliceLayer* iconSlice(int index) const;
    QVMenuIconSliceLayer* nameSlice(int index) const;

protected:
    std::shared_ptr<platform::ui::Layer> menuBackgroundLayer_;
    std::shared_ptr<platform::ui::Layer> menuOverlayLayer_;
    std::vector<int> favoriteUnits_;  // the menu's categories in menu order, re-read at each layout
    std::shared_ptr<QVWheelView> iconWheelView_;
    std::shared_ptr<QVWheelView> nameWheelView_;
    std::shared_ptr<platform::ui::Layer> nameWheelMask_;
    std::shared_ptr<platform::ui::Button> preferencesButton_, helpButton_, soundButton_, actionButton_;
    QVMenuProtocol* delegate_ = nullptr;  // not owned
    std::shared_ptr<platform::ui::Button> invisibleNameWheelSelectionButton_;
    int lastSelectedType_ = 0;  // the category the wheel should show, or the last one chosen; 0 none
    bool isSettingLastSelectedType_ = false;
    bool animatingOnSelection_ = false;
    int lastSelectedTypeCounter_ = 0;

private:
    // The wheels' settings for the current orientation.
    void applyWheelSettings();
    // The name wheel lowest of all (portrait), or right above the icon wheel (landscape).
    void placeNameWheel(bool lowest);
    // The list entry a slice shows; n is never 0 (an empty list reads as every category).
    int entry(int position) const;
    QVMenuIconSliceLayer* selectedIconSlice() const;
    // The weak handle animations keep to the menu.
    std::weak_ptr<platform::ui::AnimationDelegate> animationDelegate();
};
