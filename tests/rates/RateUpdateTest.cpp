// Rate-file updates against a rate server on 127.0.0.1, in a temporary home, with time that only the
// test moves; the downloads run on a thread of the test's, as they never run on the main thread.
#include "http/HttpRequest.h"
#include "http/Reachability.h"
#include "model/currency/QVCurrencyConversionManager.h"
#include "platform/Assert.h"
#include "platform/Clock.h"
#include "platform/Device.h"
#include "platform/Files.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "rates/QVCurrencyConversionFileManager.h"
#include "rates/QVCurrencyFileManagerProvider.h"
#include "startup/rates/RateSources.h"
#include "support/TempHome.h"
#include "support/net/LoopbackHttpServer.h"
#include "support/net/ScriptedReachability.h"

#include "RatesTestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <thread>

using testsupport::HttpResponse;
using testsupport::LoopbackHttpServer;
using testsupport::RecordedRequest;
using namespace std::chrono_literals;

namespace {

const platform::Date kStart = platform::Date(1'800'000'000s);
using ratestest::kStartUpSummaryPath;
using ratestest::kSummaryPath;

using ratestest::text;
using ratestest::zipOf;

// The files served give 0.8 euros a dollar; the shipped file about 0.96.
float usdToEur(QVCurrencyConversionFileManager& manager) {
    float value = 0;
    return manager.conversionFrom("USD", "EUR", value) ? value : -1;
}

class RateServerTest : public ::testing::Test {
protected:
    RateServerTest() {
        platform::Clock::setCurrentDate(kStart);
        setenv("QV_RATE_FILE_SERVER", server.url("").c_str(), 1);
        auto summaryHandler = [this](const RecordedRequest&) { return summary; };
        server.on("GET", kSummaryPath, summaryHandler);
        server.on("GET", kStartUpSummaryPath, summaryHandler);
        server.setFallback([this](const RecordedRequest& request) {
            const auto found = archives.find(request.target);
            return found == archives.end() ? HttpResponse::text(404, "not found") : found->second;
        });
        serve("rates", ratestest::downloadableFile());
    }
    ~RateServerTest() override { unsetenv("QV_RATE_FILE_SERVER"); }

    void serve(const std::string& name, const ratestest::Bytes& file, int validity = 86400) {
        summary = HttpResponse::text(
            200, "BEGIN_CURRENCY_COLLECTION_SUMMARY 1 " + name + " " + std::to_string(validity) + " END\n");
        archives["/currency/" + name + ".zip"] =
            HttpResponse::text(200, zipOf({{name + ".cpi", text(file)}}), "application/zip");
    }

    // Runs one update on another thread while the main loop turns.
    bool update(QVCurrencyConversionFileManager& manager, platform::Error* error = nullptr,
                bool atStartUp = false) {
        std::atomic<bool> done = false;
        bool installed = false;
        std::thread worker([&] {
            installed = manager.performSynchroneousUpdateAtStartUp(atStartUp, error);
            done = true;
            platform::RunLoop::main().wakeUp();
        });
        EXPECT_TRUE(testsupport::runLoopUntil([&] { return done.load(); }));
        worker.join();
        return installed;
    }

    platform::VirtualTimeScope virtualTime;
    testsupport::TempHome home;
    HttpResponse summary;
    std::map<std::string, HttpResponse> archives;
    // After what its handlers read: it goes first, so no handler still running reads them gone.
    LoopbackHttpServer server;
};

class RateUpdateTest : public RateServerTest {};

}  // namespace

TEST_F(RateUpdateTest, ASummaryOfFiveFieldsInstallsItsArchiveForItsValidity) {
    QVCurrencyConversionFileManager manager;
    EXPECT_TRUE(manager.currentFileExpired());
    EXPECT_NE(usdToEur(manager), 0.8f);  // the shipped file
    EXPECT_TRUE(update(manager));
    EXPECT_EQ(manager.filename(), "rates.cpi");
    EXPECT_EQ(manager.expirationDate(), kStart + 86400s);
    EXPECT_FALSE(manager.currentFileExpired());
    EXPECT_EQ(usdToEur(manager), 0.8f);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].target, kSummaryPath);
    EXPECT_EQ(requests[1].target, "/currency/rates.zip");
    EXPECT_EQ(requests[1].header("User-Agent"), QVCurrencyConversionFileManager::fullUserAgent());
    EXPECT_NE(requests[1].header("User-Agent").value_or("").find(platform::Device::machine()),
              std::string::npos);

    // The next run reads what this one recorded.
    QVCurrencyConversionFileManager next;
    EXPECT_EQ(next.filename(), "rates.cpi");
    EXPECT_EQ(next.expirationDate(), kStart + 86400s);
    EXPECT_EQ(usdToEur(next), 0.8f);
}

