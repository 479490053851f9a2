// libFuzzer harness of the rate-file reader: every question over any bytes, as they come and with
// the length field made to agree (so that inputs get past the first check). The inputs are copied to
// buffers of their exact size, so that any read past the end is caught.
#include "rates/RateFile.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

void askEverything(const std::vector<std::uint8_t>& file, const std::string& a, const std::string& b) {
    const std::uint8_t* data = file.data();
    const std::size_t length = file.size();
    std::uint8_t derivedTable = 0;
    std::uint32_t flags = 0, low = 0, high = 0, index = 0;
    rate_file_format(data, length, &derivedTable, &flags);
    if (auto text = rate_file_date_text(data, length)) {
        volatile std::size_t sink = 0;
        for (char c : *text) sink = sink + static_cast<unsigned char>(c);
    }
    rate_file_timestamp(data, length, &low, &high);
    rate_file_ignore_other_sources(data, length);
    // The tables' first and last entries, and one past them.
    char code[4];
    const std::uint32_t count = rate_file_currency_count(data, length);
    for (std::uint32_t i : {0u, count - 1, count, 1000000u}) {
        rate_file_code_at(data, length, i, code);
        rate_file_derived_code_at(data, length, i, code);
    }
    for (const std::string& code : {a, b, std::string("USD"), std::string("AAA"), std::string("ZZZ")}) {
        rate_file_code_index(data, length, code, &index);
        char base[4];
        int operand = 0;
        float factor = 0;
        rate_file_derived_currency(data, length, code, base, &operand, &factor);
        for (int marker : {0, 1}) {
            rate_file_factor(data, length, code, a, &factor, marker);
            rate_file_factor(data, length, b, code, &factor, marker);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Two codes from the start of the input's rate date field, where a seed's date text lies.
    const std::string a = size >= 83 ? std::string(reinterpret_cast<const char*>(data) + 80, 3) : "EUR";
    const std::string b = size >= 86 ? std::string(reinterpret_cast<const char*>(data) + 83, 3) : "JPY";
    std::vector<std::uint8_t> file(data, data + size);
    askEverything(file, a, b);
    if (size >= 128) {
        const auto length = static_cast<std::uint32_t>(size);
        std::memcpy(file.data() + 124, &length, 4);
        askEverything(file, a, b);
    }
    return 0;
}
