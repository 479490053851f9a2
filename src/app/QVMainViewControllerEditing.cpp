// The main screen's edit mode, the keyboard and the help overlays (QVMainViewController.h).
#include "app/QVMainViewController.h"

#include "app/QVScreen.h"
#include "model/commands/QVConversionDataManager.h"
#include "model/services/QVPreferenceKeys.h"
#include "platform/UserDefaults.h"
#include "toolkit/device/iOSUtils.h"
#include "toolkit/sounds/QVAppAudio.h"
#include "ui/present/Transition.h"
#include "ui/present/ViewAnimation.h"

using platform::ui::Color;
using platform::ui::Rect;
using Subtype = platform::ui::Transition::Subtype;

// ---------------------------------------------------------------- edit mode, keyboard, help overlays

void QVMainViewController::toggleEditMode() {
    QVAppAudio::playTickSound();
    // On first use the editor help opens once, and the stored flag is cleared so later launches
    // skip it.
    if (editorFirstLaunch_) {
        didHitEditorHelp();
        editorFirstLaunch_ = false;
        auto& defaults = platform::UserDefaults::standardUserDefaults();
        defaults.setBool(false, kQVEditorFirstLaunchKey);
        defaults.synchronize();
    }
    // Leaving edit mode with the help showing closes the help first.
    if (isEditing_ && showingEditorHelpView_) didHitEditorHelp();
    const float h = editorView_->frame().height();
    isEditing_ = !isEditing_;
    // The shift is half the editor height, and only when entering edit mode with editingLock_
    // clear. For example, a height of 88 gives a move of 44. The lock is set below on entering and
    // is cleared only in didHitKeyboardKey.
    const float move = isEditing_ && !editingLock_ ? h / 2 : 0;
    const bool editing = isEditing_;
    platform::ui::ViewAnimation::animate(kEditMoveDuration, [this, move] { moveSubViewsWithHeight(move); });
    platform::ui::ViewAnimation::animate(
        kEditMoveDuration, [this, move] { moveSubViewsWithHeight(move); },
        [this, editing](bool) {
            // The keyboard is raised or dropped in the animation's completion, after the views
            // have moved.
            if (editing) {
                editorView_->becomeFirstResponder();
            } else {
                editorView_->resignFirstResponder();
            }
        });
    visualizerView_->setNeedsLayout();
    visualizerView_->setNeedsDisplay();
    platform::ui::Accessibility::post(platform::ui::AccessibilityNotification::LayoutChanged);
    if (isEditing_) editingLock_ = true;
    editorOffset_ = isEditing_ ? kEditorHeight : 0;
    visualizerView_->showInfo(!isEditing_);
}

void QVMainViewController::didSwipeUp() {
    if (isEditing_) toggleEditMode();
}

void QVMainViewController::didSwipeDown() {
    if (!isEditing_) toggleEditMode();
}

QVMainViewController::KeyboardBarColours QVMainViewController::keyboardBarColours(bool tablet,
                                                                                  bool freshStyle) {
    // Returns three gradient colours for the bar. A tablet ignores freshStyle, and a phone picks
    // the solid set or the translucent one.
    if (tablet) {
        return {Color::rgba(0.749f, 0.749f, 0.749f, 1), Color::rgba(0.616f, 0.612f, 0.655f, 1),
                Color::rgba(0.525f, 0.522f, 0.561f, 1)};
    }
    if (!freshStyle) {
        return {Color::rgba(0.756f, 0.780f, 0.807f, 1), Color::rgba(0.628f, 0.658f, 0.702f, 1),
                Color::rgba(0.506f, 0.537f, 0.587f, 1)};
    }
    return {Color::rgba(1, 1, 1, 0.25f), Color::rgba(0, 0, 0, 0.85f), Color::rgba(0, 0, 0, 0.75f)};
}

void QVMainViewController::showingKeyboard() {
    const auto colours = keyboardBarColours(
        QVScreen::isTablet(),
        platform::UserDefaults::standardUserDefaults().boolForKey(kQVFreshKeyboardStyleKey));
    if (const auto& gradient = keyboardBar_->gradientLayer()) {
        gradient->setColors({colours[0], colours[1], colours[2]});
        // The first stop ends at 2.5% of the bar's height, and the rest blends from the second
        // colour to the third.
        gradient->setLocations({0, 0.025f, 1});
    }
}

void QVMainViewController::didHitKeyboardKey() {
    auto& data = QVConversionDataManager::sharedManager();
    data.saveToPreferences();
    const float h = editorView_->frame().height() / 2;
    // Ends editing without toggleEditMode. The views move back up by half the editor height, the
    // lock clears, the bar pushes away, and isEditing_ is set false directly.
    platform::ui::ViewAnimation::animate(kEditMoveDuration, [this, h] { moveSubViewsWithHeight(-h); });
    platform::ui::ViewAnimation::animate(kEditMoveDuration, [this, h] { moveSubViewsWithHeight(-h); });
    editingLock_ = false;
    addPushTransition(*keyboardBar_->layer(), Subtype::FromBottom, 0.05,
                      platform::ui::TimingFunction::easeOut());
    keyboardBar_->setHidden(true);
    isEditing_ = false;
    if (showingEditorHelpView_) didHitEditorHelp();
    // On a phone with the explorer open, it refreshes with the query's result.
    if (!QVScreen::isTablet() && isExploring_) updateExplorerWithAnimation(true);
    data.saveToPreferences();
    visualizerView_->showInfo(true);
    // The query is done: the notice it raised while the person typed shows now.
    if (newUnitsAlertWaiting_) showNewStandardUnitsAlertIfNeeded();
}

