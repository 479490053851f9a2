// The main screen's command dispatch, its categories and the units table (QVMainViewController.h).
#include "app/QVMainViewController.h"

#include "app/QVLocalized.h"
#include "app/QVScreen.h"
#include "model/commands/QVCommandNode.h"
#include "model/commands/QVConversionDataManager.h"
#include "model/services/QVPreferenceKeys.h"
#include "model/units/QVConversionManager.h"
#include "platform/Bundle.h"
#include "platform/UserDefaults.h"
#include "toolkit/sounds/QVAppAudio.h"
#include "toolkit/visuals/QVAppVisuals.h"
#include "ui/present/Transition.h"

#include <algorithm>
#include <utility>

using platform::ui::Color;
using platform::ui::Transition;
using Subtype = platform::ui::Transition::Subtype;

namespace {

// Durations of the screen's push transitions, in seconds.
constexpr double kCategoryTransition = 0.35;
// Used in place of kCategoryTransition while changeOrientation_ is set, so a push that follows a
// turn ends almost at once. Callers clear changeOrientation_ right after using it.
constexpr double kAfterRotationTransition = 0.01;

}  // namespace

// ---------------------------------------------------------------- command dispatch, categories, units

void QVMainViewController::commandForTextDidChange(const std::shared_ptr<QVCommandNode>& command) {
    // A null command means the text parsed to nothing. The editor turns to the error colour and
    // the strip shows a message, and no category or conversion state changes.
    if (!command) {
        const Color error = QVAppVisuals::editorErrorTextColor();
        editorView_->setTextColor(&error);
        // The strip says so: the answer it showed is no answer to this query, and is not copied for it.
        stripContent_ = StripContent::NotUnderstood;
        visualizerView_->showMessage(localized("QUERY_NOT_UNDERSTOOD"));
        return;
    }
    const Color normal = QVAppVisuals::editorNormalTextColor();
    editorView_->setTextColor(&normal);
    // Any parsed command restores the normal colour first. Computation results go straight to the
    // strip as the query's answer.
    if (command->commandType() == QVCommandNode::Computation) {
        stripContent_ = StripContent::QueryAnswer;
        visualizerView_->updateViewWithCommand(command);
        return;
    }
    // Only Convert commands go further. Any other type only resets the colour.
    if (command->commandType() != QVCommandNode::Convert) return;
    const auto& value = command->resolvedValue();
    // resolvedValue is a variant with three handled cases. A non-null conversion is shown with its
    // category. A bare conversion type opens that category unless the type is 0. A conversion
    // error is shown as the query's answer, like a computation.
    if (const auto* conversion = std::get_if<std::shared_ptr<QVCommandConversion>>(&value)) {
        if (*conversion) showConversionCommand(command, *conversion);
    } else if (const auto* category = std::get_if<QVCommandConversionType>(&value)) {
        if (category->conversionType() != 0) openBareCategory(category->conversionType());
    } else if (std::holds_alternative<QVCommandConversionError>(value)) {
        stripContent_ = StripContent::QueryAnswer;
        visualizerView_->updateViewWithCommand(command);
    }
}

void QVMainViewController::showConversionCommand(const std::shared_ptr<QVCommandNode>& command,
                                                 const std::shared_ptr<QVCommandConversion>& conversion) {
    auto& data = QVConversionDataManager::sharedManager();
    const int type = conversion->conversionType();
    // The conversion that showed until now keeps its latest changes when another category takes over.
    if (data.commandConversion() && data.conversionType() != type) data.saveToPreferences();
    menuView_->setWheelPositionOnUnitType(type);
    // With flip true, no portrait push of the menu happens here. Unless it returns early because
    // the explorer is already open on a screen that is not side by side, this call saves the old
    // data and loads the stored conversion for type.
    didSelectSliceTypeFlipAnimation(type, true);
    // The command's conversion is set after that load, so it replaces whatever was loaded for
    // type. The bounds are then computed for it.
    data.setCommandConversion(conversion);
    data.computeAutoBounds();
    stripContent_ = StripContent::Conversion;
    visualizerView_->updateViewWithCommand(command);
    updateExplorerWithAnimation(true);
    // Checked last because it reads the conversion just set.
    showNewStandardUnitsAlertIfNeeded();
}

