/*
 * Checks the feedback client's configuration. It covers FCOptions URL handling and defaults,
 * options read from a property list, and the FC singleton configured directly or from options with
 * a custom data source, where the data source and options are merged. It also covers the project
 * name's fallbacks to the bundle, the metadata sent with requests, the data folder and the
 * installation id, and the string tables in English and French. The FCTest fixture resets the user
 * defaults and FC before and after each test, and restores the bundle path, locale and device
 * overrides afterwards, so no test sees another's settings. The installation-id test reruns this
 * binary as a child process, passing it the expected id through an environment variable.
 */
#include "feedback/FC.h"
#include "platform/Assert.h"
#include "platform/Bundle.h"
#include "platform/Device.h"
#include "platform/Files.h"
#include "platform/Folders.h"
#include "platform/Locale.h"
#include "platform/PropertyList.h"
#include "platform/StringsTable.h"
#include "platform/UserDefaults.h"
#include "support/ChildProcess.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

using platform::Value;

namespace {

// When this variable is set, the process is the child run: it carries the parent's installation id
// to the child and makes each half skip the other's test.
constexpr const char* kExpectedUuidVariable = "QV_FC_EXPECTED_UUID";

// A fresh facade in a temporary home, with the bundle of the build (or one the test writes).
class FCTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::UserDefaults::standardUserDefaults().resetForTesting();
        FC::resetForTesting();
    }
    // Resets FC before the user defaults, the reverse of SetUp, then undoes every global override
    // a test may have made.
    void TearDown() override {
        FC::resetForTesting();
        platform::UserDefaults::standardUserDefaults().resetForTesting();
        platform::Bundle::mainBundle().setBundlePathForTesting(platform::Bundle::defaultMainBundlePath());
        platform::Locale::setCurrentIdentifier("");
        for (auto field : {platform::Device::Field::HostName, platform::Device::Field::SystemName})
            platform::Device::setOverrideForTesting(field, std::nullopt);
    }
    // A bundle whose Info.plist holds info.
    void useBundleWithInfo(const Value::Dictionary& info) {
        // The bundle lives in the test's temporary home, so each call rewrites the same Info.plist
        // and points the main bundle at it.
        auto root = home_.path() / "bundle";
        std::filesystem::create_directories(root);
        ASSERT_TRUE(platform::writePropertyListFile(root / "Info.plist", Value(info)));
        platform::Bundle::mainBundle().setBundlePathForTesting(root);
    }

    testsupport::TempHome home_;
};

// Gives fixed answers. Its custom fields overlap the options' fields in "b" to show which side
// wins. It names an issue type only for crashes, so other kinds fall back to the caller's default.
class DataSource : public FCCustomDataSource {
public:
    std::optional<std::string> project() override { return "DS"; }
    std::optional<Value::Dictionary> customFields() override { return Value::Dictionary{{"a", 1}, {"b", 1}}; }
    std::optional<std::vector<std::string>> components() override { return std::vector<std::string>{"app"}; }
    std::optional<std::string> trackerIssueTypeNameFor(int kind) override {
        return kind == FC::kIssueKindCrash ? std::optional<std::string>("Fault") : std::nullopt;
    }
};

TEST(FCOptions, UrlEndsInOneSlash) {
    // A missing trailing slash is added, and one already present is not doubled; "/" alone stays
    // "/".
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"https://tracker.example", "https://tracker.example/"},
        {"https://tracker.example/", "https://tracker.example/"},
        {"https://example.org/issues", "https://example.org/issues/"},
        {"/", "/"},
    };
    for (const auto& [given, stored] : cases) {
        FCOptions options;
        options.setUrl(given);
        EXPECT_EQ(options.url(), stored);
    }
    FCOptions options;
    options.setUrl("x");
    // Setting nullopt clears a URL set earlier, while the empty string is refused with an
    // assertion failure.
    options.setUrl(std::nullopt);
    EXPECT_EQ(options.url(), std::nullopt);
    EXPECT_THROW(options.setUrl(""), platform::AssertionFailure);
    // A fresh FCOptions has photos, voice and crash reporting on, and location off.
    EXPECT_TRUE(options.photosEnabled());
    EXPECT_TRUE(options.voiceEnabled());
    EXPECT_FALSE(options.locationEnabled());
    EXPECT_TRUE(options.crashReportingEnabled());
}

