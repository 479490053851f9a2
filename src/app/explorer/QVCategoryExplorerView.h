// The category explorer: the open category's view (subsystem 8) between two rulers, with the bounds
// buttons, an overlay across the top and the command buttons; it passes the gestures and tilt to the
// category view and tells its delegate (QVUnitExplorerProtocol.h) about the buttons.
#pragma once

#include "app/explorer/QVRulerLayer.h"
#include "app/explorer/QVUnitExplorerProtocol.h"
#include "platform/Decimal.h"
#include "ui/Accelerometer.h"
#include "ui/View.h"
#include "ui/controls/Button.h"
#include "ui/controls/ImageView.h"

#include <memory>
#include <optional>

class QVCategoryExplorerView : public platform::ui::View {
public:
    static std::shared_ptr<QVCategoryExplorerView> create(const platform::ui::Rect& frame = {}) {
        return std::make_shared<QVCategoryExplorerView>(frame);
    }
    explicit QVCategoryExplorerView(const platform::ui::Rect& frame = {});
    ~QVCategoryExplorerView() override;

    // Lays out for the current device and orientation.
    void sizeFrameAndLayersToOrientation();
    float overlayHeight() const;
    void loadExplorerViewWithConversionDataManagerForUnitType(int type, bool animated);
    void updateExplorerViewWithConversionDataManagerWithAnimation(bool animated);
    // The category view's bounds; none while no category view is loaded.
    std::optional<platform::Decimal> currentSourceMinValue() const;
    std::optional<platform::Decimal> currentSourceMaxValue() const;
    std::optional<platform::Decimal> currentTargetMinValue() const;
    std::optional<platform::Decimal> currentTargetMaxValue() const;
    void didAccelerate(const platform::ui::Acceleration& acceleration, int orientation);
    void animatePercentage(float percentage);
    void stopAnimationsAndSounds();
    void restartAnimationsAndSounds();
    void toggleHelpMode();
    void toggleMenuMode();
    void soundOnOff();
    void actionTapped();

    QVUnitExplorerProtocol* delegate() const { return delegate_; }
    void setDelegate(QVUnitExplorerProtocol* delegate) { delegate_ = delegate; }

protected:
    std::shared_ptr<QVRulerLayer> leftGraduationView_, rightGraduationView_;
    std::shared_ptr<platform::ui::View> explorerView_;  // its first subview is the category view
    std::shared_ptr<platform::ui::ImageView> overlayView_;
    std::shared_ptr<platform::ui::View> inputGestureView_;
    std::shared_ptr<platform::ui::Button> sourceMaxLabel_, sourceMinLabel_, targetMaxLabel_, targetMinLabel_;
    QVUnitExplorerProtocol* delegate_ = nullptr;  // not owned
    std::shared_ptr<platform::ui::Button> helpButton_, menuButton_, soundButton_, actionButton_;
};
