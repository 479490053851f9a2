// The rate file manager in a temporary home: its folders, its configuration file, which file it
// maps, its expiry and the questions it answers from the file.
#include "rates/QVCurrencyConversionFileManager.h"

#include "platform/Bundle.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/Folders.h"
#include "platform/Log.h"
#include "support/FileContents.h"
#include "support/Strangers.h"

#include "RatesTestSupport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <tuple>
#include <vector>

namespace {

using namespace ratestest;
using Manager = QVCurrencyConversionFileManager;
using Date = Manager::Date;
using std::chrono::seconds;

// 2001-01-01 00:00 UTC: stored expiry dates count from here.
const Date kReference = Date(seconds(978307200));
// The date of the shipped file's rates.
constexpr const char* kShippedDate = "2024-12-31T16:00:00Z";

// The main bundle in another folder while the object lives.
struct BundleAt {
    explicit BundleAt(std::filesystem::path folder) : path(std::move(folder)) {
        std::filesystem::create_directories(path);
        platform::Bundle::mainBundle().setBundlePathForTesting(path);
    }
    ~BundleAt() {
        platform::Bundle::mainBundle().setBundlePathForTesting(platform::Bundle::defaultMainBundlePath());
    }
    std::filesystem::path path;
};

class FileManager : public ::testing::Test {
protected:
    std::filesystem::path folder() const { return Manager::conversionCollectionDirectory(); }
    // Installs a rate file in the cache folder and names it in the configuration.
    void configure(const std::string& name, const Bytes& bytes, const std::string& expiry) {
        std::filesystem::create_directories(folder());
        writeBytes(folder() / name, bytes);
        ASSERT_TRUE(platform::writeFileAtomically(Manager::infoFilePath(), name + " " + expiry));
    }
    static std::optional<float> factor(Manager& m, const char* from, const char* to) {
        float f = -1;
        if (!m.conversionFrom(from, to, f)) return std::nullopt;
        return f;
    }

