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
