// Rounding of decimal amounts to a power-of-ten step, used where a value is stepped up or down by a
// control (bounds of a slider, the next round number). Halves round away from zero.
#pragma once

#include "platform/Decimal.h"

namespace QVDecimalCategories {

// v rounded to a multiple of 10^n: round(v x 10^-n) x 10^n.
platform::Decimal roundedValueFor(const platform::Decimal& v, short n);
// The multiple of 10^n above the rounded value: (round(v x 10^-n) + 1) x 10^n.
platform::Decimal incrementedValueFor(const platform::Decimal& v, short n);
// The multiple of 10^n below the rounded value: (round(v x 10^-n) - 1) x 10^n.
platform::Decimal decrementedValueFor(const platform::Decimal& v, short n);

}  // namespace QVDecimalCategories
