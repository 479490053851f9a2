#include "model/services/QVDecimalCategories.h"

namespace QVDecimalCategories {
namespace {

// round(v x 10^-n) as a whole number of steps; errors keep the computed result, nothing raises.
platform::Decimal stepsOf(const platform::Decimal& v, short n) {
    static const platform::DecimalHandler wholeSteps(platform::RoundingMode::Plain, 0);
    return v.multiplyByPowerOf10(static_cast<short>(-n), wholeSteps);
}

// Back from steps to the value; exact, since the steps are already whole.
platform::Decimal valueOf(const platform::Decimal& steps, short n) {
    return steps.multiplyByPowerOf10(n);
}

}  // namespace

platform::Decimal roundedValueFor(const platform::Decimal& v, short n) {
    return valueOf(stepsOf(v, n), n);
}

platform::Decimal incrementedValueFor(const platform::Decimal& v, short n) {
    return valueOf(stepsOf(v, n) + platform::Decimal::one(), n);
}

platform::Decimal decrementedValueFor(const platform::Decimal& v, short n) {
    return valueOf(stepsOf(v, n) - platform::Decimal::one(), n);
}

}  // namespace QVDecimalCategories
