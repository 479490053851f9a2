/*
 * Turns a wheel of slices and reports what each turn does to them. reloadData asks the data source
 * for the count and for each slice, so the data source must be set first; it also fixes
 * singleSliceAngle_, and while that is zero, taps, snaps and the selection window do nothing.
 * Every turn, whether it comes from a call, a tap, a pan or a snap, first moves each slice's
 * stored angle in updateLayerWithAngle, which fires the delegate's dead-zone and selection
 * callbacks, and only then animates the single wheel layer. selectedSliceIndex_ is set during
 * reloads and slice updates, and the next turn starts from it.
 */
#include "app/menu/QVWheelView.h"

#include "toolkit/animation/QVAnimationEvaluator.h"
#include "toolkit/animation/QVKeyframeAnimation.h"
#include "toolkit/device/QVGeometryUtil.h"

#include <algorithm>
#include <cmath>
#include <numbers>

using platform::ui::FillMode;
using platform::ui::GestureRecognizer;
using platform::ui::GestureState;
using platform::ui::Layer;
using platform::ui::PanGestureRecognizer;
using platform::ui::TapGestureRecognizer;

namespace {

// Angles within this many degrees of the selection angle count as lying exactly on it, and
// updateLayerWithAngle moves them onto it.
constexpr double kSelectionTolerance = 0.001;  // degrees
constexpr const char* kRotationKeyPath = "transform.rotation.z";

double radians(double degrees) {
    return degrees * std::numbers::pi / 180.0;
}

// The wheel layer and its slices turn only as the wheel animates them: a change of their rotation
// makes no implicit animation.
class NoImplicitAnimations : public platform::ui::LayerDelegate {
public:
    bool allowsImplicitAnimation(const Layer&, std::string_view) override { return false; }
};

// One function-local static serves every wheel and slice and lives until the program ends, so the
// plain pointer handed to the layers stays valid.
NoImplicitAnimations& noImplicitAnimations() {
    static NoImplicitAnimations delegate;
    return delegate;
}

}  // namespace

std::shared_ptr<QVWheelView> QVWheelView::create(const Rect& frame, double selectionAngle) {
    return std::make_shared<QVWheelView>(frame, selectionAngle);
}

// Only this overload turns the dead zone on, and handleTap ignores every tap on a wheel without
// one.
std::shared_ptr<QVWheelView> QVWheelView::create(const Rect& frame, double selectionAngle,
                                                 double deadZoneStart, double deadZoneEnd) {
    auto wheel = create(frame, selectionAngle);
    wheel->deadZone_ = true;
    wheel->deadZoneStart_ = deadZoneStart;
    wheel->deadZoneEnd_ = deadZoneEnd;
    return wheel;
}

QVWheelView::QVWheelView(const Rect& frame, double selectionAngle)
    : View(frame), selectionAngle_(selectionAngle), wheelLayer_(Layer::create()) {
    wheelLayer_->setName("wheelLayer");
    wheelLayer_->setDelegate(&noImplicitAnimations());
    layer()->addSublayer(wheelLayer_);
    setFrame(frame);

    tap_ = std::make_shared<TapGestureRecognizer>();
    tap_->addTarget([this](GestureRecognizer& tap) { handleTap(tap); });
    addGestureRecognizer(tap_);
    pan_ = std::make_shared<PanGestureRecognizer>();
    pan_->addTarget([this](GestureRecognizer& pan) { handlePan(pan); });
    addGestureRecognizer(pan_);
}

QVWheelView::~QVWheelView() = default;

// The radius is half the shorter side, and the wheel layer fills the view with its anchor at the
// centre, so it turns about wheelCenter_: a 300×200 frame gives radius 100 and centre (150, 100).
void QVWheelView::setFrame(const Rect& frame) {
    View::setFrame(frame);
    const float width = frame.width();
    const float height = frame.height();
    wheelRadius_ = std::min(width, height) / 2;
    wheelLayer_->setAnchorPoint({0.5f, 0.5f});
    wheelLayer_->setFrame({0, 0, width, height});
    wheelCenter_ = {width / 2, height / 2};
}

// Only disabling does anything here: both recognizers are removed and released, and enabling again
// adds none back.
void QVWheelView::setUserInteractionEnabled(bool enabled) {
    View::setUserInteractionEnabled(enabled);
    if (enabled) return;
    if (tap_) removeGestureRecognizer(tap_.get());
    if (pan_) removeGestureRecognizer(pan_.get());
    tap_.reset();
    pan_.reset();
}

unsigned QVWheelView::numberOfSlices() {
    return dataSource_ ? dataSource_->numberOfSlicesInWheelView(*this) : 0;
}

