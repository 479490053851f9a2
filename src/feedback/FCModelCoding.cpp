/*
 * Reads the loosely typed values of tracker objects and store rows. lowercasedKeys and textFor let
 * lookups ignore key case and accept numbers as text. The date helpers convert between time points
 * and milliseconds since 1970, and millisOf accepts integers, booleans, reals and decimal strings.
 */
#include "feedback/FCModelCoding.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>

using platform::Value;

namespace fcmodel {
namespace {

// Reals are truncated toward zero (1.9 gives 1). Reals outside the signed 64-bit range, strings
// that do not begin with a decimal integer, and any other type give nullopt.
std::optional<std::int64_t> millisOf(const Value& millis) {
    switch (millis.type()) {
        case Value::Type::Integer:
            return millis.integer();
        case Value::Type::Bool:
            return millis.boolean() ? 1 : 0;
        case Value::Type::Real: {
            double real = millis.real();
            // 2^63 itself does not fit; NaN fails both comparisons.
            if (!(real >= -9223372036854775808.0 && real < 9223372036854775808.0)) return std::nullopt;
            return static_cast<std::int64_t>(real);
        }
        case Value::Type::String: {
            const std::string& text = millis.string();
            std::int64_t value = 0;
            auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
            if (ec != std::errc()) return std::nullopt;
            return value;
        }
        default:
            return std::nullopt;
    }
}

}  // namespace

Value::Dictionary lowercasedKeys(const Value::Dictionary& dictionary) {
    Value::Dictionary lower;
    for (const auto& [key, value] : dictionary) {
        std::string name = key;
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        // When two keys differ only in case, whichever the loop visits last wins.
        lower.insert_or_assign(std::move(name), value);
    }
    return lower;
}

std::optional<std::string> textFor(const Value::Dictionary& dictionary, std::string_view key) {
    auto it = dictionary.find(key);
    // Booleans count as missing here, just like null.
    if (it == dictionary.end() || it->second.isNull() || it->second.isBool()) return std::nullopt;
    return it->second.toString();
}

double dateToMillisSince1970(Value::Date date) {
    return std::chrono::duration<double>(date.time_since_epoch()).count() * 1000.0;
}

Value::Date dateFromMillisSince1970(const Value& millis) {
    auto value = millisOf(millis);
    if (!value) return Value::Date();
    // Integer division truncates toward zero: 1999 gives 1 s, and -1500 gives -1 s.
    std::int64_t seconds = *value / 1000;
    using Duration = Value::Date::duration;
    constexpr auto limit = std::chrono::duration_cast<std::chrono::seconds>(Duration::max()).count();
    // Seconds beyond what the date's duration can hold give the 1970 date instead of a wrapped
    // value.
    if (seconds > limit || seconds < -limit) return Value::Date();
    return Value::Date(std::chrono::duration_cast<Duration>(std::chrono::seconds(seconds)));
}

}  // namespace fcmodel
