/*
 * Checks QVCurrencyManager, which answers currency words and ISO codes from a per-language table
 * in the fixture's bundle. An exact word gives its table row, and an ISO code gives a unit in any
 * letter case. currencyCodeForString settles a word shared by several currencies, such as dollar
 * or pound, from the current locale and the row's fallback. The manager reloads its table when the
 * language-change notification is posted, and a missing table leaves every lookup empty.
 */
#include "model/currency/QVCurrencyManager.h"
#include "model/units/QVConversionUnitType.h"

#include "model/FixtureBundle.h"
#include "model/ModelNotifications.h"
#include "platform/Languages.h"
#include "platform/Locale.h"
#include "platform/NotificationCenter.h"

#include <gtest/gtest.h>

namespace {

class QVCurrencyManagerTest : public modeltest::EnglishFixtureTest {};

TEST_F(QVCurrencyManagerTest, RowsOfWordsAndIsoCodes) {
    QVCurrencyManager manager;
    auto dollar = manager.currencyInfoFor("dollar");
    ASSERT_TRUE(dollar);
    // The dollar row carries code 0 and USD as its fallback, which is what a locale whose currency
    // is no dollar ends up with.
    EXPECT_EQ(dollar->type(), 2);
    EXPECT_EQ(dollar->code(), 0);
    EXPECT_EQ(dollar->fallback(), QVUnit::CURRENCY_USD);
    EXPECT_EQ(dollar->symbol(), "$");
    EXPECT_EQ(dollar->canonical(), "dollar");
    EXPECT_FALSE(manager.currencyInfoFor("Dollar"));  // used as given: the table's words are lower case
    EXPECT_FALSE(manager.currencyInfoFor("krone"));   // two rows: not one currency
    EXPECT_FALSE(manager.currencyInfoFor("zloty"));

    // ISO codes match in any letter case; an unknown code gives 0.
    for (const char* code : {"usd", "USD", "uSd"})
        EXPECT_EQ(manager.currencyCodeForISOCode(code), QVUnit::CURRENCY_USD);
    EXPECT_EQ(manager.currencyCodeForISOCode("xyz"), 0);
}

TEST_F(QVCurrencyManagerTest, AmbiguousWordsFollowTheLocale) {
    QVCurrencyManager manager;
    struct Case {
        const char* locale;
        const char* word;
        int expected;
    } cases[] = {
        {"en_US.UTF-8", "dollar", QVUnit::CURRENCY_USD},
        {"en_CA.UTF-8", "$", QVUnit::CURRENCY_CAD},       // the locale's own symbol
        {"en_AU", "Dollars", QVUnit::CURRENCY_AUD},       // any letter case
        {"fr_FR.UTF-8", "dollar", QVUnit::CURRENCY_USD},  // "euro" does not name a dollar: the fallback
        {"en_GB.UTF-8", "pound", QVUnit::CURRENCY_GBP},
        {"en_US.UTF-8", "pound", QVUnit::CURRENCY_GBP},
        {"de_CH.UTF-8", "franc", QVUnit::CURRENCY_CHF},
        {"fr", "dollar", QVUnit::CURRENCY_USD},  // no locale currency: the fallback
        {"fr", "pound", QVUnit::CURRENCY_GBP},
        {"fr_FR.UTF-8", "euros", QVUnit::CURRENCY_EUR},  // a word with its own code
        {"en_US.UTF-8", "krone", 0},
        {"en_US.UTF-8", "zloty", 0},
    };
    // One manager serves every case, so the locale is read at each lookup, not when the manager
    // was built.
    for (const auto& c : cases) {
        platform::Locale::setCurrentIdentifier(c.locale);
        EXPECT_EQ(manager.currencyCodeForString(c.word), c.expected) << c.locale << " " << c.word;
    }
}

// Posting the language-change notification after switching to French swaps the word table: livre
// appears and pound is gone, so the old table is not kept alongside.
TEST_F(QVCurrencyManagerTest, LanguageChangeLoadsTheOtherTable) {
    QVCurrencyManager manager;
    EXPECT_FALSE(manager.currencyInfoFor("livre"));
    platform::setPreferredLanguages({"fr"});
    platform::NotificationCenter::defaultCenter().post(kQVNoteLanguageDidChangeNotification);
    ASSERT_TRUE(manager.currencyInfoFor("livre"));
    EXPECT_FALSE(manager.currencyInfoFor("pound"));
    // currencyCodeForString takes a capitalised plural, Livres, unlike currencyInfoFor, which
    // needs the lower-case word.
    platform::Locale::setCurrentIdentifier("fr_FR.UTF-8");
    EXPECT_EQ(manager.currencyCodeForString("Livres"), QVUnit::CURRENCY_GBP);
}

// The English table is deleted before the manager is built, so no lookup finds a row: the info is
// empty and the code is 0.
TEST_F(QVCurrencyManagerTest, MissingTableAnswersNothing) {
    platform::setPreferredLanguages({"en"});
    std::filesystem::remove(bundle.dir() / "en_currencies.paf");
    QVCurrencyManager manager;
    EXPECT_FALSE(manager.currencyInfoFor("usd"));
    EXPECT_EQ(manager.currencyCodeForString("usd"), 0);
}

}  // namespace
