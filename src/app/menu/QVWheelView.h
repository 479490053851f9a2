// A circular menu control: slice layers (QVWheelSliceLayer.h) around a centre on one rotating layer.
// A one-finger pan turns it, a tap turns the tapped slice to the selection angle, and a pan that ends
// snaps to the nearest slice. Its delegate hears when slices reach or leave the selection angle and
// when they enter or leave the hidden sector (the dead zone), where a client may give a slice new
// content so the wheel shows more entries than it has slices (the category menu, QVMenuView.h).
//
// Angles are degrees in the view's plane: 0 points left of the centre, 90 up, 180 right, 270 down,
// growing clockwise on screen. Every slice keeps its own absolute angle, reduced into [0, 360) after
// each turn; on screen only the wheel layer turns. A slice counts as exactly at the selection angle
// within 0.001 degrees, and then takes exactly that angle, so sums of pan steps and snaps select.
// Main thread only.
#pragma once

#include "app/menu/QVWheelSliceLayer.h"
#include "ui/GestureRecognizer.h"
#include "ui/View.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

class QVWheelView;

// Gives a wheel its slices.
class QVWheelDataProtocol {
public:
    virtual ~QVWheelDataProtocol() = default;
    // Slice index, already given its initial angle, frame and anchor point.
    virtual std::shared_ptr<QVWheelSliceLayer> wheelViewSliceAtIndex(QVWheelView& wheel, int index) = 0;
    virtual unsigned numberOfSlicesInWheelView(QVWheelView& wheel) = 0;
};

// What a wheel tells; all but the selection are optional (empty by default). Angles are the turn's.
class QVWheelViewDelegate {
public:
    virtual ~QVWheelViewDelegate() = default;
    // A turn left a slice exactly at the selection angle on a wheel without tap-to-select, or a tap
    // fell on that slice of a wheel with it.
    virtual void wheelViewDidSelectSliceAtIndex(QVWheelView& wheel, int index) = 0;
    // After a turn or a reload the slice lies within half a slice of the selection angle (for every
    // update while it stays there).
    virtual void wheelViewSliceDidRichSelectionAngle(QVWheelView&, QVWheelSliceLayer&) {}
    // After a turn the slice lies exactly at the selection angle.
    virtual void wheelViewSliceDidHitSelectionAngle(QVWheelView&, QVWheelSliceLayer&) {}
    // After a turn a slice that was selected lies outside the selection window.
    virtual void wheelViewSliceDidLeaveSelectionAngle(QVWheelView&, QVWheelSliceLayer&) {}
    virtual void wheelViewWillTurnToAngle(QVWheelView&, double /*angle*/) {}
    // After the turn's animation was added.
    virtual void wheelViewDidTurnToAngle(QVWheelView&, double /*angle*/) {}
    virtual void wheelViewDidStartMovingWheelFromLocation(QVWheelView&, platform::ui::Point) {}
    virtual void wheelViewDidEndMovingWheelFromLocation(QVWheelView&, platform::ui::Point) {}
    virtual void wheelViewSliceComingIntoDeadZoneWithAngle(QVWheelView&, QVWheelSliceLayer&,
                                                           double /*angle*/) {}
    virtual void wheelViewSliceComingOutOfDeadZoneWithAngle(QVWheelView&, QVWheelSliceLayer&,
                                                            double /*angle*/) {}
    virtual void wheelViewDidReloadData(QVWheelView&) {}
};

class QVWheelView : public platform::ui::View {
public:
    using Point = platform::ui::Point;
    using Rect = platform::ui::Rect;

    // The key on the wheel layer under which the wheel's own angle is kept (degrees, in [0, 360)).
    static constexpr const char* kRotationAngleKey = "rotationAngle";
    // The bound of the snap that ends a pan off a slice boundary (whatever the slice count), and its
    // duration.
    static constexpr double kSnapReach = 18.0;
    static constexpr double kSnapDuration = 1.5;

    // A wheel without a dead zone (it ignores taps).
    static std::shared_ptr<QVWheelView> create(const Rect& frame, double selectionAngle);
    // A wheel with a dead zone from deadZoneStart to deadZoneEnd (wrapping through 0 when the start is
    // not below the end).
    static std::shared_ptr<QVWheelView> create(const Rect& frame, double selectionAngle, double deadZoneStart,
                                               double deadZoneEnd);
    QVWheelView(const Rect& frame, double selectionAngle);
    ~QVWheelView() override;

    std::string_view className() const { return "QVWheelView"; }

    // Radius, wheel layer and centre follow the frame.
    void setFrame(const Rect& frame);
    // NO also takes the tap and pan recognisers off, for good.
    void setUserInteractionEnabled(bool enabled);

    // Takes every slice out and asks the data source for them again. The wheel layer keeps its turn;
    // each new slice is drawn at its own angle.
    void reloadData();
    unsigned numberOfSlices();
    // The slice at index (null out of range).
    std::shared_ptr<QVWheelSliceLayer> sliceLayerAtIndex(int index) const;
    int sliceCount() const { return static_cast<int>(slices_.size()); }
    // The wheel layer's angle: 0 until the first turn.
    double wheelAngle() const;

