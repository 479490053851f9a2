// How the feedback model reads the tracker's objects and the store's rows: keys without regard to
// case, texts that may come as numbers, and dates as milliseconds since 1970.
#pragma once

#include "platform/Value.h"

#include <optional>
#include <string>
#include <string_view>

namespace fcmodel {

// A copy of dictionary with every key in lower case.
platform::Value::Dictionary lowercasedKeys(const platform::Value::Dictionary& dictionary);

// The text under key (a number counts as its plain text), or nullopt when missing, null or of
// another type.
std::optional<std::string> textFor(const platform::Value::Dictionary& dictionary, std::string_view key);

// Milliseconds since 1970 as a real number.
double dateToMillisSince1970(platform::Value::Date date);
// Whole seconds of a number of milliseconds (the remainder dropped). A missing number, NaN, or one
// outside 64 bits or the range of dates gives 1 January 1970.
platform::Value::Date dateFromMillisSince1970(const platform::Value& millis);

}  // namespace fcmodel
