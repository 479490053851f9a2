#include "platform/Value.h"

#include "platform/Assert.h"

#include <strings.h>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ostream>

namespace platform {
namespace {

// A function-local static lives for the whole program, so operator[] can hand out a reference to
// it for every missing key or index.
const Value& nullValue() {
    static const Value null;
    return null;
}

// Only spaces, tabs and newlines are stripped from either end; carriage returns and other
// whitespace stay.
std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n')) s.remove_suffix(1);
    return s;
}

// Leading integer of a text ("12abc" -> 12), as a settings store reads a number from a string.
std::optional<std::int64_t> parseInteger(std::string_view s) {
    s = trimmed(s);
    // from_chars accepts a leading minus but not a plus, so the plus is dropped here: " +7 " gives
    // 7.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    // Fails when no digit starts the text and when the number overflows int64, e.g.
    // "99999999999999999999"; readInteger then retries such text as a double.
    if (ec != std::errc() || end == s.data()) return std::nullopt;
    return value;
}

std::optional<double> parseDouble(std::string_view s) {
    // strtod needs a terminated string, hence the copy; it reads only a leading number, so "2.5kg"
    // gives 2.5, and it also accepts forms such as "inf".
    std::string text(trimmed(s));
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    double value = std::strtod(text.c_str(), &end);
    if (end == text.c_str()) return std::nullopt;
    return value;
}

std::string formatReal(double d) {
    // The shortest text that reads back as the same double.
    char buffer[64];
    // Without a format to_chars picks the shorter of fixed and scientific: 0.1 gives "0.1", 1e21
    // gives "1e+21".
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, d);
    if (ec != std::errc()) return "nan";
    return std::string(buffer, end);
}

}  // namespace

Value Value::data(const void* bytes, std::size_t size) {
    const auto* p = static_cast<const std::uint8_t*>(bytes);
    return Value(Data(p, p + size));
}

// If QV_ASSERT lets execution continue, std::get throws std::bad_variant_access on the wrong type;
// the same holds for every exact accessor below.
bool Value::boolean() const {
    QV_ASSERT(isBool(), "Value: not a bool");
    return std::get<bool>(v_);
}

std::int64_t Value::integer() const {
    QV_ASSERT(isInteger(), "Value: not an integer");
    return std::get<std::int64_t>(v_);
}

double Value::real() const {
    QV_ASSERT(isReal(), "Value: not a real");
    return std::get<double>(v_);
}

const std::string& Value::string() const {
    QV_ASSERT(isString(), "Value: not a string");
    return std::get<std::string>(v_);
}

const Value::Data& Value::bytes() const {
    QV_ASSERT(isData(), "Value: not data");
    return std::get<Data>(v_);
}

Value::Date Value::date() const {
    QV_ASSERT(isDate(), "Value: not a date");
    return std::get<Date>(v_);
}

const Value::Array& Value::asArray() const {
    QV_ASSERT(isArray(), "Value: not an array");
    return std::get<Array>(v_);
}

Value::Array& Value::asArray() {
    QV_ASSERT(isArray(), "Value: not an array");
    return std::get<Array>(v_);
}

const Value::Dictionary& Value::asDictionary() const {
    QV_ASSERT(isDictionary(), "Value: not a dictionary");
    return std::get<Dictionary>(v_);
}

Value::Dictionary& Value::asDictionary() {
    QV_ASSERT(isDictionary(), "Value: not a dictionary");
    return std::get<Dictionary>(v_);
}

std::optional<bool> Value::readBool() const {
    switch (type()) {
        case Type::Bool:
            return std::get<bool>(v_);
        case Type::Integer:
            return std::get<std::int64_t>(v_) != 0;
        case Type::Real:
            return std::get<double>(v_) != 0;
        case Type::String: {
            // Only the whole trimmed text counts as a word, compared without case: " YES " is
            // true, "yess" is not.
            std::string_view s = trimmed(std::get<std::string>(v_));
            for (std::string_view word : {"yes", "true", "no", "false"})
                if (s.size() == word.size() && strncasecmp(s.data(), word.data(), word.size()) == 0)
                    return word == "yes" || word == "true";
            // Any other text reads as its leading integer: "2" and "2.5" are true, "0" and "0.9"
            // false, "abc" nullopt.
            if (auto n = parseInteger(s)) return *n != 0;
            return std::nullopt;
        }
        default:
            return std::nullopt;
    }
}

std::optional<std::int64_t> Value::readInteger() const {
    switch (type()) {
        case Type::Bool:
            return std::get<bool>(v_) ? 1 : 0;
        case Type::Integer:
            return std::get<std::int64_t>(v_);
        case Type::Real: {
            double d = std::get<double>(v_);
            // NaN reads as 0, and the bounds are 2^63 as a double, so anything at or beyond them
            // saturates; within them the cast truncates toward zero, 2.9 giving 2 and -2.9 giving
            // -2.
            if (std::isnan(d)) return 0;
            if (d >= 9.2233720368547758e18) return INT64_MAX;
            if (d <= -9.2233720368547758e18) return INT64_MIN;
            return static_cast<std::int64_t>(d);
        }
        case Type::String: {
            // The integer parse runs first, so "2.5" gives 2 and "1e3" gives 1; the double parse
            // only catches texts it rejects, such as "inf" or an overflowing integer, which the
            // Real case then clamps.
            if (auto n = parseInteger(std::get<std::string>(v_))) return *n;
            if (auto d = parseDouble(std::get<std::string>(v_))) return Value(*d).readInteger();
            return std::nullopt;
        }
        default:
            return std::nullopt;
    }
}