std::shared_ptr<QVWheelSliceLayer> QVWheelView::sliceLayerAtIndex(int index) const {
    if (index < 0 || index >= sliceCount()) return nullptr;
    return slices_[static_cast<size_t>(index)];
}

// animateWheelWithAngle stores the wheel's turn in degrees under this key; before the first turn,
// or when the stored value is not a double, it reads as 0.
double QVWheelView::wheelAngle() const {
    const auto value = wheelLayer_->value(kRotationAngleKey);
    const double* angle = std::get_if<double>(&value);
    return angle ? *angle : 0.0;
}

// The distance is measured both ways round the circle: with a selection angle of 0, an angle of
// 359.9995 is 0.0005 away and counts.
bool QVWheelView::isAtSelectionAngle(double angle) const {
    const double distance = std::fabs(QVReducedAngle(angle) - QVReducedAngle(selectionAngle_));
    return std::min(distance, 360.0 - distance) <= kSelectionTolerance;
}

// The window spans half a slice on either side of the selection angle: with 10 slices (36°) and a
// selection angle of 90, it runs from 72 to 108.
bool QVWheelView::isInSelectionWindow(double angle) const {
    if (singleSliceAngle_ <= 0) return false;
    const double half = singleSliceAngle_ / 2;
    return QVGeometryUtil::angleInBetweenAngle(static_cast<float>(angle),
                                               static_cast<float>(selectionAngle_ - half),
                                               static_cast<float>(selectionAngle_ + half));
}

// Slices that come back null are skipped, so slices_ may hold fewer than count, and a position in
// slices_ need not equal that slice's index().
void QVWheelView::reloadData() {
    for (const auto& slice : std::vector(slices_)) slice->removeFromSuperlayer();
    slices_.clear();

    const unsigned count = numberOfSlices();
    // Integer division: 7 slices give 51 degrees, not 51.43.
    singleSliceAngle_ = count == 0 ? 0 : static_cast<double>(360 / count);
    // The wheel layer keeps its turn, so a new slice is drawn turned back by it: on screen it stands at
    // its own angle, as the selection tests read it.
    const double wheel = wheelAngle();
    for (unsigned i = 0; i < count; ++i) {
        auto slice = dataSource_->wheelViewSliceAtIndex(*this, static_cast<int>(i));
        if (!slice) continue;
        slices_.push_back(slice);
        wheelLayer_->addSublayer(slice);
        if (!slice->delegate()) slice->setDelegate(&noImplicitAnimations());
        slice->setValue("transform.rotation", radians(slice->rotationAngle() - wheel));
        // The dead-zone flag is set quietly here: a reload fires no callbacks for entering or
        // leaving the dead zone.
        if (deadZone_) {
            slice->setIsInDeadZone(QVGeometryUtil::angleInBetweenAngle(
                static_cast<float>(slice->rotationAngle()), static_cast<float>(deadZoneStart_),
                static_cast<float>(deadZoneEnd_)));
        }
        if (isInSelectionWindow(slice->rotationAngle())) {
            if (delegate_) delegate_->wheelViewSliceDidRichSelectionAngle(*this, *slice);
            selectedSliceIndex_ = slice->index();
            slice->setIsSelected(true);
        } else {
            slice->setIsSelected(false);
        }
    }
    if (delegate_) delegate_->wheelViewDidReloadData(*this);
}

// A duration of −1 scales rotationDuration_ by the size of the turn, so 180 degrees takes
// rotationDuration_ and 90 degrees takes half of it.
void QVWheelView::rotateWheelWithAngle(double angle, double duration) {
    if (delegate_) delegate_->wheelViewWillTurnToAngle(*this, angle);
    if (duration == -1) duration = std::fabs(angle / 180.0 * rotationDuration_);

    const auto count = static_cast<unsigned>(slices_.size());
    if (count > 0) {
        // The direction sets the order in which slices are updated, and so the order of the
        // delegate callbacks. With 10 slices and slice 3 selected, a forward turn visits 3, 4, …
        // 9, 0, 1, 2, and a backward turn visits 2, 1, 0, 9, … 3.
        const bool forward = (angle > 0 && fillMode_ == 1) || (angle < 0 && fillMode_ == 0);
        // The selection is read once; with none (−1) its unsigned value names a slice to start from.
        const unsigned start = static_cast<unsigned>(selectedSliceIndex_) % count;
        for (unsigned k = 0; k < count; ++k) {
            const unsigned step = forward ? k : count - 1 - k;
            QVWheelSliceLayer& slice = *slices_[(start + step) % count];
            updateLayerWithAngle(slice, angle);
            // When tapToSelect_ is off, a slice is chosen as it lands on the selection angle
            // during a turn; when it is on, only a tap in the selection window (moveToLocation)
            // chooses one.
            if (!tapToSelect_ && delegate_ && isAtSelectionAngle(slice.rotationAngle())) {
                delegate_->wheelViewDidSelectSliceAtIndex(*this, slice.index());
            }
        }
    }
    // The slices' stored angles already hold their end values before the animation starts, so the
    // callbacks above see where the slices will end up, not where they are drawn.
    animateWheelWithAngle(angle, duration);
    if (delegate_) delegate_->wheelViewDidTurnToAngle(*this, angle);
}

