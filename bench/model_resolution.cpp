// Resolution speed: a query's command tree resolved into a conversion (measure and currency sums),
// and a conversion written to its stored text and read back.
#include "model/commands/QVCommandConvert.h"
#include "model/commands/QVConversionDataManager.h"
#include "model/currency/QVCurrencyConversionManager.h"
#include "model/services/QVAppPreferences.h"
#include "platform/Languages.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <map>

namespace {

// Fixed quotes: "CHF" gives 0.8 and any other source gives 0.6, whatever the target. The date is
// fixed at 400,000 hours after a default Date. updateSource does nothing.
class FixedRates : public QVCurrencyConversionProviderProtocol {
public:
    std::optional<QVCurrencyConversionInfo> conversionFactorFrom(const std::string& from,
                                                                 const std::string&) override {
        QVCurrencyConversionInfo info;
        info.setValue(platform::Decimal::fromString(from == "CHF" ? "0.8" : "0.6"));
        info.setDate(platform::Date{} + std::chrono::hours(400000));
        return info;
    }
    void updateSource() override {}
    bool ignoreOtherSources() override { return false; }
};

void setUp() {
    // Static initialization runs the lambda once, even though every benchmark calls setUp. C++
    // makes that first initialization thread-safe.
    static bool done = [] {
        bench::useBuildBundle();
        platform::setPreferredLanguages({"en"});
        QVAppPreferences::registerPreferences();
        QVCurrencyConversionManager::sharedManager().setWebQuoteProvider(std::make_shared<FixedRates>());
        return true;
    }();
    (void)done;
}

// Builds a convert node with one From child per amount, in order, then a single To child last.
std::shared_ptr<QVCommandConvert> request(std::initializer_list<std::pair<const char*, const char*>> amounts,
                                          const char* target) {
    auto node = std::make_shared<QVCommandConvert>();
    for (const auto& [value, unit] : amounts) {
        auto amount = std::make_shared<QVCommandConvertFrom>();
        amount->setConvertFromValue(platform::Decimal::fromString(value));
        amount->setConvertFromUnit(unit);
        node->addChildNode(amount);
    }
    auto to = std::make_shared<QVCommandConvertTo>();
    to->setConvertToUnit(target);
    node->addChildNode(to);
    return node;
}

void BM_ResolveLengthSum(benchmark::State& state) {
    setUp();
    for (auto _ : state) {
        // The tree is built inside the loop, so building it is timed together with resolving.
        auto node = request({{"3", "ft"}, {"4", "in"}}, "cm");
        node->autoResolve();
        benchmark::DoNotOptimize(node->resolvedValue());
    }
}
BENCHMARK(BM_ResolveLengthSum);

void BM_ResolveCurrencySum(benchmark::State& state) {
    setUp();
    for (auto _ : state) {
        // A currency sum, so resolution goes through the fixed-rate provider installed by setUp.
        auto node = request({{"5", "CHF"}, {"3", "USD"}}, "GBP");
        node->autoResolve();
        benchmark::DoNotOptimize(node->resolvedValue());
    }
}
BENCHMARK(BM_ResolveCurrencySum);

void BM_StoredTextRoundTrip(benchmark::State& state) {
    setUp();
    QVConversionDataManager manager;
    // The text comes once from the length preferences. Each iteration parses it back and writes it
    // out again.
    manager.loadFromPreferencesForType(QVConversionUnitTypeLength);
    std::string text = *manager.stringRepresentation();
    for (auto _ : state) {
        benchmark::DoNotOptimize(manager.populateFromString(text));
        benchmark::DoNotOptimize(manager.stringRepresentation());
    }
}
BENCHMARK(BM_StoredTextRoundTrip);

}  // namespace
