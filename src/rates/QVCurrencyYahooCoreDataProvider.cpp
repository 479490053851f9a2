/*
 * Keeps web quotes of currency pairs as managed objects of entity "CurrencyConversion", keyed by
 * the two codes joined, and refreshes them asynchronously from a configured quote server. A lookup
 * answers at once from the stored object and, when its lastUpdate is missing or older than
 * kFreshSeconds, starts at most one request per key, tracked in inFlight_. A request with status
 * 200 and a usable quote stores it with the current date and, for a six-character key, posts the
 * pair with its value. A provider built with an opener opens its context on first use.
 * QVConverterCurrencyManager writes and finds the same objects through the same helpers.
 */
#include "rates/QVCurrencyYahooCoreDataProvider.h"

#include "model/currency/CurrencyNotifications.h"
#include "model/services/QVErrorReporter.h"
#include "model/services/QVServiceSettings.h"
#include "net/Url.h"
#include "platform/Assert.h"
#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "rates/QVApplicationStore.h"
#include "rates/QVCurrencyFileManagerProvider.h"

#include <cmath>

namespace {

constexpr const char* kEntity = "CurrencyConversion";

void assertMainThread() {
    QV_ASSERT(platform::RunLoop::isMainThread(), "web quotes are used from the main thread only");
}

void reportSaveError(const platform::Error& error) {
    QVErrorReporter::sharedErrorReporter().reportErrorWithString(error.oneLine());
}

// The single object of key, or null (none, several, or a failed fetch, which is reported).
std::shared_ptr<platform::ManagedObject> singleObject(platform::ManagedObjectContext& context,
                                                      const std::string& key) {
    platform::Error error;
    // The fetch matches on the "key" attribute.
    auto found = context.fetch(kEntity, "key", std::string(key), &error);
    if (!found) {
        QVErrorReporter::sharedErrorReporter().reportErrorWithString(error.oneLine());
        return nullptr;
    }
    // Two objects stored for one key also give null, so storeQuote then inserts another one.
    return found->size() == 1 ? found->front() : nullptr;
}

std::shared_ptr<platform::ManagedObject> storeQuote(platform::ManagedObjectContext& context,
                                                    std::shared_ptr<platform::ManagedObject> object,
                                                    const std::string& key, const platform::Date& date,
                                                    const platform::Decimal& value) {
    // Null object: a new one is inserted for the key.
    if (!object) object = context.insertNewObject(kEntity);
    object->setValueForKey("key", key);
    object->setValueForKey("lastUpdate", date);
    object->setValueForKey("conversionValue", value);
    platform::Error error;
    // Each quote is saved at once; a failed save is reported and the object is returned all the
    // same.
    if (!context.save(&error)) reportSaveError(error);
    return object;
}

}  // namespace

std::optional<platform::Decimal> QVCurrencyYahooCoreDataProvider::quoteOf(std::string_view text) {
    // "N/A" anywhere in the reply rejects it before any parsing.
    if (text.find("N/A") != std::string::npos) return std::nullopt;
    const auto open = text.find("<b>");
    const auto close = text.find("</b>");
    // Both tags are needed, the opening one first; for "<b>1.08</b>" open is 0 and close is 7, so
    // the value is the 4 characters "1.08".
    if (open == std::string::npos || close == std::string::npos || open >= close) return std::nullopt;
    std::string value(text.substr(open + 3, close - open - 3));
    const auto first = value.find_first_not_of(" \t");
    // A value of only spaces and tabs is no quote.
    if (first == std::string::npos) return std::nullopt;
    // Trims spaces and tabs at both ends: " 0.92\t" becomes "0.92".
    value = value.substr(first, value.find_last_not_of(" \t") - first + 1);
    const platform::Decimal quote = platform::Decimal::fromString(value);
    // Not a number, zero and negative quotes say nothing about a rate.
    if (quote.isNaN() || quote.isZero() || quote.isNegative()) return std::nullopt;
    return quote;
}

QVCurrencyYahooCoreDataProvider::QVCurrencyYahooCoreDataProvider(platform::ManagedObjectContext* context)
    : context_(context) {}

QVCurrencyYahooCoreDataProvider::QVCurrencyYahooCoreDataProvider(ContextOpener openContext)
    : openContext_(std::move(openContext)) {}

platform::ManagedObjectContext* QVCurrencyYahooCoreDataProvider::context() {
    if (openContext_) {
        // The opener is called once only, even when it returns null; context_ then stays null and
        // each use checks context() first.
        context_ = openContext_();
        openContext_ = nullptr;
    }
    return context_;
}

QVCurrencyYahooCoreDataProvider::~QVCurrencyYahooCoreDataProvider() {
    // Clearing the delegates keeps a request that finishes later from calling back into this
    // destroyed provider.
    for (auto& [key, request] : inFlight_) request->clearDelegatesAndCancel();
}

std::string QVCurrencyYahooCoreDataProvider::serverBase() {
    // Every trailing slash is removed, so the path appended in startRequest begins with exactly
    // one.
    std::string base = QVServiceSettings::stringForKey("WebQuoteServer", "QV_WEB_QUOTE_SERVER", "");
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base;
}

