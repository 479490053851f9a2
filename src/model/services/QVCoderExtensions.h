// Keyed-archive helpers for values the archive has no type for. An archived object is the
// dictionary of its keys (platform::Value), as in a keyed archive's property list.
#pragma once

#include "platform/Value.h"

#include <string_view>

namespace QVCoderExtensions {

// Stores the double's 8 bytes (native order) as data under key.
void encodeLongDouble(platform::Value::Dictionary& coder, double value, std::string_view key);
// The double stored under key. A missing key gives 0; data of another length is reported as an
// error and gives 0, so nothing beyond what is stored is read.
double decodeLongDoubleForKey(const platform::Value::Dictionary& coder, std::string_view key);

}  // namespace QVCoderExtensions
