/*
 * Tests QVServiceSettings look-ups. A value is taken from the environment variable first, then
 * from the property-list file at filePath() in the temp home, and then from the built-in default.
 * A damaged or oversized file is refused, logged once without its content and moved aside, while a
 * link to a device is only reported. The parsed file is kept for the process and read again only
 * when another file replaces it. The grammar key comes from its scrambled setting.
 */
#include "model/services/QVCrypto.h"
#include "model/services/QVServiceSettings.h"
#include "platform/Log.h"
#include "platform/PropertyList.h"
#include "support/FileContents.h"
#include "support/PropertyListShapes.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

class ServiceSettings : public testing::Test {
protected:
    // The grammar-key variable is cleared on both sides of each test, so neither the outer
    // environment nor GrammarKeyComesFromItsScrambledSetting changes another test.
    void SetUp() override { unsetenv("QV_GRAMMAR_KEY_OBFUSCATION"); }
    void TearDown() override { unsetenv("QV_GRAMMAR_KEY_OBFUSCATION"); }
    // The parent folder is created before writing. The ASSERT inside this void helper only returns
    // from the helper, so the calling test carries on after a failed write.
    void writeSettings(const platform::Value::Dictionary& settings) {
        std::filesystem::create_directories(QVServiceSettings::filePath().parent_path());
        ASSERT_TRUE(
            platform::writePropertyListFile(QVServiceSettings::filePath(), platform::Value(settings)));
    }
    testsupport::TempHome home_;
};

TEST_F(ServiceSettings, EnvironmentThenFileThenDefault) {
    EXPECT_EQ(QVServiceSettings::stringForKey("RatesServer", "QV_TEST_RATES_SERVER", "built-in"), "built-in");
    writeSettings({{"RatesServer", "from-file"}, {"Port", 8080}});
    EXPECT_EQ(QVServiceSettings::stringForKey("RatesServer", "QV_TEST_RATES_SERVER", "built-in"),
              "from-file");
    EXPECT_EQ(QVServiceSettings::stringForKey("Port", "QV_TEST_PORT", "80"), "80");  // not text: the default
    setenv("QV_TEST_RATES_SERVER", "from-environment", 1);
    EXPECT_EQ(QVServiceSettings::stringForKey("RatesServer", "QV_TEST_RATES_SERVER", "built-in"),
              "from-environment");
    // Left set, the variable would override the file in every later test of the process.
    unsetenv("QV_TEST_RATES_SERVER");
}

TEST_F(ServiceSettings, DamagedFileGivesTheDefaultAndNeverLogsItsContent) {
    std::filesystem::create_directories(QVServiceSettings::filePath().parent_path());
    std::ofstream(QVServiceSettings::filePath())
        << "<plist><dict><key>GrammarKeyObfuscation</key><string>secret";
    std::vector<std::string> lines;
    platform::setLogSink([&](platform::LogLevel, std::string_view line) { lines.emplace_back(line); });
    EXPECT_EQ(QVServiceSettings::stringForKey("GrammarKeyObfuscation", nullptr, "fallback"), "fallback");
    platform::setLogSink({});
    // The captured lines may mention the failure, but never the value text that sat in the file.
    for (const std::string& line : lines) EXPECT_EQ(line.find("secret"), std::string::npos) << line;
}

