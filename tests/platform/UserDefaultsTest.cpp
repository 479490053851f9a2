#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/PropertyList.h"
#include "platform/UserDefaults.h"
#include "support/ChildProcess.h"
#include "support/FileContents.h"
#include "support/MemoryBudget.h"
#include "support/PropertyListShapes.h"
#include "support/TempHome.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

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

// A default made when read stands behind the saved value and one registered by name, and is never saved.
TEST(UserDefaults, DefaultsMadeWhenReadStandBehindTheOthers) {
    testsupport::TempHome home;
    UserDefaults defaults(home.path() / "prefs.plist");
    defaults.registerDefaultMaker(
        [](std::string_view key) { return key.starts_with("qax.Flag") ? Value(true) : Value(); });
    EXPECT_TRUE(defaults.boolForKey("qax.FlagA"));
    EXPECT_TRUE(defaults.objectForKey("qax.Other").isNull());
    defaults.registerDefaults({{"qax.FlagB", false}});
    EXPECT_FALSE(defaults.boolForKey("qax.FlagB"));
    defaults.setBool(false, "qax.FlagA");
    EXPECT_FALSE(defaults.boolForKey("qax.FlagA"));
    EXPECT_EQ(defaults.savedDomain().size(), 1u);
    defaults.resetForTesting();
    EXPECT_TRUE(defaults.objectForKey("qax.FlagC").isNull());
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

// A setting of the wrong type or outside its range in the file reads as its registered default: a
// text for the number of digits once gave 0 of them, and 99 gave 34 in a tiny font.
TEST(UserDefaults, WrongTypeOrOutOfRangeReadsAsTheRegisteredDefault) {
    testsupport::TempHome home;
    const auto file = home.path() / "prefs.plist";
    const Value saved(Value::Dictionary{
        {"digits.big", 99},
        {"digits.negative", -1},
        {"digits.text", "abc"},
        {"digits.numericText", "7"},
        {"digits.top", 15},
        {"digits.real", 99.5},
        {"sounds.text", "maybe"},
        {"sounds.no", "no"},
        {"name.array", Value::Array{1}},
        {"list.text", "a"},
    });
    ASSERT_TRUE(platform::writePropertyListFile(file, saved));
    UserDefaults defaults(file);
    Value::Dictionary registered;
    for (const char* key : {"digits.big", "digits.negative", "digits.text", "digits.numericText",
                            "digits.top", "digits.real"}) {
        registered.emplace(key, 2);
        defaults.registerRange(key, 0, 15);
    }
    registered.emplace("sounds.text", true);
    registered.emplace("sounds.no", true);
    registered.emplace("name.array", "fallback");
    registered.emplace("list.text", Value::Array{"x"});
    defaults.registerDefaults(registered);

    const std::pair<const char*, std::int64_t> digits[] = {
        {"digits.big", 2},         {"digits.negative", 2}, {"digits.text", 2},
        {"digits.numericText", 7}, {"digits.top", 15},     {"digits.real", 2},
    };
    for (const auto& [key, expected] : digits) {
        EXPECT_EQ(defaults.integerForKey(key), expected) << key;
        EXPECT_EQ(defaults.doubleForKey(key), static_cast<double>(expected)) << key;
    }
    EXPECT_TRUE(defaults.boolForKey("sounds.text"));
    EXPECT_FALSE(defaults.boolForKey("sounds.no"));
    EXPECT_EQ(defaults.stringForKey("name.array"), "fallback");
    EXPECT_EQ(defaults.arrayForKey("list.text"), (Value::Array{"x"}));
    // The raw object is still what the file says.
    EXPECT_EQ(defaults.objectForKey("digits.big"), Value(99));
}

// The program's check of the values a key may hold (a category number that names a category) turns a
// saved value it refuses into the registered one in every typed getter; the raw object stays as saved.
TEST(UserDefaults, AValueTheCheckRefusesReadsAsTheRegisteredDefault) {
    testsupport::TempHome home;
    UserDefaults defaults(home.path() / "prefs.plist");
    defaults.registerDefaults({{"category", 17}, {"name", "metre"}, {"flag", true}});
    defaults.registerValueCheck([](std::string_view key, const Value& value) {
        if (key == "category") return value.readInteger() != 19;
        if (key == "name") return value.toString() != "furlong";
        if (key == "flag") return value.readBool() != false;
        return false;
    });
    defaults.setInteger(19, "category");
    defaults.setString("furlong", "name");
    defaults.setBool(false, "flag");
    EXPECT_EQ(defaults.integerForKey("category"), 17);
    EXPECT_EQ(defaults.doubleForKey("category"), 17.0);
    EXPECT_EQ(defaults.stringForKey("name"), "metre");
    EXPECT_TRUE(defaults.boolForKey("flag"));
    EXPECT_EQ(defaults.objectForKey("category"), Value(19));
    defaults.setInteger(20, "category");
    defaults.setString("yard", "name");
    EXPECT_EQ(defaults.integerForKey("category"), 20);
    EXPECT_EQ(defaults.stringForKey("name"), "yard");
    // A key without a registered value reads as none when refused.
    defaults.setInteger(5, "unregistered");
    EXPECT_EQ(defaults.integerForKey("unregistered"), 0);
}

// A second damaged file never replaces the copy of the first: each holds someone's settings.
TEST(UserDefaults, EveryDamagedFileIsKeptUnderItsOwnName) {
    testsupport::TempHome home;
    const auto file = home.path() / "prefs.plist";
    platform::setLogSink([](platform::LogLevel, std::string_view) {});
    const std::string damaged[] = {"<plist><dict><key>first", "second, not a list at all",
                                   "<plist><array><true/></array></plist>"};
    for (const std::string& content : damaged) {
        std::ofstream(file) << content;
        UserDefaults defaults(file);
        EXPECT_TRUE(defaults.objectForKey("anything").isNull());
    }
    platform::setLogSink({});
    const std::pair<const char*, const std::string&> kept[] = {{"prefs.plist.damaged", damaged[0]},
                                                               {"prefs.plist.damaged-2", damaged[1]},
                                                               {"prefs.plist.damaged-3", damaged[2]}};
    for (const auto& [name, content] : kept) {
        std::ifstream in(home.path() / name);
        EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), content) << name;
    }
}

