// The rate providers a program sets up: handed to the currency registry while they serve, the store
// opened where the application keeps it when a quote is first looked up, and all of it taken back
// when they go.
#include "startup/rates/RateSources.h"

#include "model/currency/QVCurrencyConversionManager.h"
#include "rates/QVApplicationStore.h"
#include "startup/Program.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

using programs::RateSources;

TEST(RateSources, ServeTheRegistryUntilTheyGo) {
    testsupport::TempHome home;
    const programs::Program program("rates", {.preferences = true, .mainLoop = true});
    auto& registry = QVCurrencyConversionManager::sharedManager();
    {
        RateSources rates;
        EXPECT_EQ(registry.fileProvider(), nullptr);  // nothing before they serve
        rates.serve();
        EXPECT_EQ(registry.fileProvider().get(), &rates.file());
        ASSERT_NE(registry.webQuoteProvider(), nullptr);
        EXPECT_FALSE(std::filesystem::exists(QVApplicationStore::defaultPath()));
        EXPECT_FALSE(registry.webQuoteProvider()->conversionFactorFrom("USD", "EUR").has_value());
        EXPECT_TRUE(std::filesystem::exists(QVApplicationStore::defaultPath()));
        EXPECT_EQ(rates.fileDate(), "2024-12-31T16:00:00Z");  // the file the bundle ships
        rates.finishPendingWork();                            // nothing was asked: returns at once
    }
    EXPECT_EQ(registry.fileProvider(), nullptr);
    EXPECT_EQ(registry.webQuoteProvider(), nullptr);
}

TEST(RateSources, AFileIsFetchedOnlyFromAServer) {
    testsupport::TempHome home;
    unsetenv("QV_RATE_FILE_SERVER");
    const programs::Program program("rates", {.mainLoop = true});
    RateSources rates;
    EXPECT_EQ(rates.updateFileNow().outcome, RateSources::FileUpdate::Outcome::NoServer);
}
