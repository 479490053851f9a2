// The main screen's layout by device and orientation, and its rotation (QVMainViewController.h).
#include "app/QVMainViewController.h"

#include "app/QVScreen.h"
#include "model/ModelNotifications.h"
#include "model/services/QVPreferenceKeys.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "toolkit/images/QVImageLoader.h"
#include "toolkit/visuals/QVAppVisuals.h"
#include "ui/DeviceProfile.h"

#include <algorithm>

using platform::NotificationCenter;
using platform::UserDefaults;
using platform::ui::Rect;

// ---------------------------------------------------------------- layout and rotation

void QVMainViewController::sizeFrameAndLayersToOrientation() {
    const platform::ui::Size screen = QVScreen::orientedScreenSize();
    const float W = screen.width;
    const float H = screen.height;
    const float y0 = isEditing_ ? kEditorHeight : 0;
    const bool portrait = QVScreen::isPortrait();
    const bool tablet = QVScreen::isTablet();

    editorView_->setFrame({0, 0, W, kEditorHeight});
    const float barHeight = keyboardBar_->desiredHeight();
    keyboardBar_->setFrame({0, H - barHeight - keyboardBar_->keyboardHeight(), W, barHeight});

    float stripHeight = 0;
    if (portrait) {
        stripHeight = tablet ? 200 : 154;
        visualizerView_->setFrame({0, y0, W, stripHeight});
        const Rect below{0, stripHeight + y0, W, H - stripHeight};
        menuView_->setFrame(below);
        categoryExplorerView_->setFrame(below);
    } else {
        stripHeight = 132;
        visualizerView_->setFrame({0, y0, W, stripHeight});
        menuView_->setFrame({0, y0 + stripHeight, W, H - y0 - stripHeight});
        categoryExplorerView_->setFrame({W / 2 - 64, y0 + stripHeight, W / 2 + 64, H - y0 - stripHeight});
    }
    unitsView_->setFrame({0, y0 + stripHeight, W, H - y0 - stripHeight});

    const Rect strip = visualizerView_->frame();
    const float margin = editorHelpView_->contentViewMargin();
    editorHelpView_->setViewPosition({0, kEditorHeight});
    editorHelpView_->setContentSize(
        {strip.size.width - 2 * margin, strip.size.height - editorHelpView_->arrowHeight() - 2 * margin});
    if (ratingView_) ratingView_->setFrame(view().frame());
    // The cover over a turning tablet and the locator's panel follow the screen's size.
    if (rotationCoverView_) rotationCoverView_->setFrame(view().bounds());
    if (theLocatorView_) theLocatorView_->setFrame(view().bounds());

    menuView_->setNeedsLayout();
    editorHelpView_->redraw();
    categoryExplorerView_->sizeFrameAndLayersToOrientation();

    menuView_->setHidden(isExploring_);
    const bool extendedKeyboard = UserDefaults::standardUserDefaults().boolForKey(kQVExtendedKeyboardKey);
    keyboardBar_->setHidden(!(isEditing_ && extendedKeyboard && (tablet || portrait)));
    if (portrait) categoryExplorerView_->setHidden(!isExploring_);

    if (tablet) {
        toggleMenuMode();
        menuView_->setWheelPositionOnUnitType(heldCategory());
    }
}

bool QVMainViewController::shouldAutorotateToInterfaceOrientation(int orientation) {
    return QVScreen::isTablet() || orientation == 1;
}

void QVMainViewController::willRotateToInterfaceOrientation(int orientation, double) {
    if (!QVScreen::isTablet()) return;
    if (rotationCoverView_) rotationCoverView_->removeFromSuperview();
    // The screen takes the new orientation's shape as the turn begins, and the cover with it: it
    // hides the screen laid out for the old shape until the turn is over.
    platform::ui::Size screen = platform::ui::DeviceProfile::current().screenSize();
    if (orientation == platform::ui::kOrientationLandscapeRight ||
        orientation == platform::ui::kOrientationLandscapeLeft)
        std::swap(screen.width, screen.height);
    auto cover = platform::ui::View::create({0, 0, screen.width, screen.height});
    cover->setIdentifier("rotationCoverView");
    cover->setBackgroundColor(QVAppVisuals::transitionViewBgColor());
    auto& layer = *cover->layer();
    layer.setContents(QVImageLoader::sharedImageLoader().resourceImageNamed("transition", "png", true));
    layer.setContentsGravity(platform::ui::ContentsGravity::Center);
    view().addSubview(cover);
    rotationCoverView_ = std::move(cover);
}

void QVMainViewController::willAnimateRotationToInterfaceOrientation(int, double) {
    // Laid out for the new shape as the turn begins, so that what the layout sets moving (the menu
    // coming back, the wheel turning to its category) has settled under the cover when it goes.
    changeOrientation_ = true;
    sizeFrameAndLayersToOrientation();
    if (helpView_) {
        helpView_->removeFromSuperview();
        helpView_ = nullptr;
    }
    if (!QVScreen::isPortrait()) {
        menuView_->setHidden(false);
        categoryExplorerView_->setHidden(false);
        reopenCategoryAfterTurn();
    }
    menuView_->setAnimatingOnSelection(true);
}

void QVMainViewController::didRotateFromInterfaceOrientation(int) {
    // The settings pop-over points from where this orientation puts it.
    if (preferencesPopover_ && preferencesPopover_->isPopoverVisible()) presentPreferencesPopover(false);
    // Only the cover put up before the turn goes: another view may have come on top since.
    if (QVScreen::isTablet() && rotationCoverView_) {
        rotationCoverView_->removeFromSuperview();
        rotationCoverView_ = nullptr;
    }
}

void QVMainViewController::languageDidChange() {
    NotificationCenter::defaultCenter().post(kQVNoteLanguageDidChangeNotification);
    menuView_->didChangePreferences();
    keyboardBar_->languageDidChange();
    refreshVisualizer();
    updateExplorerWithAnimation(false);
}
