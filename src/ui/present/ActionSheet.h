// A sheet of choices that slides up from the bottom of the window (onto the keyboard while that is
// up): a title, then buttons, the
// destructive one red, the cancel one dark. Numbering: the destructive button first (0) when there is
// one, the others in the order added, the cancel button last unless its index is set to one of them.
// A tap on a button tells the delegate which was clicked, then the sheet slides away and the delegate
// hears it is gone; Escape taps the cancel button, when there is one. The sheet is a view: views added to it
// show between its title and its buttons, and a title of several lines (empty ones too) makes room for them.
// It lies on the window's overlay level (Application.h) over a dimming view; buttons carry the identifiers
// "sheet.button.N". While the interface turns it is out of sight; once the turn is over it rests again at
// the bottom of the window's new shape (or on the keyboard), as wide as the view it was shown in is there.
#pragma once

#include "ui/present/Panel.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::ui {

class ActionSheet;

class ActionSheetDelegate {
public:
    virtual ~ActionSheetDelegate() = default;
    virtual void actionSheetClickedButtonAtIndex(ActionSheet&, int /*index*/) {}
    virtual void actionSheetDidDismissWithButtonIndex(ActionSheet&, int /*index*/) {}
};

class ActionSheet : public View {
public:
    static constexpr double kSlideDuration = 0.3;

    // The delegate is not owned. While shown the sheet keeps itself alive.
    static std::shared_ptr<ActionSheet> create(std::string title, ActionSheetDelegate* delegate,
                                               std::optional<std::string> cancelButtonTitle,
                                               std::optional<std::string> destructiveButtonTitle,
                                               std::vector<std::string> otherButtonTitles = {});
    ActionSheet() = default;
    ~ActionSheet() override;

    const std::string& title() const { return title_; }
    void setTitle(std::string title) { title_ = std::move(title); }
    ActionSheetDelegate* delegate() const { return delegate_; }
    void setDelegate(ActionSheetDelegate* delegate) { delegate_ = delegate; }
    PanelStyle actionSheetStyle() const { return style_; }
    void setActionSheetStyle(PanelStyle style) { style_ = style; }

    // Adds a button before the cancel button (when that is last); answers its index.
    int addButtonWithTitle(std::string title);
    int numberOfButtons() const { return static_cast<int>(buttonTitles().size()); }
    std::vector<std::string> buttonTitles() const;
    std::string buttonTitleAtIndex(int index) const;
    // -1 when there is none.
    int cancelButtonIndex() const;
    void setCancelButtonIndex(int index) { cancelIndex_ = index; }
    int destructiveButtonIndex() const { return destructive_ ? 0 : -1; }
    int firstOtherButtonIndex() const;

    bool isVisible() const { return visible_; }
    // Slides up over the window view belongs to (the application's overlay level when it has one).
    void showInView(View& view);
    // Slides away without a click (the delegate hears only the dismissal).
    void dismissWithClickedButtonIndex(int index, bool animated);

    void layoutSubviews() override;

private:
    // A tap on the button at index: the delegate hears the click, then the sheet slides away.
    void clickButton(int index);
    // Where the sheet rests on overlay for the view it was shown in: at the bottom of the window or on
    // the keyboard, as wide as that view.
    Rect restingFrame(View& overlay) const;
    void hideWhileTurning();
    void showWhatTurningHid();
    // After a turn: the dimming covers the window's new shape and the sheet rests in it.
    void interfaceDidTurn();
    void stopObservingTurns();

    std::string title_;
    ActionSheetDelegate* delegate_ = nullptr;
    PanelStyle style_ = PanelStyle::Default;
    bool destructive_ = false;
    std::vector<std::string> titles_;  // the destructive one, then the others, in order
    std::optional<std::string> cancelTitle_;
    std::optional<int> cancelIndex_;  // set explicitly
    bool visible_ = false;
    std::shared_ptr<detail::PanelView> panel_;
    std::shared_ptr<View> dim_;
    std::weak_ptr<View> shownIn_;  // the view it was shown in, which its width follows
    std::vector<std::weak_ptr<View>> hiddenWhileTurning_;  // what it shows, out of sight during a turn
};

}  // namespace platform::ui
