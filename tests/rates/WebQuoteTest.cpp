// The web-quote source against a quote service on 127.0.0.1, with the store in a temporary home and
// time that only the test moves.
#include "model/currency/QVCurrencyConversionManager.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "rates/QVApplicationStore.h"
#include "rates/QVCurrencyFileManagerProvider.h"
#include "rates/QVCurrencyYahooCoreDataProvider.h"
#include "support/ChildProcess.h"
#include "support/TempHome.h"
#include "support/net/LoopbackHttpServer.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <cstdlib>
#include <fstream>

using platform::Decimal;
using testsupport::HttpResponse;
using testsupport::LoopbackHttpServer;
using testsupport::RecordedRequest;
using namespace std::chrono_literals;

namespace {

// Virtual time starts here; every test moves the clock only by offsets from this date, so the
// quote dates they check can be compared with it exactly.
const platform::Date kStart = platform::Date(1'800'000'000s);

// Each test gets its own clock, temporary home, server, store and provider. Members are built in
// the order declared, so the store opens after the home and virtual time exist, and the provider
// is given a store that already exists. They are destroyed in reverse, so the provider goes before
// the store it points into.
class WebQuoteTest : public ::testing::Test {
protected:
    WebQuoteTest() {
        platform::Clock::setCurrentDate(kStart);
        // The handler reads the reply member when each request arrives, so a test that assigns a
        // new reply changes what the following requests get.
        server.on("GET", "/d/quotes.csv", [this](const RecordedRequest&) { return reply; });
        // The last argument 1 overwrites any value already in the environment. The destructor
        // removes it again so later tests start without a service.
        setenv("QV_WEB_QUOTE_SERVER", server.url("").c_str(), 1);
        observer = platform::NotificationCenter::defaultCenter().addObserver(
            kQVCurrencyConversionSourceDidChangeNotification, nullptr,
            [this](const platform::Notification& n) {
                // A failed ASSERT here only returns from the lambda, so a notification without an
                // object is reported and not recorded.
                ASSERT_TRUE(n.object);
                // Keeps a copy so the test can check what was announced after the notification has
                // been delivered.
                notified.push_back(*static_cast<const QVCurrencyConversionInfo*>(n.object));
            });
    }
    ~WebQuoteTest() override {
        // Removed before the members are destroyed, so a late notification never reaches a
        // destroyed vector.
        platform::NotificationCenter::defaultCenter().removeObserver(observer);
        unsetenv("QV_WEB_QUOTE_SERVER");
    }

    // Looks the pair up, then lets every request started by it end.
    std::optional<QVCurrencyConversionInfo> lookUp(const std::string& from, const std::string& to) {
        // Gives what the store knows at call time; a lookup that starts a request may still return
        // nothing.
        auto answer = provider->conversionFactorFrom(from, to);
        // Running the loop until no request is in flight lets replies be parsed, stored and
        // announced before the test checks them. On failure the answer is still returned.
        EXPECT_TRUE(testsupport::runLoopUntil([&] { return provider->requestsInFlight() == 0; }));
        return answer;
    }

    platform::VirtualTimeScope virtualTime;
    testsupport::TempHome home;
    LoopbackHttpServer server;
    // The default body, 0.75 inside b tags, is the quote most tests expect to see stored.
    HttpResponse reply = HttpResponse::text(200, "<b>0.75</b>");
    std::unique_ptr<platform::ManagedObjectContext> store = QVApplicationStore::open();
    std::unique_ptr<QVCurrencyYahooCoreDataProvider> provider =
        std::make_unique<QVCurrencyYahooCoreDataProvider>(store.get());
    std::vector<QVCurrencyConversionInfo> notified;
    // Stays 0 until the constructor registers the observer.
    platform::NotificationCenter::Token observer = 0;
};

}  // namespace

// With no stored pair the first lookup answers nothing and sends one request. The reply is stored
// and announced once, and the second lookup at the same moment is answered from the store without
// asking again.
TEST_F(WebQuoteTest, AFirstLookupAsksAndTheReplyAnswersTheNext) {
    EXPECT_FALSE(lookUp("USD", "GBP"));
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].target, "/d/quotes.csv?s=USDGBP=X&f=l0");
    ASSERT_EQ(notified.size(), 1u);
    EXPECT_EQ(notified[0].sourceIsoCode(), "USD");
    EXPECT_EQ(notified[0].targetIsoCode(), "GBP");
    EXPECT_EQ(notified[0].value().toString(), "0.75");

    const auto answer = lookUp("USD", "GBP");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->value().toString(), "0.75");
    EXPECT_EQ(answer->date(), kStart);
    EXPECT_EQ(server.requests().size(), 1u);  // fresh: nothing asked
}

