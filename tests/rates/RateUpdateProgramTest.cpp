// The converter fetching a rate file from the rate server script, as a person tries it.
#include "support/FileContents.h"
#include "support/TempHome.h"
#include "support/net/TestCertificateAuthority.h"

#include "RateServerProcess.h"

#include <gtest/gtest.h>

using ratestest::convert;
using ratestest::RateServer;

namespace {

const std::string kUpdateTable = std::string(QV_SOURCE_DIR) + "/tests/fixtures/rates/update.tsv";

}  // namespace

TEST(RateUpdateProgram, AFetchedFileAnswersTheNextRunAndNothingIsAskedWithoutAServer) {
    testsupport::TempHome home;
    RateServer server({"--rates", kUpdateTable, "--date", "2026-12-01T09:00:00Z"});
    ASSERT_GT(server.port(), 0);

    const std::string shipped = convert("10 USD in EUR", "", home.path());
    EXPECT_NE(shipped, "10 USD = 5 EUR\n");
    EXPECT_EQ(convert("--update-rates", "", home.path()),
              "rates not updated: no rate file server is configured (setting RateFileServer or "
              "QV_RATE_FILE_SERVER)\n");
    EXPECT_EQ(server.stop(), "");

    RateServer serving({"--rates", kUpdateTable, "--date", "2026-12-01T09:00:00Z"});
    const std::string setting = "QV_RATE_FILE_SERVER=" + serving.url();
    EXPECT_EQ(convert("--update-rates", setting, home.path()), "rates updated: 2026-12-01T09:00:00Z\n");
    EXPECT_EQ(convert("10 USD in EUR", setting, home.path()), "10 USD = 5 EUR\n");
    // The file is current for a day: the lookup asked for nothing (a start-up update on Wi-Fi may have).
    const std::string log = serving.stop();
    EXPECT_EQ(log.find("request /currency/currency_summary_ondemand.txt\nrequest /currency/rates.zip\n"), 0u);
    EXPECT_EQ(log.find("ondemand", log.find('\n')), std::string::npos);
}

TEST(RateUpdateProgram, AFileFetchedDuringOneRunAnswersTheNext) {
    testsupport::TempHome home;
    RateServer server({"--rates", kUpdateTable});
    const std::string setting = "QV_RATE_FILE_SERVER=" + server.url();
    // The shipped file counts as expired: the lookup (or the start-up update, on a network that is not
    // cellular) fetches a file, and the run waits for it, so the next run answers from it.
    convert("10 USD in EUR", setting, home.path());
    const std::string log = server.stop();
    EXPECT_NE(log.find("request /currency/rates.zip\n"), std::string::npos);
    EXPECT_EQ(convert("10 USD in EUR", "", home.path()), "10 USD = 5 EUR\n");
}

TEST(RateUpdateProgram, OverHttpsTheServerMustBeTrusted) {
    testsupport::TempHome home;
    testsupport::TestCertificateAuthority authority(home.path());
    const auto leaf = authority.issue();
    RateServer server(
        {"--rates", kUpdateTable, "--cert", leaf.certificateFile.string(), "--key", leaf.keyFile.string()});
    const std::string setting = "QV_RATE_FILE_SERVER=" + server.url("https");
    EXPECT_EQ(convert("--update-rates", setting, home.path()).rfind("rates not updated: ", 0), 0u);
    EXPECT_EQ(
        convert("--update-rates", setting + " QV_TLS_CA_FILE=" + authority.caFile().string(), home.path())
            .rfind("rates updated: ", 0),
        0u);
}

// Queries given with --update-rates are answered once the update is over, from its rates when it
// installed a file; an update that failed still answers them, from the rates there were, and says so
// in its exit status.
TEST(RateUpdateProgram, QueriesGivenWithAnUpdateAreAnsweredAfterIt) {
    RateServer server({"--rates", kUpdateTable, "--date", "2026-12-01T09:00:00Z"});
    struct Row {
        std::string environment, output;
        int status;
    };
    const std::string answers = "\n10 km = 6.21 mi\n";
    for (const Row& row : {
             Row{"QV_RATE_FILE_SERVER=" + server.url(),
                 "rates updated: 2026-12-01T09:00:00Z\n10 USD = 5 EUR" + answers, 0},
             Row{"",
                 "rates not updated: no rate file server is configured (setting RateFileServer or "
                 "QV_RATE_FILE_SERVER)\n10 USD = 9.63 EUR" +
                     answers,
                 1},
         }) {
        testsupport::TempHome home;
        const auto output = home.path() / "answer.txt";
        const int status = testsupport::runBuiltProgram(
            "converter", "--update-rates '10 USD in EUR' '10 km in miles' > '" + output.string() + "'",
            "env -u LC_ALL -u LC_NUMERIC LANG=C.UTF-8 " + row.environment);
        EXPECT_EQ(testsupport::readFile(output), row.output) << row.environment;
        EXPECT_EQ(status, row.status) << row.environment;
    }
}
