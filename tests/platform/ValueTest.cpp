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

namespace {

// A preferences file whose one value is wrapped in arrays so that containers nest depth deep.
std::string nestedXml(int depth) {
    std::string xml = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>qax.Sounds</key>";
    for (int i = 1; i < depth; ++i) xml += "<array>";
    xml += "<false/>";
    for (int i = 1; i < depth; ++i) xml += "</array>";
    return xml + "</dict></plist>";
}

void bigEndian32(std::string& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
}

// A binary list of the given objects, the first at the top; references in them are 4 bytes wide.
std::string binaryList(const std::vector<std::string>& objects) {
    std::string out = "bplist00";
    std::vector<std::uint32_t> offsets;
    for (const std::string& object : objects) {
        offsets.push_back(static_cast<std::uint32_t>(out.size()));
        out += object;
    }
    const auto table = static_cast<std::uint32_t>(out.size());
    for (std::uint32_t offset : offsets) bigEndian32(out, offset);
    out += std::string(6, '\0') + "\x04\x04";  // offsets and references of 4 bytes
    for (std::uint64_t field : {std::uint64_t{offsets.size()}, std::uint64_t{0}, std::uint64_t{table}}) {
        bigEndian32(out, static_cast<std::uint32_t>(field >> 32));
        bigEndian32(out, static_cast<std::uint32_t>(field));
    }
    return out;
}

// A binary array holding the objects of the given indexes.
std::string binaryArray(const std::vector<std::uint32_t>& items) {
    std::string out;
    if (items.size() < 15) {
        out += static_cast<char>(0xA0 | items.size());
    } else {
        out += "\xAF\x12";  // the count follows as a 4-byte integer
        bigEndian32(out, static_cast<std::uint32_t>(items.size()));
    }
    for (std::uint32_t item : items) bigEndian32(out, item);
    return out;
}

// A binary list of `levels` arrays, each holding the next one `width` times, the last holding false.
std::string chainedBinary(int levels, int width) {
    std::vector<std::string> objects;
    for (int i = 0; i < levels; ++i)
        objects.push_back(binaryArray(std::vector<std::uint32_t>(width, static_cast<std::uint32_t>(i + 1))));
    objects.push_back("\x08");
    return binaryList(objects);
}

// A binary list whose top array holds the heads of `chains` chains of `length` arrays, each chain ending
// in the previous chain's head (the first in false): from the top every chain head is near, while
// through the others the last chain nests chains x length deep.
std::string sharedChains(int chains, int length) {
    auto head = [&](int chain) { return static_cast<std::uint32_t>(2 + chain * length); };
    std::vector<std::uint32_t> heads;
    for (int chain = 0; chain < chains; ++chain) heads.push_back(head(chain));
    std::vector<std::string> objects{binaryArray(heads), "\x08"};
    for (int chain = 0; chain < chains; ++chain) {
        for (int i = 0; i + 1 < length; ++i) objects.push_back(binaryArray({head(chain) + i + 1}));
        objects.push_back(binaryArray({chain == 0 ? 1 : head(chain - 1)}));
    }
    return binaryList(objects);
}

std::string repeated(std::string_view text, int times) {
    std::string out;
    out.reserve(text.size() * static_cast<std::size_t>(times));
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

Value nestedValue(int depth) {
    Value value(false);
    for (int i = 1; i < depth; ++i) value = Value(Value::Array{value});
    return Value(Value::Dictionary{{"qax.Sounds", value}});
}

}  // namespace

// The reading library builds and frees its trees recursively: 30,000 nested arrays in a preferences
// file once overflowed the stack of every program at every start, and a few hundred bytes of shared
// binary references expand to billions of objects. Lists nest at most kPropertyListMaxNesting deep.
TEST(PropertyList, NestingAndExpansionAreBounded) {
    constexpr int limit = platform::kPropertyListMaxNesting;
    struct Case {
        const char* what;
        std::string bytes;
        bool reads;
    };
    const Case cases[] = {
        {"XML at the limit", nestedXml(limit), true},
        {"XML one deeper", nestedXml(limit + 1), false},
        {"XML 30,000 deep", nestedXml(30000), false},
        {"XML with tags in a comment", "<plist><array><!-- </array></array> --><true/></array></plist>",
         true},
        {"binary at the limit", chainedBinary(limit, 1), true},
        {"binary one deeper", chainedBinary(limit + 1, 1), false},
        {"binary 100,000 deep", chainedBinary(100000, 1), false},
        {"binary shared 2^16 times", chainedBinary(16, 2), true},
        {"binary shared 2^40 times", chainedBinary(40, 2), false},
    };
    for (const Case& c : cases) {
        std::string error;
        const auto value = platform::parsePropertyList(c.bytes, &error);
        EXPECT_EQ(value.has_value(), c.reads) << c.what << ": " << error;
        // Refused by the checks made before the library builds anything.
        EXPECT_EQ(platform::propertyListIsSafeToRead(c.bytes), c.reads) << c.what;
        if (!c.reads) {
            EXPECT_NE(error.find("damaged property list"), std::string::npos) << c.what;
        }
    }

    // What is written can be read back: the limit holds for writing too.
    for (PlistFormat format : {PlistFormat::Xml, PlistFormat::Binary}) {
        auto bytes = platform::serializePropertyList(nestedValue(limit), format);
        ASSERT_TRUE(bytes);
        EXPECT_EQ(platform::parsePropertyList(*bytes), nestedValue(limit));
        std::string error;
        EXPECT_FALSE(platform::serializePropertyList(nestedValue(limit + 1), format, &error));
        EXPECT_NE(error.find("nests too deeply"), std::string::npos);
    }
}

// Lists built to be read one way by the checks and another by the library: the library takes a single
// quote as a plain character (so what XML reads as a quoted value it reads as tags), and a binary
// object shared by paths of different lengths nests as deep as the longest. Either once made every
// program build a tree tens of thousands deep at every start (a stack overflow, or a minute and
// 138 MB). Lists that mean the same to both readers still read.
TEST(PropertyList, ChecksReadAsTheLibraryDoes) {
    struct Case {
        const char* what;
        std::string bytes;
        bool reads;
    };
    const std::string deep = repeated("<array>", 200000);
    const Case cases[] = {
        {"arrays behind a single quote in a tag", "<plist><array x='>" + deep, false},
        {"arrays behind a single quote in a document type", "<!DOCTYPE plist '><plist>" + deep, false},
        {"a tag ending inside a single-quoted value", "<plist><array x='a>b'></array></plist>", false},
        {"a tag behind an unpaired double quote", "<plist><array x='\"'></array></plist>", false},
        {"tags declared as an entity",
         "<!DOCTYPE plist [<!ENTITY e '<array><array>'>]><plist><array>&e;</array></plist>", false},
        {"chains sharing their heads, 22,950 deep", sharedChains(90, 255), false},
        {"chains sharing their heads, past the limit", sharedChains(3, 86), false},
        {"chains sharing their heads, at the limit", sharedChains(3, 85), true},
        {"single quotes in the declaration and attributes",
         "<?xml version='1.0' encoding='UTF-8'?><plist version='1.0'><array/></plist>", true},
        {"a document type as the library writes it",
         "<!DOCTYPE plist PUBLIC \"-//X//DTD PLIST 1.0//EN\" \"http://x/PropertyList-1.0.dtd\">"
         "<plist><dict/></plist>",
         true},
        {"quotes and tags in a comment", "<plist><!-- don't <array> \" --><array/></plist>", true},
        {"tags in a CDATA section", "<plist><string><![CDATA[<array><array>]]></string></plist>", true},
    };
    for (const Case& c : cases) {
        std::string checked, parsed;
        EXPECT_EQ(platform::propertyListIsSafeToRead(c.bytes, &checked), c.reads)
            << c.what << ": " << checked;
        const auto value = platform::parsePropertyList(c.bytes, &parsed);
        EXPECT_EQ(value.has_value(), c.reads) << c.what << ": " << parsed;
        if (!c.reads) {
            EXPECT_EQ(parsed, checked) << c.what;
            EXPECT_NE(parsed.find("damaged property list"), std::string::npos) << c.what;
        }
    }
    EXPECT_EQ(platform::parsePropertyList("<plist><string><![CDATA[<array>]]></string></plist>"),
              Value("<array>"));
}