// 30,000 nested arrays once overflowed the stack of every program reading the settings at start.
TEST(UserDefaults, DeeplyNestedFileIsSetAsideAndTheDefaultsHold) {
    testsupport::TempHome home;
    const auto file = home.path() / "prefs.plist";
    std::string xml = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>qax.Sounds</key>";
    for (int i = 0; i < 30000; ++i) xml += "<array>";
    for (int i = 0; i < 30000; ++i) xml += "</array>";
    std::ofstream(file) << xml + "</dict></plist>";
    std::string logged;
    platform::setLogSink([&](platform::LogLevel, std::string_view line) { logged += line; });
    UserDefaults defaults(file);
    defaults.registerDefaults({{"qax.Sounds", true}});
    EXPECT_TRUE(defaults.boolForKey("qax.Sounds"));
    platform::setLogSink({});
    EXPECT_NE(logged.find("nested too deeply"), std::string::npos) << logged;
    EXPECT_TRUE(std::filesystem::exists(home.path() / "prefs.plist.damaged"));
    EXPECT_FALSE(std::filesystem::exists(file));
}

// A settings file written elsewhere in the binary form may hold text that the saved form cannot carry
// (a control character, U+0000, U+FFFF), in a key or a value. Taken as it is, no change could be saved
// again: every save failed on it. Such a file is set aside as a damaged one is, and saves work again.
TEST(UserDefaults, ABinaryFileHoldingTextNoSaveCanCarryIsSetAside) {
    const std::pair<std::string, std::string> entries[] = {
        {"other", std::string("a\x01z")},
        {"other", std::string("nul\0inside", 10)},
        {"other", "\xEF\xBF\xBF"},
        {"\x1B[2J", "value"},
    };
    for (const auto& [key, text] : entries) {
        SCOPED_TRACE(key + "=" + text);
        testsupport::TempHome home;
        const auto file = home.path() / "prefs.plist";
        const auto bytes = platform::serializePropertyList(
            Value(Value::Dictionary{{key, Value(text)}, {"qax.Sounds", false}}),
            platform::PlistFormat::Binary);
        ASSERT_TRUE(bytes);
        std::ofstream(file, std::ios::binary) << *bytes;
        std::string logged;
        platform::setLogSink([&](platform::LogLevel, std::string_view line) { logged += line; });
        UserDefaults defaults(file);
        defaults.registerDefaults({{"qax.Sounds", true}});
        EXPECT_TRUE(defaults.boolForKey("qax.Sounds"));
        defaults.setInteger(3, "k");
        EXPECT_TRUE(defaults.synchronize());
        platform::setLogSink({});
        EXPECT_NE(logged.find("control character"), std::string::npos) << logged;
        EXPECT_TRUE(std::filesystem::exists(home.path() / "prefs.plist.damaged"));
        EXPECT_EQ(UserDefaults(file).integerForKey("k"), 3);
    }
}

