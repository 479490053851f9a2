// The web-quote rate source: the quote of one currency pair kept in the application's store, and
// refreshed from the quote service (setting "WebQuoteServer") when it is missing or older than 600
// seconds. A lookup answers what is stored at once; a fresh quote is stored when its reply comes and
// announced with "qv.CurrencyConversionSourceDidChange" carrying a QVCurrencyConversionInfo.
// Everything runs on the main thread.
#pragma once

#include "http/HttpRequest.h"
#include "model/currency/QVCurrencyConversionProviderProtocol.h"
#include "store/ManagedObjectContext.h"

#include <functional>
#include <map>
#include <memory>
#include <string>

// A quote request, carrying the pair it asks for.
class QVCurrencyYahooCoreDataRequest : public HttpRequest {
public:
    using HttpRequest::HttpRequest;
    const std::string& key() const { return key_; }
    void setKey(std::string key) { key_ = std::move(key); }

private:
    std::string key_;
};

class QVCurrencyYahooCoreDataProvider : public QVCurrencyConversionProviderProtocol,
                                        public HttpRequestDelegate {
public:
    // Seconds a stored quote stays fresh; exactly this age is still fresh.
    static constexpr int kFreshSeconds = 600;
    // The largest reply taken in: a quote is a few bytes, so anything near this is no quote.
    static constexpr std::size_t kReplyLimit = 4 * 1024;

    // context may be null: no quotes at all. The context must outlive the provider.
    explicit QVCurrencyYahooCoreDataProvider(platform::ManagedObjectContext* context);
    // The context asked of openContext when a quote is first looked up or stored, not before: a
    // process that converts no currency never opens the store. Null from it: no quotes at all.
    using ContextOpener = std::function<platform::ManagedObjectContext*()>;
    explicit QVCurrencyYahooCoreDataProvider(ContextOpener openContext);
    ~QVCurrencyYahooCoreDataProvider() override;  // cancels the requests in flight

    // Writes the quote into object (a new one when null) and saves; a save error is reported.
    void updateCurrencyConversion(std::shared_ptr<platform::ManagedObject> object,
                                  const platform::Decimal& value, const platform::Date& date,
                                  const std::string& key);
    // The stored object of the key, or null (also when the store holds more than one).
    std::shared_ptr<platform::ManagedObject> currencyConversionInfoForKey(const std::string& key);

    std::optional<QVCurrencyConversionInfo> conversionFactorFrom(const std::string& from,
                                                                 const std::string& to) override;
    void updateSource() override {}  // quotes are fetched per pair, on demand
    bool ignoreOtherSources() override { return false; }

    void requestDidSucceed(QVCurrencyYahooCoreDataRequest& request);
    void requestDidFail(QVCurrencyYahooCoreDataRequest& request);

    // The quote of a reply: the number between the first "<b>" and the first "</b>"; nullopt for "N/A",
    // missing or reversed markers, and values that are not a finite number above zero.
    static std::optional<platform::Decimal> quoteOf(std::string_view text);
    // The quote service's base URL; empty when none is configured (then no request is ever made).
    static std::string serverBase();
    // Requests still waiting for their reply.
    std::size_t requestsInFlight() const { return inFlight_.size(); }

private:
    void startRequest(const std::string& key);
    platform::ManagedObjectContext* context();  // opened on first use

    ContextOpener openContext_;  // until the context is asked for
    platform::ManagedObjectContext* context_ = nullptr;
    // One request per pair at a time; a lookup while it runs starts nothing.
    std::map<std::string, std::shared_ptr<QVCurrencyYahooCoreDataRequest>> inFlight_;
};

// The same two store operations over a context passed in.
class QVConverterCurrencyManager {
public:
    static QVConverterCurrencyManager& sharedManager();

    // Stores the quote of key (replacing a stored one: keys are unique), saves, and answers the object.
    std::shared_ptr<platform::ManagedObject> addToContext(platform::ManagedObjectContext& context,
                                                          const std::string& key,
                                                          const platform::Date& lastUpdate,
                                                          const platform::Decimal& conversionValue);
    std::shared_ptr<platform::ManagedObject> findConversionWithKey(const std::string& key,
                                                                   platform::ManagedObjectContext& context);

private:
    QVConverterCurrencyManager() = default;
};
