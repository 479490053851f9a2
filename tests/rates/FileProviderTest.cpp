// The file rate provider: its answers to the rate registry, and the registry converting with it over
// the shipped rate file.
#include "rates/QVCurrencyFileManagerProvider.h"

#include "model/currency/QVCurrencyConversionManager.h"
#include "platform/Bundle.h"
#include "platform/Files.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"

#include "RatesTestSupport.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace ratestest;
using platform::Decimal;

class FileProvider : public ::testing::Test {
protected:
    // Installs bytes as the configured rate file, valid for a long time.
    void configure(const Bytes& bytes) {
        const auto folder = QVCurrencyConversionFileManager::conversionCollectionDirectory();
        std::filesystem::create_directories(folder);
        writeBytes(folder / "current.cpi", bytes);
        ASSERT_TRUE(platform::writeFileAtomically(QVCurrencyConversionFileManager::infoFilePath(),
                                                  "current.cpi 1000000000"));
    }
    static Decimal dec(const char* text) { return Decimal::fromString(text); }

    testsupport::TempHome home;
};

TEST_F(FileProvider, AnswersTheFactorAsADecimalWithTheFilesDate) {
    configure(downloadedFixture("format3"));
    QVCurrencyFileManagerProvider provider;
    const auto answer = provider.conversionFactorFrom("USD", "KWD");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->value(), dec("0.25"));
    EXPECT_EQ(answer->value().toString(), "0.25");
    EXPECT_EQ(answer->date(), platform::Date(std::chrono::seconds(1735675200)));  // kDownloadedDate
    EXPECT_EQ(answer->sourceIsoCode(), "");
    EXPECT_EQ(answer->targetIsoCode(), "");
    // A float factor keeps its shortest decimal form.
    EXPECT_EQ(provider.conversionFactorFrom("USD", "EUR")->value(), dec("0.8"));
    EXPECT_EQ(provider.conversionFactorFrom("EUR", "EUR")->value(), dec("1"));
    EXPECT_FALSE(provider.conversionFactorFrom("USD", "SEK"));
    EXPECT_FALSE(provider.conversionFactorFrom("usd", "EUR"));
}

TEST_F(FileProvider, AFactorThatIsNoPriceIsNoAnswer) {
    // Zero (a zero base rate), negative and not-finite factors would show 10 dollars as 0 euros or worse.
    const Bytes original = downloadedFixture("format3");
    for (float base :
         {0.0f, -0.8f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()}) {
        SCOPED_TRACE(base);
        Bytes b = original;
        setF32(b, baseRateAt(b, 1), base);  // EUR
        configure(b);
        QVCurrencyFileManagerProvider provider;
        EXPECT_FALSE(provider.conversionFactorFrom("USD", "EUR"));
        EXPECT_FALSE(provider.conversionFactorFrom("EUR", "USD"));
        EXPECT_TRUE(provider.conversionFactorFrom("USD", "GBP"));
    }
}

// The shipped file answers whatever its date says (a downloaded one that cannot be dated stands aside
// for it): a date text that cannot be read gives an answer without a date.
TEST_F(FileProvider, AnUnreadableDateTextGivesAnAnswerWithoutDate) {
    Bytes b = fixture("format3");
    std::copy_n("31/12/2024", 11, b.begin() + 80);
    const auto bundle = home.path() / "bundle";
    std::filesystem::create_directories(bundle);
    writeBytes(bundle / "CurrencyConversionCollectionDefault.cpi", b);
    struct BundleThere {
        explicit BundleThere(const std::filesystem::path& path) {
            platform::Bundle::mainBundle().setBundlePathForTesting(path);
        }
        ~BundleThere() {
            platform::Bundle::mainBundle().setBundlePathForTesting(platform::Bundle::defaultMainBundlePath());
        }
    } shipped(bundle);
    QVCurrencyFileManagerProvider provider;
    const auto answer = provider.conversionFactorFrom("USD", "JPY");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->value(), dec("240"));
    EXPECT_FALSE(answer->date());
}