// A settings file holds a few dozen values, and in files of earlier versions a picture: a list far
// larger is no settings file, and reading it at every start cost every program seconds (600,000 keys:
// 19 s and 243 MB) or its life (a tree 200,000 deep to a reader that read the bytes otherwise). Each is
// set aside at once with one line, in bounded memory, and the defaults hold; an inline picture of a few
// MB still reads. (bench/platform_values.cpp times the file of 600,000 keys.)
TEST(UserDefaults, ListsPastTheSettingsBudgetAreSetAsideButAnInlinePictureReads) {
    const Value::Data picture(std::size_t{5} << 20, 0x89);
    const auto withPicture = platform::serializePropertyList(
        Value(Value::Dictionary{{"qax.PersonPicture", picture}, {"qax.Sounds", false}}),
        platform::PlistFormat::Xml);
    ASSERT_TRUE(withPicture);
    struct Case {
        const char* what;
        std::string bytes;
        const char* why;  // nullptr: it reads
    };
    const Case cases[] = {
        {"20,000 keys", testsupport::manyKeys(20000), "too large"},
        {"end tags beside instructions that hold a quote", testsupport::endTagsBesideQuotedInstructions(6000),
         "too large"},
        {"a 16-byte count over a chain 100,000 deep", testsupport::wideCountChain(100000),
         "nested too deeply"},
        {"references shared over 15 levels", testsupport::sharedLevels(15), "too large"},
        {"a picture of 5 MB", *withPicture, nullptr},
    };
    for (const Case& c : cases) {
        testsupport::TempHome home;
        const auto file = home.path() / "prefs.plist";
        std::ofstream(file, std::ios::binary) << c.bytes;
        const auto result = testsupport::runsWithinMemory(std::size_t{64} << 20, [&] {
            std::string logged;
            platform::setLogSink(
                [&](platform::LogLevel, std::string_view line) { logged += std::string(line) + "\n"; });
            UserDefaults defaults(file);
            defaults.registerDefaults({{"qax.Sounds", true}});
            const bool sounds = defaults.boolForKey("qax.Sounds");
            const auto shown = defaults.dataForKey("qax.PersonPicture");
            return logged + "sounds " + std::to_string(sounds) + ", picture " +
                   std::to_string(shown ? shown->size() : 0);
        });
        ASSERT_TRUE(result.finished) << c.what << ": " << result.output;
        const bool setAside = std::filesystem::exists(home.path() / "prefs.plist.damaged");
        if (c.why) {
            EXPECT_NE(result.output.find(file.string() + ": "), std::string::npos)
                << c.what << ": " << result.output;
            EXPECT_NE(result.output.find(c.why), std::string::npos) << c.what << ": " << result.output;
            EXPECT_NE(result.output.find("sounds 1, picture 0"), std::string::npos)
                << c.what << ": " << result.output;
            EXPECT_TRUE(setAside) << c.what;
        } else {
            EXPECT_EQ(result.output, "sounds 0, picture " + std::to_string(picture.size())) << c.what;
            EXPECT_FALSE(setAside) << c.what;
        }
    }
}

