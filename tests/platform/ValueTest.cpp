#include "platform/Assert.h"
#include "platform/Log.h"
#include "platform/PropertyList.h"
#include "platform/UserDefaults.h"
#include "platform/Value.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>
#include <fstream>

using platform::PlistFormat;
using platform::Value;

namespace {

Value::Date dateAt(long long seconds, long long micros = 0) {
    return Value::Date(std::chrono::seconds(seconds) + std::chrono::microseconds(micros));
}

// One of every kind, nested, with text that needs escaping in XML.
Value sampleTree(Value::Date date) {
    return Value(Value::Dictionary{
        {"bool", true},
        {"negative", -42},
        {"large", 9007199254740993LL},
        {"real", 0.1},
        {"text", "a < b & \"c\" \xc3\xa9\xe2\x80\xaf"},
        {"empty", ""},
        {"data", Value::data("\x00\x01\xff", 3)},
        {"date", date},
        {"list", Value::Array{1, "two", Value::Array{}, Value::Dictionary{}}},
        {"nested", Value::Dictionary{{"qax.ConversionIndex:7", 8}}},
    });
}

}  // namespace

TEST(Value, TypesAndExactAccessors) {
    EXPECT_TRUE(Value().isNull());
    EXPECT_EQ(Value(true).type(), Value::Type::Bool);
    EXPECT_EQ(Value(3).integer(), 3);
    EXPECT_EQ(Value(2.5).real(), 2.5);
    EXPECT_EQ(Value("x").string(), "x");
    EXPECT_EQ(Value(dateAt(5)).date(), dateAt(5));
    EXPECT_EQ(Value::data("ab", 2).bytes(), (Value::Data{'a', 'b'}));

    platform::setLogSink([](platform::LogLevel, std::string_view) {});
    EXPECT_THROW(Value("3").integer(), platform::AssertionFailure);
    EXPECT_THROW(Value(3).asArray(), platform::AssertionFailure);
    platform::setLogSink({});
}

TEST(Value, LenientReadings) {
    struct Case {
        Value value;
        bool asBool;
        std::int64_t asInteger;
        double asDouble;
        std::optional<std::string> asString;
    };
    const Case cases[] = {
        {Value(), false, 0, 0, std::nullopt},
        {Value(true), true, 1, 1, "1"},
        {Value(0), false, 0, 0, "0"},
        {Value(-7), true, -7, -7, "-7"},
        {Value(2.75), true, 2, 2.75, "2.75"},
        {Value(1e300), true, INT64_MAX, 1e300, "1e+300"},
        {Value("YES"), true, 0, 0, "YES"},
        {Value("true"), true, 0, 0, "true"},
        {Value(" 12 "), true, 12, 12, " 12 "},
        {Value("2.5"), true, 2, 2.5, "2.5"},
        {Value("no"), false, 0, 0, "no"},
        {Value::data("1", 1), false, 0, 0, std::nullopt},
        {Value(Value::Array{1}), false, 0, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.description());
        EXPECT_EQ(c.value.toBool(), c.asBool);
        EXPECT_EQ(c.value.toInteger(), c.asInteger);
        EXPECT_EQ(c.value.toDouble(), c.asDouble);
        EXPECT_EQ(c.value.toString(), c.asString);
    }
}

TEST(Value, EqualityAndLookup) {
    EXPECT_EQ(Value(1), Value(1.0));
    EXPECT_NE(Value(1), Value(true));
    EXPECT_NE(Value(1), Value("1"));
    EXPECT_NE(Value(), Value(0));
    EXPECT_EQ(sampleTree(dateAt(1)), sampleTree(dateAt(1)));
    EXPECT_NE(sampleTree(dateAt(1)), sampleTree(dateAt(2)));

    Value tree = sampleTree(dateAt(0));
    EXPECT_EQ(tree["nested"]["qax.ConversionIndex:7"], Value(8));
    EXPECT_TRUE(tree["missing"]["deeper"].isNull());
    EXPECT_EQ(tree["list"][1], Value("two"));
    EXPECT_TRUE(tree["list"][9].isNull());
    EXPECT_EQ(tree.find("missing"), nullptr);
    EXPECT_EQ(tree.size(), 10u);
}

