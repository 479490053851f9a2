/*
 * Tests the JSON parser and writer and the one-call helpers JSONValue and JSONRepresentation. A
 * table of texts pins each parse result or error chain. The parser records errors innermost first
 * in errorTrace() and hands back the outermost through the error argument, linked downward by
 * underlyingError. Other tests fix number kinds, a nesting limit of 512 in both directions, exact
 * writer output, values the writer refuses, round trips, and the log lines the helpers write on
 * failure.
 */
#include "feedback/JsonCoding.h"
#include "feedback/JsonParser.h"
#include "feedback/JsonWriter.h"
#include "feedback/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using platform::Value;

namespace {

using Chain = std::vector<std::pair<long, std::string>>;  // innermost first

// Flattens a trace into (code, description) pairs in trace order, innermost error first.
Chain chainOf(const std::vector<platform::Error>& trace) {
    Chain chain;
    for (const auto& error : trace) chain.emplace_back(error.code(), error.description());
    return chain;
}

// An absent value means the text must fail with exactly this chain; a present one means it must
// parse to that value with an empty trace.
struct ParseCase {
    std::string text;
    std::optional<Value> value;  // nullopt: fails with chain
    Chain chain;
};

// The error an array adds on top when one of its elements fails to parse.
const Chain kExpectedArrayValue = {{3, "Expected value while parsing array"}};

// Appends the array's wrapper after the inner errors, since traces run innermost first;
// inArray({{2, "Leading 0 disallowed in number"}}) gives that pair followed by {3, "Expected value
// while parsing array"}.
Chain inArray(Chain inner) {
    inner.insert(inner.end(), kExpectedArrayValue.begin(), kExpectedArrayValue.end());
    return inner;
}

// Beyond strict JSON, missing commas are accepted, a repeated key keeps its last value, and a raw
// NUL ends the input. A top-level scalar fails with code 4, so only arrays and objects are
// accepted at the top.
TEST(Json, ParsesTheTableOfTexts) {
    const std::vector<ParseCase> cases = {
        {"[]", Value::array(), {}},
        {"{}", Value::dictionary(), {}},
        {" \t\n\v\f[ ]\r\n ", Value::array(), {}},
        {"[1 2]", Value(Value::Array{1, 2}), {}},  // no comma needed between elements
        {"{\"a\":1 \"b\":2}", Value(Value::Dictionary{{"a", 1}, {"b", 2}}), {}},
        {"{\"a\":1,\"a\":2}", Value(Value::Dictionary{{"a", 2}}), {}},  // the last of a repeated key
        {"[true,false,null,\"x\\n\\/\\\"\\\\\\b\\f\\r\\t\"]",
         Value(Value::Array{true, false, Value(), "x\n/\"\\\b\f\r\t"}),
         {}},
        {"[9223372036854775807,-9223372036854775807,-0]",
         Value(Value::Array{9223372036854775807LL, -9223372036854775807LL, 0}),
         {}},
        {"[1.5,-2.5e3,1E-2]", Value(Value::Array{1.5, -2500.0, 0.01}), {}},
        {"[\"\\ud834\\udd1e \\u00e9\\u00E9\"]", Value(Value::Array{"\xF0\x9D\x84\x9E \xC3\xA9\xC3\xA9"}), {}},
        {"[\"caf\xC3\xA9 \xE2\x82\xAC\"]", Value(Value::Array{"caf\xC3\xA9 \xE2\x82\xAC"}), {}},
        {std::string("[1]\0[2]", 7), Value(Value::Array{1}), {}},  // a NUL ends the input

        {"", std::nullopt, {{11, "Unexpected end of string"}}},
        {"[1] x", std::nullopt, {{10, "Garbage after JSON"}}},
        {"1", std::nullopt, {{4, "Valid fragment, but not JSON"}}},
        {"\"a\"", std::nullopt, {{4, "Valid fragment, but not JSON"}}},
        {" true ", std::nullopt, {{4, "Valid fragment, but not JSON"}}},
        {"null", std::nullopt, {{4, "Valid fragment, but not JSON"}}},
        {"[1,]", std::nullopt, {{9, "Trailing comma disallowed in array"}}},
        {"{\"a\":1 , }", std::nullopt, {{9, "Trailing comma disallowed in object"}}},
        {"[01]", std::nullopt, inArray({{2, "Leading 0 disallowed in number"}})},
        {"[-]", std::nullopt, inArray({{2, "No digits after initial minus"}})},
        {"[1.]", std::nullopt, inArray({{2, "No digits after decimal point"}})},
        {"[1e+]", std::nullopt, inArray({{2, "No digits after exponent"}})},
        {"[+1]", std::nullopt, inArray({{2, "Leading + disallowed in number"}})},
        {"[1e400]", std::nullopt, inArray({{2, "Failed creating decimal instance"}})},
        {"[tru]", std::nullopt, inArray({{3, "Expected 'true'"}})},
        {"[nul]", std::nullopt, inArray({{3, "Expected 'null'"}})},
        {"[x]", std::nullopt, inArray({{3, "Unrecognised leading character"}})},
        {"{1:2}", std::nullopt, {{3, "Object key string expected"}}},
        {"{\"a\" 1}", std::nullopt, {{3, "Expected ':' separating key and value"}}},
        {"{\"k\":}",
         std::nullopt,
         {{3, "Unrecognised leading character"}, {3, "Object value expected for key: k"}}},
        {"{\"a\\x\":1}",
         std::nullopt,
         {{8, "Illegal escape sequence '0x78'"}, {3, "Object key string expected"}}},
        {"[\"a\x01\"]", std::nullopt, inArray({{5, "Unescaped control character '0x1'"}})},
        {"[\"\\udd1e\"]", std::nullopt,
         inArray({{6, "Invalid high character in surrogate pair"}, {6, "Broken unicode character"}})},
        {"[\"\\ud834x\"]", std::nullopt,
         inArray({{6, "Missing low character in surrogate pair"}, {6, "Broken unicode character"}})},
        {"[\"\\ud834\\u0041\"]", std::nullopt,
         inArray({{6, "Invalid low surrogate char"}, {6, "Broken unicode character"}})},
        {"[\"\\u12g4\"]", std::nullopt,
         inArray(
             {{6, "Missing hex digit in quad"}, {6, "Missing hex quad"}, {6, "Broken unicode character"}})},
        {"[\"\xC3\x28\"]", std::nullopt, inArray({{6, "Broken unicode character"}})},  // bad continuation
        {"[\"\xED\xA0\x80\"]", std::nullopt,
         inArray({{6, "Broken unicode character"}})},                                  // encoded surrogate
        {"[\"\xC0\xAF\"]", std::nullopt, inArray({{6, "Broken unicode character"}})},  // overlong
        {"[\"abc", std::nullopt, inArray({{11, "Unexpected EOF while parsing string"}})},
        {"[\"abc\\", std::nullopt, inArray({{11, "Unexpected EOF while parsing string"}})},
        {"[1", std::nullopt, {{11, "End of input while parsing array"}}},
        {"{\"a\":1", std::nullopt, {{11, "End of input while parsing object"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        JsonParser parser;
        platform::Error error;
        // On failure the value is empty and the error receives the outermost entry of the chain.
        auto value = parser.objectWithString(c.text, &error);
        if (c.value) {
            ASSERT_TRUE(value) << describeErrorTrace(parser.errorTrace());
            EXPECT_EQ(*value, *c.value);
            EXPECT_TRUE(parser.errorTrace().empty());
        } else {
            EXPECT_FALSE(value) << *value;
            EXPECT_EQ(chainOf(parser.errorTrace()), c.chain);
            // The returned error's code matches the chain's last entry, the outermost one.
            EXPECT_EQ(error.code(), c.chain.back().first);
            EXPECT_EQ(error.domain(), kJsonErrorDomain);
        }
    }
}

TEST(Json, ErrorsLinkToTheOneRaisedBefore) {
    JsonParser parser;
    platform::Error error;
    // Two arrays wrap the bad escape, so the chain has two array entries above the three
    // string-level ones.
    EXPECT_FALSE(parser.objectWithString("[[\"\\u12\"]]", &error));
    // The last error carries the whole chain down to the innermost.
    std::vector<std::string> chain;
    // Walks from the returned error down through underlyingError, outermost to innermost, the
    // reverse of errorTrace().
    for (const platform::Error* e = &error; e; e = e->underlyingError().get())
        chain.push_back(e->description());
    EXPECT_EQ(chain, (std::vector<std::string>{
                         "Expected value while parsing array", "Expected value while parsing array",
                         "Broken unicode character", "Missing hex quad", "Missing hex digit in quad"}));
    // A missing input fails with code 12 and a single-entry trace.
    EXPECT_FALSE(parser.objectWithString(std::nullopt));
    EXPECT_EQ(chainOf(parser.errorTrace()), (Chain{{12, "Input was 'nil'"}}));
    EXPECT_TRUE(parser.objectWithString("[]"));
    EXPECT_TRUE(parser.errorTrace().empty());  // each call starts a new trace
}

// Integers within int64 stay integers. 2^63 is read as a real, and so is -2^63, although int64
// could hold it. Fractions and exponents always give reals.
TEST(Json, NumbersKeepTheirKind) {
    auto value =
        JSONValue("[9223372036854775807, 9223372036854775808, -9223372036854775808, 1.5, 0.1, 1e-300]");
    ASSERT_TRUE(value);
    EXPECT_TRUE((*value)[0].isInteger());
    EXPECT_EQ((*value)[0].integer(), std::numeric_limits<std::int64_t>::max());
    for (std::size_t i = 1; i < 6; ++i) EXPECT_TRUE((*value)[i].isReal()) << i;
    EXPECT_EQ((*value)[1].real(), 9223372036854775808.0);
    EXPECT_EQ((*value)[2].real(), -9223372036854775808.0);
    EXPECT_EQ((*value)[4].real(), 0.1);
}

// Wraps an empty array depth - 1 times, so nested(1) is [] and nested(2) is [[]].
Value nested(int depth) {
    Value value = Value::array();
    for (int i = 1; i < depth; ++i) value = Value(Value::Array{std::move(value)});
    return value;
}

// 512 levels pass and 513 fail with code 7 as the innermost error; objects are limited the same
// way, and setMaxDepth(0) lifts the limit. The writer refuses 513 levels too.
TEST(Json, NestingStopsPast512BothWays) {
    std::string text512 = std::string(512, '[') + std::string(512, ']');
    std::string text513 = std::string(513, '[') + std::string(513, ']');
    JsonParser parser;
    EXPECT_TRUE(parser.objectWithString(text512));
    EXPECT_FALSE(parser.objectWithString(text513));
    EXPECT_EQ(chainOf(parser.errorTrace()).front(), (std::pair<long, std::string>{7, "Nested too deep"}));
    std::string objects513;
    for (int i = 0; i < 513; ++i) objects513 += "{\"k\":";
    EXPECT_FALSE(parser.objectWithString(objects513 + "1" + std::string(513, '}')));
    EXPECT_EQ(parser.errorTrace().front().code(), 7);
    parser.setMaxDepth(0);  // no limit
    EXPECT_TRUE(parser.objectWithString(text513));

    JsonWriter writer;
    auto written = writer.stringWithObject(nested(512));
    ASSERT_TRUE(written);
    EXPECT_EQ(*written, text512);
    EXPECT_FALSE(writer.stringWithObject(nested(513)));
    EXPECT_EQ(chainOf(writer.errorTrace()), (Chain{{7, "Nested too deep"}}));
}

TEST(Json, WritesGoldenTexts) {
    Value object(Value::Dictionary{
        {"b", Value::Array{1, 2.5, true, Value(), -7}},
        {"a", Value::dictionary()},
        {"c", Value::array()},
        {"s", "q\"\\/\n\t\x01\x1f caf\xC3\xA9"},
        {"r", Value::Array{0.1, 1e300, 1.0 / 3, 100.0}},
    });
    JsonWriter writer;
    EXPECT_EQ(writer.stringWithObject(object),
              "{\"a\":{},\"b\":[1,2.5,true,null,-7],\"c\":[],"
              "\"r\":[0.1,1e+300,0.3333333333333333,100],"
              "\"s\":\"q\\\"\\\\/\\n\\t\\u0001\\u001f caf\xC3\xA9\"}");

    // Human-readable mode indents by two spaces, separates keys with " : ", and keeps empty
    // containers as "{}" or "[]".
    writer.setHumanReadable(true);
    writer.setSortKeys(true);
    Value small(Value::Dictionary{{"b", Value::Array{1, Value::Dictionary{{"x", "y"}}}},
                                  {"a", Value::dictionary()},
                                  {"c", Value::array()}});
    EXPECT_EQ(writer.stringWithObject(small),
              "{\n"
              "  \"a\" : {},\n"
              "  \"b\" : [\n"
              "    1,\n"
              "    {\n"
              "      \"x\" : \"y\"\n"
              "    }\n"
              "  ],\n"
              "  \"c\" : []\n"
              "}");
    EXPECT_EQ(writer.stringWithObject(Value::array()), "[]");
}

// Refuses a top-level scalar (code 4), NaN, infinities, dates and data. A failing dictionary value
// adds an outer entry naming its key.
TEST(Json, WriterRefusesWhatJsonCannotHold) {
    const std::vector<std::pair<Value, Chain>> cases = {
        {Value("text"), {{4, "Not valid type for JSON"}}},
        {Value(1), {{4, "Not valid type for JSON"}}},
        {Value(Value::Array{std::nan("")}), {{1, "NaN is not a valid number in JSON"}}},
        {Value(Value::Array{-std::numeric_limits<double>::infinity()}),
         {{1, "Infinity is not a valid number in JSON"}}},
        {Value(Value::Array{Value::Date()}), {{1, "JSON serialisation not supported for date"}}},
        {Value(Value::Dictionary{{"k", Value::Data{1, 2}}}),
         {{1, "JSON serialisation not supported for data"}, {1, "Unsupported value for key k in object"}}},
    };
    for (const auto& [value, chain] : cases) {
        SCOPED_TRACE(value.description());
        JsonWriter writer;
        platform::Error error;
        EXPECT_FALSE(writer.stringWithObject(value, &error));
        EXPECT_EQ(chainOf(writer.errorTrace()), chain);
        EXPECT_EQ(error.code(), chain.back().first);
    }
}

// Both output modes must parse back to an equal value, including a four-byte UTF-8 character, a
// raw control character, a negative integer, and 0.30000000000000004, which needs 17 significant
// digits.
TEST(Json, RoundTrips) {
    Value reply(Value::Dictionary{
        {"sinceMillis", 1300000000123LL},
        {"issuesWithComments",
         Value::Array{Value::Dictionary{
             {"key", "QAX-12"},
             {"summary", "Wrong \"inch\" factor \xE2\x80\x94 caf\xC3\xA9 \xF0\x9D\x84\x9E"},
             {"hasUpdates", true},
             {"ratio", 0.30000000000000004},
             {"comments", Value::Array{Value::Dictionary{{"text", "line1\nline2\ttab\x02"}, {"date", -1}}}},
             {"none", Value()},
         }}},
    });
    for (bool human : {false, true}) {
        JsonWriter writer;
        writer.setHumanReadable(human);
        auto text = writer.stringWithObject(reply);
        ASSERT_TRUE(text);
        auto back = JSONValue(*text);
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, reply);
    }
    const std::string canonical = "{\"a\":[1,-2,3.25,\"\\u0000\\\\\"],\"b\":{\"c\":null}}";
    auto value = JSONValue(canonical);
    ASSERT_TRUE(value);
    EXPECT_EQ(JSONRepresentation(*value), canonical);
}

// The one-call helpers return nothing on failure and log the trace as "(code: description)" after
// the helper's name.
TEST(Json, OneCallFormsLogTheirFailures) {
    testsupport::LogCapture log;
    EXPECT_FALSE(JSONValue("[1,]"));
    EXPECT_TRUE(log.contains("-JSONValue failed. Error trace is: (9: Trailing comma disallowed in array)"));
    EXPECT_FALSE(JSONRepresentation(Value("fragment")));
    EXPECT_TRUE(log.contains("-JSONRepresentation failed. Error trace is: (4: Not valid type for JSON)"));
}

}  // namespace
