// Property lists, XML or binary as the bytes say; what reads is written back in both forms.
#include "platform/PropertyList.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    if (auto value = platform::parsePropertyList(bytes)) {
        platform::serializePropertyList(*value, platform::PlistFormat::Binary);
        platform::serializePropertyList(*value, platform::PlistFormat::Xml);
    }
    return 0;
}
