// vCard files as the address book reads them.
#include "query/addressbook/VCardReader.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    addressbook::parseVCards(text);
    return 0;
}
