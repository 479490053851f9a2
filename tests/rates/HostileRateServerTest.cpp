// The converter's rate update and a currency query against servers that misbehave on purpose: too
// slow, endless heads, bodies far too large or cut short, damaged or wild rate files, a redirect out of
// https, control characters in what they send, a demand for a client certificate. Each gets its own
// clear line and exit status, and the installed files change only for the server that behaves.
#include "platform/Clock.h"
#include "rates/QVCurrencyConversionFileManager.h"
#include "startup/rates/RateSources.h"
#include "support/FileContents.h"
#include "support/TempHome.h"
#include "support/net/LoopbackHttpServer.h"
#include "support/net/TestCertificateAuthority.h"

#include "RatesTestSupport.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>

using testsupport::HttpResponse;
using testsupport::LoopbackHttpServer;
using testsupport::RecordedRequest;
using namespace std::chrono_literals;

namespace {

using ratestest::kStartUpSummaryPath;
using ratestest::kSummaryPath;
const std::string kSummary = "BEGIN_CURRENCY_COLLECTION_SUMMARY 1 rates 86400 END\n";

struct ConverterRun {
    int status = -1;
    std::string out, err;
};

// The built converter with arguments (as a shell reads them) and environment assignments before them;
// its output is kept in folder.
ConverterRun converter(const std::string& arguments, const std::string& environment,
                       const std::filesystem::path& folder) {
    const auto out = folder / "out", err = folder / "err";
    const std::string command = "env -u LC_ALL -u LC_NUMERIC LANG=C.UTF-8 " + environment + " '" +
                                (testsupport::buildDir() / "src/programs/converter").string() + "' " +
                                arguments + " > '" + out.string() + "' 2> '" + err.string() + "'";
    ConverterRun run;
    const int status = std::system(command.c_str());
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = testsupport::readFile(out);
    run.err = testsupport::readFile(err);
    return run;
}

// Every file of the rate cache folder with its bytes.
std::map<std::string, std::string> installedFiles() {
    std::map<std::string, std::string> files;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(
             QVCurrencyConversionFileManager::conversionCollectionDirectory(), ec))
        files[entry.path().filename().string()] = testsupport::readFile(entry.path());
    return files;
}

HttpResponse archiveOf(const ratestest::Bytes& file) {
    return HttpResponse::text(200, ratestest::zipOf({{"rates.cpi", ratestest::text(file)}}),
                              "application/zip");
}

}  // namespace