TEST_F(RateUpdateTest, SummariesThatDoNotQualifyAreRefusedAndTheOldFileAnswers) {
    struct Row {
        int status;
        std::string body;
        std::optional<std::chrono::seconds> validity;  // none: refused
    };
    const std::string word = "BEGIN_CURRENCY_COLLECTION_SUMMARY 1 ";
    const std::vector<Row> rows = {
        {200, word + "rates 86400", std::nullopt},  // four fields
        {200, " \t" + word + "rates 86400 END\t ", 86400s},
        {200, "BEGIN_CURRENCY_COLLECTION 1 rates 86400 END", std::nullopt},
        {200, word + "rates 0 END", std::nullopt},
        {200, word + "rates -60 END", std::nullopt},
        {200, word + "rates soon END", std::nullopt},
        {200, word + "rates 60s END", 60s},
        {200, word + "rates 99999999999 END", 30 * 24h},
        {200, word + "../rates 86400 END", std::nullopt},
        {200, word + ".rates 86400 END", std::nullopt},
        {200, word + "ra/tes 86400 END", std::nullopt},
        {200, word + std::string(65, 'r') + " 86400 END", std::nullopt},
        {200, word + "rates  86400 END", std::nullopt},  // two spaces make an empty validity
        {404, word + "rates 86400 END", std::nullopt},
        {200, word + "rates 86400 END " + std::string(64 * 1024, 'x'), std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.body.substr(0, 80));
        testsupport::TempHome rowHome;
        platform::Clock::advance(10s);
        summary = HttpResponse::text(row.status, row.body);
        QVCurrencyConversionFileManager manager;
        const float before = usdToEur(manager);
        platform::Error error;
        const bool installed = update(manager, &error);
        EXPECT_EQ(installed, row.validity.has_value()) << error.debugDescription();
        if (row.validity) {
            EXPECT_EQ(manager.expirationDate(), platform::Clock::currentDate() + *row.validity);
            EXPECT_EQ(usdToEur(manager), 0.8f);
        } else {
            EXPECT_FALSE(error.localizedDescription().empty());
            EXPECT_FALSE(manager.filename());
            EXPECT_EQ(usdToEur(manager), before);
        }
    }
}

TEST_F(RateUpdateTest, ArchivesWithoutAValidMemberLeaveTheCurrentFile) {
    QVCurrencyConversionFileManager manager;
    ASSERT_TRUE(update(manager));
    auto shipped = ratestest::shippedFile();
    auto noCurrency = ratestest::fixture("format3");
    ratestest::setU32(noCurrency, ratestest::kCount, 0);
    const std::vector<std::pair<std::string, HttpResponse>> rows = {
        {"missing member", HttpResponse::text(200, zipOf({{"other.cpi", text(shipped)}}))},
        {"not an archive", HttpResponse::text(200, text(shipped))},
        {"not a rate file", HttpResponse::text(200, zipOf({{"next.cpi", "not a rate file"}}))},
        {"no currency", HttpResponse::text(200, zipOf({{"next.cpi", text(noCurrency)}}))},
        {"error page", HttpResponse::text(404, zipOf({{"next.cpi", text(shipped)}}))},
        {"oversize", HttpResponse::text(200, std::string(4 * 1024 * 1024 + 1, 'z'))},
        // A few kilobytes that inflate past the largest rate file.
        {"member past the bound", HttpResponse::text(200, zipOf({{"next.cpi", std::string(5 << 20, '\0')}}))},
    };
    for (const auto& [what, archive] : rows) {
        SCOPED_TRACE(what);
        platform::Clock::advance(10s);
        serve("next", shipped);
        archives["/currency/next.zip"] = archive;
        EXPECT_FALSE(update(manager));
        EXPECT_EQ(manager.filename(), "rates.cpi");
        EXPECT_EQ(usdToEur(manager), 0.8f);
        EXPECT_FALSE(std::filesystem::exists(
            QVCurrencyConversionFileManager::conversionCollectionDirectory() / "next.cpi"));
    }
}