std::optional<double> Value::readDouble() const {
    switch (type()) {
        case Type::Bool:
            return std::get<bool>(v_) ? 1 : 0;
        case Type::Integer:
            return static_cast<double>(std::get<std::int64_t>(v_));
        case Type::Real:
            return std::get<double>(v_);
        case Type::String:
            // Strings go straight to strtod, so "yes" gives nullopt here although readBool reads
            // it as true.
            return parseDouble(std::get<std::string>(v_));
        default:
            return std::nullopt;
    }
}

// A text that reads as nothing gives 0 (false); other types give the fallback.
bool Value::toBool(bool fallback) const {
    return readBool().value_or(isString() ? false : fallback);
}

std::int64_t Value::toInteger(std::int64_t fallback) const {
    return readInteger().value_or(isString() ? 0 : fallback);
}

double Value::toDouble(double fallback) const {
    return readDouble().value_or(isString() ? 0 : fallback);
}

std::optional<std::string> Value::toString() const {
    switch (type()) {
        case Type::String:
            return std::get<std::string>(v_);
        case Type::Bool:
            // Bool becomes "1" or "0" rather than a word; readBool reads either back to the same
            // bool.
            return std::string(std::get<bool>(v_) ? "1" : "0");
        case Type::Integer:
            return std::to_string(std::get<std::int64_t>(v_));
        case Type::Real:
            return formatReal(std::get<double>(v_));
        default:
            return std::nullopt;
    }
}

const Value* Value::find(std::string_view key) const {
    if (!isDictionary()) return nullptr;
    const auto& dict = std::get<Dictionary>(v_);
    // Dictionary's std::less<> comparator is transparent, so a string_view key is looked up
    // without building a std::string.
    auto it = dict.find(key);
    return it == dict.end() ? nullptr : &it->second;
}

const Value& Value::operator[](std::string_view key) const {
    const Value* found = find(key);
    return found ? *found : nullValue();
}

// Null comes back both for a non-array and an index past the end, so lookups can be chained on a
// missing entry.
const Value& Value::operator[](std::size_t index) const {
    if (!isArray()) return nullValue();
    const auto& array = std::get<Array>(v_);
    return index < array.size() ? array[index] : nullValue();
}

std::size_t Value::size() const {
    if (isArray()) return std::get<Array>(v_).size();
    if (isDictionary()) return std::get<Dictionary>(v_).size();
    return 0;
}

bool operator==(const Value& a, const Value& b) {
    bool aNumeric = a.isInteger() || a.isReal();
    bool bNumeric = b.isInteger() || b.isReal();
    if (aNumeric && bNumeric && a.type() != b.type()) return a.toDouble() == b.toDouble();
    // Otherwise different types are unequal, and arrays and dictionaries compare element by
    // element through this same operator.
    return a.v_ == b.v_;
}

std::string Value::description() const {
    switch (type()) {
        case Type::Null:
            return "null";
        case Type::Bool:
            return std::get<bool>(v_) ? "true" : "false";
        case Type::Integer:
        case Type::Real:
            return *toString();
        case Type::String:
            return "\"" + std::get<std::string>(v_) + "\"";
        case Type::Data:
            return "<" + std::to_string(std::get<Data>(v_).size()) + " bytes>";
        case Type::Date: {
            auto seconds =
                std::chrono::duration_cast<std::chrono::seconds>(std::get<Date>(v_).time_since_epoch());
            // Dates print as whole seconds since the clock's epoch after "@"; duration_cast
            // truncates any fraction.
            return "@" + std::to_string(seconds.count());
        }
        case Type::Array: {
            std::string out = "(";
            for (const Value& item : std::get<Array>(v_))
                out += (out.size() > 1 ? ", " : "") + item.description();
            return out + ")";
        }
        case Type::Dictionary: {
            std::string out = "{";
            // std::map iterates in key order, so a dictionary prints sorted by key: {a = 1, b =
            // "x"}.
            for (const auto& [key, item] : std::get<Dictionary>(v_)) {
                out += (out.size() > 1 ? ", " : "") + key + " = " + item.description();
            }
            return out + "}";
        }
    }
    return "?";
}

const char* typeName(Value::Type type) {
    static const char* const names[] = {"null", "bool", "integer", "real",      "string",
                                        "data", "date", "array",   "dictionary"};
    // The table follows Type's enumerator order, which is also the variant's alternative order.
    return names[static_cast<int>(type)];
}

std::ostream& operator<<(std::ostream& out, const Value& value) {
    return out << value.description();
}

}  // namespace platform