void QVMainViewController::showNewStandardUnitsAlertIfNeeded() {
    // Cleared on each call, so a deferred notice is retried once per call. The next call from
    // didHitKeyboardKey shows it, drops it, or defers it again if the editor is still focused.
    newUnitsAlertWaiting_ = false;
    auto& defaults = platform::UserDefaults::standardUserDefaults();
    // Stops if the notice was already acknowledged, a flag stored by alertClickedButtonAtIndex, or
    // if one is already on screen.
    if (defaults.boolForKey(kQVNewStandardUnitAlreadyUsedKey) || newUnitsAlertView_) return;
    const auto& conversion = QVConversionDataManager::sharedManager().commandConversion();
    if (!conversion) return;
    const auto& units = QVConversionManager::sharedManager();
    const auto anySubject = [&units](const std::vector<QVConversionItem>& items) {
        return std::any_of(items.begin(), items.end(), [&units](const QVConversionItem& item) {
            return units.isUnitSubjetToNewStandard(item.itemUnit());
        });
    };
    // Shown only when some source or target unit is subject to the new standard. A conversion with
    // no such unit returns here with the waiting flag left cleared.
    if (!anySubject(conversion->sourceArray()) && !anySubject(conversion->targetArray())) return;
    // Over the open editor it would come mid-typing: it waits until the query is done, and then shows
    // only if the conversion held then still needs it.
    if (editorView_->textField()->isFirstResponder()) {
        newUnitsAlertWaiting_ = true;
        return;
    }
    auto& bundle = platform::Bundle::mainBundle();
    // The controller is the alert's delegate, and the view is held until a button is clicked.
    newUnitsAlertView_ =
        platform::Alert::create(bundle.localizedString("ALERT_NEW_STANDARD_UNITS_TITLE"),
                                bundle.localizedString("ALERT_NEW_STANDARD_UNITS_TEXT"), this,
                                bundle.localizedString("ALERT_NEW_STANDARD_UNITS_BUTTON"));
    newUnitsAlertView_->show();
}

void QVMainViewController::openBareCategory(int type) {
    currentConversionUnitType_ = type;
    // toggleMenuMode clears isExploring_, so the selection below never returns early. It reopens
    // the explorer for type, and with flip false the menu is pushed out in portrait.
    toggleMenuMode();
    menuView_->setWheelPositionOnUnitType(type);
    didSelectSliceTypeFlipAnimation(type, false);
    // A bare category name ends the query, so edit mode is toggled off if it is on.
    if (isEditing_) toggleEditMode();
}

void QVMainViewController::alertClickedButtonAtIndex(platform::Alert& alert, int) {
    // Alerts other than the held notice are ignored. Any button marks the notice as seen in the
    // stored defaults and releases the view.
    if (!newUnitsAlertView_ || &alert != newUnitsAlertView_.get()) return;
    auto& defaults = platform::UserDefaults::standardUserDefaults();
    defaults.setBool(true, kQVNewStandardUnitAlreadyUsedKey);
    defaults.synchronize();
    newUnitsAlertView_.reset();
}

void QVMainViewController::didSelectSliceType(int type) {
    didSelectSliceTypeFlipAnimation(type, false);
}

void QVMainViewController::didSelectSliceTypeFlipAnimation(int type, bool flip) {
    currentConversionUnitType_ = type;
    // A landscape tablet shows the menu and explorer side by side, so every selection there
    // reloads. Elsewhere, a selection while the explorer is open only records type.
    const bool sideBySide = QVScreen::isTablet() && !QVScreen::isPortrait();
    if (isExploring_ && !sideBySide) return;
    isExploring_ = true;
    // In portrait with flip false, the menu slides away and the explorer pushes in from the
    // bottom. The short duration applies only right after a turn.
    if (QVScreen::isPortrait() && !flip) {
        menuView_->transitionOut();
        menuView_->setHidden(true);
        addPushTransition(*categoryExplorerView_->layer(), Transition::Subtype::FromBottom,
                          changeOrientation_ ? kAfterRotationTransition : kCategoryTransition);
        changeOrientation_ = false;
    }
    categoryExplorerView_->setHidden(false);
    QVConversionDataManager& manager = QVConversionDataManager::sharedManager();
    // The outgoing category is saved before the new type's stored data is loaded; otherwise its
    // latest changes would be lost.
    manager.saveToPreferences();
    // The category chosen shows its conversion in the strip, in place of a query's own answer.
    stripContent_ = StripContent::Conversion;
    manager.loadFromPreferencesForType(type);
    // In portrait with flip false, changeOrientation_ was already cleared above, so the load
    // animates there.
    categoryExplorerView_->loadExplorerViewWithConversionDataManagerForUnitType(type, !changeOrientation_);
    changeOrientation_ = false;
}

int QVMainViewController::heldCategory() const {
    const int held = QVConversionDataManager::sharedManager().conversionType();
    // The data manager's loaded type wins. When that type is unknown, the wheel's selected type is
    // used.
    return held != QVConversionUnitTypeUnknown ? held : menuView_->selectedType();
}

