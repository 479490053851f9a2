// The two property-list forms, for PropertyList.cpp: a reader and a writer of each (PropertyListXml.cpp,
// PropertyListBinary.cpp), and what they share: the tally that holds a reader to its budget, dates and
// the UTF-8 the writers check.
#pragma once

#include "platform/PropertyList.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::plist {

// The binary form's first bytes.
inline constexpr std::string_view kBinaryHeader = "bplist00";

// Property-list dates count from 2001-01-01T00:00:00Z, this many seconds after 1970.
inline constexpr std::int64_t kReferenceDateOffset = 978307200;

// What a reader has built of one list so far, held to the budget. A reader counts each value and key as
// it makes it, and a container's elements before it makes room for them, so that the first object past
// the budget ends the read before anything larger is built. Counting the same way as
// measurePropertyList, and in XML the markup too (see kXmlWrittenMarkup), it refuses exactly the lists
// whose built tree and markup would not fit.
class Tally {
public:
    Tally(const PropertyListBudget& budget, std::string* error) : budget_(budget), error_(error) {}

    const PropertyListBudget& budget() const { return budget_; }

    // n more values or keys.
    bool addObjects(std::uint64_t n) {
        if (!roomForObjects(n)) return false;
        objects_ += n;
        return true;
    }
    // Whether n more could still be built (each element of a container is at least one), without
    // counting them.
    bool roomForObjects(std::uint64_t n) {
        return (n <= budget_.objects && objects_ <= budget_.objects - n) || tooManyObjects();
    }
    // n more bytes of text or data.
    bool addBytes(std::uint64_t n) {
        if (!roomForBytes(n)) return false;
        bytes_ += n;
        return true;
    }
    // Whether n more bytes could still be built (text about to be converted makes at least that many).
    bool roomForBytes(std::uint64_t n) {
        return (n <= budget_.bytes && bytes_ <= budget_.bytes - n) || tooManyBytes();
    }
    // An array or dictionary with `depth` containers along its path, itself included.
    bool enter(int depth);

    // Each sets the error ("damaged property list: why", "property list too large: why") and answers
    // false.
    bool damaged(std::string_view why);
    bool tooLarge(std::string why);

private:
    // The refusals of roomForObjects and roomForBytes: the error set, false.
    bool tooManyObjects();
    bool tooManyBytes();

    const PropertyListBudget& budget_;
    std::string* error_;
    std::uint64_t objects_ = 0;
    std::uint64_t bytes_ = 0;
};

// The readers: the list's one value, or nullopt with the tally's error set.
std::optional<Value> readXml(std::string_view bytes, Tally& tally);
std::optional<Value> readBinary(std::string_view bytes, Tally& tally);

// The writers: nullopt with *error set for what the form cannot hold (see serializePropertyList).
std::optional<std::string> writeXml(const Value& value, std::string* error);
std::optional<std::string> writeBinary(const Value& value, std::string* error);

// What the XML reader counts of the markup the XML writer puts around every value: the declaration and
// the version attribute of <plist>, each a value and its bytes. The binary form has no markup.
extern const PropertyListSize kXmlWrittenMarkup;

// Whether every string and key of value is text the XML form carries back unchanged; false with *error
// set as writeXml sets it when one is not (the binary form carries any text).
bool xmlHoldsEveryText(const Value& value, std::string* error);

// The date `micros` microseconds from 1970, if a Value::Date holds it.
std::optional<Value::Date> dateFromUnixMicros(std::int64_t micros);
// Microseconds from 1970, rounded down, but never before the earliest whole microsecond a Value::Date
// holds: what the writers write of a date, dateFromUnixMicros reads back.
std::int64_t unixMicros(Value::Date date);

// The code point of well-formed UTF-8 at text[*at], moving *at past it; nullopt for ill-formed bytes
// (overlong forms, surrogates and values past U+10FFFF included).
std::optional<char32_t> nextCodePoint(std::string_view text, std::size_t* at);

// Shared error line of both writers.
bool setWriteError(std::string* error, std::string message);

}  // namespace platform::plist
