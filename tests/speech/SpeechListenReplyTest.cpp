/*
 * Tests parseRecognitionReply and recognitionOutcome on hand-written XML replies. The parser takes
 * text, confidence, code and message from elements at any depth. It logs a message as an error,
 * ignores empty elements, and keeps whatever it read before malformed input. recognitionOutcome
 * then combines the HTTP status with the parsed reply to give either no error or a speech-domain
 * error.
 */
#include "speech/SpeechSDK.h"
#include "speech/recognitionReply.h"
#include "speech/serverProtocol.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Log : serverProtocol {
    std::vector<std::string> errors;
    void logError(const std::string& text) override { errors.push_back(text); }
    void logAudio(const std::string&) override {}
    void logStream(const std::string&) override {}
};

// Views the string's bytes as a span for the parser; the string must outlive the call.
RecognitionReply parse(const std::string& xml, Log& log) {
    return parseRecognitionReply(std::span(reinterpret_cast<const std::uint8_t*>(xml.data()), xml.size()),
                                 log);
}

TEST(SpeechListenReply, TextConfidenceCodeAndMessageAreReadWhereverTheyOccur) {
    Log log;
    RecognitionReply r = parse(
        "<response><result><text>ten km in miles</text><confidence>0.82</confidence></result></response>",
        log);
    EXPECT_EQ(r.text, "ten km in miles");
    EXPECT_FLOAT_EQ(*r.confidence, 0.82f);
    // A 200 with text gives no error.
    EXPECT_FALSE(recognitionOutcome(200, r));

    r = parse("<r><code>17</code><message>bad key</message></r>", log);
    EXPECT_FALSE(r.text);
    EXPECT_EQ(log.errors.back(), "xml response error:bad key.");
    auto error = recognitionOutcome(200, r);
    ASSERT_TRUE(error) << "a code and a message without text is an error, not an empty recognition";
    EXPECT_EQ(error->domain(), SpeechErrorDomain);
    // The code comes from the XML and the description from its message.
    EXPECT_EQ(error->code(), 17);
    EXPECT_EQ(error->localizedDescription(), "bad key");

    r = parse("<r><text></text><confidence/><code></code><result>ignored</result></r>", log);
    EXPECT_FALSE(r.text) << "empty elements change nothing";
    EXPECT_FALSE(r.confidence);
    EXPECT_FALSE(r.code);
    EXPECT_FALSE(recognitionOutcome(200, r)) << "nothing recognised is an empty result";

    r = parse("<r><text>yes</text><confidence>0.5</confidence></r>", log);
    // With no code in the XML, the HTTP status 500 becomes the error code even though text was
    // read.
    error = recognitionOutcome(500, r);
    ASSERT_TRUE(error) << "a 500 with XML is an error";
    EXPECT_EQ(error->code(), 500);

    // The XML breaks off inside an element name.
    r = parse("<r><text>half</text><conf", log);
    EXPECT_EQ(r.text, "half") << "what was read before a fault in the XML stays";
}

}  // namespace
