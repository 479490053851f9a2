// One text read aloud against the speech service stub: the request, its streamed reply played on the
// loopback device, the control headers, the failures, stop, and the same over verified TLS.
#include "SpeechTesting.h"

#include "net/HttpParsing.h"
#include "net/URLConnection.h"
#include "support/net/LoopbackServer.h"

#include <algorithm>
#include <cmath>

using namespace speechtest;
using testsupport::ResponseGate;
using testsupport::SpeechReply;

namespace {

class SpeechRequest : public SpeechTest {
protected:
    // A new session asked to read text, which the stub answers with reply; the delegate's record starts
    // afresh. False when the session refused.
    bool speakAnew(const SpeechReply& reply, const std::string& text) {
        delegate = {};
        stub->setReply(reply);
        startSession();
        return session->SpeechSpeak(text);
    }
};

bool contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST_F(SpeechRequest, ReadsAResultAloud) {
    stub->setReply(SpeechReply::audio("cbr_2500ms"));
    startSession();
    std::optional<platform::Error> error = platform::Error("x", 1);
    ASSERT_TRUE(session->SpeechSpeakError("3 ft = 91.44 cm", &error));
    EXPECT_FALSE(error);
    EXPECT_TRUE(session->SpeechIsSpeaking());
    ASSERT_TRUE(session->loadingPopup());
    EXPECT_TRUE(session->loadingPopup()->isShowing());
    ASSERT_TRUE(finishSpeaking());

    EXPECT_EQ(delegate.events, (std::vector<std::string>{"started", "finished"}));
    EXPECT_FALSE(session->SpeechIsSpeaking());
    EXPECT_FALSE(session->loadingPopup());
    ASSERT_EQ(stub->converts().size(), 1u);
    EXPECT_EQ(stub->converts()[0].text, "3 ft = 91.44 cm");
    EXPECT_TRUE(stub->problems().empty()) << stub->problems().front();
    EXPECT_NEAR(recordedSeconds(), 2.5, 0.05);
    // The key never reaches the log: the request's URL shows it as "***".
    const std::vector<std::string> urls = logLines("speech-url:http://");
    ASSERT_EQ(urls.size(), 1u);
    EXPECT_NE(urls[0].find("apikey=***&meta-id="), std::string::npos);
    for (const std::string& line : logLines())
        EXPECT_EQ(line.find(testsupport::SpeechServiceStub::kApiKey), std::string::npos) << line;
}

// What the delegate hears for each way a request can fail, and that an error reply never counts
// as speaking started.
TEST_F(SpeechRequest, ReportsEachFailure) {
    auto text = [](std::string body) {
        SpeechReply reply;
        reply.body = std::move(body);
        return reply;
    };
    SpeechReply reset;
    reset.reset = true;
    SpeechReply notFound = text("not found");
    notFound.status = 404;
    SpeechReply chunkedAudio = SpeechReply::audio("cbr_2500ms");
    chunkedAudio.withoutLength = true;
    std::string notAudio;
    for (int i = 0; i < 200; ++i) notAudio += "this is not audio ";

    struct Case {
        const char* name;
        SpeechReply reply;
        std::vector<std::string> events;
        std::string description;  // of the error, when it matters
    };
    const std::vector<Case> cases = {
        {"connection reset", reset, {"finished NSURLErrorDomain -1005"}, ""},
        {"status 404", notFound, {"finished NSURLErrorDomain -1014"}, ""},
        {"202 error form",
         SpeechReply::errorForm("result=error&code=101&message=Bad+key"),
         {"finished org.qax.speech.ErrorDomain 101"},
         "Bad key"},
        {"202 other form",
         SpeechReply::errorForm("result=ok&code=101"),
         {"finished NSURLErrorDomain -1014"},
         ""},
        {"empty audio", text(""), {"finished NSURLErrorDomain -1014"}, ""},
        {"audio without a length", chunkedAudio, {"started", "finished"}, ""},
        // Bytes in which no audio was found played nothing: a failure, not a reading.
        {"never playable", text(notAudio), {"started", "finished NSURLErrorDomain -1016"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(speakAnew(c.reply, "10 km in miles"));
        ASSERT_TRUE(download());
        // Without a length, the request stops reporting busy once the download is over.
        if (std::string(c.name) == "audio without a length") {
            EXPECT_FALSE(session->SpeechIsSpeaking());
        }
        ASSERT_TRUE(advanceUntil([&] { return !session->tts(); }));
        EXPECT_EQ(delegate.events, c.events);
        if (!c.description.empty()) {
            EXPECT_EQ(delegate.statuses.back()->localizedDescription(), c.description);
        }
    }
    EXPECT_TRUE(
        contains(logLines(), "speech-error:Got error response back: result=error&code=101&message=Bad+key"));
    EXPECT_TRUE(contains(logLines(), "speech-url:http status:404 not found"));
    EXPECT_TRUE(stub->problems().empty()) << stub->problems().front();
}

// A request that cannot be sent reports on the next pass of the loop, and the session is free again;
// one that finds nobody listening reports that it could not connect.
TEST_F(SpeechRequest, ARequestThatCannotGoOutFreesTheSession) {
    struct Case {
        std::string endpoint;
        std::string finished;
    };
    std::string closedPort;
    {
        testsupport::SpeechServiceStub gone;
        closedPort = gone.url();
    }
    const Case cases[] = {
        {"not a url", "finished NSURLErrorDomain -1002"},
        {"ftp://127.0.0.1/", "finished NSURLErrorDomain -1002"},
        {closedPort, "finished NSURLErrorDomain -1004"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.endpoint);
        delegate = {};
        useEndpoints(c.endpoint);
        startSession();
        ASSERT_TRUE(session->SpeechSpeak("1 m in ft"));
        EXPECT_TRUE(delegate.events.empty());  // never inside the call
        ASSERT_TRUE(testsupport::runLoopUntil([&] { return !session->tts(); }));
        EXPECT_EQ(delegate.events, std::vector<std::string>{c.finished});
        std::optional<platform::Error> error;
        EXPECT_TRUE(session->SpeechSpeakError("again", &error)) << describe(error);
        ASSERT_TRUE(testsupport::runLoopUntil([&] { return !session->tts(); }));
    }
    EXPECT_EQ(logLines("speech-error:can't form request").size(), 4u);
}

// Without a content time, or with one equal to the total, the whole reply is content: it plays
// through without a pause.
TEST_F(SpeechRequest, AReplyOfContentOnlyPlaysThrough) {
    SpeechReply withoutContentTime = SpeechReply::audio("content_extra");
    withoutContentTime.removeHeader("X-Content-Time-Length");
    SpeechReply equalTimes = SpeechReply::audio("content_extra");
    equalTimes.header("X-Content-Time-Length", "2500");
    for (const SpeechReply& reply : {withoutContentTime, equalTimes}) {
        ASSERT_TRUE(speakAnew(reply, "1 ft in cm"));
        ASSERT_TRUE(finishSpeaking());
        EXPECT_EQ(delegate.events, (std::vector<std::string>{"started", "finished"}));
    }
    EXPECT_TRUE(contains(logLines(), "speech-url:contentTime: 2500ms totalTime: 2500ms"));
    EXPECT_TRUE(logLines("speech-audio:restarting from pause").empty());
    EXPECT_NEAR(recordedSeconds(), 2.5, 0.05);  // the second reply's recording
}

// A banner after the content: the player pauses at the content's end, the banner shows (there is no
// window, so it counts as appeared at once), the extra audio follows, and at the end the banner takes
// taps. A banner wins over an action; a banner the header cannot describe counts as none.
TEST_F(SpeechRequest, PutsABannerBetweenContentAndExtraAudio) {
    const std::string banner = "320|50|" + stub->url("/banner.png") + "|https://example.invalid/offer";
    stub->setReply(SpeechReply::audio("content_extra").header("X-Banner", banner).header("X-Data", "QUJD"));
    startSession();
    ASSERT_TRUE(session->SpeechSpeak("5 lb in kg"));
    ASSERT_TRUE(download());
    const std::shared_ptr<bannerViewController> shown = session->tts()->bannerVC();
    ASSERT_TRUE(shown);
    EXPECT_FALSE(session->tts()->xData());
    ASSERT_TRUE(advanceUntil([&] { return !session->tts(); }));
    EXPECT_EQ(delegate.events, (std::vector<std::string>{"started", "finished"}));
    EXPECT_NEAR(recordedSeconds(), 2.5, 0.05);  // the extra audio played after the pause
    EXPECT_EQ(logLines("speech-audio:contentDone display banner").size(), 1u);
    EXPECT_EQ(logLines("speech-audio:bannerAppeared continuing audio").size(), 1u);
    EXPECT_TRUE(shown->eventsEnabled());
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return !shown->isLoading(); }));
    EXPECT_EQ(shown->imageData(), testsupport::SpeechServiceStub::bannerPng());
    EXPECT_EQ(shown->webURL(), "https://example.invalid/offer");

