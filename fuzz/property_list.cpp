// Property lists, XML or binary as the bytes say, read under the default budget and under a tight one.
// The budget's verdict must be the built tree's: a list read under a budget fits it and reads the same
// under the default one; a list read under the default one reads under the tight one exactly when its
// tree fits that. What reads is written back in both forms, and each form reads back as written.
#include "platform/PropertyList.h"

#include <cstdint>
#include <string>

namespace {

// Small enough that inputs of a few hundred bytes reach every limit, shared references first.
constexpr platform::PropertyListBudget kTightBudget{platform::kPropertyListFileMaxBytes, 64, 256, 6};

void checkWrittenFormReadsBack(const platform::Value& value, platform::PlistFormat format) {
    const auto bytes = platform::serializePropertyList(value, format);
    if (!bytes) return;  // holds what the form cannot carry (a null, text that is not UTF-8, ...)
    const auto back = platform::parsePropertyList(*bytes);
    if (!back || platform::serializePropertyList(*back, format) != bytes) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const auto value = platform::parsePropertyList(bytes);
    const auto tight = platform::parsePropertyList(bytes, nullptr, kTightBudget);
    if (tight && (!platform::fitsBudget(platform::measurePropertyList(*tight), kTightBudget) || !value))
        __builtin_trap();
    if (value) {
        const bool fits = platform::fitsBudget(platform::measurePropertyList(*value), kTightBudget);
        if (fits != tight.has_value()) __builtin_trap();
        // Compared as written: NaN reals compare unequal as values.
        if (tight && platform::serializePropertyList(*tight, platform::PlistFormat::Binary) !=
                         platform::serializePropertyList(*value, platform::PlistFormat::Binary))
            __builtin_trap();
        // Large expansions of shared references are not written back: a few per second at most.
        if (platform::measurePropertyList(*value).objects <= 10000) {
            checkWrittenFormReadsBack(*value, platform::PlistFormat::Binary);
            checkWrittenFormReadsBack(*value, platform::PlistFormat::Xml);
        }
    }
    return 0;
}
