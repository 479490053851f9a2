// The rate servers' text answers: the currency collection summary that names the file to fetch (as
// the update reads it), and a web quote's reply with its number between "<b>" and "</b>".
#include "rates/QVCurrencyConversionFileManager.h"
#include "rates/QVCurrencyYahooCoreDataProvider.h"

#include "FuzzText.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzzing::textOf(data, size);
    platform::Error error;
    if (auto summary = QVCurrencyConversionFileManager::summaryOf(text, &error)) {
        // What the summary names becomes a file name in the cache folder and part of a URL.
        if (!QVCurrencyConversionFileManager::isAcceptableFileName(summary->name) || summary->validity <= 0 ||
            summary->validity > QVCurrencyConversionFileManager::kLongestValidity)
            std::abort();
    }
    if (auto quote = QVCurrencyYahooCoreDataProvider::quoteOf(text)) {
        if (quote->isNaN() || quote->isZero() || quote->isNegative()) std::abort();
        quote->toString();
    }
    return 0;
}