TEST(FCOptions, PropertyListKeysWithMissingFlagsOff) {
    testsupport::TempHome home;
    auto path = home.path() / "options.plist";
    // Voice is given as the string "YES" and still reads as enabled.
    ASSERT_TRUE(platform::writePropertyListFile(
        path, Value(Value::Dictionary{{"kFCOptionUrl", "https://tracker.example"},
                                      {"kFCOptionProjectKey", "QAX"},
                                      {"kFCOptionApiKey", "0C7B1F2E-9A3D-4B5C-8D6E-7F8091A2B3C4"},
                                      {"kFCOptionLocationEnabled", true},
                                      {"kFCOptionVoiceEnabled", "YES"},
                                      {"kFCOptionCustomFields", Value::Dictionary{{"tier", "free"}}},
                                      {"kFCOptionUIBarStyle", 2}})));
    auto options = FCOptions::optionsWithContentsOfFile(path);
    ASSERT_TRUE(options);
    EXPECT_EQ(options->url(), "https://tracker.example/");
    EXPECT_EQ(options->projectKey(), "QAX");
    EXPECT_EQ(options->apiKey(), "0C7B1F2E-9A3D-4B5C-8D6E-7F8091A2B3C4");
    EXPECT_TRUE(options->locationEnabled());
    EXPECT_TRUE(options->voiceEnabled());
    // Unlike a fresh FCOptions, flags absent from the file read as off.
    EXPECT_FALSE(options->photosEnabled());  // missing from the file
    EXPECT_FALSE(options->crashReportingEnabled());
    EXPECT_EQ(options->customFields(), (Value::Dictionary{{"tier", "free"}}));
    EXPECT_EQ(options->barStyle(), 2);

    // An empty dictionary leaves the URL and custom fields unset and the bar style at 0. A file
    // that does not exist yields no options at all.
    auto bare = FCOptions::optionsWithDictionary({});
    EXPECT_EQ(bare.url(), std::nullopt);
    EXPECT_EQ(bare.barStyle(), 0);
    EXPECT_EQ(bare.customFields(), std::nullopt);
    EXPECT_FALSE(FCOptions::optionsWithContentsOfFile(home.path() / "missing.plist"));
}

TEST_F(FCTest, ConfiguringKeepsTheOptionsAndTheDataSource) {
    FC& fc = FC::instance();
    EXPECT_EQ(fc.url(), std::nullopt);
    EXPECT_EQ(fc.getApiKey(), "");
    // With no API key given, the key reads as an empty string. Components default to the system
    // name, and an issue type name falls back to the default passed in.
    fc.configureTrackerConnect("https://tracker.example", "QAX", std::nullopt);
    EXPECT_EQ(fc.url(), "https://tracker.example/");
    EXPECT_EQ(fc.getProject(), "QAX");
    EXPECT_EQ(fc.getApiKey(), "");  // every request then carries an empty key
    EXPECT_FALSE(fc.isLocationEnabled());
    EXPECT_TRUE(fc.isPhotosEnabled());
    EXPECT_EQ(fc.getAPIVersion(), "1.0");
    EXPECT_EQ(fc.components(), std::vector<std::string>{platform::Device::systemName()});
    EXPECT_EQ(fc.issueTypeNameFor(FC::kIssueKindFeedback, "Bug"), "Bug");
    EXPECT_TRUE(fc.getCustomFields().empty());

    DataSource source;
    FCOptions options;
    options.setUrl("https://other.example/");
    options.setCustomFields(Value::Dictionary{{"b", 2}, {"c", 2}});
    options.setBarStyle(1);
    // The options carry no project key, so the project comes from the data source ("DS"). Custom
    // fields are merged key by key: "a" comes from the source only, "b" is 2 from the options over
    // the source's 1, and "c" comes from the options.
    fc.configureWithOptions(options, &source);
    EXPECT_EQ(fc.customDataSource(), &source);
    EXPECT_EQ(fc.url(), "https://other.example/");
    EXPECT_EQ(fc.getProject(), "DS");
    EXPECT_EQ(fc.getCustomFields(), (Value::Dictionary{{"a", 1}, {"b", 2}, {"c", 2}}));  // the options win
    EXPECT_EQ(fc.components(), std::vector<std::string>{"app"});
    EXPECT_EQ(fc.issueTypeNameFor(FC::kIssueKindCrash, "Crash"), "Fault");
    EXPECT_EQ(fc.issueTypeNameFor(FC::kIssueKindFeedback, "Bug"), "Bug");
    EXPECT_EQ(fc.getBarStyle(), 1);

    // Passing nullptr drops the data source set earlier, and this call also sets the API key and
    // turns location on.
    fc.configureTrackerConnectLocation("https://tracker.example", "QAX", "key", true, nullptr);
    EXPECT_TRUE(fc.isLocationEnabled());
    EXPECT_EQ(fc.getApiKey(), "key");
    EXPECT_EQ(fc.customDataSource(), nullptr);
}