// Every row asks for a new target, so each lookup is a first lookup with nothing stored. Only the
// first row, whose number is surrounded by spaces and a tab, is kept. Reversed tags, text before
// the tags, a missing closing tag, a non-number, zero, a negative value, a 404, an oversized body
// and an oversized announced length all leave nothing.
TEST_F(WebQuoteTest, RepliesThatSayNothingLeaveTheStoredQuote) {
    struct Row {
        int status;
        std::string body;
        std::optional<std::string> stored;
        // When set, this header replaces the length the server would send.
        std::optional<std::string> announcedLength{};  // a Content-Length of the server's own
    };
    const std::vector<Row> rows = {
        Row{200, "x <b> \t1.5 </b> y", "1.5"}, Row{200, "</b>0.75<b>", std::nullopt},
        Row{200, "N/A <b>0.75</b>", std::nullopt}, Row{200, "<b>0.75", std::nullopt},
        Row{200, "<b>abc</b>", std::nullopt}, Row{200, "<b>0</b>", std::nullopt},
        Row{200, "<b>-2</b>", std::nullopt}, Row{404, "<b>0.5</b>", std::nullopt},
        // Far more than a quote: refused as it comes, or as soon as it is announced.
        Row{200, "<b>0.5</b>" + std::string(QVCurrencyYahooCoreDataProvider::kReplyLimit, ' '), std::nullopt},
        Row{200, "<b>0.5</b>", std::nullopt, "2147483648"}};
    // Indexed by the row number, so there must be at least as many targets as rows.
    const char* targets[] = {"GBP", "JPY", "EUR", "KWD", "AUD", "CAD", "NZD", "SEK", "NOK", "DKK"};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.body.substr(0, 40));
        reply = HttpResponse::text(row.status, row.body);
        if (row.announcedLength) reply.header("Content-Length", *row.announcedLength);
        lookUp("CHF", targets[i]);
        // Stored quotes are keyed by the two codes run together, for example CHFGBP.
        const auto object = provider->currencyConversionInfoForKey(std::string("CHF") + targets[i]);
        EXPECT_EQ(
            object ? object->decimalForKey("conversionValue")->toString() : std::optional<std::string>(),
            row.stored);
    }
    // Only the 1.5 row stores a quote, so only one notification is expected.
    EXPECT_EQ(notified.size(), 1u);
}

// The limit is 600 seconds: at 600 the stored quote is still fresh and nothing is asked. At 601
// the old value is still returned while one refresh is sent, and the next lookup sees 0.8.
TEST_F(WebQuoteTest, AQuoteOlderThanTenMinutesIsAnsweredAndRefreshed) {
    lookUp("USD", "GBP");
    reply = HttpResponse::text(200, "<b>0.8</b>");
    platform::Clock::setCurrentDate(kStart + 600s);
    EXPECT_EQ(lookUp("USD", "GBP")->value().toString(), "0.75");
    EXPECT_EQ(server.requests().size(), 1u);

    platform::Clock::setCurrentDate(kStart + 601s);
    EXPECT_EQ(lookUp("USD", "GBP")->value().toString(), "0.75");  // the stale one, while it refreshes
    EXPECT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(lookUp("USD", "GBP")->value().toString(), "0.8");
}

// The lookups are made directly, without running the loop between them, so all ten happen while
// the first request is still in flight, and only one is sent. The two-letter code still gets
// stored under USGBP, but nothing is announced.
TEST_F(WebQuoteTest, OnePairAskedTenTimesMakesOneRequestAndOddKeysAreNotAnnounced) {
    for (int i = 0; i < 10; ++i) EXPECT_FALSE(provider->conversionFactorFrom("US", "GBP"));
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return provider->requestsInFlight() == 0; }));
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_TRUE(provider->currencyConversionInfoForKey("USGBP"));
    EXPECT_TRUE(notified.empty());
}

