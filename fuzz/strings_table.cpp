// String tables ("key" = "value"; with comments and escapes).
#include "platform/StringsTable.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    platform::parseStringsTable(text);
    return 0;
}