    testsupport::TempHome home;
};

TEST_F(FileManager, WithoutConfigurationTheShippedFileAnswersAndCountsAsExpired) {
    Manager m;
    EXPECT_FALSE(m.filename());
    EXPECT_FALSE(m.expirationDate());
    EXPECT_TRUE(m.currentFileExpired());
    EXPECT_EQ(m.timeBeforeExpiration(), 0.0);
    EXPECT_EQ(m.dateForCurrencyFile(), kShippedDate);
    ASSERT_TRUE(factor(m, "USD", "EUR"));
    EXPECT_NEAR(*factor(m, "USD", "EUR"), 1 / 1.0389, 1e-6);
    EXPECT_FALSE(m.ignoreOtherSources());
    EXPECT_EQ(derivationIn(m, "FRF"), (Derivation{"EUR", 0, 6.55957f}));
    // Nothing is written until there is something to record.
    EXPECT_FALSE(std::filesystem::exists(folder()));
}

TEST_F(FileManager, TheConfigurationIsWrittenAndReadBack) {
    platform::VirtualTimeScope virtualTime;
    const Date now = kReference + seconds(757382400);
    platform::Clock::setCurrentDate(now);
    {
        Manager m;
        m.setFilename("format3.cpi");
        m.setExpirationDate(now + seconds(86400) + std::chrono::microseconds(250));
        platform::Error error;
        ASSERT_TRUE(m.writeConfigurationFile(&error)) << error.debugDescription();
    }
    EXPECT_EQ(platform::readWholeFile(Manager::infoFilePath()), "format3.cpi 757468800.000250");
    EXPECT_EQ(platform::readWholeFile(folder() / "disclaim.txt"), "Torvenmark currenct collection directory");

    writeBytes(folder() / "format3.cpi", downloadedFixture("format3"));
    Manager m;
    EXPECT_EQ(m.filename(), "format3.cpi");
    ASSERT_TRUE(m.expirationDate());
    EXPECT_NEAR(std::chrono::duration<double>(*m.expirationDate() - now).count(), 86400.00025, 1e-6);
    EXPECT_EQ(factor(m, "USD", "JPY"), 240.0f);  // from the configured file, not the shipped one
    EXPECT_EQ(m.dateForCurrencyFile(), kDownloadedDate);
    EXPECT_EQ(m.dateObjectForCurrencyFile(), Date(seconds(1301043600)));  // its time stamp
    EXPECT_FALSE(m.currentFileExpired());
    EXPECT_NEAR(m.timeBeforeExpiration(), 86400.00025, 1e-6);

    // An expiry equal to now is not yet expired; a moment later it is.
    m.setExpirationDate(now);
    EXPECT_FALSE(m.currentFileExpired());
    platform::Clock::advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(m.currentFileExpired());
    EXPECT_NEAR(m.timeBeforeExpiration(), -0.001, 1e-9);
}

TEST_F(FileManager, WritingNeedsAFileNameAndRecordsAMissingExpiryAsNone) {
    Manager m;
    platform::Error error;
    EXPECT_FALSE(m.writeConfigurationFile(&error));
    EXPECT_FALSE(error.description().empty());
    EXPECT_FALSE(std::filesystem::exists(Manager::infoFilePath()));

    m.setFilename("a.cpi");
    ASSERT_TRUE(m.writeConfigurationFile());
    EXPECT_EQ(platform::readWholeFile(Manager::infoFilePath()), "a.cpi nan");
    Manager again;
    EXPECT_EQ(again.filename(), "a.cpi");
    EXPECT_FALSE(again.expirationDate());
}

TEST_F(FileManager, TheConfigurationLineIsReadByItsFields) {
    struct Case {
        std::string text;
        std::optional<std::string> name;  // nullopt: nothing taken
        std::optional<double> expiry;     // seconds since 2001; nullopt: no expiry
    };
    const std::string long64(64, 'a');
    for (const Case& c : {
             Case{"f.cpi 100.5", "f.cpi", 100.5},
             Case{" \tf.cpi 100\t ", "f.cpi", 100.0},
             Case{"f.cpi 100 more fields", "f.cpi", 100.0},
             Case{"f.cpi 100\n", "f.cpi", 100.0},
             Case{"f.cpi -3.5e2", "f.cpi", -350.0},
             Case{"f.cpi abc", "f.cpi", 0.0},   // not a number reads as 0
             Case{"f.cpi  100", "f.cpi", 0.0},  // two spaces: the second field is empty
             Case{"f.cpi nan", "f.cpi", std::nullopt},
             Case{"f.cpi inf", "f.cpi", std::nullopt},
             Case{"f.cpi 1e300", "f.cpi", std::nullopt},
             Case{long64 + " 1", long64, 1.0},
             Case{"f.cpi", std::nullopt, std::nullopt},
             Case{"", std::nullopt, std::nullopt},
             // A name that could leave the folder, or is not a plain file name, is refused.
             Case{"../f.cpi 1", std::nullopt, std::nullopt},
             Case{"/etc/passwd 1", std::nullopt, std::nullopt},
             Case{"a/b.cpi 1", std::nullopt, std::nullopt},
             Case{".hidden 1", std::nullopt, std::nullopt},
             Case{"f\xC3\xA9.cpi 1", std::nullopt, std::nullopt},
             Case{long64 + "a 1", std::nullopt, std::nullopt},
         }) {
        SCOPED_TRACE(c.text);
        std::filesystem::create_directories(folder());
        ASSERT_TRUE(platform::writeFileAtomically(Manager::infoFilePath(), c.text));
        Manager m;
        EXPECT_EQ(m.filename(), c.name);
        EXPECT_EQ(m.expirationDate().has_value(), c.expiry.has_value());
        if (c.expiry && m.expirationDate()) {
            EXPECT_NEAR(std::chrono::duration<double>(*m.expirationDate() - kReference).count(), *c.expiry,
                        1e-6);
        }
        // Reading again over a state keeps it when the line is refused.
        m.setFilename("kept.cpi");
        EXPECT_EQ(m.readConfigurationFile(), c.name.has_value());
        EXPECT_EQ(m.filename(), c.name ? *c.name : "kept.cpi");
    }
}

TEST_F(FileManager, AMissingConfigurationIsAnErrorThatChangesNothing) {
    Manager m;
    m.setFilename("kept.cpi");
    platform::Error error;
    EXPECT_FALSE(m.readConfigurationFile(&error));
    EXPECT_EQ(error.domain(), platform::kPosixErrorDomain);
    EXPECT_EQ(m.filename(), "kept.cpi");
}

// What stands in the cache folder may be no plain file: a FIFO as the configuration or as the
// configured rate file is refused at once (never waited on), and the shipped rates answer.
TEST_F(FileManager, AFifoAsTheConfigurationOrTheRateFileIsNotWaitedOn) {
    for (const char* fifo : {"conversion_current.txt", "current.cpi"}) {
        SCOPED_TRACE(fifo);
        std::filesystem::remove_all(folder());
        configure("current.cpi", downloadedFixture("format3"), "1e9");
        std::filesystem::remove(folder() / fifo);
        ASSERT_EQ(mkfifo((folder() / fifo).c_str(), 0600), 0);
        Manager m;
        EXPECT_NEAR(*factor(m, "USD", "EUR"), 1 / 1.0389, 1e-6);
        EXPECT_EQ(m.dateForCurrencyFile(), kShippedDate);
        EXPECT_TRUE(m.currentFileExpired());
    }
    std::filesystem::remove(Manager::infoFilePath());
    ASSERT_EQ(mkfifo(Manager::infoFilePath().c_str(), 0600), 0);
    Manager m;
    m.setFilename("kept.cpi");
    std::filesystem::remove(Manager::infoFilePath().string() + ".damaged");
    ASSERT_EQ(mkfifo(Manager::infoFilePath().c_str(), 0600), 0);
    platform::Error error;
    EXPECT_FALSE(m.readConfigurationFile(&error));
    EXPECT_NE(error.description().find("was a FIFO"), std::string::npos) << error.debugDescription();
    EXPECT_TRUE(std::filesystem::is_fifo(Manager::infoFilePath().string() + ".damaged"));
}

// The folder's files are read as they are written: whatever stands at the configuration's or the rate
// file's name that is no file of ours is set aside whole, never followed, and the shipped rates answer;
// what it led to stays as it was.
TEST_F(FileManager, WhatIsNoFileOfOursInTheFolderIsSetAsideAndTheShippedRatesAnswer) {
    namespace fs = std::filesystem;
    const fs::path theirs = home.path() / "theirs.cpi";
    writeBytes(theirs, downloadedFixture("format3"));
    const std::string theirBytes = testsupport::readFile(theirs);
    platform::setLogSink([](platform::LogLevel, std::string_view) {});
    for (const char* name : {"conversion_current.txt", "current.cpi"}) {
        for (const auto& stranger : testsupport::strangers()) {
            SCOPED_TRACE(std::string(name) + ": " + stranger.what);
            if (stranger.needsRoot && geteuid() != 0) continue;
            fs::remove_all(folder());
            configure("current.cpi", downloadedFixture("format3"), "1e9");
            fs::remove(folder() / name);
            stranger.put(folder() / name, theirs);
            Manager m;
            EXPECT_EQ(m.dateForCurrencyFile(), kShippedDate);
            EXPECT_TRUE(fs::exists(fs::symlink_status(folder() / (std::string(name) + ".damaged"))));
            EXPECT_EQ(testsupport::readFile(theirs), theirBytes);
        }
    }
    platform::setLogSink({});
}

TEST_F(FileManager, ReadingTheConfigurationRemovesTheOlderFolder) {
    const auto old = Manager::conversionCollectionDeprecatedDirectory();
    for (const bool present : {false, true}) {
        SCOPED_TRACE(present ? "present" : "absent");
        if (present) {
            std::filesystem::create_directories(old / "inner");
            writeBytes(old / "old.cpi", fixture("format1"));
            writeBytes(old / "inner" / "x", {1});
        }
        Manager m;
        EXPECT_FALSE(std::filesystem::exists(old));
        // With nothing to remove, no folder is made to remove it from.
        EXPECT_EQ(std::filesystem::exists(old.parent_path()), present);
    }
}

TEST_F(FileManager, TheFolderIsCreatedOnceWithItsDisclaimer) {
    ASSERT_TRUE(Manager::createConversionCollectionDirectory());
    ASSERT_TRUE(platform::writeFileAtomically(folder() / "disclaim.txt", "changed"));
    ASSERT_TRUE(Manager::createConversionCollectionDirectory());
    EXPECT_EQ(platform::readWholeFile(folder() / "disclaim.txt"), "changed");
}

TEST_F(FileManager, AMissingOrBrokenConfiguredFileLetsTheShippedFileAnswerAsExpired) {
    platform::VirtualTimeScope virtualTime;
    // 2025-01-01, after the files' dates: a file dated ahead of the clock is not answered from.
    platform::Clock::setCurrentDate(kReference + seconds(757382400));
    Bytes broken = downloadedFixture("format3");
    broken.pop_back();
    struct Case {
        const char* what;
        std::optional<Bytes> bytes;  // nullopt: deleted
    };
    for (const Case& c : {Case{"deleted", std::nullopt}, Case{"truncated", broken}, Case{"empty", Bytes{}}}) {
        SCOPED_TRACE(c.what);
        configure("current.cpi", downloadedFixture("format3"), "757468800");
        if (c.bytes)
            writeBytes(folder() / "current.cpi", *c.bytes);
        else
            std::filesystem::remove(folder() / "current.cpi");
        Manager m;
        EXPECT_EQ(m.filename(), "current.cpi");
        EXPECT_NEAR(*factor(m, "USD", "EUR"), 1 / 1.0389, 1e-6);
        EXPECT_EQ(m.dateForCurrencyFile(), kShippedDate);
        EXPECT_TRUE(m.currentFileExpired());
        EXPECT_GT(m.timeBeforeExpiration(), 0);

        // Once the file is back, the next load takes it.
        writeBytes(folder() / "current.cpi", downloadedFixture("format3"));
        EXPECT_TRUE(m.tryLoading());
        EXPECT_EQ(factor(m, "USD", "JPY"), 240.0f);
        EXPECT_FALSE(m.currentFileExpired());
    }
}

// A download made before an update of the program that ships newer rates stands aside for them, and
// counts as expired so that the next lookup updates, instead of answering with the older rates until
// it expires. Its date is read as RFC 3339 has it, with an offset or a fraction; a file whose date
// cannot be read cannot be measured and stands aside in the same way.
TEST_F(FileManager, ADownloadOlderThanTheShippedRatesStandsAsideForThem) {
    platform::VirtualTimeScope virtualTime;
    platform::Clock::setCurrentDate(kReference + seconds(757382400));  // 2025-01-01T00:00:00Z
    struct Case {
        const char* date;
        bool answers;
    };
    const Case cases[] = {
        {"2011-03-25T09:00:00Z", false},
        {"2024-12-31T15:59:59.5Z", false},
        {"2024-12-31T17:30:00+02:00", false},  // 15:30 UTC
        {kShippedDate, true},
        {"2024-12-31T16:00:00.25Z", true},
        {"2024-12-31T12:00:00-05:00", true},  // 17:00 UTC
        {"31/12/2010", false},
        {"", false},
        {"garbage-date", false},
        {"2024-13-01T00:00:00Z", false},  // read leniently, both would be 2025-01-01
        {"2024-12-32T00:00:00Z", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.date);
        configure("current.cpi", withDateText(fixture("format3"), c.date), "757468800");
        Manager m;
        EXPECT_EQ(factor(m, "USD", "JPY") == 240.0f, c.answers);
        EXPECT_EQ(m.dateForCurrencyFile(), c.answers ? c.date : kShippedDate);
        EXPECT_EQ(m.currentFileExpired(), !c.answers);
    }
}

TEST_F(FileManager, WithNothingToLoadEveryQuestionFailsAndLoadsAgainNextTime) {
    const BundleAt emptyBundle(home.path() / "bundle");
    Manager m;
    EXPECT_FALSE(m.tryLoading());
    EXPECT_FALSE(factor(m, "USD", "USD"));
    EXPECT_FALSE(m.dateForCurrencyFile());
    EXPECT_FALSE(m.dateObjectForCurrencyFile());
    EXPECT_FALSE(m.ignoreOtherSources());
    EXPECT_FALSE(derivationIn(m, "FRF"));

    writeBytes(emptyBundle.path / "CurrencyConversionCollectionDefault.cpi", fixture("flagged"));
    EXPECT_EQ(factor(m, "USD", "KWD"), 0.25f);
    EXPECT_TRUE(m.ignoreOtherSources());
}

TEST_F(FileManager, TheClassQuestionsReadTheGivenBytes) {
    const Bytes b = fixture("format2");
    EXPECT_EQ(Manager::dateForCurrencyData(b), "2011-03-25T09:00:00Z");
    EXPECT_EQ(Manager::dateObjectForCurrencyData(b), Date(seconds(1301043600)));
    float value = 7.0f;
    EXPECT_FALSE(Manager::conversionFromCurrencyData(b, "USD", "SEK", value));
    EXPECT_EQ(value, 7.0f);  // untouched on failure
    EXPECT_TRUE(Manager::conversionFromCurrencyData(b, "KWD", "USD", value));
    EXPECT_EQ(value, 4.0f);
    std::string base = "kept";
    int operand = 7;
    EXPECT_FALSE(Manager::isDerivedCurrencyFromCurrencyData(b, "USD", base, operand, value));
    EXPECT_EQ(std::tie(base, operand, value), std::make_tuple(std::string("kept"), 7, 4.0f));
    EXPECT_FALSE(Manager::ignoreOtherSourcesForCurrencyData(b));
    EXPECT_TRUE(Manager::ignoreOtherSourcesForCurrencyData(fixture("flagged")));
    EXPECT_FALSE(Manager::dateForCurrencyData({}));

    // A time stamp the clock cannot hold (1601 itself) is no date; the text still is one.
    Bytes early = b;
    setU32(early, 72, 0);
    setU32(early, 76, 0);
    EXPECT_FALSE(Manager::dateObjectForCurrencyData(early));
    EXPECT_TRUE(Manager::dateForCurrencyData(early));
}

TEST_F(FileManager, QuestionsAndReloadsMayRunOnSeveralThreads) {
    configure("current.cpi", downloadedFixture("format3"), "1e9");
    Manager m;
    std::atomic<bool> stop = false;
    std::atomic<int> wrong = 0;
    std::vector<std::thread> readers;
    for (int i = 0; i < 3; ++i) {
        readers.emplace_back([&] {
            while (!stop) {
                if (factor(m, "USD", "JPY") != 240.0f) ++wrong;
            }
        });
    }
    for (int i = 0; i < 200; ++i) {
        m.setMappedData(nullptr);  // the next question loads again
        EXPECT_TRUE(m.tryLoading());
    }
    stop = true;
    for (auto& t : readers) t.join();
    EXPECT_EQ(wrong, 0);
}

}  // namespace
