// The category menu: two wheels (the categories' icons inside, their names outside) over a background
// picture, with the settings, help, sound and action buttons. It reports a chosen category to its
// delegate (QVMenuProtocol.h) once the chosen icon's spin has ended. The wheels are QVWheelView.h's.
#pragma once

#include "app/menu/QVMenuProtocol.h"
#include "app/settings/QVPreferencesProtocol.h"
#include "ui/Layer.h"
#include "ui/View.h"
#include "ui/controls/Button.h"

#include <memory>
#include <vector>

class QVWheelView;

class QVMenuView : public platform::ui::View, public QVPreferencesProtocol {
public:
    static std::shared_ptr<QVMenuView> create(const platform::ui::Rect& frame = {}) {
        return std::make_shared<QVMenuView>(frame);
    }
    explicit QVMenuView(const platform::ui::Rect& frame = {});
    ~QVMenuView() override;

    // Re-reads the category list, lays out and reloads everything.
    void layoutSubviews() override;
    // The category list changed: lays out again.
    void didChangePreferences() override;
    // Hides the name wheel / shows it and refreshes the sound button.
    void transitionOut();
    void transitionIn();
    // Stores the category the wheel should show, without turning it.
    void setWheelFlagPositionOnUnitType(int type);
    // Stores it and turns the icon wheel until that category is selected.
    void setWheelPositionOnUnitType(int type);
    // The category of the icon wheel's selected slice.
    int selectedType() const;
    void updateSoundButton();

    QVMenuProtocol* delegate() const { return delegate_; }
    void setDelegate(QVMenuProtocol* delegate) { delegate_ = delegate; }
    bool animatingOnSelection() const { return animatingOnSelection_; }
    void setAnimatingOnSelection(bool animating) { animatingOnSelection_ = animating; }
    const std::shared_ptr<platform::ui::Button>& preferencesButton() const { return preferencesButton_; }
    int lastSelectedType() const { return lastSelectedType_; }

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
};
