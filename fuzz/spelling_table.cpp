// The packed table of the words misspelt unit names are read against (<lang>_spelling.pk): inputs
// without the header are given one, so the fuzzer works on the body; every table that reads is asked
// a few queries, reaching its words, prefixes, bases and sets of units.
#include "query/MisspeltUnitNames.h"

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> bytes(data, data + size);
    if (bytes.size() >= 8 && std::memcmp(bytes.data(), "QVSP", 4) != 0) {
        const std::uint8_t header[8] = {'Q', 'V', 'S', 'P', spelling::kVersion, 0, 0, 0};
        std::memcpy(bytes.data(), header, sizeof header);
    }
    const MisspeltUnitNames names(bytes);
    if (!names.valid()) return 0;
    for (const char* query :
         {"5 kilometes in miles",
          "2 d\xC3\xA9"
          "cades en hectares",
          "KILOMETERZ", "", "5 milligrans", "5 hecttares", "5 hectres", "200 horsepowers", "90 degress",
          "a\xC3\x9F"
          "bcdefgh-ijklmnop"})
        names.corrected(query);
    return 0;
}
