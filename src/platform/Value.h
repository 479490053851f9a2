// A property-list value: null, bool, integer, real, string, data, date, array or dictionary.
// User defaults, notification user-info, bundle property lists and archives all carry these.
// Reading and writing the XML and binary property-list forms is in PropertyList.h.
#pragma once

#include <chrono>
#include <cstdint>
#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace platform {

class Value {
public:
    enum class Type { Null, Bool, Integer, Real, String, Data, Date, Array, Dictionary };

    using Data = std::vector<std::uint8_t>;
    using Date = std::chrono::system_clock::time_point;
    using Array = std::vector<Value>;
    using Dictionary = std::map<std::string, Value, std::less<>>;

    Value() = default;  // null
    Value(std::nullptr_t) {}
    Value(bool b) : v_(b) {}
    Value(int i) : v_(std::int64_t{i}) {}
    Value(long i) : v_(std::int64_t{i}) {}
    Value(long long i) : v_(std::int64_t{i}) {}
    Value(unsigned i) : v_(std::int64_t{i}) {}
    Value(unsigned long i)
        : v_(static_cast<std::int64_t>(i)) {}  // values above 2^63 wrap, as in the file formats
    Value(double d) : v_(d) {}
    Value(const char* s) : v_(std::string(s)) {}
    Value(std::string s) : v_(std::move(s)) {}
    Value(std::string_view s) : v_(std::string(s)) {}
    Value(Data d) : v_(std::move(d)) {}
    Value(Date d) : v_(d) {}
    Value(Array a) : v_(std::move(a)) {}
    Value(Dictionary d) : v_(std::move(d)) {}

    static Value data(const void* bytes, std::size_t size);
    static Value array() { return Value(Array{}); }
    static Value dictionary() { return Value(Dictionary{}); }

    Type type() const { return static_cast<Type>(v_.index()); }
    bool isNull() const { return type() == Type::Null; }
    bool isBool() const { return type() == Type::Bool; }
    bool isInteger() const { return type() == Type::Integer; }
    bool isReal() const { return type() == Type::Real; }
    bool isNumber() const { return isBool() || isInteger() || isReal(); }
    bool isString() const { return type() == Type::String; }
    bool isData() const { return type() == Type::Data; }
    bool isDate() const { return type() == Type::Date; }
    bool isArray() const { return type() == Type::Array; }
    bool isDictionary() const { return type() == Type::Dictionary; }

    // Exact accessors: the value must have that type (QV_ASSERT otherwise).
    bool boolean() const;
    std::int64_t integer() const;
    double real() const;
    const std::string& string() const;
    const Data& bytes() const;
    Date date() const;
    const Array& asArray() const;
    Array& asArray();
    const Dictionary& asDictionary() const;
    Dictionary& asDictionary();

    // Lenient readings, as a settings store answers them: numbers convert between one another,
    // strings are parsed ("YES"/"true"/"12"/"2.5"), anything else gives the fallback.
    bool toBool(bool fallback = false) const;
    std::int64_t toInteger(std::int64_t fallback = 0) const;
    double toDouble(double fallback = 0) const;
    // The same readings, but nullopt where the lenient ones give 0 or false for want of anything
    // better: a text that is no number (or, for readBool, no "yes", "no", "true" or "false"), and
    // the types that are no number or text.
    std::optional<bool> readBool() const;
    std::optional<std::int64_t> readInteger() const;
    std::optional<double> readDouble() const;
    // A string, or a number in its plain text form; nullopt for the other types.
    std::optional<std::string> toString() const;

    // Dictionary lookup: the value under key, or nullptr (also when this is not a dictionary).
    const Value* find(std::string_view key) const;
    // The value under key, or a null value.
    const Value& operator[](std::string_view key) const;
    // Array element, or a null value when out of range or not an array.
    const Value& operator[](std::size_t index) const;
    // Elements of an array or entries of a dictionary; 0 for the other types.
    std::size_t size() const;

    // Numbers compare by value (1 == 1.0); other types compare equal only to the same type.
    friend bool operator==(const Value& a, const Value& b);

    // A short readable form for logs and test messages (not a storage format).
    std::string description() const;

private:
    // Index order matches Type.
    std::variant<std::monostate, bool, std::int64_t, double, std::string, Data, Date, Array, Dictionary> v_;
};

const char* typeName(Value::Type type);

// Writes description() (test failure messages, logs).
std::ostream& operator<<(std::ostream& out, const Value& value);

}  // namespace platform