TEST_F(RateUpdateTest, UpdatesStartFiveSecondsApartEvenAfterAFailure) {
    QVCurrencyConversionFileManager manager;
    archives.clear();  // the archive is missing: the first update fails
    EXPECT_FALSE(update(manager));
    EXPECT_EQ(server.requestCount(), 2u);
    serve("rates", ratestest::downloadableFile());
    platform::Clock::advance(4900ms);
    platform::Error error;
    EXPECT_FALSE(update(manager, &error));
    EXPECT_EQ(server.requestCount(), 2u);  // refused without asking
    EXPECT_NE(error.localizedDescription().find("5 seconds"), std::string::npos);
    platform::Clock::advance(100ms);
    EXPECT_TRUE(update(manager));
}

TEST_F(RateUpdateTest, ANewNameReplacesThePreviousFileAndTheSameNameIsKept) {
    QVCurrencyConversionFileManager manager;
    const auto folder = QVCurrencyConversionFileManager::conversionCollectionDirectory();
    ASSERT_TRUE(update(manager));
    // A query holding the current mapping while the next file is installed keeps its bytes.
    const auto held = manager.mappedData();
    platform::Clock::advance(5s);
    serve("rates", ratestest::downloadableFile(0.9f));
    ASSERT_TRUE(update(manager));
    EXPECT_TRUE(std::filesystem::exists(folder / "rates.cpi"));
    EXPECT_NE(usdToEur(manager), 0.8f);
    float held_value = 0;
    EXPECT_TRUE(
        QVCurrencyConversionFileManager::conversionFromCurrencyData(held->span(), "USD", "EUR", held_value));
    EXPECT_EQ(held_value, 0.8f);

    platform::Clock::advance(5s);
    serve("next-1.0_b", ratestest::downloadableFile());
    ASSERT_TRUE(update(manager, nullptr, true));
    EXPECT_EQ(server.requests().at(4).target, kStartUpSummaryPath);
    EXPECT_FALSE(std::filesystem::exists(folder / "rates.cpi"));
    EXPECT_TRUE(std::filesystem::exists(folder / "next-1.0_b.cpi"));
    EXPECT_EQ(usdToEur(manager), 0.8f);

    // An install killed after naming its file and before removing the one before left that one beside
    // it: the next install takes it away, and every other rate file but its own.
    ratestest::writeBytes(folder / "left-behind.cpi", ratestest::downloadableFile(0.7f));
    platform::Clock::advance(5s);
    serve("rates", ratestest::downloadableFile(0.9f));
    ASSERT_TRUE(update(manager));
    EXPECT_FALSE(std::filesystem::exists(folder / "left-behind.cpi"));
    EXPECT_FALSE(std::filesystem::exists(folder / "next-1.0_b.cpi"));
    EXPECT_TRUE(std::filesystem::exists(folder / "rates.cpi"));
}

