// The shipped currency words settle by the user's locale as intended: an ambiguous word (dollar, pound,
// crown, kr) names the locale's own currency when it fits, else its fallback.
#include "model/currency/QVCurrencyManager.h"
#include "model/services/QVUserLocale.h"
#include "model/units/QVConversionUnitType.h"
#include "platform/Languages.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// One lookup: the locale name set just before it, the word as the user typed it, and the unit code
// the manager must return.
struct Case {
    const char* locale;
    const char* word;
    int expected;
};

// Each test sets global state, the preferred languages and a locale override, that the manager
// reads.
class CurrencyWords : public ::testing::Test {
protected:
    // Both globals are reset even when an expectation failed, so later tests see the default
    // language list and no locale override.
    void TearDown() override {
        platform::setPreferredLanguages({});
        QVSetLocaleNameForTesting(std::nullopt);
    }
    // The language is set before the manager is constructed. The locale override then changes per
    // case on that same manager, so every case checks how the locale settles a word without
    // building a new manager.
    void expectWords(const char* language, const std::vector<Case>& cases) {
        platform::setPreferredLanguages({language});
        QVCurrencyManager manager;
        for (const auto& c : cases) {
            QVSetLocaleNameForTesting(std::string(c.locale));
            EXPECT_EQ(manager.currencyCodeForString(c.word), c.expected)
                << language << " " << c.locale << " " << c.word;
        }
    }
};

// "dollars" gives USD under en_US and CAD under en_CA. "kr" gives NOK under nb_NO but SEK under
// en_US. "$" under fr_FR still gives USD. The input's case varies ("USD", "Euros"), so lookups
// must not depend on it.
TEST_F(CurrencyWords, English) {
    expectWords("en", {
                          {"en_US.UTF-8", "USD", QVUnit::CURRENCY_USD},
                          {"en_US.UTF-8", "Euros", QVUnit::CURRENCY_EUR},
                          {"en_US.UTF-8", "€", QVUnit::CURRENCY_EUR},
                          {"en_US.UTF-8", "Swiss francs", QVUnit::CURRENCY_CHF},
                          {"en_US.UTF-8", "yen", QVUnit::CURRENCY_JPY},
                          {"en_US.UTF-8", "dollars", QVUnit::CURRENCY_USD},
                          {"en_CA.UTF-8", "dollars", QVUnit::CURRENCY_CAD},
                          {"en_AU.UTF-8", "bucks", QVUnit::CURRENCY_AUD},
                          {"fr_FR.UTF-8", "$", QVUnit::CURRENCY_USD},
                          {"en_GB.UTF-8", "pounds", QVUnit::CURRENCY_GBP},
                          {"en_US.UTF-8", "£", QVUnit::CURRENCY_GBP},
                          {"en_US.UTF-8", "quid", QVUnit::CURRENCY_GBP},
                          {"sv_SE.UTF-8", "crowns", QVUnit::CURRENCY_SEK},
                          {"da_DK.UTF-8", "crowns", QVUnit::CURRENCY_DKK},
                          {"nb_NO.UTF-8", "kr", QVUnit::CURRENCY_NOK},
                          {"en_US.UTF-8", "kr", QVUnit::CURRENCY_SEK},
                          {"en_IN.UTF-8", "rupees", QVUnit::CURRENCY_INR},
                          {"en_US.UTF-8", "pesos", QVUnit::CURRENCY_MXN},
                      });
}

// "dollars" gives USD under fr_FR but CAD under fr_CA. "francs" alone gives CHF under fr_CH, and
// "livres" alone gives GBP.
TEST_F(CurrencyWords, French) {
    expectWords("fr", {
                          {"fr_FR.UTF-8", "eur", QVUnit::CURRENCY_EUR},
                          {"fr_FR.UTF-8", "euros", QVUnit::CURRENCY_EUR},
                          {"fr_FR.UTF-8", "livres sterling", QVUnit::CURRENCY_GBP},
                          {"fr_FR.UTF-8", "livres", QVUnit::CURRENCY_GBP},
                          {"fr_FR.UTF-8", "dollars", QVUnit::CURRENCY_USD},
                          {"fr_CA.UTF-8", "dollars", QVUnit::CURRENCY_CAD},
                          {"fr_CA.UTF-8", "piastres", QVUnit::CURRENCY_CAD},
                          {"fr_CH.UTF-8", "francs", QVUnit::CURRENCY_CHF},
                          {"fr_FR.UTF-8", "francs suisses", QVUnit::CURRENCY_CHF},
                          {"fr_FR.UTF-8", "couronnes", QVUnit::CURRENCY_SEK},
                          {"fr_FR.UTF-8", "yens", QVUnit::CURRENCY_JPY},
                      });
}

}  // namespace
