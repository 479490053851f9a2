// The part of the main screen's category explorer that the category views rely on, as a view of its
// own for programs and tests (the explorer of the application shell does the same): it shows the view
// of the conversion data manager's category, loads it from the model and reloads it when the
// conversion changes, owns the tap, pan and pinch recognisers and forwards them (with the touch filter
// of the pan) to the view, forwards tilt samples with the interface orientation, stops and restarts
// the view's animations, switches the sounds, and records every percentage the view announces.
#pragma once

#include "platform/NotificationCenter.h"
#include "ui/Accelerometer.h"
#include "ui/GestureRecognizer.h"
#include "ui/View.h"
#include "views/QVBaseConversionView.h"

#include <memory>
#include <vector>

// Who drives the accelerometer for the host (the main screen's controller). Not owned.
class QVCategoryViewHostDelegate {
public:
    virtual ~QVCategoryViewHostDelegate() = default;
    virtual void setAccelerationUpdateInterval(double seconds) = 0;
};

class QVCategoryViewHost : public platform::ui::View,
                           public QVBaseConversionProtocol,
                           public platform::ui::GestureRecognizerDelegate,
                           public platform::ui::AccelerometerDelegate {
public:
    using Rect = platform::ui::Rect;

    static std::shared_ptr<QVCategoryViewHost> create(const Rect& frame = {}) {
        return std::make_shared<QVCategoryViewHost>(frame);
    }
    // With its recognisers, listening for conversion changes.
    explicit QVCategoryViewHost(const Rect& frame = {});
    ~QVCategoryViewHost() override;

    // Shows the view of the category: a new view (nothing happens for a category without one), the old
    // view's animations stopped and the old view removed, the new one framed, given this host as its
    // delegate and its tilt interval, inserted, laid out and loaded from the model.
    void loadExplorerViewWithConversionDataManagerForUnitType(QVConversionUnitType type, bool animated);
    // Reloads the shown view from the model, or loads another when the model's category changed.
    void updateExplorerViewWithConversionDataManagerWithAnimation(bool animated);
    const std::shared_ptr<QVBaseConversionView>& categoryView() const { return view_; }
    // Where a category's view goes: at the host's origin, 256 x 256 on the phone, 512 x 512 on the
    // tablet (the data-rate, force, temperature and volumetric-flow views: 512 wide, the host's height).
    virtual Rect frameForCategoryView(QVConversionUnitType type) const;
    void layoutSubviews() override;

    // --- Forwarded to the shown view.
    void handleTap(platform::ui::GestureRecognizer& recognizer);
    void handlePan(platform::ui::GestureRecognizer& recognizer);
    void handlePinch(platform::ui::PinchGestureRecognizer& recognizer);
    bool shouldReceiveTouch(platform::ui::GestureRecognizer& recognizer,
                            const platform::ui::Touch& touch) override;
    void didAccelerate(const platform::ui::Acceleration& acceleration, int orientation);
    // A sample of the shared accelerometer (when no delegate drives it), with the device's orientation.
    void didAccelerate(const platform::ui::Acceleration& acceleration) override;
    void stopAnimationsAndSounds();
    void restartAnimationsAndSounds();

    // The sound switch: stores kQVSoundsKey and tells every view.
    static void setSoundsOn(bool on);

    // --- What the view announced (QVBaseConversionProtocol).
    void animatePercentage(float percentage) override;
    const std::vector<float>& percentages() const { return percentages_; }
    void clearPercentages() { percentages_.clear(); }

    // Without a delegate the host sets the shared accelerometer's interval and takes its samples.
    QVCategoryViewHostDelegate* delegate() const { return delegate_; }
    void setDelegate(QVCategoryViewHostDelegate* delegate) { delegate_ = delegate; }

    const std::shared_ptr<platform::ui::TapGestureRecognizer>& tapRecognizer() const { return tap_; }
    const std::shared_ptr<platform::ui::PanGestureRecognizer>& panRecognizer() const { return pan_; }
    const std::shared_ptr<platform::ui::PinchGestureRecognizer>& pinchRecognizer() const { return pinch_; }

private:
    void setAccelerationUpdateInterval(double seconds);

    std::shared_ptr<QVBaseConversionView> view_;
    std::shared_ptr<platform::ui::TapGestureRecognizer> tap_;
    std::shared_ptr<platform::ui::PanGestureRecognizer> pan_;
    std::shared_ptr<platform::ui::PinchGestureRecognizer> pinch_;
    std::vector<platform::NotificationCenter::Token> observers_;
    QVCategoryViewHostDelegate* delegate_ = nullptr;  // not owned
    std::vector<float> percentages_;                  // every percentage announced, oldest first
};