// The rate files are the program's own: a link at the downloaded file's name or at the configuration's,
// wherever it leads (a person's notes, nowhere), is kept aside and never written through. An install that
// finds another process installing waits for nothing and installs nothing; the first install of a process
// sweeps what installs killed midway left, and nothing else.
TEST_F(RateUpdateTest, AnInstallNeverWritesThroughALinkAndSweepsWhatKilledInstallsLeft) {
    namespace fs = std::filesystem;
    const auto folder = QVCurrencyConversionFileManager::conversionCollectionDirectory();
    fs::create_directories(folder);
    const fs::path notes = home.path() / "notes.txt";
    std::ofstream(notes) << "my notes\n";
    fs::create_symlink(notes, folder / "rates.cpi");
    fs::create_symlink(home.path() / "made-by-no-one", folder / "conversion_current.txt");
    const std::vector<std::string> stale = {"rates.cpi.tmp-a1B2c3", "conversion_current.txt.tmp-Zz9Yy8"};
    const std::vector<std::string> kept = {"notes.txt.tmp-a1B2c3", "rates.cpi.tmp-toolong"};
    for (const auto& name : stale) std::ofstream(folder / name) << "half";
    for (const auto& name : kept) std::ofstream(folder / name) << "kept";
    QVCurrencyConversionFileManager manager;

    const int holder = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_EQ(flock(holder, LOCK_EX), 0);
    platform::Error error;
    EXPECT_FALSE(update(manager, &error));
    close(holder);
    EXPECT_EQ(error.code(), QVCurrencyConversionFileManager::kUpdateNotStarted);
    EXPECT_NE(
        error.localizedDescription().find("another process is installing a rate file in " + folder.string()),
        std::string::npos)
        << error.localizedDescription();
    for (const auto& name : stale) EXPECT_TRUE(fs::exists(folder / name)) << name;

    platform::Clock::advance(5s);
    ASSERT_TRUE(update(manager));
    EXPECT_EQ(usdToEur(manager), 0.8f);
    for (const char* name : {"rates.cpi", "conversion_current.txt"}) {
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(folder / name))) << name;
        EXPECT_TRUE(fs::is_symlink(folder / (std::string(name) + ".damaged"))) << name;
    }
    EXPECT_EQ(platform::readWholeFile(notes), "my notes\n");
    EXPECT_FALSE(fs::exists(home.path() / "made-by-no-one"));
    for (const auto& name : stale) EXPECT_FALSE(fs::exists(folder / name)) << name;
    for (const auto& name : kept) EXPECT_TRUE(fs::exists(folder / name)) << name;
    EXPECT_EQ(QVCurrencyConversionFileManager().filename(), "rates.cpi");
}

// A file dated far ahead once won over every later web quote, and one from 1970 replaced the shipped
// 2024 rates. Neither is installed now, with the reason; a file dated less than a day ahead is (the
// server's clock may be ahead of this one). kStart is 2027-01-15T08:00:00Z.
TEST_F(RateUpdateTest, AFileDatedADayAheadOrBeforeTheRatesInUseIsNotInstalled) {
    QVCurrencyConversionFileManager manager;
    const float shipped = usdToEur(manager);
    struct Step {
        const char* date;
        float rate;
        std::string refusal;  // empty: installed
        float answered;       // what USD to EUR answers after the update
    };
    const Step steps[] = {
        {"1970-01-01T00:00:00Z", 0.5f,
         "the rate file is dated 1970-01-01T00:00:00Z, before the rates in use (2024-12-31", shipped},
        {"2099-01-01T00:00:00Z", 0.6f,
         "the rate file is dated 2099-01-01T00:00:00Z, more than a day ahead of this computer's clock",
         shipped},
        {"2027-01-16T09:00:00Z", 0.6f, "more than a day ahead", shipped},
        {"2026-12-01T09:00:00Z", 0.7f, "", 0.7f},
        {"2026-11-30T09:00:00Z", 0.75f,
         "the rate file is dated 2026-11-30T09:00:00Z, before the rates in use (2026-12-01T09:00:00Z)", 0.7f},
        {"2026-12-01T09:00:00Z", 0.8f, "", 0.8f},  // the same date again
        // Dates with an offset or a fraction are read as RFC 3339 has them, and compared as instants.
        {"2026-12-01T10:00:00+02:00", 0.81f,
         "the rate file is dated 2026-12-01T08:00:00Z, before the rates in use (2026-12-01T09:00:00Z)", 0.8f},
        {"2026-12-01T06:00:00.5-03:00", 0.82f, "", 0.82f},
        {"2027-01-16T07:00:00Z", 0.85f, "", 0.85f},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.date);
        platform::Clock::advance(10s);
        serve("rates", ratestest::downloadableFile(step.rate, step.date));
        platform::Error error;
        EXPECT_EQ(update(manager, &error), step.refusal.empty());
        if (!step.refusal.empty()) {
            EXPECT_NE(error.localizedDescription().find(step.refusal), std::string::npos)
                << error.localizedDescription();
        }
        EXPECT_EQ(usdToEur(manager), step.answered);
    }
}

