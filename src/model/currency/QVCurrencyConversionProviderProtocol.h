// A source of currency rates (the downloaded rate file, the per-pair web quotes). The rate registry
// asks its sources on the main thread; a source that must fetch does so in the background and
// announces new rates with kQVCurrencyConversionSourceDidChangeNotification (CurrencyNotifications.h).
#pragma once

#include "model/currency/QVCurrencyConversionInfo.h"

#include <optional>
#include <string>

class QVCurrencyConversionProviderProtocol {
public:
    virtual ~QVCurrencyConversionProviderProtocol() = default;

    // The rate of one unit of `from` in `to` (ISO 4217 codes) with its date; nullopt when the source has
    // no rate for the pair. The ISO code fields of the answer are left empty.
    virtual std::optional<QVCurrencyConversionInfo> conversionFactorFrom(const std::string& from,
                                                                         const std::string& to) = 0;
    // Asks the source to refresh itself; returns at once.
    virtual void updateSource() = 0;
    // True when no other source's rates may be used.
    virtual bool ignoreOtherSources() = 0;

    // Only the rate file knows derived currencies (a fixed factor against a base currency). True, with
    // the base code, the operand and the factor, when it lists `code`: operand 1 means one unit of the
    // derived currency is worth factor units of the base, operand 0 that one unit of the base is worth
    // factor units of the derived currency. False, outputs untouched, otherwise.
    virtual bool isDerivedCurrency(const std::string& code, std::string& baseCode, int& operand,
                                   float& factor) {
        (void)code, (void)baseCode, (void)operand, (void)factor;
        return false;
    }
};