// What stands at the settings path may be no plain file: a FIFO once blocked every program before any
// work, and a link to /dev/zero read until memory ran out. Each is refused at once and set aside, so that
// the next start begins afresh, and the next save writes a plain file in its place.
TEST(UserDefaults, WhatIsNoPlainFileOrTooLargeIsSetAside) {
    struct Case {
        const char* what;
        std::function<void(const std::filesystem::path&)> make;
        const char* why;
    };
    const Case cases[] = {
        {"a FIFO", [](const std::filesystem::path& file) { ASSERT_EQ(mkfifo(file.c_str(), 0600), 0); },
         " was a FIFO"},
        {"a folder", [](const std::filesystem::path& file) { std::filesystem::create_directory(file); },
         " was a folder"},
        {"a file past the size cap",
         [](const std::filesystem::path& file) {
             std::ofstream(file) << "<plist><dict/></plist>";
             std::filesystem::resize_file(file, UserDefaults::kMaxFileBytes + 1);  // sparse: written fast
         },
         ": larger than"},
    };
    for (const Case& c : cases) {
        testsupport::TempHome home;
        const auto file = home.path() / "prefs.plist";
        c.make(file);
        std::vector<std::string> logged;
        platform::setLogSink([&](platform::LogLevel, std::string_view line) { logged.emplace_back(line); });
        {
            UserDefaults defaults(file);
            defaults.registerDefaults({{"qax.Sounds", true}});
            EXPECT_TRUE(defaults.boolForKey("qax.Sounds")) << c.what;
            defaults.setBool(false, "qax.Sounds");
            EXPECT_TRUE(defaults.synchronize()) << c.what;
        }
        platform::setLogSink({});
        ASSERT_EQ(logged.size(), 1u) << c.what;
        EXPECT_NE(logged[0].find(file.string() + c.why), std::string::npos) << logged[0];
        EXPECT_NE(logged[0].find("prefs.plist.damaged"), std::string::npos) << logged[0];
        const auto aside = std::filesystem::symlink_status(home.path() / "prefs.plist.damaged");
        EXPECT_TRUE(std::filesystem::exists(aside)) << c.what;
        EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(file))) << c.what;
        EXPECT_FALSE(UserDefaults(file).boolForKey("qax.Sounds")) << c.what;
    }
    // A person's link is never moved: one to what cannot be read is trouble, not damage. The defaults
    // hold, and nothing is saved over it in this run.
    {
        testsupport::TempHome home;
        const auto file = home.path() / "prefs.plist";
        std::filesystem::create_symlink("/dev/zero", file);
        std::vector<std::string> logged;
        platform::setLogSink([&](platform::LogLevel, std::string_view line) { logged.emplace_back(line); });
        {
            UserDefaults defaults(file);
            defaults.registerDefaults({{"qax.Sounds", true}});
            EXPECT_TRUE(defaults.boolForKey("qax.Sounds"));
            defaults.setBool(false, "qax.Sounds");
            EXPECT_FALSE(defaults.synchronize());
        }
        platform::setLogSink({});
        ASSERT_EQ(logged.size(), 1u);
        EXPECT_NE(logged[0].find("it leads to a device"), std::string::npos) << logged[0];
        EXPECT_NE(logged[0].find("not saved in this run"), std::string::npos) << logged[0];
        EXPECT_EQ(std::filesystem::read_symlink(file), "/dev/zero");
        EXPECT_FALSE(std::filesystem::exists(home.path() / "prefs.plist.damaged"));
    }
    // A link to a plain file is read as the file.
    testsupport::TempHome home;
    const auto real = home.path() / "real.plist";
    ASSERT_TRUE(platform::writePropertyListFile(real, Value(Value::Dictionary{{"qax.Sounds", true}})));
    std::filesystem::create_symlink(real, home.path() / "prefs.plist");
    EXPECT_TRUE(UserDefaults(home.path() / "prefs.plist").boolForKey("qax.Sounds"));
}