// A file dated far ahead that an earlier version installed stands aside for the shipped rates, and
// counts as expired so that the next lookup updates.
TEST_F(RateUpdateTest, AnInstalledFileDatedFarAheadIsNotAnswered) {
    const auto folder = QVCurrencyConversionFileManager::conversionCollectionDirectory();
    std::filesystem::create_directories(folder);
    ratestest::writeBytes(folder / "future.cpi", ratestest::downloadableFile(0.5f, "2099-01-01T00:00:00Z"));
    std::ofstream(QVCurrencyConversionFileManager::infoFilePath()) << "future.cpi 999999999";
    QVCurrencyConversionFileManager manager;
    EXPECT_EQ(manager.filename(), "future.cpi");
    EXPECT_NE(usdToEur(manager), 0.5f);
    EXPECT_TRUE(manager.currentFileExpired());
    EXPECT_TRUE(update(manager));
    EXPECT_EQ(usdToEur(manager), 0.8f);
}

TEST_F(RateUpdateTest, ASilentServerTimesOutTwiceOnTheVirtualClock) {
    auto gate = std::make_shared<testsupport::ResponseGate>();
    summary.hold = gate;
    QVCurrencyConversionFileManager manager;
    std::atomic<bool> done = false;
    bool installed = true;
    platform::Error error;
    std::thread worker([&] {
        installed = manager.performSynchroneousUpdateAtStartUp(false, &error);
        done = true;
        platform::RunLoop::main().wakeUp();
    });
    const auto timeOut = std::chrono::duration_cast<platform::Clock::duration>(
        std::chrono::duration<double>(HttpRequest::defaultTimeOutSeconds() + 1));
    for (std::size_t attempt = 1; attempt <= 2; ++attempt) {
        EXPECT_TRUE(testsupport::runLoopUntil([&] { return server.requestCount() == attempt; }));
        platform::Clock::advance(timeOut);
    }
    EXPECT_TRUE(testsupport::runLoopUntil([&] { return done.load(); }));
    worker.join();
    gate->release();
    EXPECT_FALSE(installed);
    EXPECT_EQ(server.requestCount(), 2u);  // one retry
    EXPECT_FALSE(manager.filename());
    EXPECT_FALSE(error.localizedDescription().empty());
}