TEST_F(FileProvider, AnswersFollowTheFileThatIsLoaded) {
    QVCurrencyFileManagerProvider provider;  // nothing configured: the shipped file
    EXPECT_EQ(provider.conversionFactorFrom("USD", "EUR")->date(),
              platform::Date(std::chrono::seconds(1735660800)));
    configure(downloadedFixture("format3"));
    provider.fileManager().setFilename("current.cpi");
    ASSERT_TRUE(provider.fileManager().tryLoading());
    const auto answer = provider.conversionFactorFrom("USD", "EUR");
    EXPECT_EQ(answer->value(), dec("0.8"));
    EXPECT_EQ(answer->date(), platform::Date(std::chrono::seconds(1735675200)));
}

TEST_F(FileProvider, ForwardsTheFlagAndTheDerivedCurrencies) {
    configure(downloadedFixture("flagged"));
    QVCurrencyFileManagerProvider provider;
    EXPECT_TRUE(provider.ignoreOtherSources());
    EXPECT_EQ(derivationIn(provider, "TWO"), (Derivation{"USD", 1, 2.0f}));
    EXPECT_EQ(derivationIn(provider, "FRF"), (Derivation{"EUR", 0, 6.55957f}));
    EXPECT_FALSE(derivationIn(provider, "USD"));
}

TEST_F(FileProvider, ANewFileIsAnnouncedOnTheMainThreadWithoutObject) {
    platform::RunLoop::makeCurrentMain();
    int posts = 0;
    bool onMain = false;
    const void* object = &posts;
    const auto token = platform::NotificationCenter::defaultCenter().addObserver(
        kQVCurrencyConversionSourceDidChangeNotification, nullptr, [&](const platform::Notification& note) {
            ++posts;
            onMain = platform::RunLoop::isMainThread();
            object = note.object;
        });
    std::thread([] { QVCurrencyFileManagerProvider::doesFileUpdatePerformed(); }).join();
    EXPECT_EQ(posts, 0);  // handed over, not posted on the updating thread
    platform::RunLoop::main().runUntil([&] { return posts > 0; },
                                       platform::Clock::now() + std::chrono::seconds(10));
    EXPECT_EQ(posts, 1);
    EXPECT_TRUE(onMain);
    EXPECT_EQ(object, nullptr);
    platform::NotificationCenter::defaultCenter().removeObserver(token);
}

TEST_F(FileProvider, TheRegistryConvertsWithTheShippedFile) {
    QVCurrencyConversionManager registry;
    registry.setFileProvider(std::make_shared<QVCurrencyFileManagerProvider>());
    struct Case {
        const char *amount, *from, *to, *expected;  // expected rounded to its own decimals
    };
    for (const Case& c : {
             Case{"10", "USD", "EUR", "9.63"},
             Case{"100", "FRF", "EUR", "15.24"},  // a derived currency as the source
             Case{"10", "EUR", "DEM", "19.56"},   // and as the target
             Case{"100", "FRF", "DEM", "29.82"},  // both, through their common base
             Case{"1", "BYR", "BYN", "0.0001"},   // a redenomination
             Case{"10", "USD", "AED", "36.73"},   // a peg
             Case{"1", "GBP", "FKP", "1"},        // at par
         }) {
        SCOPED_TRACE(std::string(c.amount) + " " + c.from + " " + c.to);
        const auto answer = registry.convertedValueFromIsoCode(dec(c.amount), c.from, c.to);
        ASSERT_TRUE(answer);
        const std::string expected = c.expected;
        const auto point = expected.find('.');
        const short scale = point == std::string::npos ? 0 : static_cast<short>(expected.size() - point - 1);
        EXPECT_EQ(answer->value().rounded(scale, platform::RoundingMode::Plain), dec(c.expected));
    }
    EXPECT_EQ(registry.convertedValueFromIsoCode(dec("10"), "USD", "EUR")->date(),
              platform::Date(std::chrono::seconds(1735660800)));  // 2024-12-31T16:00:00Z
    EXPECT_FALSE(registry.convertedValueFromIsoCode(dec("10"), "VEF", "USD"));
    EXPECT_FALSE(registry.convertedValueFromIsoCode(dec("10"), "EUR", "ZWD"));
}

}  // namespace
