#include "model/services/QVCrypto.h"
#include "model/services/QVServiceSettings.h"
#include "platform/Log.h"
#include "platform/PropertyList.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

class ServiceSettings : public testing::Test {
protected:
    void SetUp() override { unsetenv("QV_GRAMMAR_KEY_OBFUSCATION"); }
    void TearDown() override { unsetenv("QV_GRAMMAR_KEY_OBFUSCATION"); }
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
    for (const std::string& line : lines) EXPECT_EQ(line.find("secret"), std::string::npos) << line;
}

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