// Reloads the explorer for the held type without saving or reloading preferences, so the held
// conversion survives the turn. With no held type, it falls back to a full selection of the
// wheel's type.
void QVMainViewController::reopenCategoryAfterTurn() {
    const int type = QVConversionDataManager::sharedManager().conversionType();
    if (type == QVConversionUnitTypeUnknown) {
        didSelectSliceTypeFlipAnimation(menuView_->selectedType(), false);
        return;
    }
    currentConversionUnitType_ = type;
    isExploring_ = true;
    categoryExplorerView_->setHidden(false);
    categoryExplorerView_->loadExplorerViewWithConversionDataManagerForUnitType(type, !changeOrientation_);
    changeOrientation_ = false;
}

void QVMainViewController::didReconfigureOnUnitType(int type) {
    auto& data = QVConversionDataManager::sharedManager();
    data.saveToPreferences();
    // std::exchange keeps the previous value of the flag, so it stays true only for this load and
    // is restored afterwards rather than forced to false.
    const bool reloading = std::exchange(reloadingConversion_, true);
    data.loadFromPreferencesForType(type);
    reloadingConversion_ = reloading;
    categoryExplorerView_->loadExplorerViewWithConversionDataManagerForUnitType(menuView_->selectedType(),
                                                                                true);
}

void QVMainViewController::didSelectPreferences() {
    showPreferences();
}

void QVMainViewController::toggleMenuMode() {
    QVAppAudio::playTickSound();
    // The push plays only when coming back from the explorer; otherwise the menu just shows.
    categoryExplorerView_->setHidden(true);
    // After a turn the menu comes back under the cover, which lifts before a whole push would end:
    // it takes the short push of the other transitions that follow a turn.
    if (isExploring_)
        addPushTransition(*menuView_->layer(), Transition::Subtype::FromBottom,
                          changeOrientation_ ? kAfterRotationTransition : kCategoryTransition);
    isExploring_ = false;
    menuView_->transitionIn();
    menuView_->setHidden(false);
}

void QVMainViewController::didHitMenuButton() {
    // Saved before the explorer closes, so edits to the current conversion persist.
    QVConversionDataManager::sharedManager().saveToPreferences();
    toggleMenuMode();
}

void QVMainViewController::didTapVisualizer() {
    QVConversionDataManager::sharedManager().saveToPreferences();
    // While the units list is open, a tap on the strip closes it; otherwise the tap toggles the
    // editor.
    if (showingUnits_) {
        didTapOnUnit();
    } else {
        toggleEditMode();
    }
}

void QVMainViewController::didTapOnSourceUnit() {
    didTapOnUnit();
}

void QVMainViewController::didTapOnTargetUnit() {
    didTapOnUnit();
}

// While the units list is open, the swap gesture closes the list instead of swapping.
void QVMainViewController::didSwapSourceAndTargetUnits() {
    if (showingUnits_) {
        didTapOnUnit();
    } else {
        QVConversionDataManager::sharedManager().swapSourceAndTargetUnits();
    }
}

void QVMainViewController::didTapOnUnit() {
    const bool opening = !showingUnits_;
    // Opening the list while editing drops the keyboard and remembers that it did. Closing the
    // list then restores edit mode through toggleEditMode.
    if (opening && isEditing_) {
        wasEditing_ = true;
        editorView_->resignFirstResponder();
    } else if (!opening && wasEditing_) {
        wasEditing_ = false;
        toggleEditMode();
    }
    // The list slides up from the bottom on open and down from the top on close. It takes 0.5 s
    // normally, or 0.01 s right after a turn.
    addPushTransition(*unitsView_->layer(), opening ? Subtype::FromBottom : Subtype::FromTop,
                      changeOrientation_ ? 0.01 : 0.5);
    changeOrientation_ = false;
    const auto& conversion = QVConversionDataManager::sharedManager().commandConversion();
    // The list is filled only on open and only when a conversion is held. A type with no unit list
    // gives an empty one through value_or.
    if (opening && conversion) {
        unitsView_->setUnitsArray(QVConversionManager::sharedManager()
                                      .unitsForType(conversion->conversionType())
                                      .value_or(std::vector<int>{}));
        unitsView_->reloadData();
    }
    unitsView_->setHidden(!opening);
    visualizerView_->showSwap(!opening);
    showingUnits_ = opening;
    unitsView_->hideKeyboard();
}

void QVMainViewController::dismissRatingView() {
    if (ratingView_) ratingView_->removeFromSuperview();
}

void QVMainViewController::showMinmaxPopup() {}

void QVMainViewController::minmaxPopupDidClose() {}