void QVCurrencyYahooCoreDataProvider::updateCurrencyConversion(
    std::shared_ptr<platform::ManagedObject> object, const platform::Decimal& value,
    const platform::Date& date, const std::string& key) {
    // Without a context the quote is dropped.
    if (!context()) return;
    storeQuote(*context_, std::move(object), key, date, value);
}

std::shared_ptr<platform::ManagedObject> QVCurrencyYahooCoreDataProvider::currencyConversionInfoForKey(
    const std::string& key) {
    return context() ? singleObject(*context_, key) : nullptr;
}

std::optional<QVCurrencyConversionInfo> QVCurrencyYahooCoreDataProvider::conversionFactorFrom(
    const std::string& from, const std::string& to) {
    assertMainThread();
    // "USD" and "EUR" give the key "USDEUR".
    const std::string key = from + to;
    auto object = currencyConversionInfoForKey(key);
    const auto lastUpdate = object ? object->dateForKey("lastUpdate") : std::nullopt;
    const bool stale =
        !lastUpdate || platform::Clock::currentDate() - *lastUpdate > std::chrono::seconds(kFreshSeconds);
    // A stale stored quote is still returned below; the request only refreshes the store for later
    // lookups.
    if (stale) startRequest(key);
    if (!object) return std::nullopt;
    QVCurrencyConversionInfo info;
    info.setDate(lastUpdate);
    // A stored object without a conversionValue answers not-a-number.
    info.setValue(object->decimalForKey("conversionValue").value_or(platform::Decimal::notANumber()));
    return info;
}

void QVCurrencyYahooCoreDataProvider::startRequest(const std::string& key) {
    const std::string base = serverBase();
    // Nothing is asked without a server, or while a request for this key is in flight.
    if (base.empty() || inFlight_.count(key)) return;
    auto url =
        platform::net::Url::parse(base + "/d/quotes.csv?s=" + platform::net::percentEscape(key) + "=X&f=l0");
    if (!url) return;
    auto request = std::make_shared<QVCurrencyYahooCoreDataRequest>(std::move(url));
    request->setKey(key);
    // The reply size is bounded by kReplyLimit.
    request->setMaximumResponseDataSize(kReplyLimit);
    request->setDelegate(this);
    request->didFinishSelector =
        HttpDelegateSelector<>([](HttpRequestDelegate& delegate, HttpRequest& finished) {
            static_cast<QVCurrencyYahooCoreDataProvider&>(delegate).requestDidSucceed(
                static_cast<QVCurrencyYahooCoreDataRequest&>(finished));
        });
    request->didFailSelector = HttpDelegateSelector<>([](HttpRequestDelegate& delegate, HttpRequest& failed) {
        static_cast<QVCurrencyYahooCoreDataProvider&>(delegate).requestDidFail(
            static_cast<QVCurrencyYahooCoreDataRequest&>(failed));
    });
    // Recorded before starting, so a lookup of the same key while this one runs does not start a
    // second request.
    inFlight_[key] = request;
    request->startAsynchronous();
}

void QVCurrencyYahooCoreDataProvider::requestDidSucceed(QVCurrencyYahooCoreDataRequest& request) {
    assertMainThread();
    const std::string key = request.key();
    // Keeps the request alive for the rest of this handler once it leaves inFlight_.
    auto keepAlive = inFlight_.count(key) ? inFlight_[key] : nullptr;
    inFlight_.erase(key);
    // An error page is never read as a quote.
    if (request.responseStatusCode() != 200) return;
    const auto text = request.responseString();
    if (!text) return;
    const auto quote = quoteOf(*text);
    if (!quote || !context()) return;

    const platform::Date now = platform::Clock::currentDate();
    // The object is looked up again here, since it may have been inserted or removed while the
    // request ran.
    storeQuote(*context_, currencyConversionInfoForKey(key), key, now, *quote);
    // Only a six-character key splits into two three-letter codes; others are stored without a
    // notification.
    if (key.size() != 6) return;
    QVCurrencyConversionInfo info;
    info.setDate(now);
    info.setSourceIsoCode(key.substr(0, 3));
    info.setTargetIsoCode(key.substr(3));
    info.setValue(*quote);
    platform::NotificationCenter::defaultCenter().post(kQVCurrencyConversionSourceDidChangeNotification,
                                                       &info);
}

void QVCurrencyYahooCoreDataProvider::requestDidFail(QVCurrencyYahooCoreDataRequest& request) {
    // The stored quote stays; the next lookup may try again.
    inFlight_.erase(request.key());
}

QVConverterCurrencyManager& QVConverterCurrencyManager::sharedManager() {
    // Created on the first call and shared by every later one.
    static QVConverterCurrencyManager manager;
    return manager;
}

std::shared_ptr<platform::ManagedObject> QVConverterCurrencyManager::addToContext(
    platform::ManagedObjectContext& context, const std::string& key, const platform::Date& lastUpdate,
    const platform::Decimal& conversionValue) {
    // Always inserts a new object; an existing object for the key is not looked up.
    return storeQuote(context, nullptr, key, lastUpdate, conversionValue);
}

std::shared_ptr<platform::ManagedObject> QVConverterCurrencyManager::findConversionWithKey(
    const std::string& key, platform::ManagedObjectContext& context) {
    // Null when no object or several have the key, or when the fetch fails.
    return singleObject(context, key);
}
