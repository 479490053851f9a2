// The converter with the rate server script as its quote service, as a person tries it.
#include "support/TempHome.h"

#include "RateServerProcess.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

using ratestest::convert;
using ratestest::RateServer;

TEST(WebQuoteProgram, AQuoteFetchedByOneRunAnswersTheNext) {
    testsupport::TempHome home;
    RateServer server({"--quote", "USDEUR=0.8"});
    ASSERT_GT(server.port(), 0);

    // Without the setting nothing is asked: the rate file answers.
    const std::string fromFile = convert("10 USD in EUR", "", home.path());
    EXPECT_NE(fromFile, "10 USD = 8 EUR\n");
    EXPECT_EQ(convert("10 USD in EUR", "QV_WEB_QUOTE_SERVER=" + server.url(), home.path()), fromFile);
    EXPECT_TRUE(std::filesystem::exists(home.path() / ".local/share/QAX/Documents/Tarimo.sqlite"));
    EXPECT_EQ(convert("10 USD in EUR", "QV_WEB_QUOTE_SERVER=" + server.url(), home.path()),
              "10 USD = 8 EUR\n");
    // The second run found a fresh quote and asked nothing.
    EXPECT_EQ(server.stop(), "request /d/quotes.csv?s=USDEUR=X&f=l0\n");
}

// The store is opened by the first quote looked up: a run converting no currency neither makes it nor
// leaves a journal beside it, and the quotes stored stay for the next currency run.
TEST(WebQuoteProgram, ARunConvertingNoCurrencyLeavesTheStoreAlone) {
    testsupport::TempHome home;
    const auto store = home.path() / ".local/share/QAX/Documents/Tarimo.sqlite";
    auto besideStore = [&](const char* suffix) { return std::filesystem::path(store.string() + suffix); };
    EXPECT_EQ(convert("10 km in miles", "", home.path()), "10 km = 6.21 mi\n");
    EXPECT_FALSE(std::filesystem::exists(store));

    RateServer server({"--quote", "USDEUR=0.8"});
    ASSERT_GT(server.port(), 0);
    const std::string quotes = "QV_WEB_QUOTE_SERVER=" + server.url();
    convert("10 USD in EUR", quotes, home.path());
    ASSERT_TRUE(std::filesystem::exists(store));
    const auto stored = std::filesystem::last_write_time(store);
    EXPECT_EQ(convert("10 km in miles", quotes, home.path()), "10 km = 6.21 mi\n");
    EXPECT_EQ(std::filesystem::last_write_time(store), stored);
    for (const char* suffix : {"-wal", "-shm", "-journal"})
        EXPECT_FALSE(std::filesystem::exists(besideStore(suffix)));
    EXPECT_EQ(convert("10 USD in EUR", quotes, home.path()), "10 USD = 8 EUR\n");
    EXPECT_EQ(server.stop(), "request /d/quotes.csv?s=USDEUR=X&f=l0\n");
}
