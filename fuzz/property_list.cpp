// Property lists, XML or binary as the bytes say, read under the default budget and under a tight one.
// The budget's verdict must be the built tree's and its markup's: a list read under a budget fits it and
// reads the same under the default one; a binary list read under the default one reads under the tight
// one exactly when its tree fits that (an XML one may hold markup besides). What reads is written back in
// both forms, each form reads back as written (XML, dates to the microsecond, whatever form they came
// in), what was read as XML can be written as XML, and the writer given the tight budget refuses exactly
// the bytes its reader refuses under it.
#include "platform/PropertyList.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>

namespace {

// Small enough that inputs of a few hundred bytes reach every limit, shared references first.
constexpr platform::PropertyListBudget kTightBudget{platform::kPropertyListFileMaxBytes, 64, 256, 6};

// Equal as values, NaN reals (which compare unequal, and whose bits XML does not keep) included.
bool same(const platform::Value& a, const platform::Value& b) {
    using Type = platform::Value::Type;
    if (a.type() != b.type()) return false;
    switch (a.type()) {
        case Type::Real:
            return (std::isnan(a.real()) && std::isnan(b.real())) ||
                   std::bit_cast<std::uint64_t>(a.real()) == std::bit_cast<std::uint64_t>(b.real());
        case Type::Array:
            if (a.size() != b.size()) return false;
            for (std::size_t i = 0; i < a.size(); ++i)
                if (!same(a.asArray()[i], b.asArray()[i])) return false;
            return true;
        case Type::Dictionary: {
            if (a.size() != b.size()) return false;
            for (const auto& [key, item] : a.asDictionary()) {
                const platform::Value* other = b.find(key);
                if (!other || !same(item, *other)) return false;
            }
            return true;
        }
        default:
            return a == b;
    }
}

void checkWrittenFormReadsBack(const platform::Value& value, platform::PlistFormat format, bool readAsXml) {
    const auto bytes = platform::serializePropertyList(value, format);
    if (!bytes) {
        // Holds what the form cannot carry (a null, text that is not UTF-8, ...): never what XML read.
        if (format == platform::PlistFormat::Xml && readAsXml) __builtin_trap();
        return;
    }
    const auto back = platform::parsePropertyList(*bytes);
    if (!back || platform::serializePropertyList(*back, format) != bytes) __builtin_trap();
    // The binary form keeps a date to the microsecond as far as its seconds can; XML keeps it exactly.
    if (format == platform::PlistFormat::Xml && !same(*back, value)) __builtin_trap();
    const bool writesWithin =
        platform::serializePropertyList(value, format, nullptr, kTightBudget).has_value();
    if (writesWithin != platform::parsePropertyList(*bytes, nullptr, kTightBudget).has_value())
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const bool binary = bytes.starts_with("bplist00");
    const auto value = platform::parsePropertyList(bytes);
    const auto tight = platform::parsePropertyList(bytes, nullptr, kTightBudget);
    if (tight && (!platform::fitsBudget(platform::measurePropertyList(*tight), kTightBudget) || !value))
        __builtin_trap();
    if (value) {
        const bool fits = platform::fitsBudget(platform::measurePropertyList(*value), kTightBudget);
        if (binary ? fits != tight.has_value() : tight && !fits) __builtin_trap();
        // Compared as written: NaN reals compare unequal as values.
        if (tight && platform::serializePropertyList(*tight, platform::PlistFormat::Binary) !=
                         platform::serializePropertyList(*value, platform::PlistFormat::Binary))
            __builtin_trap();
        // Large expansions of shared references are not written back: a few per second at most.
        if (platform::measurePropertyList(*value).objects <= 10000) {
            checkWrittenFormReadsBack(*value, platform::PlistFormat::Binary, !binary);
            checkWrittenFormReadsBack(*value, platform::PlistFormat::Xml, !binary);
        }
    }
    return 0;
}
