// Amounts as Decimal reads them, with either separator, and written back.
#include "platform/Decimal.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto point = platform::Decimal::fromString(text);
    point.toString();
    point.toDouble();
    platform::Decimal::fromString(text, ",").toString(",");
    return 0;
}