TEST_F(WebQuoteTest, WithoutAServiceNothingIsAskedAndStoredQuotesStillAnswer) {
    // Cleared before any lookup, so the provider has no service to ask.
    unsetenv("QV_WEB_QUOTE_SERVER");
    QVConverterCurrencyManager::sharedManager().addToContext(*store, "USDEUR", kStart,
                                                             Decimal::fromString("0.9"));
    QVConverterCurrencyManager::sharedManager().addToContext(*store, "USDEUR", kStart,
                                                             Decimal::fromString("0.8"));
    // Adding the same key twice leaves one row, and it holds the later value 0.8.
    EXPECT_EQ(store->fetch("CurrencyConversion", "key", std::string("USDEUR"))->size(),
              1u);  // keys are unique
    // An hour later the quote is past the ten-minute limit, but with no service nothing can
    // refresh it, so it still answers.
    platform::Clock::setCurrentDate(kStart + 1h);
    EXPECT_EQ(lookUp("USD", "EUR")->value().toString(), "0.8");
    EXPECT_FALSE(lookUp("USD", "JPY"));
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(WebQuoteTest, TheRegistryTakesTheNewerOfQuoteAndFileUnlessTheFileForbidsIt) {
    // The shipped rate file is dated 2024-12-31; kStart is in 2027.
    QVCurrencyConversionManager registry;
    registry.setFileProvider(std::make_shared<QVCurrencyFileManagerProvider>());
    auto web = std::make_shared<QVCurrencyYahooCoreDataProvider>(store.get());
    registry.setWebQuoteProvider(web);
    unsetenv("QV_WEB_QUOTE_SERVER");
    QVConverterCurrencyManager::sharedManager().addToContext(*store, "USDEUR", kStart,
                                                             Decimal::fromString("0.5"));
    // The quote is dated kStart, which is newer than the rate file, so 10 USD becomes 5 EUR.
    EXPECT_EQ(registry.convertedValueFromIsoCode(Decimal::fromInteger(10), "USD", "EUR")->value().toString(),
              "5");
    // Adding the key again with this earlier date makes the quote older than the file, so the
    // answer no longer comes from it.
    QVConverterCurrencyManager::sharedManager().addToContext(*store, "USDEUR", platform::Date(1'000'000'000s),
                                                             Decimal::fromString("0.5"));
    EXPECT_NE(registry.convertedValueFromIsoCode(Decimal::fromInteger(10), "USD", "EUR")->value().toString(),
              "5");
}

TEST_F(WebQuoteTest, ADamagedStoreIsSetAsideAndANewOneMade) {
    const auto path = home.path() / "quotes.sqlite";
    // 2000 bytes of text are not a database, so opening has to set the file aside.
    std::ofstream(path) << std::string(2000, 'z');
    auto reopened = QVApplicationStore::open(path);
    ASSERT_TRUE(reopened);
    EXPECT_TRUE(std::filesystem::exists(path.string() + ".damaged"));
    QVConverterCurrencyManager::sharedManager().addToContext(*reopened, "USDEUR", kStart, Decimal::one());
    EXPECT_TRUE(QVConverterCurrencyManager::sharedManager().findConversionWithKey("USDEUR", *reopened));
}

// The store and its journals are the program's own: a link standing at one's name, to a person's store
// of quotes or to their notes, or a hard link to their store, is kept aside and never written through,
// and the quotes go to a new store in its place; so is a FIFO there, never waited on.
TEST_F(WebQuoteTest, AStoreThatIsALinkIsNeverWrittenThrough) {
    namespace fs = std::filesystem;
    // The provider goes first because it holds a raw pointer to the store.
    provider.reset();
    store.reset();
    // This is the path that open() without an argument uses, so the links made there are what the
    // next open meets.
    const auto path = QVApplicationStore::defaultPath();
    const fs::path theirs = home.path() / "their-quotes.sqlite";
    {
        // The scope closes this other store, so its bytes are final before they are read.
        auto context = platform::ManagedObjectContext::open(
            theirs, {QVApplicationStore::currencyConversionEntity()}, nullptr);
        ASSERT_TRUE(context);
        QVConverterCurrencyManager::sharedManager().addToContext(*context, "GBPEUR", kStart, Decimal::one());
    }
    const auto theirBytes = platform::readWholeFile(theirs);
    const fs::path notes = home.path() / "notes.txt";
    std::ofstream(notes) << "my notes\n";
    // The old files are removed first because create_symlink fails where a name already exists.
    fs::remove(path);
    fs::remove(path.string() + "-wal");
    fs::remove(path.string() + "-shm");
    fs::create_symlink(theirs, path);
    fs::create_symlink(notes, path.string() + "-wal");
    store = QVApplicationStore::open();
    ASSERT_TRUE(store);
    QVConverterCurrencyManager::sharedManager().addToContext(*store, "USDEUR", kStart, Decimal::one());
    store.reset();
    EXPECT_EQ(platform::readWholeFile(theirs), theirBytes);
    EXPECT_EQ(platform::readWholeFile(notes), "my notes\n");
    EXPECT_TRUE(fs::is_symlink(path.string() + ".damaged"));
    EXPECT_TRUE(fs::is_symlink(path.string() + "-wal.damaged"));
    // Reopening at the same path and finding USDEUR shows that the quote went to the new store and
    // not through the link.
    store = QVApplicationStore::open();
    ASSERT_TRUE(store);
    EXPECT_TRUE(QVConverterCurrencyManager::sharedManager().findConversionWithKey("USDEUR", *store));
    store.reset();

    fs::remove(path);
    fs::remove(path.string() + "-wal");
    fs::remove(path.string() + "-shm");
    fs::remove(path.string() + ".damaged");
    // A hard link cannot be seen as a link by its type, only by its link count.
    fs::create_hard_link(theirs, path);
    store = QVApplicationStore::open();
    ASSERT_TRUE(store);
    QVConverterCurrencyManager::sharedManager().addToContext(*store, "USDEUR", kStart, Decimal::one());
    store.reset();
    EXPECT_EQ(platform::readWholeFile(theirs), theirBytes);
    // The two names are theirs and the set-aside one. The store path is a new file with a single
    // name.
    EXPECT_EQ(fs::hard_link_count(theirs), 2u);  // the other name is kept aside
    EXPECT_EQ(fs::hard_link_count(path), 1u);

    const fs::path fifo = home.path() / "fifo.sqlite";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Opening must not block on the FIFO. The FIFO is moved aside and a regular file is made at
    // its name.
    EXPECT_TRUE(QVApplicationStore::open(fifo));
    EXPECT_TRUE(fs::is_fifo(fifo.string() + ".damaged"));
    EXPECT_TRUE(fs::is_regular_file(fifo));
}

// A store whose data page was overwritten (header and schema whole) opens, and then answered every
// lookup and save with "database disk image is malformed", so no quote was ever kept again. The first
// lookup now sets it aside and the quote it asks for is kept in a new store.
TEST_F(WebQuoteTest, AStoreDamagedInsideIsSetAsideWhenMetAndQuotesAreKeptAgain) {
    provider.reset();
    store.reset();
    const auto path = QVApplicationStore::defaultPath();
    std::filesystem::remove(path);
    std::filesystem::copy_file(testsupport::fixturesDir() / "rates" / "store-damaged-page2.sqlite", path);
    std::string logged;
    // Captures log lines so the test can check that the store was set aside and that no malformed
    // error came afterwards.
    platform::setLogSink(
        [&](platform::LogLevel, std::string_view line) { logged += std::string(line) + "\n"; });
    store = QVApplicationStore::open();
    ASSERT_TRUE(store);
    provider = std::make_unique<QVCurrencyYahooCoreDataProvider>(store.get());

    EXPECT_FALSE(lookUp("USD", "EUR"));
    EXPECT_EQ(server.requestCount(), 1u);
    auto answer = lookUp("USD", "EUR");
    // Cleared before any ASSERT can leave the test, because the sink refers to the local string.
    platform::setLogSink({});
    ASSERT_TRUE(answer) << logged;
    EXPECT_EQ(answer->value().toString(), "0.75");
    // No second request, so the reply from the first lookup was saved in the new store.
    EXPECT_EQ(server.requestCount(), 1u);
    EXPECT_TRUE(std::filesystem::exists(path.string() + ".damaged"));
    EXPECT_NE(logged.find("set aside as " + path.string() + ".damaged"), std::string::npos) << logged;
    // Looks only after the set-aside message: any malformed error must come before it.
    EXPECT_EQ(logged.find("malformed", logged.find("set aside") + 1), std::string::npos) << logged;
    // The next start finds the quote.
    provider.reset();
    store = QVApplicationStore::open();
    EXPECT_TRUE(QVConverterCurrencyManager::sharedManager().findConversionWithKey("USDEUR", *store));
}

// A child process saves in a loop until it is killed. Reopening the store afterwards must work,
// and every key saved before the signal must be there once.
TEST_F(WebQuoteTest, AProcessKilledWhileSavingLeavesAReadableStore) {
    const auto path = home.path() / "killed.sqlite";
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    if (child == 0) {
        close(ready[0]);
        auto context = platform::ManagedObjectContext::open(
            path, {QVApplicationStore::currencyConversionEntity()}, nullptr);
        // Keys repeat every 500 saves. Each save commits one new object.
        for (long i = 0;; ++i) {
            auto object = context->insertNewObject("CurrencyConversion");
            object->setValueForKey("key", "K" + std::to_string(i % 500));
            object->setValueForKey("conversionValue", Decimal::fromInteger(i));
            context->save();
            // Signals only after the save with i equal to 10, so keys K0 to K10 have been saved at
            // least once before the parent kills.
            if (i == 10 && write(ready[1], "x", 1) != 1) _exit(1);
        }
    }
    // Closing the write end means the read returns 0, and fails the test instead of hanging, if
    // the child dies before signalling.
    close(ready[1]);
    char byte;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    kill(child, SIGKILL);
    // Reaping the child makes sure it is gone before the file is reopened.
    waitpid(child, nullptr, 0);
    close(ready[0]);

    platform::Error error;
    // The error is filled in when opening fails, so the assertion can show why.
    auto context =
        platform::ManagedObjectContext::open(path, {QVApplicationStore::currencyConversionEntity()}, &error);
    ASSERT_TRUE(context) << error.debugDescription();
    for (int k = 0; k <= 10; ++k)
        EXPECT_EQ(context->fetch("CurrencyConversion", "key", "K" + std::to_string(k))->size(), 1u);
}
