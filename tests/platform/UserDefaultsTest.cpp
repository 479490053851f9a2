#include "platform/Log.h"
#include "platform/PropertyList.h"
#include "platform/UserDefaults.h"
#include "support/ChildProcess.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <thread>

using platform::UserDefaults;
using platform::Value;

namespace {

// Child half of SavedDefaultsCrossProcesses: runs only when the parent starts this binary for it.
constexpr const char* kChildVariable = "QV_DEFAULTS_CHILD";

}  // namespace

TEST(UserDefaults, SavedWinsOverRegisteredAndRemoveRevealsIt) {
    testsupport::TempHome home;
    UserDefaults defaults(home.path() / "prefs.plist");
    defaults.registerDefaults({{"qax.NumberOfDigits", 2}, {"qax.Sounds", true}, {"qax.RateAfterNUsage", 23}});
    EXPECT_EQ(defaults.integerForKey("qax.NumberOfDigits"), 2);
    EXPECT_TRUE(defaults.boolForKey("qax.Sounds"));

    defaults.setInteger(5, "qax.NumberOfDigits");
    defaults.setBool(false, "qax.Sounds");
    EXPECT_EQ(defaults.integerForKey("qax.NumberOfDigits"), 5);
    EXPECT_FALSE(defaults.boolForKey("qax.Sounds"));
    // Registered values are never part of what is saved.
    EXPECT_EQ(defaults.savedDomain().count("qax.RateAfterNUsage"), 0u);

    defaults.removeObjectForKey("qax.NumberOfDigits");
    defaults.setObject(Value(), "qax.Sounds");  // null removes too
    EXPECT_EQ(defaults.integerForKey("qax.NumberOfDigits"), 2);
    EXPECT_TRUE(defaults.boolForKey("qax.Sounds"));
    EXPECT_TRUE(defaults.objectForKey("qax.Unknown").isNull());
}

TEST(UserDefaults, TypedGetters) {
    testsupport::TempHome home;
    UserDefaults defaults(home.path() / "prefs.plist");
    defaults.setString("2048~1223~1~", "qax.ConversionFor:length");
    defaults.setDouble(2.5, "double");
    defaults.setObject(Value::data("\x89PNG", 4), "qax.PersonPicture");
    defaults.setObject(Value::Array{1, 2}, "array");
    defaults.setObject(Value::Dictionary{{"k", "v"}}, "dictionary");
    defaults.setString("17", "numericText");

    EXPECT_EQ(defaults.stringForKey("qax.ConversionFor:length"), "2048~1223~1~");
    EXPECT_EQ(defaults.stringForKey("double"), "2.5");
    EXPECT_EQ(defaults.stringForKey("array"), std::nullopt);
    EXPECT_EQ(defaults.integerForKey("numericText"), 17);
    EXPECT_EQ(defaults.doubleForKey("double"), 2.5);
    EXPECT_EQ(defaults.dataForKey("qax.PersonPicture"), (Value::Data{0x89, 'P', 'N', 'G'}));
    EXPECT_EQ(defaults.dataForKey("array"), std::nullopt);
    EXPECT_EQ(defaults.arrayForKey("array"), (Value::Array{1, 2}));
    EXPECT_EQ(defaults.arrayForKey("dictionary"), std::nullopt);
    EXPECT_EQ(defaults.dictionaryForKey("dictionary"), (Value::Dictionary{{"k", "v"}}));
    EXPECT_EQ(defaults.integerForKey("missing"), 0);
    EXPECT_FALSE(defaults.boolForKey("missing"));
}

TEST(UserDefaults, StandardStoreFollowsTheConfigFolder) {
    testsupport::TempHome home;
    auto& standard = UserDefaults::standardUserDefaults();
    standard.resetForTesting();
    EXPECT_EQ(standard.filePath(), home.path() / ".config/QAX/preferences.plist");
    standard.setInteger(17, "qax.LastLaunchUnitType");
    ASSERT_TRUE(standard.synchronize());
    EXPECT_EQ(platform::readPropertyListFile(standard.filePath()),
              Value(Value::Dictionary{{"qax.LastLaunchUnitType", 17}}));
    standard.resetForTesting();
}

