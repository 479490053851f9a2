// What the speech client sends the service and reads from it: the convert request as the stub
// decodes it, the recognise request's four forms, the action report, and the 202 error form.
#include "SpeechTesting.h"

#include "platform/Device.h"
#include "speech/SpeechServiceProtocol.h"
#include "speech/speechXData.h"
#include "support/net/LoopbackServer.h"

using namespace speechtest;
using testsupport::SpeechReply;
using testsupport::SpeechServiceStub;

namespace {

using SpeechProtocol = SpeechTest;

// Each value reaches the service whole: the text and the meta values are escaped as query values
// (so "&", "=", "+", "?", "#" and "/" stay inside them), the voice follows the mode directly, and
// the speed is clamped.
TEST_F(SpeechProtocol, SendsTheConvertRequest) {
    // The device overrides fix the system name, version and model, so the meta values checked
    // after the loop are known in advance; the name and version reach meta-os joined without a
    // space.
    platform::Device::setOverrideForTesting(platform::Device::Field::SystemName, "iPhone OS");
    platform::Device::setOverrideForTesting(platform::Device::Field::SystemVersion, "4.3");
    platform::Device::setOverrideForTesting(platform::Device::Field::Model, "iPhone");
    stub->setReply(SpeechReply::errorForm("result=ok"));
    startSession();
    session->SpeechSetUsesDialog(false);

    // speed is what the session is given and sentSpeed what the stub must receive after clamping;
    // inTarget is a raw fragment that must appear in the request target exactly as written.
    struct Case {
        std::string text;
        std::optional<std::string> voice;
        int speed;
        long sentSpeed;
        std::string inTarget;  // as sent
    };
    // The speed is kept within -10 to 10: 25 goes out as 10 and -25 as -10. Non-ASCII text is
    // escaped as its UTF-8 bytes, so "€" becomes %E2%82%AC and "é" becomes %C3%A9. With no voice,
    // mode is followed directly by text.
    const Case cases[] = {
        {"10 km in miles", std::nullopt, 0, 0, "&action=convert&mode=0&text=10%20km%20in%20miles&speed=0"},
        {"1 m", "usenglishfemale", 0, 0, "&mode=0&voice=usenglishfemale&text=1%20m&speed=0"},
        {"a = b & c", std::nullopt, -10, -10, "&text=a%20%3D%20b%20%26%20c&speed=-10"},
        {"1+1? #2/3 € é", std::nullopt, 25, 10, "&text=1%2B1%3F%20%232%2F3%20%E2%82%AC%20%C3%A9&speed=10"},
        {"slow", std::nullopt, -25, -10, "&speed=-10"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The voice is set again for every case, so std::nullopt clears the voice left by an
        // earlier case.
        session->SpeechSetVoice(c.voice);
        session->SpeechSetSpeed(c.speed);
        ASSERT_TRUE(session->SpeechSpeak(c.text));
        // Waiting for each reading to end lets converts().back() name this case's request and no
        // earlier one.
        ASSERT_TRUE(finishSpeaking());
        const testsupport::SpeechConvertRequest sent = stub->converts().back();
        EXPECT_EQ(sent.text, c.text);
        EXPECT_EQ(sent.voice, c.voice);
        EXPECT_EQ(sent.speed, c.sentSpeed);
        EXPECT_EQ(sent.mode, 0);
        EXPECT_NE(sent.target.find(c.inTarget), std::string::npos) << sent.target;
    }
    EXPECT_TRUE(stub->problems().empty()) << stub->problems().front();

    // All cases share one session, so the key and meta values are checked once, on the last
    // request.
    const testsupport::SpeechConvertRequest sent = stub->converts().back();
    EXPECT_EQ(sent.apiKey, SpeechServiceStub::kApiKey);
    EXPECT_EQ(sent.meta.at("meta-id"), platform::Device::installationId());
    EXPECT_EQ(sent.meta.at("meta-os"), "iPhone OS4.3");
    EXPECT_EQ(sent.meta.at("meta-phonetype"), "iPhone");
    EXPECT_EQ(sent.meta.at("meta-provider"), "org.qax");
    EXPECT_EQ(sent.meta.at("meta-app"), "tarimo");
    // rfind with position 0 tests for a prefix: the path and the key come first, then meta-id.
    EXPECT_EQ(
        sent.target.rfind("/api/rest/?apikey=" + std::string(SpeechServiceStub::kApiKey) + "&meta-id=", 0),
        0u);
    // The space in "iPhone OS" goes out as %20, and meta-os is followed directly by
    // meta-phonetype.
    EXPECT_NE(sent.target.find("&meta-os=iPhone%20OS4.3&meta-phonetype=iPhone&"), std::string::npos);

    // Extra parameters are the application's own: they go as they are, after the voice.
    testsupport::SpeechServiceStub::Options options;
    options.extraKeys = {"x-format"};
    testsupport::SpeechServiceStub withExtra(options);
    withExtra.setReply(SpeechReply::errorForm("result=ok"));
    // A new session is started after useEndpoints so that the request goes to the second stub,
    // which is the one checked below.
    useEndpoints(withExtra.url());
    startSession();
    session->SpeechSetUsesDialog(false);
    session->SpeechSetVoice("usenglishfemale");
    // The extra string already begins with "&" and is placed as it is, between the voice and the
    // text.
    session->SpeechSetExtraServerParameters("&x-format=mp3");
    ASSERT_TRUE(session->SpeechSpeak("1 m"));
    ASSERT_TRUE(finishSpeaking());
    EXPECT_NE(withExtra.converts().at(0).target.find("&voice=usenglishfemale&x-format=mp3&text=1%20m"),
              std::string::npos);
    EXPECT_TRUE(withExtra.problems().empty()) << withExtra.problems().front();
}

// In production the text-to-speech and recognition endpoints serve; otherwise the test endpoint.
TEST_F(SpeechProtocol, ChoosesTheEndpointByTheProductionFlag) {
    // The endpoints are read from the environment when a session starts, so they are set before
    // the loop.
    setenv("QV_SPEECH_TTS_URL", "https://tts.example.test/", 1);
    setenv("QV_SPEECH_RECOGNITION_URL", "https://asr.example.test", 1);
    setenv("QV_SPEECH_TEST_URL", "https://test.example.test:8443", 1);
    for (bool production : {true, false}) {
        // The second argument is the production flag, which useTestServer reports inverted.
        startSession(false, production);
        EXPECT_EQ(session->useTestServer(), !production);
        EXPECT_EQ(
            session->serverSpeech(0, "x").rfind(production ? "https://tts.example.test/api/rest/?apikey="
                                                           : "https://test.example.test:8443/api/rest/?",
                                                0),
            0u);
        EXPECT_EQ(
            session->serverRecognize(std::nullopt)
                .rfind(production ? "https://asr.example.test/api/rest/?" : "https://test.example.test:8443/",
                       0),
            0u);
        // The report address does not depend on the flag: it is always the test endpoint with /a/n
        // appended.
        EXPECT_EQ(session->serverReport(), "https://test.example.test:8443/a/n");
    }
    // Without settings the endpoints lead nowhere, over verified https.
    for (const char* variable : {"QV_SPEECH_TTS_URL", "QV_SPEECH_RECOGNITION_URL", "QV_SPEECH_TEST_URL"})
        unsetenv(variable);
    startSession(false);
    // With none of the three variables set, each endpoint falls back to a host under .invalid,
    // which never resolves.
    EXPECT_EQ(session->serverSpeech(0, "x").rfind("https://tts.speech.invalid/api/rest/", 0), 0u);
    EXPECT_EQ(session->serverReport(), "https://test.speech.invalid/a/n");
    // speechServer gives only the test endpoint's host, without the scheme or the path.
    EXPECT_EQ(session->speechServer(), "test.speech.invalid");
}

TEST_F(SpeechProtocol, BuildsTheFourRecognizeRequests) {
    startSession(false);
    // The prefix is the same for all four forms: the key, then the session's utf8ID.
    const std::string prefix =
        stub->url("/api/rest/?apikey=") + SpeechServiceStub::kApiKey + "&" + session->utf8ID();
    // The extra parameters are set once and appear in every form, after output and any locale.
    session->SpeechSetExtraServerParameters("&x=1");
    struct Case {
        std::optional<std::string> commands, locale, model;
        std::string rest;
    };
    // Given commands, the request starts with action and sends no freeform; without them it starts
    // with freeform=3 and puts locale after output. The model comes last in both.
    const Case cases[] = {
        {"&cmd=a%20b", "en_US", std::nullopt, "&action=recognize&locale=en_US&output=xml&x=1&cmd=a%20b"},
        {"&cmd=a", std::nullopt, "dictation", "&action=recognize&output=xml&x=1&cmd=a&model=dictation"},
        {std::nullopt, "fr_FR", "dictation",
         "&freeform=3&action=recognize&output=xml&locale=fr_FR&x=1&model=dictation"},
        {std::nullopt, std::nullopt, std::nullopt, "&freeform=3&action=recognize&output=xml&x=1"},
    };
    for (const Case& c : cases) {
        session->SpeechSetLocale(c.locale);
        session->SpeechSetModel(c.model);
        EXPECT_EQ(session->serverRecognize(c.commands), prefix + c.rest);
    }
}

// The report goes to the test endpoint also in production, as a form whose values are escaped.
TEST_F(SpeechProtocol, ReportsAnActionToTheTestEndpoint) {
    // The report goes to its own stub, and the main stub's request count of zero shows that
    // nothing reached it.
    testsupport::SpeechServiceStub testEndpoint;
    setenv("QV_SPEECH_TEST_URL", testEndpoint.url().c_str(), 1);
    startSession(false, true);
    speechReport::report(*session, "a1&b=c d", "3");
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return testEndpoint.reports().size() == 1; }));
    const testsupport::SpeechReport report = testEndpoint.reports()[0];
    // Only u is escaped in this case: "&", "=" and the space become %26, %3D and %20, while s=3
    // goes through unchanged.
    EXPECT_EQ(report.body, "u=a1%26b%3Dc%20d&s=3");
    EXPECT_EQ(report.id, "a1&b=c d");
    EXPECT_EQ(report.command, "3");
    EXPECT_TRUE(testEndpoint.problems().empty()) << testEndpoint.problems().front();
    EXPECT_EQ(stub->requestCount(), 0u);

    setenv("QV_SPEECH_TEST_URL", "not a url", 1);
    startSession(false);
    speechReport::report(*session, "a1", "3");
    // A test endpoint that is not a URL still gets /a/n appended, and the failure is logged
    // instead of reported.
    EXPECT_EQ(logLines("speech-error:speech connection failed: not a url/a/n").size(), 1u);
}

