// Shared set-up of the tests of resolution, resolved conversions and the conversion data manager: a
// temporary home with the registered preferences, the English tables of the generated bundle, a fixed
// locale, and fake rate sources on the shared rate registry that answer fixed rates and dates.
#pragma once

#include "model/currency/QVCurrencyConversionManager.h"
#include "model/currency/QVCurrencyManager.h"
#include "model/services/QVAppPreferences.h"
#include "model/units/QVConversionManager.h"
#include "platform/Languages.h"
#include "platform/Locale.h"
#include "platform/UserDefaults.h"
#include "support/TempHome.h"
#include "support/commands/CommandTreeBuilder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>

namespace platform {
// Decimals in failure messages as their text.
inline void PrintTo(const Decimal& value, std::ostream* out) {
    *out << value.toString();
}
}  // namespace platform

namespace modeltest {

inline platform::Date day(int n) {
    return platform::Date{} + std::chrono::hours(24 * (15000 + n));
}

// A rate source answering the rates it was given; counts the questions.
class FakeRateSource : public QVCurrencyConversionProviderProtocol {
public:
    struct Derived {
        std::string base;
        int operand;
        float factor;
    };

    void setRate(const std::string& from, const std::string& to, const std::string& rate,
                 std::optional<platform::Date> date) {
        QVCurrencyConversionInfo info;
        info.setValue(platform::Decimal::fromString(rate));
        info.setDate(date);
        rates[from + to] = info;
    }

    std::optional<QVCurrencyConversionInfo> conversionFactorFrom(const std::string& from,
                                                                 const std::string& to) override {
        ++questions;
        auto it = rates.find(from + to);
        if (it == rates.end()) return std::nullopt;
        return it->second;
    }
    void updateSource() override { ++updates; }
    bool ignoreOtherSources() override { return ignoresOthers; }
    bool isDerivedCurrency(const std::string& code, std::string& base, int& operand, float& factor) override {
        auto it = derived.find(code);
        if (it == derived.end()) return false;
        base = it->second.base;
        operand = it->second.operand;
        factor = it->second.factor;
        return true;
    }

    std::map<std::string, QVCurrencyConversionInfo> rates;
    std::map<std::string, Derived> derived;
    bool ignoresOthers = false;
    int questions = 0;
    int updates = 0;
};

class ConversionModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        defaults().resetForTesting();
        QVAppPreferences::registerPreferences();
        platform::setPreferredLanguages({"en"});
        platform::Locale::setCurrentIdentifier("en_US");
        // Another test may have left the shared tables on its own fixture bundle.
        QVConversionManager::sharedManager().initializeInternalPackedArray();
        QVCurrencyManager::sharedManager().initializeInternalPackedArray();
        rates().setFileProvider(file);
        rates().setWebQuoteProvider(web);
    }
    void TearDown() override {
        rates().setFileProvider(nullptr);
        rates().setWebQuoteProvider(nullptr);
        platform::Locale::setCurrentIdentifier("");
        platform::setPreferredLanguages({});
        defaults().resetForTesting();
    }

    static platform::UserDefaults& defaults() { return platform::UserDefaults::standardUserDefaults(); }
    static QVCurrencyConversionManager& rates() { return QVCurrencyConversionManager::sharedManager(); }
    static platform::Decimal dec(const char* text) { return platform::Decimal::fromString(text); }

    // The conversion that <note><conversion>pieces</conversion></note> resolves to.
    static std::shared_ptr<QVCommandConversion> resolved(const std::string& pieces) {
        auto root =
            testsupport::resolvedCommandTreeFromXML("<note><conversion>" + pieces + "</conversion></note>");
        const QVResolvedValue& value = root->children()->front()->resolvedValue();
        auto* conversion = std::get_if<std::shared_ptr<QVCommandConversion>>(&value);
        if (conversion == nullptr) throw std::runtime_error(pieces + " resolves to no conversion");
        return *conversion;
    }

    testsupport::TempHome home;
    std::shared_ptr<FakeRateSource> file = std::make_shared<FakeRateSource>();
    std::shared_ptr<FakeRateSource> web = std::make_shared<FakeRateSource>();
};

}  // namespace modeltest