// A services file refused once is set aside, so that no later run pays for it again (a damaged list, one
// past the budget of a few addresses and keys, or of their markup, a FIFO), and the built-in settings
// hold. A person's link is never moved: one to an endless device is said once, and stays.
TEST_F(ServiceSettings, RefusedFileIsSetAsideOnceAndTheDefaultsHold) {
    const auto file = QVServiceSettings::filePath();
    struct Case {
        const char* what;
        std::function<void()> make;
        const char* why;
    };
    // Each case builds a different refused file under the same path. The file must stay in place
    // until the first look-up.
    const Case cases[] = {
        {"damaged", [&] { std::ofstream(file) << "<plist><dict><key>RatesServer</key><string>x"; },
         ": damaged property list"},
        {"no dictionary", [&] { std::ofstream(file) << "<plist><array/></plist>"; }, ": not a dictionary"},
        {"references shared over 19 levels",
         [&] { std::ofstream(file, std::ios::binary) << testsupport::sharedLevels(19); },
         ": property list too large"},
        {"80,000 attributes of their own names (900 KB)",
         [&] { std::ofstream(file) << testsupport::attributesOfTheirOwnNames(80000); },
         ": property list too large"},
        {"a 16-byte count over a chain 100,000 deep",
         [&] { std::ofstream(file, std::ios::binary) << testsupport::wideCountChain(100000); },
         ": damaged property list"},
        {"a FIFO", [&] { ASSERT_EQ(mkfifo(file.c_str(), 0600), 0); }, " was a FIFO"},
    };
    std::filesystem::create_directories(file.parent_path());
    for (const Case& c : cases) {
        c.make();
        std::vector<std::string> lines;
        platform::setLogSink([&](platform::LogLevel, std::string_view line) { lines.emplace_back(line); });
        // Two look-ups in a row: the first refuses the file, logs and moves it aside, and the
        // second finds nothing and silently returns the default.
        for (int run = 0; run < 2; ++run)
            EXPECT_EQ(QVServiceSettings::stringForKey("RatesServer", "QV_TEST_RATES_SERVER", "built-in"),
                      "built-in")
                << c.what;
        platform::setLogSink({});
        ASSERT_EQ(lines.size(), 1u) << c.what;  // refused once, then gone
        EXPECT_NE(lines[0].find(file.string() + c.why), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find("kept as"), std::string::npos) << lines[0];
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(file))) << c.what;
        // Copies set aside by this case are removed, so the next case starts with an empty folder.
        for (const auto& entry : std::filesystem::directory_iterator(file.parent_path()))
            if (entry.path().filename().string().starts_with("services.plist.damaged"))
                std::filesystem::remove_all(entry.path());
    }
    // A link to /dev/zero is reported once across two look-ups, but the link itself stays where it
    // is.
    std::filesystem::create_symlink("/dev/zero", file);
    std::vector<std::string> lines;
    platform::setLogSink([&](platform::LogLevel, std::string_view line) { lines.emplace_back(line); });
    for (int run = 0; run < 2; ++run)
        EXPECT_EQ(QVServiceSettings::stringForKey("RatesServer", "QV_TEST_RATES_SERVER", "built-in"),
                  "built-in");
    platform::setLogSink({});
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(file.string() + ": it leads to a device"), std::string::npos) << lines[0];
    EXPECT_EQ(std::filesystem::read_symlink(file), "/dev/zero");
}

// Every look-up of a setting asks for the file, and one converter run looks up several: it is read once
// per process, and again only when another file stands in its place.
TEST_F(ServiceSettings, TheFileIsReadOncePerProcess) {
    writeSettings({{"RatesServer", "first"}});
    EXPECT_EQ(QVServiceSettings::stringForKey("RatesServer", "QV_TEST_RATES_SERVER", "built-in"), "first");
    const auto file = QVServiceSettings::filePath();
    const auto written = std::filesystem::last_write_time(file);
    std::string bytes = testsupport::readFile(file);
    ASSERT_NE(bytes.find("first"), std::string::npos);
    // "other" has the same 5 bytes as "first", so the file keeps its size.
    bytes.replace(bytes.find("first"), 5, "other");
    // Opening with in as well as out keeps the stream from truncating, so the bytes are
    // overwritten in place.
    std::ofstream(file, std::ios::binary | std::ios::in) << bytes;  // the same file, the same size and time
    std::filesystem::last_write_time(file, written);
    EXPECT_EQ(QVServiceSettings::stringForKey("RatesServer", "QV_TEST_RATES_SERVER", "built-in"), "first");

    // A fresh write with a 6-byte value changes the file, so the next look-up reads it again.
    writeSettings({{"RatesServer", "second"}});
    EXPECT_EQ(QVServiceSettings::stringForKey("RatesServer", "QV_TEST_RATES_SERVER", "built-in"), "second");
}

// The built-in key is 32 characters. A setting made by QVCrypto from a 32-character key decodes
// back to that key. An environment value that cannot be decoded overrides the file and gives no
// key at all, rather than falling back.
TEST_F(ServiceSettings, GrammarKeyComesFromItsScrambledSetting) {
    std::optional<std::string> builtIn = QVServiceSettings::grammarKeyString();
    ASSERT_TRUE(builtIn.has_value());
    EXPECT_EQ(builtIn->size(), 32u);

    const std::string key = "abcdefghijklmnopqrstuvwxyz012345";
    writeSettings({{"GrammarKeyObfuscation", QVCrypto::obfuscationFromKey(key)}});
    EXPECT_EQ(QVServiceSettings::grammarKeyString(), key);

    setenv("QV_GRAMMAR_KEY_OBFUSCATION", "too short", 1);
    EXPECT_FALSE(QVServiceSettings::grammarKeyString().has_value());
}

}  // namespace