    // Turns every slice by angle over duration seconds (−1: the share of rotationDuration that the
    // angle is of a half turn), updating them in the order fillMode and the turn's sign give.
    void rotateWheelWithAngle(double angle, double duration);
    // The wheel layer's damped turn from its angle by angle.
    void animateWheelWithAngle(double angle, double duration);
    // A tap at point: on the selection window it selects (with tap-to-select), elsewhere it turns
    // the slice under it to the selection angle.
    void moveToLocation(Point point);
    // Degrees of a point about the centre; nothing at the centre itself.
    std::optional<double> angleFromLocation(Point point) const;
    // One slice, one turn: its angle, dead zone and selection messages.
    void updateLayerWithAngle(QVWheelSliceLayer& slice, double angle);
    void handleTap(platform::ui::GestureRecognizer& tap);
    void handlePan(platform::ui::GestureRecognizer& pan);

    // --- Settings and state.
    QVWheelDataProtocol* dataSource() const { return dataSource_; }
    void setDataSource(QVWheelDataProtocol* dataSource) { dataSource_ = dataSource; }
    QVWheelViewDelegate* delegate() const { return delegate_; }
    void setDelegate(QVWheelViewDelegate* delegate) { delegate_ = delegate; }
    const std::string& name() const { return name_; }
    void setName(std::string name) { name_ = std::move(name); }
    double firstSliceInitAngle() const { return firstSliceInitAngle_; }
    void setFirstSliceInitAngle(double angle) { firstSliceInitAngle_ = angle; }
    Point wheelCenter() const { return wheelCenter_; }
    void setWheelCenter(Point center) { wheelCenter_ = center; }
    float wheelRadius() const { return wheelRadius_; }
    void setWheelRadius(float radius) { wheelRadius_ = radius; }
    int fillMode() const { return fillMode_; }
    void setFillMode(int mode) { fillMode_ = mode; }
    double rotationDuration() const { return rotationDuration_; }
    void setRotationDuration(double seconds) { rotationDuration_ = seconds; }
    bool tapToSelect() const { return tapToSelect_; }
    void setTapToSelect(bool tapToSelect) { tapToSelect_ = tapToSelect; }
    bool isMoving() const { return isMoving_; }
    void setIsMoving(bool moving) { isMoving_ = moving; }
    int selectedSliceIndex() const { return selectedSliceIndex_; }
    void setSelectedSliceIndex(int index) { selectedSliceIndex_ = index; }
    double selectionAngle() const { return selectionAngle_; }
    void setSelectionAngle(double angle) { selectionAngle_ = angle; }
    double singleSliceAngle() const { return singleSliceAngle_; }
    bool deadZone() const { return deadZone_; }
    double deadZoneStart() const { return deadZoneStart_; }
    void setDeadZoneStart(double angle) { deadZoneStart_ = angle; }
    double deadZoneEnd() const { return deadZoneEnd_; }
    void setDeadZoneEnd(double angle) { deadZoneEnd_ = angle; }
    double forbiddenInteractionZoneStart() const { return forbiddenStart_; }
    void setForbiddenInteractionZoneStart(double angle) { forbiddenStart_ = angle; }
    double forbiddenInteractionZoneEnd() const { return forbiddenEnd_; }
    void setForbiddenInteractionZoneEnd(double angle) { forbiddenEnd_ = angle; }
    const std::shared_ptr<platform::ui::Layer>& wheelLayer() const { return wheelLayer_; }
    const std::shared_ptr<platform::ui::GestureRecognizer>& tap() const { return tap_; }
    const std::shared_ptr<platform::ui::GestureRecognizer>& pan() const { return pan_; }
    Point previousLocation() const { return previousLocation_; }

private:
    bool isAtSelectionAngle(double angle) const;
    bool isInSelectionWindow(double angle) const;
    void snapAfterPan(Point location);

    QVWheelViewDelegate* delegate_ = nullptr;    // not owned
    QVWheelDataProtocol* dataSource_ = nullptr;  // not owned
    double firstSliceInitAngle_ = 0;             // slice 0's initial angle: tells a slice boundary
    Point wheelCenter_;
    float wheelRadius_ = 0;        // half the smaller side of the frame
    std::string name_;             // lets one delegate serve several wheels
    int fillMode_ = 0;             // 0 or 1: the order slices are updated in during a turn
    double rotationDuration_ = 3;  // seconds of a half turn when no duration is given
    bool tapToSelect_ = false;
    bool isMoving_ = false;        // a pan is in progress
    int selectedSliceIndex_ = -1;  // the slice last found at the selection angle; −1 none yet
    double selectionAngle_;
    std::shared_ptr<platform::ui::GestureRecognizer> tap_, pan_;
    double singleSliceAngle_ = 0;  // 360 / count in whole numbers; 0 without slices
    double deadZoneStart_ = 0, deadZoneEnd_ = 0;
    double forbiddenStart_ = 0, forbiddenEnd_ = 0;  // taps there are ignored
    bool deadZone_ = false;
    std::shared_ptr<platform::ui::Layer> wheelLayer_;
    std::vector<std::shared_ptr<QVWheelSliceLayer>> slices_;  // the wheel layer's sublayers, in index order
    Point previousLocation_;                                  // last finger position of the pan
};