TEST(UserDefaults, SavedDefaultsCrossProcesses) {
    if (std::getenv(kChildVariable)) GTEST_SKIP() << "parent half";
    testsupport::TempHome home;
    auto file = home.path() / ".config/QAX/preferences.plist";
    {
        UserDefaults defaults(file);
        defaults.setInteger(17, "qax.LastLaunchUnitType");
        defaults.setString("\xc3\xa9t\xc3\xa9", "text");
        defaults.setObject(Value::Array{true, 1.5}, "array");
        ASSERT_TRUE(defaults.synchronize());
    }
    int status = testsupport::runThisTestBinary("UserDefaultsChild.ReadsAndWrites", {{kChildVariable, "1"}});
    ASSERT_EQ(status, 0);
    UserDefaults again(file);
    EXPECT_EQ(again.stringForKey("fromChild"), "hello");
    EXPECT_EQ(again.integerForKey("qax.LastLaunchUnitType"), 17);
}

TEST(UserDefaultsChild, ReadsAndWrites) {
    if (!std::getenv(kChildVariable)) GTEST_SKIP() << "runs in the child process only";
    auto& defaults = UserDefaults::standardUserDefaults();
    EXPECT_EQ(defaults.integerForKey("qax.LastLaunchUnitType"), 17);
    EXPECT_EQ(defaults.stringForKey("text"), "\xc3\xa9t\xc3\xa9");
    EXPECT_EQ(defaults.arrayForKey("array"), (Value::Array{true, 1.5}));
    defaults.setString("hello", "fromChild");
    EXPECT_TRUE(defaults.synchronize());
}

TEST(UserDefaults, DamagedFileIsKeptAsideNotOverwritten) {
    testsupport::TempHome home;
    auto file = home.path() / "prefs.plist";
    std::ofstream(file) << "<plist><dict><key>half";
    std::string logged;
    platform::setLogSink([&](platform::LogLevel, std::string_view line) { logged += line; });
    UserDefaults defaults(file);
    EXPECT_TRUE(defaults.objectForKey("anything").isNull());
    platform::setLogSink({});
    EXPECT_NE(logged.find("prefs.plist"), std::string::npos);
    std::ifstream aside(home.path() / "prefs.plist.damaged");
    std::string content((std::istreambuf_iterator<char>(aside)), {});
    EXPECT_EQ(content, "<plist><dict><key>half");

    defaults.setBool(true, "fresh");
    ASSERT_TRUE(defaults.synchronize());
    EXPECT_EQ(UserDefaults(file).boolForKey("fresh"), true);
}

TEST(UserDefaults, UnwritableFileKeepsChangesPending) {
    testsupport::TempHome home;
    auto blocker = home.path() / "blocker";
    std::ofstream(blocker) << "a file where a folder should be";
    UserDefaults defaults(blocker / "prefs.plist");
    platform::setLogSink([](platform::LogLevel, std::string_view) {});
    defaults.setInteger(1, "k");
    EXPECT_FALSE(defaults.synchronize());
    platform::setLogSink({});
    EXPECT_EQ(defaults.integerForKey("k"), 1);
}

TEST(UserDefaults, ManyThreadsSetAndSynchronize) {
    testsupport::TempHome home;
    auto file = home.path() / "prefs.plist";
    UserDefaults defaults(file);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                defaults.setInteger(i, "thread" + std::to_string(t));
                if (i % 10 == 0) defaults.synchronize();
                (void)defaults.integerForKey("thread0");
            }
        });
    }
    for (auto& thread : threads) thread.join();
    ASSERT_TRUE(defaults.synchronize());
    UserDefaults reread(file);
    for (int t = 0; t < 4; ++t) EXPECT_EQ(reread.integerForKey("thread" + std::to_string(t)), 49);
}
