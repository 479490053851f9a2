// The rate registry: the one place where money is converted. It knows the ISO 4217 code of every
// currency unit id and holds the two rate sources (the downloaded rate file and the per-pair web
// quotes); for each conversion it decides which source to trust, resolves derived currencies to
// their base through the file's table, and answers the converted amount with the date of the rate.
// Main thread only.
#pragma once

#include "model/currency/QVCurrencyConversionInfo.h"
#include "model/currency/QVCurrencyConversionProviderProtocol.h"
#include "platform/Decimal.h"

#include <memory>
#include <optional>
#include <string>

class QVCurrencyConversionManager {
public:
    QVCurrencyConversionManager() = default;
    QVCurrencyConversionManager(const QVCurrencyConversionManager&) = delete;
    QVCurrencyConversionManager& operator=(const QVCurrencyConversionManager&) = delete;

    static QVCurrencyConversionManager& sharedManager();

    // Asks the file source, then the web source, to refresh.
    void updateSources();

    // amount in the `from` currency expressed in the `to` currency (unit ids); nullopt when a unit has no
    // ISO code or no source has a rate.
    std::optional<QVCurrencyConversionInfo> convertedValueFromUnit(const platform::Decimal& amount, int from,
                                                                   int to) const;
    // The same by ISO codes. The answer carries the codes as requested. An empty code, a pair without
    // a rate and a derived factor of 0 answer nullopt. A currency converted to itself, also through two
    // derived currencies of one base, takes rate 1 without asking the sources (and has no date).
    std::optional<QVCurrencyConversionInfo> convertedValueFromIsoCode(const platform::Decimal& amount,
                                                                      const std::string& from,
                                                                      const std::string& to) const;

    // The ISO code of a currency unit id (3001-3176 but 3149); nullopt for every other id.
    static std::optional<std::string> isoCodeFor(int unit);

    const std::shared_ptr<QVCurrencyConversionProviderProtocol>& fileProvider() const {
        return fileProvider_;
    }
    void setFileProvider(std::shared_ptr<QVCurrencyConversionProviderProtocol> provider) {
        fileProvider_ = std::move(provider);
    }
    const std::shared_ptr<QVCurrencyConversionProviderProtocol>& webQuoteProvider() const {
        return webQuoteProvider_;
    }
    void setWebQuoteProvider(std::shared_ptr<QVCurrencyConversionProviderProtocol> provider) {
        webQuoteProvider_ = std::move(provider);
    }

private:
    std::shared_ptr<QVCurrencyConversionProviderProtocol> fileProvider_;      // may be null: no rate file
    std::shared_ptr<QVCurrencyConversionProviderProtocol> webQuoteProvider_;  // may be null: no web quotes
};