void QVWheelView::updateLayerWithAngle(QVWheelSliceLayer& slice, double angle) {
    double reduced = QVReducedAngle(slice.rotationAngle() + angle);
    // Snapping onto the exact selection angle stops tolerance from building up over many turns:
    // with a selection angle of 90, a slice at 54 turned by 35.9995 is stored as 90.
    if (isAtSelectionAngle(reduced)) reduced = QVReducedAngle(selectionAngle_);
    slice.setRotationAngle(reduced);

    if (deadZone_) {
        const bool inside = QVGeometryUtil::angleInBetweenAngle(static_cast<float>(reduced),
                                                                static_cast<float>(deadZoneStart_),
                                                                static_cast<float>(deadZoneEnd_));
        const bool wasInside = slice.isInDeadZone();
        slice.setIsInDeadZone(inside);
        // Entering and leaving the dead zone are reported only when the flag changes, and the
        // callback gets the turn angle, not the slice's angle.
        if (delegate_ && inside && !wasInside)
            delegate_->wheelViewSliceComingIntoDeadZoneWithAngle(*this, slice, angle);
        if (delegate_ && !inside && wasInside)
            delegate_->wheelViewSliceComingOutOfDeadZoneWithAngle(*this, slice, angle);
    }
    if (delegate_ && isAtSelectionAngle(reduced)) delegate_->wheelViewSliceDidHitSelectionAngle(*this, slice);
    if (isInSelectionWindow(reduced)) {
        if (delegate_) delegate_->wheelViewSliceDidRichSelectionAngle(*this, slice);
        selectedSliceIndex_ = slice.index();
        slice.setIsSelected(true);
    } else {
        // Leaving is reported only for a slice that was selected before this update.
        if (slice.isSelected() && delegate_) delegate_->wheelViewSliceDidLeaveSelectionAngle(*this, slice);
        slice.setIsSelected(false);
    }
}

// Since from is read back from the stored, reduced value, it always lies in [0, 360): from 350, a
// turn of +20 animates from 350 to 370 degrees and stores 10. The animation is kept and fills
// forwards, so the layer rests at its last frame.
void QVWheelView::animateWheelWithAngle(double angle, double duration) {
    const double from = wheelAngle();
    const double target = from + angle;
    // Not reduced: the wheel turns the short or the long way exactly as asked.
    const QVAnimationSecondOrderResponseEvaluator spring(20.0, 0.35);
    auto animation = QVKeyframeAnimation::animationWithKeyPath(kRotationKeyPath, radians(from),
                                                               radians(target), spring, 5);
    const double stored = QVReducedAngle(target);
    wheelLayer_->setValue(kRotationAngleKey, stored);
    animation.setDuration(duration);
    animation.setCumulative(false);
    animation.setRepeatCount(1);
    animation.setRemovedOnCompletion(false);
    animation.setFillMode(FillMode::Forwards);
    wheelLayer_->setValue(kRotationKeyPath, radians(stored));
    wheelLayer_->addAnimation(animation, kRotationKeyPath);
}

// e is the angle between the horizontal through the centre and the line to the point, 0 to 90
// degrees. The quadrants map it so that the left side is 0, straight up is 90, the right side is
// 180 and straight down is 270. The min keeps rounding from pushing asin past 1. A point on the
// centre has no angle.
std::optional<double> QVWheelView::angleFromLocation(Point point) const {
    const float distance = QVGeometryUtil::distanceBetweenPoint(point, wheelCenter_);
    if (!(distance > 0)) return std::nullopt;
    const double e =
        std::fabs(std::asin(std::min(1.0, std::fabs(point.y - wheelCenter_.y) / double(distance)))) * 180.0 /
        std::numbers::pi;
    const bool right = point.x > wheelCenter_.x;
    const bool below = point.y > wheelCenter_.y;
    if (right && !below) return 180.0 - e;
    if (!right && below) return 360.0 - e;
    if (right && below) return 180.0 + e;
    return e;
}

void QVWheelView::handleTap(GestureRecognizer& tap) {
    if (!deadZone_ || tap.state() != GestureState::Ended) return;
    const Point location = tap.locationInView(this);
    const auto angle = angleFromLocation(location);
    if (!angle) return;
    // Taps in the arc from forbiddenStart_ to forbiddenEnd_ are ignored.
    if (QVGeometryUtil::angleInBetweenAngle(static_cast<float>(*angle), static_cast<float>(forbiddenStart_),
                                            static_cast<float>(forbiddenEnd_))) {
        return;
    }
    moveToLocation(location);
}