    // Without extra audio the banner comes at the end, and the request ends once it has appeared.
    delegate = {};
    stub->setReply(SpeechReply::audio("cbr_2500ms").header("X-Banner", banner));
    ASSERT_TRUE(session->SpeechSpeak("5 lb in kg"));
    ASSERT_TRUE(finishSpeaking());
    EXPECT_EQ(delegate.events, (std::vector<std::string>{"started", "finished"}));
    EXPECT_EQ(logLines("speech-audio:bannerAppeared done speaking").size(), 1u);

    delegate = {};
    stub->setReply(
        SpeechReply::audio("content_extra").header("X-Banner", "320|50|nowhere").header("X-Data", "QUJD"));
    ASSERT_TRUE(session->SpeechSpeak("5 lb in kg"));
    ASSERT_TRUE(download());
    EXPECT_FALSE(session->tts()->bannerVC());
    EXPECT_TRUE(session->tts()->xData());
    ASSERT_TRUE(advanceUntil([&] { return !session->tts(); }));
    EXPECT_EQ(delegate.events, (std::vector<std::string>{"started", "finished"}));
    EXPECT_TRUE(contains(logLines(), "speech-error:incorrect banner:320|50|nowhere"));
}

// An action after the content: decoded when the reply arrives; with the speech screens not there to
// offer it, the request ends right after playback.
TEST_F(SpeechRequest, EndsAfterPlaybackWhenTheReplyCarriesAnAction) {
    // One parameter, command 3, "See the rates", id "a1" (tools/gen_speech_xdata.py's first case).
    const std::string header = "weGYGAzGqNpr9Uw+otlJpBJNPlr1wWhQqsWi0WKscK6d1uzj9tg+bhthWmxzmKUWew==";
    stub->setReply(SpeechReply::audio("cbr_2500ms").header("X-Data", header).header("X-Mode", "5"));
    startSession();
    ASSERT_TRUE(session->SpeechSpeak("1 in in mm"));
    ASSERT_TRUE(download());
    const std::unique_ptr<speechXData>& action = session->tts()->xData();
    ASSERT_TRUE(action);
    EXPECT_EQ(action->xDataCommand(), speechXData::URL);
    EXPECT_EQ(action->xDataParameters(), std::vector<std::string>{"example.org/rates"});
    EXPECT_EQ(action->xMode(), 5);
    ASSERT_TRUE(advanceUntil([&] { return !session->tts(); }));
    EXPECT_EQ(delegate.events, (std::vector<std::string>{"started", "finished"}));
    EXPECT_TRUE(contains(logLines(), "speech-audio:speechSynthesis playStreamDone xData:yes"));
    EXPECT_NEAR(recordedSeconds(), 2.5, 0.05);
}

