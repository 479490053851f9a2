// Easing curves that the platform's timing functions cannot give (overshoot, ringing): an evaluator
// maps normalised time x in [0, 1] to progress, 0 at x = 0. QVKeyframeAnimation.h samples one into the
// values of a keyframe animation.
#pragma once

class QVAnimationEvaluator {
public:
    virtual ~QVAnimationEvaluator() = default;
    // The base evaluator stands still: 0 everywhere.
    virtual double evaluateAt(double x) const;
};

// A one-dimensional cubic Bézier from 0 to 1 through two control values.
class QVAnimationBezierEvaluator : public QVAnimationEvaluator {
public:
    QVAnimationBezierEvaluator(double firstControlPoint, double secondControlPoint);
    double evaluateAt(double x) const override;

    double firstControlPoint() const { return firstControlPoint_; }
    double secondControlPoint() const { return secondControlPoint_; }

private:
    double firstControlPoint_;
    double secondControlPoint_;
};

// 1 − scale · (e^(−k·x) − offset): fast at first, slowing down, reaching exactly 1 at x = 1.
class QVAnimationExponentialDecayEvaluator : public QVAnimationEvaluator {
public:
    explicit QVAnimationExponentialDecayEvaluator(double coefficient);
    double evaluateAt(double x) const override;

    double coefficient() const { return coefficient_; }
    double offset() const { return offset_; }  // e^(−k)
    double scale() const { return scale_; }    // 1 / (1 − offset)

private:
    double coefficient_;
    double offset_;
    double scale_;
};

// The step response of an under-damped spring: overshoots 1 and rings towards it, at a speed set by
// omega (natural frequency, > 0) and a damping ratio zeta in (0, 1), both asserted; f(1) is not
// forced to 1.
class QVAnimationSecondOrderResponseEvaluator : public QVAnimationEvaluator {
public:
    QVAnimationSecondOrderResponseEvaluator(double omega, double zeta);
    double evaluateAt(double x) const override;

    double omega() const { return omega_; }
    double zeta() const { return zeta_; }

private:
    double omega_;
    double zeta_;
};