// A tap inside the selection window turns nothing and, with tapToSelect_ on, chooses the last
// slice lying exactly at the selection angle. Any other tap finds the last slice whose span covers
// the tap and turns that slice onto the selection angle. With a selection angle of 90 and
// 36-degree slices, a tap at 200 falls on the slice at 198 (offset 20 < 36), so the wheel turns by
// −108.
void QVWheelView::moveToLocation(Point point) {
    const auto angle = angleFromLocation(point);
    if (!angle || singleSliceAngle_ <= 0) return;
    const double a = *angle;
    const double half = singleSliceAngle_ / 2;

    if (selectionAngle_ - half < a && a < selectionAngle_ + half) {
        int found = -1;
        for (int i = 0; i < sliceCount(); ++i) {
            if (isAtSelectionAngle(slices_[static_cast<size_t>(i)]->rotationAngle())) found = i;
        }
        if (tapToSelect_ && found >= 0 && delegate_) delegate_->wheelViewDidSelectSliceAtIndex(*this, found);
        return;
    }

    double delta = 0;
    for (const auto& slice : slices_) {
        const double r = std::fmod(slice->rotationAngle(), 360.0);
        // The slice covers half a slice either side of its angle, across 0 as well.
        const double offset = QVReducedAngle(a - (r - half));
        if (offset < 2 * half) delta = selectionAngle_ - r;
    }
    delta = std::fmod(delta, 360.0);
    // Turns above 180 are made the short way round: +250 becomes −110.
    if (delta > 180) delta -= 360;
    rotateWheelWithAngle(delta, -1);
}

void QVWheelView::handlePan(GestureRecognizer& pan) {
    const Point location = pan.locationInView(this);
    switch (pan.state()) {
        case GestureState::Began:
            // One finger turns the wheel; more are not a turn.
            if (pan.numberOfTouches() > 1) return;
            isMoving_ = true;
            previousLocation_ = location;
            if (delegate_) delegate_->wheelViewDidStartMovingWheelFromLocation(*this, location);
            return;
        case GestureState::Changed: {
            // A pan that began with several fingers never set isMoving_, so its changes are
            // ignored. Each change turns the wheel at once (duration 0) by the angle swept about
            // the centre since the last location, signed by directionBetween.
            if (!isMoving_ || pan.numberOfTouches() > 1) return;
            const float angle = QVGeometryUtil::angleBetweenLinesLine1Start(previousLocation_, wheelCenter_,
                                                                            location, wheelCenter_);
            const int direction = QVGeometryUtil::directionBetween(previousLocation_, location, wheelCenter_);
            rotateWheelWithAngle(static_cast<double>(angle) * direction, 0);
            previousLocation_ = location;
            return;
        }
        case GestureState::Ended:
        case GestureState::Cancelled:
            // A cancelled pan ends as well, so the wheel never stays "moving".
            if (!isMoving_) return;
            isMoving_ = false;
            if (delegate_) delegate_->wheelViewDidEndMovingWheelFromLocation(*this, location);
            snapAfterPan(location);
            return;
        default:
            return;
    }
}

void QVWheelView::snapAfterPan(Point location) {
    if (slices_.empty() || singleSliceAngle_ <= 0) return;
    // d is the first slice's offset from its first angle, rounded to whole degrees. With a first
    // angle of 0 and 36-degree slices, a slice at 72 gives d = 72, a multiple of 36, so the wheel
    // already rests on slice positions.
    const long d = std::lround(slices_.front()->rotationAngle() - firstSliceInitAngle_);
    if (d % static_cast<long>(singleSliceAngle_) == 0) {
        // Resting on a slice boundary: the pan's end acts as a tap there.
        moveToLocation(location);
        return;
    }
    const QVWheelSliceLayer* taken = nullptr;
    double distance = 0;
    // The last slice within kSnapReach of the selection angle is turned onto it: with a selection
    // angle of 90, a slice at 95 gives a turn of −5.
    for (const auto& slice : slices_) {
        const double dist = std::fabs(selectionAngle_ - slice->rotationAngle());
        if (dist <= kSnapReach) {
            taken = slice.get();
            distance = dist;
        }
    }
    double turn = 0;
    if (taken) turn = taken->rotationAngle() > selectionAngle_ ? -distance : distance;
    // With no slice in reach, the turn is 0, which still animates and still fires the will-turn
    // and did-turn callbacks.
    rotateWheelWithAngle(turn, kSnapDuration);
}