TEST(HostileRateServer, EachGetsItsClearLineAndOnlyTheGoodServerChangesTheInstalledFiles) {
    testsupport::TempHome home;
    testsupport::TestCertificateAuthority authority(home.path());
    const std::string trust = "QV_TLS_CA_FILE=" + authority.caFile().string();

    // The good server first: its file is installed and answers.
    {
        LoopbackHttpServer good;
        good.on("GET", kSummaryPath,
                [](const RecordedRequest&) { return HttpResponse::text(200, kSummary); });
        good.on("GET", "/currency/rates.zip",
                [](const RecordedRequest&) { return archiveOf(ratestest::downloadableFile(0.5f)); });
        const auto update = converter("--update-rates", "QV_RATE_FILE_SERVER=" + good.url(""), home.path());
        EXPECT_EQ(update.out, "rates updated: 2026-12-01T09:00:00Z\n");
        EXPECT_EQ(update.status, 0);
    }
    // Expired, so that every query asks the server again.
    std::ofstream(QVCurrencyConversionFileManager::infoFilePath()) << "rates.cpi 1.000000";
    const auto installed = installedFiles();
    ASSERT_EQ(installed.count("rates.cpi"), 1u);

    const ratestest::Bytes shipped = ratestest::shippedFile();
    float eur = 0;
    ASSERT_TRUE(rate_file_factor(shipped.data(), shipped.size(), "USD", "EUR", &eur, 1));
    auto gate = std::make_shared<testsupport::ResponseGate>();
    LoopbackHttpServer plain;  // where the redirect out of https leads
    plain.on("GET", kSummaryPath, [](const RecordedRequest&) { return HttpResponse::text(200, kSummary); });

    struct Row {
        const char* name;
        std::function<HttpResponse(const RecordedRequest&)> summary;
        std::function<HttpResponse(const RecordedRequest&)> archive;
        std::string line;  // what --update-rates says, or its start
        bool tls = false;
        bool clientCertificateRequired = false;
    };
    auto summary = [](const RecordedRequest&) { return HttpResponse::text(200, kSummary); };
    auto serving = [](ratestest::Bytes file) {
        return [file](const RecordedRequest&) { return archiveOf(file); };
    };
    const Row rows[] = {
        {"endless head",
         [](const RecordedRequest&) {
             return HttpResponse::text(200, kSummary).header("X-Endless", std::string(100 * 1024, 'a'));
         },
         {},
         "rates not updated: A connection failure occurred (The server's answer is not HTTP: header too "
         "large"},
        {"two gigabytes announced",
         [&](const RecordedRequest&) {
             HttpResponse response = HttpResponse::text(200, kSummary).header("Content-Length", "2147483648");
             response.hold = gate;
             response.holdAfter = 10;
             return response;
         },
         {},
         "rates not updated: The response is larger than 4096 bytes"},
        {"archive cut short", summary,
         [](const RecordedRequest&) {
             HttpResponse response = archiveOf(ratestest::downloadableFile());
             response.truncateAfter = response.body.size() / 2;
             return response;
         },
         "rates not updated: A connection failure occurred"},
        {"format digit garbled", summary, serving([] {
             auto file = ratestest::downloadableFile();
             file[7] = '7';
             return file;
         }()),
         "rates not updated: the rate file's format 7 is unknown"},
        {"euros a thousand times as dear", summary,
         serving(ratestest::withBaseRate(shipped, "EUR", eur * 1000)),
         "rates not updated: the rate file's EUR to USD rate ("},
        {"control characters in the date", summary,
         serving(ratestest::downloadableFile(0.5f,
                                             "2050-01\xFF"
                                             "01T\x1b[2J\x07")),
         "rates not updated: the rate file's date \"2050-01\xEF\xBF\xBD"
         "01T[2J\" is not a date"},
        {"redirect out of https",
         [&](const RecordedRequest&) {
             return HttpResponse::text(302, "").header("Location", plain.url(kSummaryPath));
         },
         {},
         "",
         true},
        {"client certificate demanded",
         summary,
         {},
         "rates not updated: A connection failure occurred: SSL problem (the server requires a client "
         "certificate)",
         true,
         true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        LoopbackHttpServer::Options options;
        if (row.tls) options.tls = authority.issue();
        if (row.clientCertificateRequired) options.clientCa = authority.caFile();
        LoopbackHttpServer server(options);
        server.on("GET", kSummaryPath, row.summary);
        server.on("GET", kStartUpSummaryPath, row.summary);  // a query may update at start-up
        if (row.archive) server.on("GET", "/currency/rates.zip", row.archive);
        const std::string setting = "QV_RATE_FILE_SERVER=" + server.url("") + " " + trust;
        const std::string line =
            row.line.empty() ? "rates not updated: The redirect from " + server.url(kSummaryPath) + " to " +
                                   plain.url(kSummaryPath) + " was refused: it leaves https for plain http"
                             : row.line;

        const auto update = converter("--update-rates", setting, home.path());
        EXPECT_EQ(update.out.substr(0, line.size()), line) << update.out;
        EXPECT_EQ(update.out.find('\n'), update.out.size() - 1) << update.out;  // one line
        EXPECT_EQ(update.status, 1);
        EXPECT_EQ(installedFiles(), installed);

        // The expired file still answers; the update it asked for failed the same way (the start of
        // the line names no summary).
        const auto query = converter("--debug '10 USD in EUR'", setting, home.path());
        EXPECT_EQ(query.out.substr(0, 15), "10 USD = 5 EUR\n") << query.out;
        EXPECT_NE(query.err.find(line.substr(0, 48)), std::string::npos) << query.err;
        EXPECT_EQ(query.status, 0);
        EXPECT_EQ(installedFiles(), installed);
    }
    EXPECT_EQ(plain.requestCount(), 0u);
    gate->release();
}

TEST(HostileRateServer, AServerTooSlowForTheWaitGetsItsLineAndNothingOutlivesTheWait) {
    platform::VirtualTimeScope virtualTime;
    testsupport::TempHome home;
    // One byte a second: never silent long enough to time out, and far from done when the wait is over.
    HttpResponse slow = HttpResponse::text(200, kSummary + std::string(3000, ' '));
    slow.paceEachByte = 1s;
    LoopbackHttpServer server;  // goes before what its handler reads
    server.on("GET", kSummaryPath, [&](const RecordedRequest&) { return slow; });
    setenv("QV_RATE_FILE_SERVER", server.url("").c_str(), 1);
    {
        programs::RateSources rates;
        const auto update = rates.updateFileNow();
        EXPECT_EQ(update.line(), "rates not updated: the server did not answer in time");
        EXPECT_EQ(update.status(), 1);
    }  // the download still running is stopped here, and reports to nothing
    unsetenv("QV_RATE_FILE_SERVER");
    EXPECT_EQ(server.requestCount(), 1u);
    EXPECT_TRUE(installedFiles().empty());
}