// Stop before any audio ends the request at once; during playback the rest of the content is skipped
// and the request ends when what was queued has played, whether the download is over or not.
TEST_F(SpeechRequest, StopSkipsTheRestOfTheContent) {
    auto gate = std::make_shared<ResponseGate>();
    stub->setReply(SpeechReply::audio("cbr_2500ms").heldBy(gate));
    startSession();
    ASSERT_TRUE(session->SpeechSpeak("1 ft in cm"));
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return stub->requestCount() == 1; }));
    session->SpeechStopSpeaking();
    EXPECT_EQ(delegate.events, std::vector<std::string>{"finished"});
    EXPECT_FALSE(session->tts());
    EXPECT_FALSE(session->loadingPopup());
    gate->release();

    struct Case {
        const char* name;
        std::optional<std::size_t> holdAfter;
    };
    for (const Case& c : {Case{"downloaded", std::nullopt}, Case{"downloading", 16000}}) {
        SCOPED_TRACE(c.name);
        delegate = {};
        gate = std::make_shared<ResponseGate>();
        SpeechReply reply = SpeechReply::audio("content_6s");
        if (c.holdAfter) reply.heldBy(gate, c.holdAfter);
        stub->setReply(reply);
        ASSERT_TRUE(session->SpeechSpeak("6 ft in cm"));
        if (c.holdAfter) {
            ASSERT_TRUE(download([&] {
                const auto request = session->tts();
                return request && request->player() && request->player()->isStarted();
            }));
        } else {
            ASSERT_TRUE(download());
        }
        ASSERT_TRUE(advanceUntil([&] { return session->tts()->player()->isPlaying(); }, 1));
        advance(0.3);
        session->SpeechStopSpeaking();
        EXPECT_EQ(delegate.events, std::vector<std::string>{"started"});  // the queued audio plays out
        ASSERT_TRUE(advanceUntil([&] { return !session->tts(); }));
        EXPECT_EQ(delegate.events, (std::vector<std::string>{"started", "finished"}));
        EXPECT_GT(recordedSeconds(), 0.3);
        EXPECT_LT(recordedSeconds(), 3.0);  // of 6 s
        gate->release();
    }
}

