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
#include "views/QVCategoryViewHost.h"

#include <memory>
#include <optional>
#include <vector>

class QVCategoryExplorerView : public platform::ui::View, private QVCategoryViewHostDelegate {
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
    void didToggleMenuMode();
    // The bound buttons' action: nothing opens the bounds pop-up from the main screen.
    void selectMinMaxAction();
    static std::shared_ptr<platform::ui::Button> buildMinMaxLabel();

    // --- Gestures, passed to the category view; without one they do nothing and touches are refused.
    void handleTap(platform::ui::GestureRecognizer& recognizer);
    void handlePan(platform::ui::GestureRecognizer& recognizer);
    void handlePinch(platform::ui::PinchGestureRecognizer& recognizer);
    bool shouldReceiveTouch(platform::ui::GestureRecognizer& recognizer, const platform::ui::Touch& touch);

    // The shown category view, if any, and the parts around it.
    const std::shared_ptr<QVBaseConversionView>& categoryView() const;
    const std::shared_ptr<QVCategoryViewHost>& host() const { return host_; }
    const std::shared_ptr<QVRulerLayer>& leftRuler() const { return leftGraduationView_; }
    const std::shared_ptr<QVRulerLayer>& rightRuler() const { return rightGraduationView_; }
    const std::shared_ptr<platform::ui::View>& gestureArea() const { return inputGestureView_; }
    // Source max, source min, target max, target min.
    std::vector<std::shared_ptr<platform::ui::Button>> boundButtons() const {
        return {sourceMaxLabel_, sourceMinLabel_, targetMaxLabel_, targetMinLabel_};
    }
    std::vector<std::shared_ptr<platform::ui::Button>> commandButtons() const {
        return {helpButton_, menuButton_, soundButton_, actionButton_};
    }

    QVUnitExplorerProtocol* delegate() const { return delegate_; }
    void setDelegate(QVUnitExplorerProtocol* delegate) { delegate_ = delegate; }

private:
    class Host;
    void setAccelerationUpdateInterval(double seconds) override;
    void refreshBoundTitles();
    // Each bound's label as wide as its whole number needs (40 points at least), from its side.
    void fitBoundLabels();
    void refreshSoundPictures();

protected:
    std::shared_ptr<QVRulerLayer> leftGraduationView_, rightGraduationView_;
    std::shared_ptr<platform::ui::View> explorerView_;  // its first subview is the category view
    std::shared_ptr<QVCategoryViewHost> host_;          // the same view as explorerView_
    std::shared_ptr<platform::ui::ImageView> overlayView_;
    std::shared_ptr<platform::ui::View> inputGestureView_;
    std::shared_ptr<platform::ui::Button> sourceMaxLabel_, sourceMinLabel_, targetMaxLabel_, targetMinLabel_;
    QVUnitExplorerProtocol* delegate_ = nullptr;  // not owned
    std::shared_ptr<platform::ui::Button> helpButton_, menuButton_, soundButton_, actionButton_;
};