TEST(SpeechProtocolForms, ReadsTheErrorFormOfA202Reply) {
    struct Case {
        const char* form;
        std::optional<long> code;
        std::string message;
    };
    // Both "+" and %20 decode to a space, and the order of the fields does not matter.
    // "result=error" alone gives code 0 and an empty message. Any other result, or none at all,
    // gives no error.
    const Case cases[] = {
        {"result=error&code=101&message=Bad+key", 101, "Bad key"},
        {"message=Key%20expired&code=102&result=error", 102, "Key expired"},
        {"result=error&junk&code=7&message=a=b", 7, "a"},  // a piece without "=" is skipped
        {"result=error", 0, ""},
        {"result=ok&code=101&message=Bad+key", std::nullopt, ""},
        {"", std::nullopt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.form);
        const std::optional<platform::Error> error = speechErrorFromReply(c.form);
        ASSERT_EQ(error.has_value(), c.code.has_value());
        if (!error) continue;
        EXPECT_EQ(error->domain(), SpeechErrorDomain);
        EXPECT_EQ(error->code(), *c.code);
        EXPECT_EQ(error->description(), c.message);
    }
}

TEST(SpeechProtocolForms, ReadsIntegersAsTheServiceWritesThem) {
    // Leading spaces and a "+" sign are accepted and trailing letters are ignored. Empty or
    // non-numeric text reads as 0, and a value too large for long clamps to LONG_MAX.
    const std::pair<const char*, long> cases[] = {
        {"2500", 2500},
        {" 42ms", 42},
        {"-7", -7},
        {"+3", 3},
        {"", 0},
        {"abc", 0},
        {"99999999999999999999999", LONG_MAX},
    };
    for (const auto& [text, value] : cases) EXPECT_EQ(speechIntValue(text), value) << text;
}

}  // namespace