// A reply that ends short of what it announced (a close before its length, a reset, a chunked body
// without its last chunk) or stalls until the request's minute of silence runs out plays what came,
// then ends with the error: never as the reading of the whole text. The stall runs on the virtual
// clock.
TEST_F(SpeechRequest, AReplyCutShortPlaysWhatCameThenFails) {
    const SpeechReply whole = SpeechReply::audio("content_6s");  // tones throughout
    const std::size_t half = whole.body.size() / 2;
    // The framed length of the whole body sent chunked, as the stub frames it.
    std::size_t chunked = 0;
    for (std::size_t at = 0; at < whole.body.size(); at += 4096) {
        const std::size_t size = std::min<std::size_t>(4096, whole.body.size() - at);
        chunked += platform::net::chunkHeader(size).size() + size + 2;
    }
    struct Case {
        const char* name;
        SpeechReply reply;
        long code;
        double played;  // seconds of the reply's 6
    };
    SpeechReply closed = whole;
    closed.cutAfter = half;
    SpeechReply reset = closed;
    reset.reset = true;
    SpeechReply noLastChunk = whole;
    noLastChunk.withoutLength = true;
    noLastChunk.cutAfter = chunked;  // every byte of audio, and not the zero chunk that ends them
    auto gate = std::make_shared<ResponseGate>();
    SpeechReply stalled = whole;
    stalled.heldBy(gate, half);
    const Case cases[] = {
        {"closed before its length", closed, platform::net::URLErrorNetworkConnectionLost, 3},
        {"reset", reset, platform::net::URLErrorNetworkConnectionLost, 3},
        {"chunked without its last chunk", noLastChunk, platform::net::URLErrorNetworkConnectionLost, 6},
        {"stalled", stalled, platform::net::URLErrorTimedOut, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(speakAnew(c.reply, "10 km in miles"));
        ASSERT_TRUE(download([&] {
            const auto request = session->tts();
            return request && request->player() && request->player()->isStarted();
        }));
        ASSERT_TRUE(advanceUntil([&] { return !session->tts(); }, 90));
        EXPECT_EQ(delegate.events, (std::vector<std::string>{
                                       "started", "finished NSURLErrorDomain " + std::to_string(c.code)}));
        // What was heard, in 10 ms steps with sound: the recording also keeps the silence of a stall.
        const std::vector<float> samples = recorded();
        double heard = 0;
        for (std::size_t at = 0; at < samples.size(); at += 441) {
            const auto end =
                samples.begin() + static_cast<std::ptrdiff_t>(std::min(samples.size(), at + 441));
            if (std::any_of(samples.begin() + static_cast<std::ptrdiff_t>(at), end,
                            [](float x) { return std::fabs(x) > 0.01f; }))
                heard += 0.01;
        }
        EXPECT_NEAR(heard, c.played, 0.15);
    }
    gate->release();
    EXPECT_TRUE(stub->problems().empty()) << stub->problems().front();
}

// A service that never stops sending is cut as soon as its reply holds more than any reading of the
// text: more audio than the longest speech the text can make (endless frames), or more bytes than
// that much audio takes at the highest bit rate (frames, then endless bytes that hold no audio), and
// never more than ten minutes of audio however long the text (which once let a long text bring
// gigabytes). The server stops at 64 MB; the request ends with the error long before, the clock
// standing still, so nothing of the hoard has played.
TEST_F(SpeechRequest, CutsAReplyLongerThanAnyReadingOfTheText) {
    const SpeechReply frames = SpeechReply::audio("cbr_2500ms");
    struct Case {
        const char* name;
        std::string repeated;
        std::string text = "1 m";
    };
    const Case cases[] = {
        {"endless frames", frames.body},
        {"frames, then endless bytes of no audio", std::string(4096, 'x')},
        {"endless frames for a text of 20,000 characters", frames.body, std::string(20000, 'a')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        delegate = {};
        SpeechReply endless = frames;
        endless.repeated = c.repeated;
        endless.repeatedUpTo = 64 << 20;
        stub->setReply(endless);
        startSession();
        ASSERT_TRUE(session->SpeechSpeak(c.text));
        ASSERT_TRUE(download([&] { return !session->tts(); }));
        ASSERT_EQ(delegate.events, (std::vector<std::string>{"started", "finished NSURLErrorDomain -1103"}));
        EXPECT_EQ(delegate.statuses.back()->localizedDescription(),
                  "The speech service's answer is longer than any reading of the text.");
        EXPECT_FALSE(session->SpeechIsSpeaking());
        EXPECT_LT(recordedSeconds(), 0.1);
    }
    EXPECT_EQ(logLines("speech-error:reply cut:").size(), 3u);
    EXPECT_NE(logLines("speech-error:reply cut:").back().find("for at most 600 s of speech"),
              std::string::npos);
    EXPECT_TRUE(stub->problems().empty()) << stub->problems().front();
}

// The service over https: certificate and host checked against the test authority.
TEST_F(SpeechRequest, ReadsAloudOverVerifiedTls) {
    for (bool trusted : {true, false}) {
        SCOPED_TRACE(trusted ? "trusted" : "untrusted");
        delegate = {};
        testsupport::SpeechServiceStub::Options options;
        options.tls = trusted ? authority.issue() : authority.issueUntrusted();
        testsupport::SpeechServiceStub secure(options);
        secure.setReply(SpeechReply::audio("cbr_2500ms"));
        useEndpoints(secure.url());
        ASSERT_EQ(secure.url().rfind("https://127.0.0.1:", 0), 0u);
        startSession();
        ASSERT_TRUE(session->SpeechSpeak("3 ft = 91.44 cm"));
        ASSERT_TRUE(finishSpeaking());
        if (trusted) {
            EXPECT_EQ(delegate.events, (std::vector<std::string>{"started", "finished"}));
            EXPECT_NEAR(recordedSeconds(), 2.5, 0.05);
            EXPECT_EQ(secure.converts().at(0).text, "3 ft = 91.44 cm");
        } else {
            EXPECT_EQ(delegate.events, std::vector<std::string>{"finished NSURLErrorDomain -1200"});
            EXPECT_TRUE(secure.converts().empty());
        }
    }
}

}  // namespace
