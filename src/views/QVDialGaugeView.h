// What the two needle gauges (pressure, speed) share: a needle that turns about the dial's pivot over
// a range of angles standing for 0 to 100 %, the angle of a touch on the dial, the ring of the dial
// that takes touches, and the rules that let a pan move the needle only once it has grabbed it.
// QVPressureView.h and QVSpeedView.h give their numbers, layout and sounds.
#pragma once

#include "views/QVBaseConversionView.h"

#include <memory>

class QVDialGaugeView : public QVBaseConversionView {
public:
    // One gauge's numbers: angles in degrees, clockwise from straight up.
    struct Dial {
        float restAngle;      // the needle at 0 %
        float endAngle;       // the needle at 100 %
        float minTouchAngle;  // touches are taken only strictly between these two angles
        float maxTouchAngle;
        float duration;  // seconds of a half turn
        double omega;    // the needle's spring
        double zeta;
        int steps;          // keyframes between start and end
        bool setsRotation;  // the needle's own rotation is set before each turn, so that it rests
                            // there once the spring is over
    };

    // The clockwise angle from straight up of a point about a centre, -180 to 180 degrees.
    static float dialAngle(Point center, Point touch);

    float needleAngleForPercentage(float percentage) const;
    float percentageForNeedleAngle(float angle) const;
    // The needle's stored angle, degrees.
    float needleAngle() const { return storedAngle(*needle_); }
    float minRadius() const { return minRadius_; }
    bool canAnimate() const { return canAnimate_; }

    // A pan starts only on the needle: inside the ring and less than 10 degrees from it.
    bool shouldReceiveTouch(platform::ui::GestureRecognizer& recognizer,
                            const platform::ui::Touch& touch) override;

protected:
    QVDialGaugeView(const Rect& frame, const Dial& dial) : QVBaseConversionView(frame), dial_(dial) {}

    // Strictly between minRadius and radius of the dial's pivot.
    bool insideRing(Point point) const;
    // The needle to a touch on the dial, and the percentage of its new angle to the model; false when
    // the touch is ignored (not a number, outside the ring or outside the accepted angles).
    bool moveNeedleToLocation(Point location, bool continuous);
    // The needle to a percentage from the model.
    void turnNeedleToPercentage(float percentage);
    // A moving pan: follows while allowed, then keeps following only while the finger stays in the
    // ring and inside the needle's range.
    void panChanged(Point location);

    std::shared_ptr<Layer> needle_;  // owned by the layer tree as well
    float minRadius_ = 0;
    bool canAnimate_ = false;  // a running pan may still move the needle

private:
    void turnNeedle(float angle, bool continuous);

    Dial dial_;
};
