/*
 * Implements the evaluators in closed form; constructors fix anything that does not depend on x,
 * so each evaluateAt call does only the per-x arithmetic.
 */
#include "toolkit/animation/QVAnimationEvaluator.h"

#include "platform/Assert.h"

#include <cmath>

double QVAnimationEvaluator::evaluateAt(double) const {
    return 0.0;
}

QVAnimationBezierEvaluator::QVAnimationBezierEvaluator(double firstControlPoint, double secondControlPoint)
    : firstControlPoint_(firstControlPoint), secondControlPoint_(secondControlPoint) {}

double QVAnimationBezierEvaluator::evaluateAt(double x) const {
    // A cubic Bézier whose end values are 0 and 1, so the term for the start value drops out; with
    // controls 0.25 and 0.75, x = 0.5 gives 0.09375 + 0.28125 + 0.125 = 0.5.
    const double u = 1 - x;
    return 3 * x * u * u * firstControlPoint_ + 3 * x * x * u * secondControlPoint_ + x * x * x;
}

QVAnimationExponentialDecayEvaluator::QVAnimationExponentialDecayEvaluator(double coefficient)
    : coefficient_(coefficient), offset_(std::exp(-coefficient)), scale_(1 / (1 - offset_)) {}

double QVAnimationExponentialDecayEvaluator::evaluateAt(double x) const {
    return 1 - scale_ * (std::exp(-coefficient_ * x) - offset_);
}

QVAnimationSecondOrderResponseEvaluator::QVAnimationSecondOrderResponseEvaluator(double omega, double zeta)
    : omega_(omega), zeta_(zeta) {
    // Outside these the formula divides by zero or takes the root of a negative number.
    QV_ASSERT(omega > 0, "the spring evaluator needs omega > 0");
    QV_ASSERT(zeta > 0 && zeta < 1, "the spring evaluator needs 0 < zeta < 1");
}

double QVAnimationSecondOrderResponseEvaluator::evaluateAt(double x) const {
    const double s = std::sqrt(1 - zeta_ * zeta_);
    // phi makes sin(phi) equal s, so at x = 0 the result is 1 − (1/s)·s = 0.
    const double phi = std::atan(s / zeta_);
    return 1 - (1 / s) * std::exp(-zeta_ * omega_ * x) * std::sin(s * omega_ * x + phi);
}
