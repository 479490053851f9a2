#include "app/explorer/QVCategoryExplorerView.h"

QVCategoryExplorerView::QVCategoryExplorerView(const platform::ui::Rect& frame) : View(frame) {}

QVCategoryExplorerView::~QVCategoryExplorerView() = default;

void QVCategoryExplorerView::sizeFrameAndLayersToOrientation() {}

float QVCategoryExplorerView::overlayHeight() const {
    return 0;
}

void QVCategoryExplorerView::loadExplorerViewWithConversionDataManagerForUnitType(int, bool) {}

void QVCategoryExplorerView::updateExplorerViewWithConversionDataManagerWithAnimation(bool) {}

std::optional<platform::Decimal> QVCategoryExplorerView::currentSourceMinValue() const {
    return std::nullopt;
}

std::optional<platform::Decimal> QVCategoryExplorerView::currentSourceMaxValue() const {
    return std::nullopt;
}

std::optional<platform::Decimal> QVCategoryExplorerView::currentTargetMinValue() const {
    return std::nullopt;
}

std::optional<platform::Decimal> QVCategoryExplorerView::currentTargetMaxValue() const {
    return std::nullopt;
}

void QVCategoryExplorerView::didAccelerate(const platform::ui::Acceleration&, int) {}

void QVCategoryExplorerView::animatePercentage(float) {}

void QVCategoryExplorerView::stopAnimationsAndSounds() {}

void QVCategoryExplorerView::restartAnimationsAndSounds() {}

void QVCategoryExplorerView::toggleHelpMode() {}

void QVCategoryExplorerView::toggleMenuMode() {}

void QVCategoryExplorerView::soundOnOff() {}

void QVCategoryExplorerView::actionTapped() {}
