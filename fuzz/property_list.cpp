// Property lists, XML or binary as the bytes say; what reads is written back in both forms. The checks
// made before the library reads a list must answer for the tree it builds: a list they pass that the
// library nests too deeply is a fault, found here before it grows deep enough to overflow the stack.
#include "platform/PropertyList.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    std::string error;
    const bool checked = platform::propertyListIsSafeToRead(bytes);
    auto value = platform::parsePropertyList(bytes, &error);
    if (checked && error.find("its tree nests too deeply") != std::string::npos) __builtin_trap();
    if (value) {
        platform::serializePropertyList(*value, platform::PlistFormat::Binary);
        platform::serializePropertyList(*value, platform::PlistFormat::Xml);
    }
    return 0;
}
