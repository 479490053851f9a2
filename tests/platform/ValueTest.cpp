#include "platform/Assert.h"
#include "platform/Log.h"
#include "platform/PropertyList.h"
#include "platform/UserDefaults.h"
#include "platform/Value.h"
#include "support/MemoryBudget.h"
#include "support/PropertyListShapes.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>
#include <bit>
#include <charconv>
#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <optional>
#include <span>
#include <vector>

using platform::PlistFormat;
using platform::Value;
using testsupport::binaryArray;
using testsupport::binaryList;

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
    // Dates before 2001 count backwards.
    for (auto [format, date] :
         {std::pair{PlistFormat::Xml, dateAt(1301043600)}, std::pair{PlistFormat::Xml, dateAt(-86400 * 365)},
          std::pair{PlistFormat::Xml, dateAt(1301043600, 250000)},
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

// A list and what it reads as (nullopt: refused as damaged).
struct ReadCase {
    const char* what;
    std::string bytes;
    std::optional<Value> reads;
};

void expectReads(std::span<const ReadCase> cases) {
    for (const ReadCase& c : cases) {
        std::string error;
        const auto value = platform::parsePropertyList(c.bytes, &error);
        EXPECT_EQ(value, c.reads) << c.what << ": " << error;
        if (!c.reads) {
            EXPECT_NE(error.find("damaged property list"), std::string::npos) << c.what << ": " << error;
        }
    }
}

Value nestedValue(int depth) {
    Value value(false);
    for (int i = 1; i < depth; ++i) value = Value(Value::Array{value});
    return Value(Value::Dictionary{{"qax.Sounds", value}});
}

}  // namespace

// 30,000 nested arrays in a preferences file once overflowed the stack of every program at every start,
// and a few hundred bytes of shared binary references expand to billions of objects: lists nest at most
// kPropertyListMaxNesting deep, and the objects built are counted against the budget, once for each
// reference.
TEST(PropertyList, NestingAndExpansionAreBounded) {
    constexpr int limit = platform::kPropertyListMaxNesting;
    struct Case {
        const char* what;
        std::string bytes;
        const char* why;  // nullptr: it reads
    };
    const Case cases[] = {
        {"XML at the limit", nestedXml(limit), nullptr},
        {"XML one deeper", nestedXml(limit + 1), "damaged property list: nested too deeply"},
        {"XML 30,000 deep", nestedXml(30000), "damaged property list: nested too deeply"},
        {"XML with tags in a comment", "<plist><array><!-- </array></array> --><true/></array></plist>",
         nullptr},
        {"binary at the limit", chainedBinary(limit, 1), nullptr},
        {"binary one deeper", chainedBinary(limit + 1, 1), "damaged property list: nested too deeply"},
        {"binary 100,000 deep", chainedBinary(100000, 1), "damaged property list: nested too deeply"},
        {"binary shared 2^16 times", chainedBinary(16, 2), nullptr},
        {"binary shared 2^40 times", chainedBinary(40, 2), "property list too large"},
    };
    for (const Case& c : cases) {
        std::string error;
        const auto value = platform::parsePropertyList(c.bytes, &error);
        EXPECT_EQ(value.has_value(), c.why == nullptr) << c.what << ": " << error;
        if (c.why) {
            EXPECT_NE(error.find(c.why), std::string::npos) << c.what << ": " << error;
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

// Lists built to be read one way by a check and another way by the builder behind it: a reader that
// took a single quote as a plain character (so what XML reads as a quoted value it read as tags), and a
// binary object shared by paths of different lengths, which nests as deep as the longest. Either once made
// every program build a tree tens of thousands deep at every start (a stack overflow, or a minute and
// 138 MB). Now the builder is the only reader: markup reads as XML says, and a shared object is built,
// and counted, on every path that reaches it.
TEST(PropertyList, ListsReadAsTheirFormSays) {
    const std::string deep = repeated("<array>", 200000);
    const Value empty = Value::array();
    const ReadCase cases[] = {
        {"arrays behind a single quote in a tag", "<plist><array x='>" + deep, std::nullopt},
        {"arrays behind a single quote in a document type", "<!DOCTYPE plist '><plist>" + deep, std::nullopt},
        // Well-formed XML: an attribute, which no reader takes for tags any longer.
        {"a tag ending inside a single-quoted value", "<plist><array x='a>b'></array></plist>", empty},
        {"a tag behind an unpaired double quote", "<plist><array x='\"'></array></plist>", empty},
        {"tags declared as an entity",
         "<!DOCTYPE plist [<!ENTITY e '<array><array>'>]><plist><array>&e;</array></plist>", std::nullopt},
        {"chains sharing their heads, 22,950 deep", sharedChains(90, 255), std::nullopt},
        {"chains sharing their heads, past the limit", sharedChains(3, 86), std::nullopt},
        {"single quotes in the declaration and attributes",
         "<?xml version='1.0' encoding='UTF-8'?><plist version='1.0'><array/></plist>", empty},
        {"a document type naming an outside definition",
         "<!DOCTYPE plist PUBLIC \"-//X//DTD PLIST 1.0//EN\" \"http://x/PropertyList-1.0.dtd\">"
         "<plist><dict/></plist>",
         Value::dictionary()},
        {"quotes and tags in a comment", "<plist><!-- don't <array> \" --><array/></plist>", empty},
        {"tags in a CDATA section", "<plist><string><![CDATA[<array><array>]]></string></plist>",
         Value("<array><array>")},
    };
    expectReads(cases);
    const auto atTheLimit = platform::parsePropertyList(sharedChains(3, 85));
    ASSERT_TRUE(atTheLimit);
    EXPECT_EQ(measurePropertyList(*atTheLimit).depth, platform::kPropertyListMaxNesting);
}

// Markup that a reader skipping quoted text, or looking for the end of an instruction, a comment or a
// section by other rules than XML's, would take apart otherwise: each reads as XML says, wherever it
// stands. And what no property list holds is damage: entities, text between values, a key twice.
TEST(PropertyList, XmlMarkupReadsAsXmlSaysWhereverItStands) {
    const std::string utf16 = [] {
        const std::u16string text =
            u"\uFEFF<?xml version=\"1.0\" encoding=\"UTF-16\"?><plist><string>\u00E9</string></plist>";
        std::string bytes;
        for (char16_t unit : text) {
            bytes += static_cast<char>(unit & 0xFF);
            bytes += static_cast<char>(unit >> 8);
        }
        return bytes;
    }();
    const std::string longKey(std::size_t{1} << 20, 'k');
    const ReadCase cases[] = {
        {"an instruction with a quote before the list", "<?q \"?><plist><true/></plist>", Value(true)},
        {"an instruction with a quote between key and value",
         "<plist><dict><key>a</key><?q \"?><true/></dict></plist>", Value(Value::Dictionary{{"a", true}})},
        {"an instruction with a quote inside text", "<plist><string>a<?q \"?>b</string></plist>",
         Value("ab")},
        {"an instruction with a quote inside a number", "<plist><integer>1<?q '?>2</integer></plist>",
         Value(12)},
        {"an instruction whose quote never closes", "<plist><array><?q \"?></array></plist>", Value::array()},
        {"a comment holding ?> and quotes", "<plist><array><!-- ?> \" ' </array> --><true/></array></plist>",
         Value(Value::Array{true})},
        {"a CDATA section holding an instruction and an end tag",
         "<plist><string><![CDATA[<?q \"?></string>]]></string></plist>", Value("<?q \"?></string>")},
        {"UTF-16 with its byte-order mark", utf16, Value("\u00E9")},
        {"UTF-16 declared over UTF-8 bytes",
         "<?xml version=\"1.0\" encoding=\"UTF-16\"?><plist><string>a</string></plist>", std::nullopt},
        {"an entity an outside definition might declare",
         "<!DOCTYPE plist SYSTEM \"x.dtd\"><plist><string>&e;</string></plist>", std::nullopt},
        {"a key of 1 MiB", "<plist><dict><key>" + longKey + "</key><true/></dict></plist>",
         Value(Value::Dictionary{{longKey, true}})},
        {"a key twice", "<plist><dict><key>a</key><true/><key>a</key><false/></dict></plist>", std::nullopt},
        {"a key without its value", "<plist><dict><key>a</key></dict></plist>", std::nullopt},
        {"a value without its key", "<plist><dict><true/></dict></plist>", std::nullopt},
        {"text between values", "<plist><array>x<true/></array></plist>", std::nullopt},
        {"two values", "<plist><true/><false/></plist>", std::nullopt},
        {"no value", "<plist/>", std::nullopt},
        {"no <plist> around the value", "<array/>", std::nullopt},
        {"an element inside text", "<plist><string>a<b/></string></plist>", std::nullopt},
        {"an integer past 64 bits", "<plist><integer>18446744073709551616</integer></plist>", std::nullopt},
        {"a date of the 13th month", "<plist><date>2011-13-01T00:00:00Z</date></plist>", std::nullopt},
        {"white space alone", " \n", std::nullopt},
    };
    expectReads(cases);
}

// The budget the readers hold a list to is what measurePropertyList counts of the tree they build: a
// budget the tree fits reads it whole, one value, key, byte or level less refuses it, whether the list
// is XML or binary, and whether its objects are shared.
// The writer, given the budget the reader will hold its bytes to, refuses exactly the same lists, in the
// reader's words: what it writes under a budget reads under it.
TEST(PropertyList, ABudgetRefusesExactlyWhatWouldNotFitIt) {
    const Value tree = sampleTree(dateAt(1301043600));
    struct Case {
        std::string bytes;
        std::optional<PlistFormat> written;  // the form the writer wrote it in
    };
    const Case lists[] = {
        {*platform::serializePropertyList(tree, PlistFormat::Xml), PlistFormat::Xml},
        {*platform::serializePropertyList(tree, PlistFormat::Binary), PlistFormat::Binary},
        {chainedBinary(12, 2), std::nullopt},
        {binaryList(
             {"\xA2" + testsupport::bigEndianBytes(1, 4) + testsupport::bigEndianBytes(1, 4), "\x80\x07"}),
         std::nullopt},
    };
    for (const auto& [bytes, written] : lists) {
        const auto value = platform::parsePropertyList(bytes);
        ASSERT_TRUE(value) << bytes.size();
        const platform::PropertyListSize size =
            written ? measureWrittenPropertyList(*value, *written) : measurePropertyList(*value);
        const platform::PropertyListBudget fits{bytes.size(), size.objects, size.bytes, size.depth};
        EXPECT_EQ(platform::parsePropertyList(bytes, nullptr, fits), value);
        if (written) {
            EXPECT_EQ(platform::serializePropertyList(*value, *written, nullptr, fits), bytes);
        }
        const auto refuses = [&](platform::PropertyListBudget smaller, const char* why) {
            std::string error;
            EXPECT_FALSE(platform::parsePropertyList(bytes, &error, smaller));
            EXPECT_NE(error.find(why), std::string::npos) << error;
            if (!written) return;
            std::string writeError;
            EXPECT_FALSE(platform::serializePropertyList(*value, *written, &writeError, smaller));
            EXPECT_EQ(writeError, error);
        };
        auto smaller = fits;
        --smaller.fileBytes;
        refuses(smaller, "larger than");
        smaller = fits;
        --smaller.objects;
        refuses(smaller, "values and keys");
        if (size.bytes > 0) {
            smaller = fits;
            --smaller.bytes;
            refuses(smaller, "bytes of text and data");
        }
        smaller = fits;
        --smaller.depth;
        refuses(smaller, "nested too deeply");
    }
}

namespace {

std::string realBytes(double value) {
    return testsupport::bigEndianBytes(std::bit_cast<std::uint64_t>(value), 8);
}

}  // namespace

// The binary form writes integers, counts and lengths in 1, 2, 4, 8 or 16 bytes, and references and
// offsets in 1 to 8: each width reads as written wherever it may stand, and a value it cannot hold, or
// a width the form has not, is damage that nothing is built of.
TEST(PropertyList, BinaryWidthsReadAsWritten) {
    using testsupport::bigEndianBytes;
    const std::string wideOne = bigEndianBytes(0, 8) + bigEndianBytes(1, 8);  // 1 in 16 bytes
    const std::string ones(8, '\xFF');
    const Value trueInArray(Value::Array{true});
    const ReadCase cases[] = {
        {"an integer of 1 byte", binaryList({"\x10\x7F"}), Value(127)},
        {"an integer of 2 bytes", binaryList({"\x11" + bigEndianBytes(256, 2)}), Value(256)},
        {"an integer of 4 bytes", binaryList({"\x12" + bigEndianBytes(65536, 4)}), Value(65536)},
        {"an integer of 8 bytes", binaryList({"\x13" + ones}), Value(-1)},
        {"an integer of 16 bytes", binaryList({"\x14" + bigEndianBytes(5, 16)}), Value(5)},
        {"a negative integer of 16 bytes", binaryList({"\x14" + ones + ones}), Value(-1)},
        {"an integer of 16 bytes past 64 bits",
         binaryList({"\x14" + wideOne.substr(8) + bigEndianBytes(0, 8)}), std::nullopt},
        {"an integer of 32 bytes", binaryList({"\x15" + std::string(32, '\0')}), std::nullopt},
        {"an array counted in 1 byte", binaryList({binaryArray({1}, 1), "\x09"}), trueInArray},
        {"an array counted in 2 bytes", binaryList({binaryArray({1}, 2), "\x09"}), trueInArray},
        {"an array counted in 4 bytes", binaryList({binaryArray({1}, 4), "\x09"}), trueInArray},
        {"an array counted in 8 bytes", binaryList({binaryArray({1}, 8), "\x09"}), trueInArray},
        {"an array counted in 16 bytes", binaryList({binaryArray({1}, 16), "\x09"}), trueInArray},
        {"an array counted past 64 bits",
         binaryList(
             {"\xAF\x14" + bigEndianBytes(1, 8) + bigEndianBytes(1, 8) + bigEndianBytes(1, 4), "\x09"}),
         std::nullopt},
        {"an array counted past its bytes",
         binaryList({"\xAF\x13" + bigEndianBytes(std::uint64_t{1} << 62, 8) + bigEndianBytes(1, 4), "\x09"}),
         std::nullopt},
        {"a dictionary counted in 16 bytes",
         binaryList({"\xDF\x14" + wideOne + bigEndianBytes(1, 4) + bigEndianBytes(2, 4), "\x51k", "\x09"}),
         Value(Value::Dictionary{{"k", true}})},
        {"text counted in 16 bytes", binaryList({"\x5F\x14" + bigEndianBytes(3, 16) + "abc"}), Value("abc")},
        {"UTF-16 text counted in 2 bytes", binaryList({std::string("\x6F\x11\x00\x02\x00h\x00\xE9", 8)}),
         Value("h\xC3\xA9")},
        {"one-byte text beyond ASCII", binaryList({"\x52h\xE9"}), Value("h\xC3\xA9")},
        {"data counted in 8 bytes",
         binaryList({"\x4F\x13" + bigEndianBytes(2, 8) + std::string("\x00\xFF", 2)}),
         Value::data("\x00\xFF", 2)},
        {"a real of 4 bytes", binaryList({"\x22" + bigEndianBytes(std::bit_cast<std::uint32_t>(1.5f), 4)}),
         Value(1.5)},
        {"a real of 8 bytes", binaryList({"\x23" + realBytes(2.5)}), Value(2.5)},
        {"a real of 16 bytes", binaryList({"\x24" + std::string(16, '\0')}), std::nullopt},
        {"a date of 8 bytes", binaryList({"\x33" + realBytes(1.5)}), Value(dateAt(978307201, 500000))},
        {"a date of 4 bytes", binaryList({"\x32" + std::string(4, '\0')}), std::nullopt},
        {"a date past what a date holds", binaryList({"\x33" + realBytes(1e300)}), std::nullopt},
        {"a UID of 1 byte", binaryList({"\x80\x07"}), Value(Value::Dictionary{{"CF$UID", 7}})},
        {"offsets and references of 1 byte", binaryList({"\xA1\x01", "\x09"}, 1, 1), trueInArray},
        {"offsets of 3 bytes, references of 2", binaryList({"\xA1" + bigEndianBytes(1, 2), "\x09"}, 3, 2),
         trueInArray},
        {"offsets and references of 8 bytes", binaryList({"\xA1" + bigEndianBytes(1, 8), "\x09"}, 8, 8),
         trueInArray},
        {"references of 0 bytes", binaryList({"\xA0"}, 4, 0), std::nullopt},
        {"references of 16 bytes", binaryList({"\xA1" + bigEndianBytes(1, 16), "\x09"}, 4, 16), std::nullopt},
        {"offsets of 9 bytes", binaryList({"\x09"}, 9, 1), std::nullopt},
        {"a byte after the trailer", binaryList({"\x09"}) + "x", std::nullopt},
        {"the trailer cut short", binaryList({"\x09"}).substr(0, 44), std::nullopt},
        {"the header alone", "bplist00", std::nullopt},
        {"a key that is no text", binaryList({"\xD1" + bigEndianBytes(1, 4) + bigEndianBytes(1, 4), "\x09"}),
         std::nullopt},
        {"a reference past the objects", binaryList({"\xA1" + bigEndianBytes(9, 4)}), std::nullopt},
    };
    expectReads(cases);
}

// Shapes that a check before the builder read one way and the builder another: a count written as a
// 16-byte integer (then a chain 100,000 deep, which overflowed the stack at every start, or references
// shared level after level, which grew past 3 GB), and end tags each followed by an instruction that
// holds a quote (a tree 100,000 deep to a reader that skips quoted text there). Each is read in bounded
// memory, as XML and the binary form say.
TEST(PropertyList, ShapesThatOnceGrewWithoutBoundReadWithinTheirBudget) {
    std::vector<std::string> everyLevelWide;
    for (std::uint32_t i = 0; i < 300; ++i)
        everyLevelWide.push_back(
            binaryArray(i + 1 < 300 ? std::vector<std::uint32_t>{i + 1} : std::vector<std::uint32_t>{}, 16));
    struct Case {
        const char* what;
        std::string bytes;
        std::string outcome;  // how much reads, or why it is refused
    };
    const Case cases[] = {
        {"a 16-byte count over a chain 100,000 deep", testsupport::wideCountChain(100000),
         "nested too deeply"},
        {"16-byte counts 300 deep", binaryList(everyLevelWide), "nested too deeply"},
        {"a 16-byte count over 40 levels of shared references", testsupport::wideCountFan(40), "too large"},
        // Each instruction counts as a value.
        {"end tags beside instructions that hold a quote",
         testsupport::endTagsBesideQuotedInstructions(100000), "too large"},
        {"end tags beside instructions that hold a quote, within the budget",
         testsupport::endTagsBesideQuotedInstructions(40000), "an array of 80000"},
    };
    for (const Case& c : cases) {
        const auto result = testsupport::runsWithinMemory(std::size_t{256} << 20, [&] {
            std::string error;
            const auto value = platform::parsePropertyList(c.bytes, &error);
            if (!value) return error;
            return "an array of " + std::to_string(value->size());
        });
        ASSERT_TRUE(result.finished) << c.what << ": " << result.output;
        EXPECT_NE(result.output.find(c.outcome), std::string::npos) << c.what << ": " << result.output;
    }
}

// Markup is counted as XML reads it: each attribute, and each other piece the parser reports (the
// declaration, a document type, a comment, an instruction, each end of a CDATA section), is a
// value with its bytes (an attribute's name and value, the others as they stand); white space is
// nothing. A budget that holds the tree and its markup reads the list, one value or byte less refuses it.
TEST(PropertyList, MarkupCountsAsValuesAndBytes) {
    struct Case {
        const char* what;
        std::string xml;
        std::uint64_t markupValues, markupBytes;
    };
    const Case cases[] = {
        {"attributes", "<plist a=\"1\" bcd='xy'><true/></plist>", 2, 1 + 1 + 3 + 2},
        {"a namespace declaration", "<plist xmlns:q=\"u\"><true/></plist>", 1, 7 + 1},
        {"an attribute on a value", "<plist><array><true a=\"\"/></array></plist>", 1, 1},
        {"the declaration", "<?xml version=\"1.0\"?><plist><true/></plist>", 1, 21},
        {"a comment", "<plist><!-- c --><true/></plist>", 1, 10},
        {"a comment after the list", "<plist><true/></plist>\n<!--e-->\n", 1, 8},
        {"an instruction", "<plist><true/><?pi x?></plist>", 1, 8},
        {"a CDATA section", "<plist><string><![CDATA[x]]></string></plist>", 2, 9 + 3},
        {"a document type", "<!DOCTYPE plist PUBLIC \"-//X//EN\" \"x.dtd\"><plist><true/></plist>", 1,
         5 + 8 + 5},
        {"white space", "\n <plist>\n\t<true/>\n</plist>\n", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        const auto value = platform::parsePropertyList(c.xml, &error);
        ASSERT_TRUE(value) << error;
        const platform::PropertyListSize tree = measurePropertyList(*value);
        const platform::PropertyListBudget fits{c.xml.size(), tree.objects + c.markupValues,
                                                tree.bytes + c.markupBytes, tree.depth};
        EXPECT_EQ(platform::parsePropertyList(c.xml, &error, fits), value) << error;
        auto smaller = fits;
        --smaller.objects;
        EXPECT_FALSE(platform::parsePropertyList(c.xml, &error, smaller));
        EXPECT_NE(error.find("values and keys"), std::string::npos) << error;
        if (c.markupBytes == 0) continue;
        smaller = fits;
        --smaller.bytes;
        EXPECT_FALSE(platform::parsePropertyList(c.xml, &error, smaller));
        EXPECT_NE(error.find("bytes of text and data"), std::string::npos) << error;
    }
}

namespace {

// XML: <plist> holding `pieces` times the text piece(i), around an empty array.
std::string xmlWith(int pieces, const std::function<void(std::string&, int)>& piece, bool inTag = false) {
    std::string xml = "<?xml version=\"1.0\"?>\n<plist";
    if (!inTag) xml += ">";
    for (int i = 0; i < pieces; ++i) piece(xml, i);
    return xml + (inTag ? "><array/></plist>\n" : "<array/></plist>\n");
}

// The attribute ` PREFIXi=""`, each i giving a name of its own.
auto attributeNamed(std::string prefix) {
    return [prefix = std::move(prefix)](std::string& xml, int i) {
        char digits[16];
        const auto end = std::to_chars(digits, digits + sizeof digits, i).ptr;
        ((xml += ' ') += prefix).append(digits, end) += "=\"\"";
    };
}

auto text(std::string_view piece) {
    return [piece](std::string& xml, int) { xml += piece; };
}

}  // namespace

// Markup that no budget counted: a preferences file of 1.4 million attributes, each of its own name, on
// <plist> (15.7 MB, under the 16 MB a settings file may take) cost every start 7 s and 170 MB and was
// taken; comments, instructions and CDATA sections by the million cost less but counted nothing either.
// Each is refused now in a few MB, the attributes before the parser has built them all; markup within the
// budget, however large, still reads.
TEST(PropertyList, MarkupShapesThatOnceCostWithoutCountReadWithinTheirBudget) {
    const auto budget = platform::UserDefaults::kFileBudget;
    const std::string longName(2000, 'n');
    struct Case {
        const char* what;
        std::string xml;
        bool reads;
    };
    const Case cases[] = {
        {"1,400,000 attributes of their own names", testsupport::attributesOfTheirOwnNames(1400000), false},
        {"20,000 namespace declarations", xmlWith(20000, attributeNamed("xmlns:n"), true), false},
        {"three attributes on each of 4,000 values",
         "<plist><array>" + repeated("<true a=\"\" b=\"\" c=\"\"/>", 4000) + "</array></plist>", false},
        {"20,000 comments", xmlWith(20000, text("<!---->")), false},
        {"20,000 instructions", xmlWith(20000, text("<?q?>")), false},
        {"10,000 CDATA sections in one string",
         "<plist><string>" + repeated("<![CDATA[]]>", 10000) + "</string></plist>", false},
        {"2,000 attributes of 2,000-byte names", xmlWith(2000, attributeNamed(std::string(2000, 'n')), true),
         true},
        {"an attribute of 4 MB",
         "<plist a=\"" + std::string(std::size_t{4} << 20, 'v') + "\"><true/></plist>", true},
        {"9,000 comments", xmlWith(9000, text("<!-- a comment -->")), true},
    };
    for (const Case& c : cases) {
        ASSERT_LE(c.xml.size(), budget.fileBytes) << c.what;
        const auto result = testsupport::runsWithinMemory(std::size_t{48} << 20, [&]() -> std::string {
            std::string error;
            if (platform::parsePropertyList(c.xml, &error, budget)) return "read";
            return error;
        });
        ASSERT_TRUE(result.finished) << c.what << ": " << result.output;
        if (c.reads)
            EXPECT_EQ(result.output, "read") << c.what;
        else
            EXPECT_NE(result.output.find("property list too large"), std::string::npos)
                << c.what << ": " << result.output;
    }
}

// Both forms keep a date to the microsecond, from the earliest a date holds to the latest, before 1970
// and after, and sub-second ones too. XML once kept whole seconds: a binary settings file holding the
// earliest half second read, was saved a second earlier, before every date, and every setting was then
// set aside at the next start.
TEST(PropertyList, DatesKeepTheirMicrosecondInBothForms) {
    using std::chrono::microseconds;
    const auto earliest = std::chrono::ceil<microseconds>(Value::Date::min().time_since_epoch()).count();
    const auto latest = std::chrono::floor<microseconds>(Value::Date::max().time_since_epoch()).count();
    struct Case {
        std::int64_t micros;  // from 1970
        const char* xml;      // as XML writes it
    };
    const Case cases[] = {
        {earliest, "1677-09-21T00:12:43.145225Z"},
        {-9223372036500000, "1677-09-21T00:12:43.5Z"},
        {latest, "2262-04-11T23:47:16.854775Z"},
        {-500000, "1969-12-31T23:59:59.5Z"},
        {-1, "1969-12-31T23:59:59.999999Z"},
        {1, "1970-01-01T00:00:00.000001Z"},
        {978307200000000 - 250000, "2000-12-31T23:59:59.75Z"},
        {1301043600120000, "2011-03-25T09:00:00.12Z"},
        {1301043600000000, "2011-03-25T09:00:00Z"},
    };
    for (const Case& c : cases) {
        const Value date(Value::Date(microseconds(c.micros)));
        for (PlistFormat format : {PlistFormat::Xml, PlistFormat::Binary}) {
            std::string error;
            const auto bytes = platform::serializePropertyList(date, format, &error);
            ASSERT_TRUE(bytes) << error;
            EXPECT_EQ(platform::parsePropertyList(*bytes, &error), date) << c.xml << ": " << error;
        }
        EXPECT_NE(
            platform::serializePropertyList(date, PlistFormat::Xml)->find(std::string("<date>") + c.xml),
            std::string::npos)
            << c.xml;
    }
    // A date held to a nanosecond is written to its microsecond, the earliest one too; what no date holds is
    // refused when read.
    EXPECT_EQ(platform::parsePropertyList(
                  *platform::serializePropertyList(Value(Value::Date::min()), PlistFormat::Xml)),
              Value(Value::Date(microseconds(earliest))));
    const ReadCase refused[] = {
        {"a second before the earliest", "<plist><date>1677-09-21T00:12:42Z</date></plist>", std::nullopt},
        {"a second after the latest", "<plist><date>2262-04-11T23:47:17Z</date></plist>", std::nullopt},
        {"seven digits of a second", "<plist><date>2011-03-25T09:00:00.1234567Z</date></plist>",
         std::nullopt},
        {"a point without digits", "<plist><date>2011-03-25T09:00:00.Z</date></plist>", std::nullopt},
        {"a fraction that is no number", "<plist><date>2011-03-25T09:00:00.-5Z</date></plist>", std::nullopt},
        {"a fraction without its Z", "<plist><date>2011-03-25T09:00:00.5</date></plist>", std::nullopt},
        {"three digits", "<plist><date>2011-03-25T09:00:00.120Z</date></plist>",
         Value(Value::Date(microseconds(1301043600120000)))},
        {"NaN seconds", binaryList({"\x33" + realBytes(std::nan(""))}), std::nullopt},
        {"infinite seconds", binaryList({"\x33" + realBytes(-INFINITY)}), std::nullopt},
    };
    expectReads(refused);
}