// Two programs on one home: each save writes what that store changed over what the file holds, so
// neither loses the other's settings; a key both changed holds the later save.
TEST(UserDefaults, StoresOnOneFileMergeWhatEachChanged) {
    testsupport::TempHome home;
    const auto file = home.path() / "prefs.plist";
    {
        UserDefaults first(file);
        first.setInteger(1, "old");
        first.setInteger(1, "gone");
        ASSERT_TRUE(first.synchronize());
    }
    UserDefaults one(file);
    UserDefaults two(file);
    EXPECT_EQ(one.integerForKey("old"), 1);
    EXPECT_EQ(two.integerForKey("old"), 1);
    one.setInteger(5, "qax.NumberOfDigits");
    one.setInteger(1, "both");
    two.setBool(false, "qax.Sounds");
    two.removeObjectForKey("gone");
    two.setInteger(2, "both");
    ASSERT_TRUE(one.synchronize());
    ASSERT_TRUE(two.synchronize());
    const Value::Dictionary expected = {
        {"old", 1}, {"qax.NumberOfDigits", 5}, {"qax.Sounds", false}, {"both", 2}};
    EXPECT_EQ(platform::readPropertyListFile(file), Value(expected));
    // The later save takes in what the other one saved.
    EXPECT_EQ(two.savedDomain(), expected);
    EXPECT_FALSE(two.boolForKey("qax.Sounds"));
    EXPECT_EQ(two.integerForKey("qax.NumberOfDigits"), 5);
}

// A save killed between its temporary file and the rename leaves the temporary file; the next start
// removes it, and nothing else.
TEST(UserDefaults, StaleTemporaryFilesOfAKilledSaveGoAtTheNextStart) {
    testsupport::TempHome home;
    const auto folder = home.path() / "config";
    std::filesystem::create_directories(folder);
    ASSERT_TRUE(platform::writePropertyListFile(folder / "prefs.plist", Value(Value::Dictionary{{"k", 3}})));
    for (const char* name : {"prefs.plist.tmp-a1B2c3", "prefs.plist.tmp-keepme!", "other.plist.tmp-a1B2c3"})
        std::ofstream(folder / name) << "<plist><dict><key>half";
    UserDefaults defaults(folder / "prefs.plist");
    EXPECT_EQ(defaults.integerForKey("k"), 3);
    EXPECT_FALSE(std::filesystem::exists(folder / "prefs.plist.tmp-a1B2c3"));
    EXPECT_TRUE(std::filesystem::exists(folder / "prefs.plist.tmp-keepme!"));
    EXPECT_TRUE(std::filesystem::exists(folder / "other.plist.tmp-a1B2c3"));
}

// Reading the settings never waits for their folder's lock, which a process stopped mid-save may keep
// for ever: the file is read at once, and the sweep of stale temporary files waits for a start that
// finds the folder free. A save waits only so long, then is refused with a line naming the folder, its
// changes kept for the next save.
TEST(UserDefaults, AHeldFolderLockHoldsUpNoReaderAndASaveOnlySoLong) {
    testsupport::TempHome home;
    const auto folder = home.path() / "config";
    std::filesystem::create_directories(folder);
    ASSERT_TRUE(platform::writePropertyListFile(folder / "prefs.plist", Value(Value::Dictionary{{"k", 3}})));
    std::ofstream(folder / "prefs.plist.tmp-a1B2c3") << "<plist><dict><key>half";
    const int holder = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_EQ(flock(holder, LOCK_EX), 0);
    platform::FolderLock::setWaitForTesting(std::chrono::milliseconds(0));
    std::vector<std::string> logged;
    platform::setLogSink([&](platform::LogLevel, std::string_view line) { logged.emplace_back(line); });
    {
        UserDefaults defaults(folder / "prefs.plist");
        EXPECT_EQ(defaults.integerForKey("k"), 3);
        EXPECT_TRUE(std::filesystem::exists(folder / "prefs.plist.tmp-a1B2c3"))
            << "swept while a save may run";
        defaults.setInteger(4, "k");
        EXPECT_FALSE(defaults.synchronize());
        EXPECT_EQ(logged,
                  std::vector<std::string>{"user defaults not saved: the settings folder " + folder.string() +
                                           " stayed locked by another process for 0 s"});
        close(holder);
        EXPECT_TRUE(defaults.synchronize());
    }
    platform::setLogSink({});
    platform::FolderLock::setWaitForTesting(std::nullopt);
    UserDefaults again(folder / "prefs.plist");
    EXPECT_EQ(again.integerForKey("k"), 4);
    EXPECT_FALSE(std::filesystem::exists(folder / "prefs.plist.tmp-a1B2c3"));
}