TEST_F(RateUpdateTest, WithoutAServerNothingIsAsked) {
    unsetenv("QV_RATE_FILE_SERVER");
    QVCurrencyConversionFileManager manager;
    platform::Error error;
    EXPECT_FALSE(update(manager, &error));
    EXPECT_NE(error.localizedDescription().find("no rate file server"), std::string::npos);
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(RateUpdateTest, TheMachineGoesIntoTheUserAgentWithPoints) {
    struct Row {
        std::string agent, model, expected;
    };
    for (const Row& row : std::vector<Row>{
             {"QAX 1.0 (PC; Linux 6.1; en_US)", "iPhone1,2", "QAX 1.0 (PC; iPhone1.2; Linux 6.1; en_US)"},
             {"QAX 1.0", "x86_64", "QAX 1.0; x86_64"},
             {"QAX 1.0", "a,b,c", "QAX 1.0; a.b.c"},
             {"", "x86_64", "; x86_64"}}) {
        EXPECT_EQ(QVCurrencyConversionFileManager::fullUserAgentFor(row.agent, row.model), row.expected);
    }
}

TEST_F(RateUpdateTest, DownloadsRefuseTheMainThread) {
    QVCurrencyConversionFileManager manager;
    EXPECT_THROW(
        manager.dataFromUrlWithHTTPRequest(*platform::net::Url::parse(server.url(kSummaryPath)), 100),
        platform::AssertionFailure);
    EXPECT_EQ(server.requestCount(), 0u);
}

// The provider: the start-up update on Wi-Fi, the on-demand update of a lookup on an expired file.
namespace {

class FileProviderUpdateTest : public RateServerTest {
protected:
    FileProviderUpdateTest() {
        platform::net::ReachabilityService::setShared(reachability);
        observer = platform::NotificationCenter::defaultCenter().addObserver(
            kQVCurrencyConversionSourceDidChangeNotification, nullptr,
            [this](const platform::Notification& n) {
                onMainThread.push_back(platform::RunLoop::isMainThread() && n.object == nullptr);
            });
    }
    ~FileProviderUpdateTest() override {
        platform::NotificationCenter::defaultCenter().removeObserver(observer);
        platform::net::ReachabilityService::setShared(nullptr);
    }

    // Turns the main loop until the provider's updates have ended (a failed one says nothing to it).
    void settle(QVCurrencyFileManagerProvider& provider) {
        std::thread waker([&] {
            while (provider.updateInProgress()) std::this_thread::yield();
            platform::RunLoop::main().wakeUp();
        });
        EXPECT_TRUE(testsupport::runLoopUntil([&] { return !provider.updateInProgress(); }));
        waker.join();
        platform::RunLoop::main().runUntil(platform::Clock::now());
    }

    std::shared_ptr<testsupport::ScriptedReachability> reachability =
        std::make_shared<testsupport::ScriptedReachability>();
    platform::NotificationCenter::Token observer = 0;
    std::vector<bool> onMainThread;
};

}  // namespace

TEST_F(FileProviderUpdateTest, WithoutWiFiStartUpAsksNothingYetAnExpiredLookupUpdates) {
    reachability->setFlags(
        "0.0.0.0", platform::net::kReachabilityFlagReachable | platform::net::kReachabilityFlagIsWWAN);
    QVCurrencyFileManagerProvider provider;
    provider.updateSource();
    settle(provider);
    EXPECT_EQ(server.requestCount(), 0u);

    // The shipped file answers and counts as expired: the lookup starts the on-demand update.
    const auto shipped = provider.conversionFactorFrom("USD", "EUR");
    ASSERT_TRUE(shipped);
    EXPECT_TRUE(provider.conversionFactorFrom("USD", "JPY"));
    settle(provider);
    ASSERT_EQ(server.requestCount(), 2u);  // one update for both lookups
    EXPECT_EQ(server.requests()[0].target, kSummaryPath);
    EXPECT_EQ(onMainThread, std::vector<bool>{true});
    EXPECT_EQ(provider.conversionFactorFrom("USD", "EUR")->value().toString(), "0.8");
    EXPECT_FALSE(provider.lastUpdateError());
}

TEST_F(FileProviderUpdateTest, OnWiFiStartUpFetchesTheStartUpSummary) {
    reachability->setFlags("0.0.0.0", platform::net::kReachabilityFlagReachable);
    QVCurrencyFileManagerProvider provider;
    provider.updateSource();
    settle(provider);
    ASSERT_EQ(server.requestCount(), 2u);
    EXPECT_EQ(server.requests()[0].target, kStartUpSummaryPath);
    EXPECT_EQ(onMainThread, std::vector<bool>{true});
    EXPECT_EQ(provider.conversionFactorFrom("USD", "EUR")->value().toString(), "0.8");
    settle(provider);
    EXPECT_EQ(server.requestCount(), 2u);  // current: no update
}

TEST_F(FileProviderUpdateTest, AMissingPairOnAnExpiredFileAnswersNothingAndStillUpdates) {
    QVCurrencyFileManagerProvider provider;
    EXPECT_FALSE(provider.conversionFactorFrom("USD", "XXX"));
    settle(provider);
    EXPECT_EQ(server.requestCount(), 2u);
    EXPECT_EQ(onMainThread.size(), 1u);

    // A failed update is silent; the reason is kept for whoever asks.
    platform::Clock::advance(86401s);
    archives.clear();
    EXPECT_TRUE(provider.conversionFactorFrom("USD", "EUR"));
    settle(provider);
    EXPECT_EQ(server.requestCount(), 4u);
    EXPECT_EQ(onMainThread.size(), 1u);
    ASSERT_TRUE(provider.lastUpdateError());
    EXPECT_EQ(provider.conversionFactorFrom("USD", "EUR")->value().toString(), "0.8");
}

// An empty home's first currency answer once came from the shipped rates or the downloaded ones, as the
// server was slower or faster than the query: it comes from the rates at hand when the sources started
// to serve, for every lookup of that query, even when the start-up download ended before the query
// began; the downloaded rates answer the query after it, once the main loop passed between the two.
TEST_F(FileProviderUpdateTest, TheFirstAnswerIsFromTheRatesAtHandAndTheDownloadServesTheNext) {
    reachability->setFlags("0.0.0.0", platform::net::kReachabilityFlagReachable);
    float shipped = 0;
    ASSERT_TRUE(QVCurrencyConversionFileManager::conversionFromCurrencyData(ratestest::shippedFile(), "USD",
                                                                            "EUR", shipped));
    ASSERT_NE(shipped, 0.8f);
    auto& registry = QVCurrencyConversionManager::sharedManager();
    const auto tenDollars = [&] {
        const auto answer =
            registry.convertedValueFromIsoCode(platform::Decimal::fromInteger(10), "USD", "EUR");
        return answer ? answer->value().toString() : "no answer";
    };
    const std::string before =
        (platform::Decimal::fromInteger(10) * platform::Decimal::fromFloat(shipped)).toString();
    programs::RateSources sources;
    sources.serve();
    // The download ends before any query is asked, as a fast server's does; the main loop has not run.
    while (sources.file().updateInProgress()) std::this_thread::yield();
    ASSERT_EQ(server.requestCount(), 2u);
    EXPECT_EQ(usdToEur(sources.file().fileManager()), 0.8f);  // installed
    // The first query: the loop passes once before its answer, as the converter's does.
    platform::RunLoop::main().runUntil(platform::Clock::now());
    EXPECT_EQ(tenDollars(), before);
    EXPECT_EQ(tenDollars(), before);  // every lookup of that query
    // The next query.
    platform::RunLoop::main().runUntil(platform::Clock::now());
    EXPECT_EQ(tenDollars(), "8");
    EXPECT_EQ(onMainThread, std::vector<bool>{true});
}

// `converter --update-rates QUERY` on Wi-Fi: the update asked for is the run's one download. Once a
// server slower than the 5 s between updates fetched the file twice (the start-up update followed,
// and the run waited for it), and a lookup on the file a failed update left expired asked again.
TEST_F(FileProviderUpdateTest, AnUpdateAskedForIsTheRunsOnlyDownload) {
    reachability->setFlags("0.0.0.0", platform::net::kReachabilityFlagReachable);
    auto& registry = QVCurrencyConversionManager::sharedManager();
    using Outcome = programs::RateSources::FileUpdate::Outcome;
    struct Row {
        const char* name;
        std::optional<platform::Clock::duration> pace;  // the summary's bytes, each on the virtual clock
        bool archived;                                  // the archive is there (else 404)
        Outcome outcome;
    };
    for (const Row& row : {Row{"fast, failing", std::nullopt, false, Outcome::Failed},
                           Row{"slow, failing", 150ms, false, Outcome::Failed},
                           Row{"slow, installing", 150ms, true, Outcome::Installed}}) {
        SCOPED_TRACE(row.name);
        archives.clear();
        if (row.archived) serve("rates", ratestest::downloadableFile());
        summary.paceEachByte = row.pace;
        const std::size_t before = server.requestCount();
        const auto started = platform::Clock::now();
        programs::RateSources sources;
        EXPECT_EQ(sources.updateFileNow().outcome, row.outcome);
        if (row.pace) EXPECT_GT(platform::Clock::now() - started, 5s);
        sources.serve();
        platform::RunLoop::main().runUntil(platform::Clock::now());
        EXPECT_TRUE(registry.convertedValueFromIsoCode(platform::Decimal::fromInteger(10), "USD", "EUR"));
        platform::RunLoop::main().runUntil(platform::Clock::now());
        EXPECT_TRUE(registry.convertedValueFromIsoCode(platform::Decimal::fromInteger(10), "USD", "JPY"));
        sources.finishPendingWork();
        std::vector<std::string> asked;
        for (const auto& request : server.requests()) asked.push_back(request.target);
        asked.erase(asked.begin(), asked.begin() + static_cast<std::ptrdiff_t>(before));
        EXPECT_EQ(asked, (std::vector<std::string>{kSummaryPath, "/currency/rates.zip"}));
    }
}

TEST_F(FileProviderUpdateTest, AProviderGoingAwayStopsItsDownloadPromptly) {
    auto gate = std::make_shared<testsupport::ResponseGate>();
    summary.hold = gate;
    {
        QVCurrencyFileManagerProvider provider;
        ASSERT_TRUE(provider.startOnDemandUpdate());
        ASSERT_TRUE(testsupport::runLoopUntil([&] { return server.requestCount() == 1; }));
    }
    gate->release();
    EXPECT_TRUE(onMainThread.empty());
}
