/*
 * Each call builds a new parser or writer, runs it once and, on failure, logs its error trace
 * before returning nullopt; nothing is kept between calls.
 */
#include "feedback/JsonCoding.h"

#include "feedback/JsonParser.h"
#include "feedback/JsonWriter.h"
#include "platform/Log.h"

std::optional<platform::Value> JSONValue(std::string_view text) {
    // A new parser means the default depth limit of 512 from JsonBase applies.
    JsonParser parser;
    auto value = parser.objectWithString(text);
    if (!value)
        platform::log(platform::LogLevel::Error,
                      "-JSONValue failed. Error trace is: " + describeErrorTrace(parser.errorTrace()));
    return value;
}

std::optional<std::string> JSONRepresentation(const platform::Value& value) {
    JsonWriter writer;
    auto text = writer.stringWithObject(value);
    if (!text)
        platform::log(platform::LogLevel::Error, "-JSONRepresentation failed. Error trace is: " +
                                                     describeErrorTrace(writer.errorTrace()));
    return text;
}