TEST(PropertyList, RoundTripsInBothForms) {
    // XML keeps whole seconds; binary keeps microseconds. Dates before 2001 count backwards.
    for (auto [format, date] :
         {std::pair{PlistFormat::Xml, dateAt(1301043600)}, std::pair{PlistFormat::Xml, dateAt(-86400 * 365)},
          std::pair{PlistFormat::Binary, dateAt(1301043600, 250000)},
          std::pair{PlistFormat::Binary, dateAt(946684799)}}) {
        Value tree = sampleTree(date);
        std::string error;
        auto bytes = platform::serializePropertyList(tree, format, &error);
        ASSERT_TRUE(bytes) << error;
        auto back = platform::parsePropertyList(*bytes, &error);
        ASSERT_TRUE(back) << error;
        EXPECT_EQ(*back, tree) << back->description();
    }
}

TEST(PropertyList, XmlIsTheUsualForm) {
    auto xml = platform::serializePropertyList(Value(Value::Dictionary{{"qax.NumberOfDigits", 2}}),
                                               PlistFormat::Xml);
    ASSERT_TRUE(xml);
    EXPECT_NE(xml->find("<key>qax.NumberOfDigits</key>"), std::string::npos);
    EXPECT_NE(xml->find("<integer>2</integer>"), std::string::npos);
}

TEST(PropertyList, NullHasNoForm) {
    std::string error;
    EXPECT_FALSE(
        platform::serializePropertyList(Value(Value::Array{1, Value()}), PlistFormat::Binary, &error));
    EXPECT_FALSE(error.empty());
}

TEST(PropertyList, DamagedInputIsReported) {
    auto binary = *platform::serializePropertyList(sampleTree(dateAt(0)), PlistFormat::Binary);
    auto xml = *platform::serializePropertyList(sampleTree(dateAt(0)), PlistFormat::Xml);
    const std::string cases[] = {
        "",
        "garbage",
        binary.substr(0, binary.size() / 2),
        binary.substr(0, 8),
        xml.substr(0, xml.size() / 2),
    };
    for (const std::string& bytes : cases) {
        std::string error;
        EXPECT_FALSE(platform::parsePropertyList(bytes, &error)) << bytes.size();
        EXPECT_FALSE(error.empty());
    }
}

// U+0000 inside a binary list once tripped the library's own check and aborted the process (a
// preferences file like that ended every start). A string keeps it; a key holding it is damage.
TEST(PropertyList, NulInStringsAndKeys) {
    auto fixture = [](const char* name) {
        std::ifstream in(testsupport::fixturesDir() / "damaged" / name, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    };
    std::string error;
    auto withString = platform::parsePropertyList(fixture("plist-nul-in-string.bin"), &error);
    ASSERT_TRUE(withString) << error;
    EXPECT_EQ(withString->asDictionary().at("qax.NumberOfDigits").string(), std::string("4\0"
                                                                                        "5\xC3\xA9",
                                                                                        5));

    const std::string withKey = fixture("plist-nul-in-key.bin");
    ASSERT_FALSE(withKey.empty());
    EXPECT_FALSE(platform::parsePropertyList(withKey, &error));
    EXPECT_NE(error.find("U+0000"), std::string::npos) << error;

    // As a preferences file: set aside as damaged, the next start begins afresh.
    testsupport::TempHome home;
    const auto file = home.path() / "prefs.plist";
    std::ofstream(file, std::ios::binary) << withKey;
    platform::setLogSink([](platform::LogLevel, std::string_view) {});
    EXPECT_TRUE(platform::UserDefaults(file).objectForKey("qax").isNull());
    platform::setLogSink({});
    EXPECT_TRUE(std::filesystem::exists(home.path() / "prefs.plist.damaged"));
}

TEST(PropertyList, FilesAreReplacedAtomically) {
    testsupport::TempHome home;
    auto file = home.path() / "settings.plist";
    Value first(Value::Dictionary{{"a", 1}});
    Value second(Value::Dictionary{{"b", "two"}});
    ASSERT_TRUE(platform::writePropertyListFile(file, first));
    ASSERT_TRUE(platform::writePropertyListFile(file, second, PlistFormat::Binary));
    EXPECT_EQ(platform::readPropertyListFile(file), second);
    // Nothing but the file itself is left in the folder.
    int entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(home.path()))
        entries += entry.is_regular_file();
    EXPECT_EQ(entries, 1);

    std::string error;
    EXPECT_FALSE(platform::writePropertyListFile(home.path() / "no/such/folder.plist", first,
                                                 PlistFormat::Xml, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(platform::readPropertyListFile(home.path() / "missing.plist", &error));

    std::ofstream(file, std::ios::trunc) << "<plist><dict>";
    EXPECT_FALSE(platform::readPropertyListFile(file, &error));
    EXPECT_NE(error.find("settings.plist"), std::string::npos);
}