TEST_F(FCTest, ProjectFallsBackToTheApplicationsNames) {
    FC& fc = FC::instance();
    // With no project given, getProject and getAppName take CFBundleName first, then
    // CFBundleDisplayName, then the text "this App".
    fc.configureTrackerConnect("https://tracker.example", std::nullopt, std::nullopt);
    const std::vector<std::pair<Value::Dictionary, std::string>> cases = {
        {{{"CFBundleName", "QAX"}, {"CFBundleDisplayName", "QAX Converter"}}, "QAX"},
        {{{"CFBundleDisplayName", "QAX Converter"}}, "QAX Converter"},
        {{}, "this App"},
    };
    for (const auto& [info, project] : cases) {
        useBundleWithInfo(info);
        EXPECT_EQ(fc.getProject(), project);
        EXPECT_EQ(fc.getAppName(), project);
    }
}

TEST_F(FCTest, MetaDataDescribesDeviceLanguageAndBundle) {
    // Overrides the host and system names, so the expected metadata does not depend on the machine
    // running the test.
    platform::Device::setOverrideForTesting(platform::Device::Field::HostName, "desk");
    platform::Device::setOverrideForTesting(platform::Device::Field::SystemName, "Linux");
    useBundleWithInfo({{"CFBundleIdentifier", "org.qax.converter"},
                       {"CFBundleName", "QAX"},
                       {"CFBundleShortVersionString", "1.0"},
                       {"CFBundleVersion", "1.0.0"}});
    // The language is reported as the locale's language name in that same language: fr_FR gives
    // "français" and en_GB gives "English".
    platform::Locale::setCurrentIdentifier("fr_FR");
    FC& fc = FC::instance();
    Value::Dictionary expected{
        {"uuid", fc.getUUID()},  {"devName", "desk"},
        {"systemName", "Linux"}, {"systemVersion", platform::Device::systemVersion()},
        {"model", "PC"},         {"language", "français"},
        {"appVersion", "1.0.0"}, {"appVersionShort", "1.0"},
        {"appName", "QAX"},      {"appId", "org.qax.converter"},
    };
    EXPECT_EQ(fc.getMetaData(), expected);  // no "appDisplayName" without its bundle key
    platform::Locale::setCurrentIdentifier("en_GB");
    EXPECT_EQ(fc.getMetaData()["language"], Value("English"));
}