namespace {

// A settings dictionary of n keys ("key0", "key1", ...), each holding true.
Value::Dictionary keys(int n) {
    Value::Dictionary dictionary;
    for (int i = 0; i < n; ++i) dictionary.emplace("key" + std::to_string(i), true);
    return dictionary;
}

std::string contents(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

}  // namespace

// A save could grow the file past what its next read takes: a file of 9,997 values and keys was set aside
// whole after one save added a few, every setting lost. A save that would pass the budget is refused
// with one line, the file stays as it was and the store holds what it holds; one that reaches the budget
// exactly is saved, as is any change that does not grow the file past it.
TEST(UserDefaults, ASaveTheNextReadWouldRefuseIsRefusedAndTheFileStays) {
    constexpr auto budget = UserDefaults::kFileBudget;
    // 1 dictionary, 2 x 4,997 keys and values, and the two pieces of markup of the written form.
    const Value::Dictionary nearlyFull = keys(4997);
    ASSERT_EQ(platform::measureWrittenPropertyList(Value(nearlyFull), platform::PlistFormat::Xml).objects,
              budget.objects - 3);
    struct Case {
        const char* what;
        std::function<void(UserDefaults&)> change;
        bool saved;
    };
    const Case cases[] = {
        {"a key holding an array of one value: exactly the budget",
         [](UserDefaults& d) { d.setObject(Value(Value::Array{1}), "qax.new"); }, true},
        {"a key holding an array of two values",
         [](UserDefaults& d) {
             d.setObject(Value(Value::Array{1, 2}), "qax.new");
         },
         false},
        {"two keys, one of them removed again",
         [](UserDefaults& d) {
             d.setInteger(1, "qax.new");
             d.setInteger(2, "qax.other");
             d.removeObjectForKey("qax.other");
         },
         true},
        {"a key removed and three added",
         [](UserDefaults& d) {
             d.removeObjectForKey("key0");
             d.setInteger(1, "qax.new");
             d.setInteger(2, "qax.other");
             d.setInteger(3, "qax.third");
         },
         false},
        {"every key changed",
         [](UserDefaults& d) {
             for (int i = 0; i < 4997; ++i) d.setBool(false, "key" + std::to_string(i));
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempHome home;
        const auto file = home.path() / "prefs.plist";
        ASSERT_TRUE(platform::writePropertyListFile(file, Value(nearlyFull)));
        const std::string before = contents(file);
        std::vector<std::string> logged;
        platform::setLogSink([&](platform::LogLevel, std::string_view line) { logged.emplace_back(line); });
        UserDefaults defaults(file);
        c.change(defaults);
        EXPECT_EQ(defaults.synchronize(), c.saved);
        platform::setLogSink({});
        const Value::Dictionary onFile = UserDefaults(file).savedDomain();
        EXPECT_FALSE(std::filesystem::exists(home.path() / "prefs.plist.damaged"));
        EXPECT_EQ(defaults.savedDomain(), onFile);
        if (c.saved) {
            EXPECT_TRUE(logged.empty()) << logged.front();
            EXPECT_NE(onFile, nearlyFull);
            continue;
        }
        ASSERT_EQ(logged.size(), 1u);
        EXPECT_NE(logged[0].find("property list too large"), std::string::npos) << logged[0];
        EXPECT_EQ(contents(file), before);
        EXPECT_TRUE(defaults.objectForKey("qax.new").isNull());
    }
}

// A binary settings file holding the earliest half second a date holds read, was saved rounded down to the
// second, before every date, and every setting was set aside at the next start. Dates keep their
// microsecond through a save.
TEST(UserDefaults, ADateKeepsItsMicrosecondThroughASave) {
    const Value::Date dates[] = {
        Value::Date(std::chrono::microseconds(-9223372036500000)),
        Value::Date(std::chrono::microseconds(1301043600000001)),
        Value::Date::max(),
    };
    for (const Value::Date& date : dates) {
        testsupport::TempHome home;
        const auto file = home.path() / "prefs.plist";
        ASSERT_TRUE(platform::writePropertyListFile(file, Value(Value::Dictionary{{"qax.testDate", date}}),
                                                    platform::PlistFormat::Binary));
        const Value read = UserDefaults(file).objectForKey("qax.testDate");
        ASSERT_TRUE(read.isDate());
        UserDefaults defaults(file);
        defaults.setInteger(3, "qax.NumberOfDigits");
        ASSERT_TRUE(defaults.synchronize());
        UserDefaults again(file);
        EXPECT_EQ(again.objectForKey("qax.testDate"), read);
        EXPECT_EQ(again.integerForKey("qax.NumberOfDigits"), 3);
        EXPECT_FALSE(std::filesystem::exists(home.path() / "prefs.plist.damaged"));
    }
}

namespace {

// Runs body in a child process (as the user nobody when asNobody) and answers whether it exited 0.
bool inChild(const std::function<bool()>& body, bool asNobody = false) {
    const pid_t child = fork();
    if (child == 0) {
        if (asNobody && (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0))
            _exit(2);
        _exit(body() ? 0 : 1);
    }
    int status = 0;
    return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

// Only bytes found damaged set the settings aside. A file that cannot be read for now (no permission, no
// descriptor left), or a person's link to it, stays as it is: the defaults hold, one line says so, and no
// save of that run writes over it.
TEST(UserDefaults, AFileThatCannotBeReadNowIsLeftAndNeverSavedOver) {
    struct Case {
        const char* what;
        bool linked;  // the settings are a person's link into a dotfiles folder
        bool asNobody;
    };
    const Case cases[] = {
        {"no descriptor left", false, false},
        {"no descriptor left, behind a link", true, false},
        {"no permission", false, true},
        {"no permission, behind a link", true, true},
    };
    const std::string kept = "<plist><dict><key>qax.Sounds</key><false/></dict></plist>";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.asNobody && geteuid() != 0) continue;  // needs another user
        testsupport::TempHome home;
        const auto config = home.path() / "config", dotfiles = home.path() / "dot";
        std::filesystem::create_directories(config);
        std::filesystem::create_directories(dotfiles);
        const auto file = config / "prefs.plist";
        std::ofstream(c.linked ? dotfiles / "prefs.plist" : file) << kept;
        if (c.linked) std::filesystem::create_symlink("../dot/prefs.plist", file);
        // Nobody may reach the folder and its link, but not the file behind it.
        if (c.asNobody) {
            chmod(home.path().c_str(), 0755);
            chmod(config.c_str(), 0777);
            chmod(c.linked ? dotfiles.c_str() : file.c_str(), 0700);
        }
        const bool asSaid = inChild(
            [&] {
                std::vector<std::string> logged;
                platform::setLogSink(
                    [&](platform::LogLevel, std::string_view line) { logged.emplace_back(line); });
                std::vector<int> held;
                if (!c.asNobody)
                    for (int fd; (fd = open("/dev/null", O_RDONLY)) >= 0;) held.push_back(fd);
                UserDefaults defaults(file);
                defaults.registerDefaults({{"qax.Sounds", true}});
                const bool defaulted = defaults.boolForKey("qax.Sounds");
                for (int fd : held) close(fd);
                defaults.setBool(true, "qax.Other");
                const bool refused = !defaults.synchronize() && !defaults.synchronize();
                return defaulted && refused && logged.size() == 1 &&
                       logged[0].find("not saved in this run") != std::string::npos;
            },
            c.asNobody);
        EXPECT_TRUE(asSaid);
        EXPECT_EQ(std::filesystem::is_symlink(file), c.linked);
        EXPECT_EQ(testsupport::readFile(file), kept);
        EXPECT_FALSE(
            std::filesystem::exists(std::filesystem::symlink_status(config / "prefs.plist.damaged")));
    }
}

// A person's link to an empty file (made to be linked) is their fresh start, written through; damaged
// bytes behind a link are copied aside and the link kept, so that the next save still reaches the file.
TEST(UserDefaults, APersonsLinkStaysWhetherItsFileIsEmptyOrDamaged) {
    for (const std::string& content : {std::string(), std::string("<plist><dict><key>cut")}) {
        testsupport::TempHome home;
        const auto file = home.path() / "prefs.plist", real = home.path() / "dot.plist";
        std::ofstream(real) << content;
        std::filesystem::create_symlink("dot.plist", file);
        platform::setLogSink([](platform::LogLevel, std::string_view) {});
        {
            UserDefaults defaults(file);
            defaults.setInteger(7, "qax.NumberOfDigits");
            EXPECT_TRUE(defaults.synchronize());
        }
        platform::setLogSink({});
        EXPECT_TRUE(std::filesystem::is_symlink(file));
        EXPECT_EQ(UserDefaults(real).integerForKey("qax.NumberOfDigits"), 7);
        EXPECT_EQ(std::filesystem::exists(home.path() / "prefs.plist.damaged"), !content.empty());
        if (!content.empty()) {
            EXPECT_EQ(testsupport::readFile(home.path() / "prefs.plist.damaged"), content);
        }
    }
}

// A hard-linked settings file: the save says that its other names keep what they held.
TEST(UserDefaults, ASaveOfAHardLinkedFileSaysWhatItDoes) {
    testsupport::TempHome home;
    const auto file = home.path() / "prefs.plist";
    ASSERT_TRUE(
        platform::writePropertyListFile(home.path() / "dot.plist", Value(Value::Dictionary{{"k", 1}})));
    std::filesystem::create_hard_link(home.path() / "dot.plist", file);
    std::vector<std::string> logged;
    platform::setLogSink([&](platform::LogLevel, std::string_view line) { logged.emplace_back(line); });
    {
        UserDefaults defaults(file);
        EXPECT_EQ(defaults.integerForKey("k"), 1);
        defaults.setInteger(2, "k");
        EXPECT_TRUE(defaults.synchronize());
    }
    platform::setLogSink({});
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("has 2 names (a hard link)"), std::string::npos) << logged[0];
    EXPECT_EQ(UserDefaults(file).integerForKey("k"), 2);
}

// A count raised by processes at once is raised from what the file holds when each saves: six launches
// count six. A save that would wait for the folder does not, and is made by a later one.
TEST(UserDefaults, CountsAddUpAcrossProcessesAndATrialSaveNeverWaits) {
    testsupport::TempHome home;
    const auto file = home.path() / "prefs.plist";
    std::vector<pid_t> children;
    for (int i = 0; i < 6; ++i) {
        const pid_t child = fork();
        if (child == 0) {
            UserDefaults defaults(file);
            defaults.registerDefaults({{"launches", 0}});
            defaults.addToInteger(1, "launches");
            _exit(defaults.synchronize() ? 0 : 1);
        }
        children.push_back(child);
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    UserDefaults defaults(file);
    EXPECT_EQ(defaults.integerForKey("launches"), 6);

    const int holder = open(home.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_EQ(flock(holder, LOCK_EX), 0);
    std::vector<std::string> logged;
    platform::setLogSink([&](platform::LogLevel, std::string_view line) { logged.emplace_back(line); });
    defaults.addToInteger(1, "launches");
    EXPECT_FALSE(defaults.trySynchronize());
    EXPECT_TRUE(logged.empty());
    close(holder);
    UserDefaults other(file);
    other.addToInteger(10, "launches");
    ASSERT_TRUE(other.synchronize());
    EXPECT_TRUE(defaults.synchronize());
    platform::setLogSink({});
    EXPECT_EQ(UserDefaults(file).integerForKey("launches"), 17);
}

// Permission taken away in the middle of a run: the save reads the file again under the lock, finds it
// cannot, and writes nothing over it.
TEST(UserDefaults, APermissionTakenAwayMidRunStopsTheSavesNotTheFile) {
    if (geteuid() != 0) GTEST_SKIP() << "needs another user: run as root";
    testsupport::TempHome home;
    const auto config = home.path() / "config";
    std::filesystem::create_directories(config);
    const auto file = config / "prefs.plist";
    ASSERT_TRUE(platform::writePropertyListFile(file, Value(Value::Dictionary{{"k", 1}})));
    const std::string kept = testsupport::readFile(file);
    chmod(home.path().c_str(), 0755);
    ASSERT_EQ(chown(config.c_str(), 65534, 65534), 0);
    ASSERT_EQ(chown(file.c_str(), 65534, 65534), 0);
    EXPECT_TRUE(inChild(
        [&] {
            platform::setLogSink([](platform::LogLevel, std::string_view) {});
            UserDefaults defaults(file);
            if (defaults.integerForKey("k") != 1) return false;
            chmod(file.c_str(), 0);
            defaults.setInteger(2, "k");
            return !defaults.synchronize();
        },
        true));
    EXPECT_EQ(testsupport::readFile(file), kept);
    EXPECT_FALSE(std::filesystem::exists(config / "prefs.plist.damaged"));
}