void QVMainViewController::didHitEditorHelp() {
    QVAppAudio::playTickSound();
    const bool hiding = showingEditorHelpView_;
    // Toggles the help: hiding pushes from the bottom and showing from the top.
    addPushTransition(*editorHelpView_->layer(), hiding ? Subtype::FromBottom : Subtype::FromTop, 0.15);
    editorHelpView_->setHidden(hiding);
    showingEditorHelpView_ = !showingEditorHelpView_;
}

void QVMainViewController::hidingKeyboard() {}

void QVMainViewController::keyboardDidShow(const platform::Notification&) {
    const bool extended = platform::UserDefaults::standardUserDefaults().boolForKey(kQVExtendedKeyboardKey);
    // A push plays only with the extended keyboard preference on and when the bar's visibility
    // changes. In edit mode a hidden bar pushes in from the top; outside edit mode it pushes out
    // from the bottom.
    if (extended && (!isEditing_ || keyboardBar_->isHidden())) {
        if (isEditing_) {
            addPushTransition(*keyboardBar_->layer(), Subtype::FromTop, 0.12,
                              platform::ui::TimingFunction::easeOut());
        } else {
            addPushTransition(*keyboardBar_->layer(), Subtype::FromBottom, 0.12,
                              platform::ui::TimingFunction::easeIn());
        }
    }
    // The bar shows only while editing with the extended keyboard preference on.
    keyboardBar_->setHidden(!(isEditing_ && extended));
}

void QVMainViewController::moveSubViewsWithHeight(float height) {
    for (platform::ui::View* view : {static_cast<platform::ui::View*>(visualizerView_.get()),
                                     static_cast<platform::ui::View*>(unitsView_.get()),
                                     static_cast<platform::ui::View*>(menuView_.get()),
                                     static_cast<platform::ui::View*>(categoryExplorerView_.get())}) {
        // Views not yet created are skipped. Each present view's centre has height added to its y.
        if (!view) continue;
        const platform::ui::Point c = view->center();
        view->setCenter({c.x, c.y + height});
    }
}

void QVMainViewController::didEndGrammarHelp() {
    didHitEditorHelp();
}

std::vector<QVMainViewController::HelpFlash> QVMainViewController::helpFlashes() const {
    const platform::ui::Size screen = QVScreen::orientedScreenSize();
    const int mode = visualizerView_->currentMode();
    // The strip's flash uses the all-help text when currentMode is 3 or 4. Each flash's frame is
    // inset by frameWithFrame.
    std::vector<HelpFlash> flashes{{mode == 3 || mode == 4 ? "VISUALIZER_ALL_HELP" : "VISUALIZER_HELP",
                                    frameWithFrame(visualizerView_->frame(), 10), 0.5f}};
    if (isExploring_) {
        if (QVScreen::isTablet() && !QVScreen::isPortrait()) {
            Rect menu = menuView_->frame();
            // Narrowed to screen.width / 2 - 64, where the side-by-side layout starts the
            // explorer, so this flash does not cover the explorer.
            menu.size.width = screen.width / 2 - 64;
            flashes.push_back({"MENU_HELP", frameWithFrame(menu, 3), 0.4f});
        }
        flashes.push_back({"CATEGORY_HELP", frameWithFrame(categoryExplorerView_->frame(), 3), 0.2f});
    } else {
        flashes.push_back({"MENU_HELP", frameWithFrame(menuView_->frame(), 5), 0.4f});
    }
    return flashes;
}

void QVMainViewController::showHelp() {
    QVAppAudio::playTickSound();
    QVConversionDataManager::sharedManager().saveToPreferences();
    const platform::ui::Size screen = QVScreen::orientedScreenSize();
    // The overlay covers the whole oriented screen. It is dropped in helpViewControllerDidFinish
    // or when the screen turns.
    helpView_ = QVHelpView::create(Rect(0, 0, screen.width, screen.height));
    helpView_->setIdentifier("helpView");
    helpView_->setDelegate(this);
    view().addSubview(helpView_);
    for (const HelpFlash& flash : helpFlashes()) {
        helpView_->addFlashTransitionName(flash.name, Color::white(1), flash.frame, 1.0f, flash.appearance);
    }
    helpView_->startTransitions();
}

void QVMainViewController::helpViewControllerDidFinish(QVHelpView& help) {
    addPushTransition(*help.layer(), Subtype::FromTop, 0.5);
    help.removeFromSuperview();
    helpView_.reset();
}

Rect QVMainViewController::frameWithFrame(const Rect& frame, float margin) {
    // Insets every side by margin. For example, {0,0,100,50} with margin 10 gives {10,10,80,30}.
    return {frame.origin.x + margin, frame.origin.y + margin, frame.size.width - 2 * margin,
            frame.size.height - 2 * margin};
}