TEST_F(FCTest, DataFolderAndOneInstallationIdForEveryProcess) {
    // Skipped in the child run, which is started with the variable set.
    if (std::getenv(kExpectedUuidVariable)) GTEST_SKIP() << "parent half";
    FC& fc = FC::instance();
    // The data folder is "FC" under the application support folder, and it exists as soon as FC is
    // first used.
    EXPECT_EQ(fc.dataDirPath(), platform::Folders::applicationSupport() / "FC");
    EXPECT_TRUE(std::filesystem::is_directory(fc.dataDirPath()));
    std::string id = fc.getUUID();
    EXPECT_EQ(id, platform::Device::installationId());
    // The id is stored in the user defaults under kTrackerConnectUUID as well.
    EXPECT_EQ(platform::UserDefaults::standardUserDefaults().stringForKey("kTrackerConnectUUID"), id);

    // The second process starts with settings of its own, and shares only the data folder.
    setenv("XDG_CONFIG_HOME", (home_.path() / "other-config").c_str(), 1);
    // Runs only the child test in a new process, with the parent's id in the environment. Its exit
    // status 0 means every check in the child passed.
    int status =
        testsupport::runThisTestBinary("FCChild.SeesTheSameInstallationId", {{kExpectedUuidVariable, id}});
    EXPECT_EQ(status, 0);
}

TEST(FCChild, SeesTheSameInstallationId) {
    const char* expected = std::getenv(kExpectedUuidVariable);
    if (!expected) GTEST_SKIP() << "runs in the child process only";
    // The child's own settings hold no stored id, yet getUUID returns the parent's, so the id does
    // not depend on the user defaults alone.
    EXPECT_FALSE(platform::UserDefaults::standardUserDefaults().stringForKey("kTrackerConnectUUID"));
    EXPECT_EQ(FC::instance().getUUID(), expected);
}

// The feedback client's string table: every text in both languages, formats alike.
TEST(FCStrings, EveryKeyInBothLanguagesWithTheSameArguments) {
    // Every key the client uses. Each table must hold exactly these keys, no more and no fewer.
    const std::vector<std::string> used = {"Thank You",
                                           "FCFeedbackReceived",
                                           "FCDeletedIssueMessage",
                                           "No Comment",
                                           "No Description",
                                           "CrashDataFoundTitle",
                                           "CrashDataFoundDescription",
                                           "No",
                                           "Yes",
                                           "Always",
                                           "OK",
                                           "Close",
                                           "Feedback",
                                           "Send",
                                           "Voice Recording",
                                           "FCVoiceRecordingNotSupported",
                                           "RemoveRecording",
                                           "AlertBeforeDeletingRecording",
                                           "Your Feedback",
                                           "FCRequestPermErrorTitle",
                                           "FCRequestPermErrorMessage",
                                           "FCRequestPendingTitle",
                                           "FCRequestPendingMessage",
                                           "FCInAppNotification-Singular",
                                           "FCInAppNotification-Plural",
                                           "Reply",
                                           "FCUnsentDraft",
                                           "FCNotQueuedMessage"};
    // The format specifiers each key must contain, in order. Keys not listed here must contain
    // none.
    const std::map<std::string, std::string> formats = {{"FCFeedbackReceived", "%@"},
                                                        {"CrashDataFoundDescription", "%@"},
                                                        {"FCInAppNotification-Singular", "%d"},
                                                        {"FCInAppNotification-Plural", "%d"}};
    for (const char* lang : {"en", "fr"}) {
        SCOPED_TRACE(lang);
        auto text = platform::readWholeFile(testsupport::bundleDir() / (std::string(lang) + ".lproj") /
                                            "FCLocalizable.strings");
        ASSERT_TRUE(text);
        auto table = platform::parseStringsTable(*text);
        // An empty error means the whole file parsed.
        EXPECT_EQ(table.error, "");
        EXPECT_EQ(table.entries.size(), used.size());
        for (const auto& key : used) {
            auto it = table.entries.find(key);
            ASSERT_NE(it, table.entries.end()) << key;
            std::string arguments;  // the specifiers in order
            // Collects each '%' with the character after it and resumes two characters later. For
            // example, "got %@ of %d" yields "%@%d", which is compared with the expected list.
            for (std::size_t p = it->second.find('%'); p != std::string::npos;
                 p = it->second.find('%', p + 2))
                arguments += it->second.substr(p, 2);
            EXPECT_EQ(arguments, formats.count(key) ? formats.at(key) : "") << key;
        }
    }
}

}  // namespace
