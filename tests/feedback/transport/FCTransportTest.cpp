// Uploads and the reply ping against a tracker stand-in on 127.0.0.1: the multipart parts and their
// names, failures counted, the deleted-issue comment, keys that cannot name a path segment, what the
// ping does with each kind of answer and with the text of each charset, and a ping cut short.
#include "../FeedbackNetTesting.h"

#include "feedback/FCPing.h"
#include "platform/Alert.h"
#include "platform/Bundle.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "support/net/TestCertificateAuthority.h"
#include "support/tracker/TrackerStub.h"

#include <fstream>
#include <functional>
#include <set>

using namespace fctesting;

namespace {

// Drives the feedback client's request queue, its issue and reply transports and its pinger
// against the loopback server of FeedbackNetTest, then checks what the server recorded, each queue
// item's status and attempt count, the inbox store and the user defaults. A test usually sends or
// pings, then runs the main run loop until a condition holds, or spins it a few times where
// nothing more should happen. The fixture catches every alert in alerts_ so no test waits on a
// person. kUpdatesPath is where the pinger asks for news; tests answer it with server_.on before
// each ping.
constexpr const char* kUpdatesPath = "/tracker/rest/mconnect/1.0/issue/updates";

class FCTransportTest : public FeedbackNetTest {
protected:
    FCTransportTest() {
        // The presenter keeps each alert as "title: message" and dismisses it with its cancel
        // button; it captures this, so the destructor must put previous_ back before alerts_ goes.
        previous_ = platform::Alert::setPresenter([this](const std::shared_ptr<platform::Alert>& alert) {
            alerts_.push_back(alert->title() + ": " + alert->message());
            alert->dismissWithClickedButtonIndex(alert->cancelButtonIndex());
        });
    }
    ~FCTransportTest() override { platform::Alert::setPresenter(previous_); }

    // Five passes of the main run loop, each bounded by the clock's present time, so work already
    // due runs without waiting; used where a test expects nothing further and has no condition to
    // wait for.
    static void spin() {
        for (int i = 0; i < 5; ++i)
            platform::RunLoop::main().runOnce(platform::RunLoop::kDefaultMode, platform::Clock::now());
    }
    std::size_t countOf(const std::string& path) const {
        std::size_t n = 0;
        // A bool adds 0 or 1, so n counts every request recorded so far whose path is exactly
        // path.
        for (const auto& request : server_.requests()) n += request.path() == path;
        return n;
    }

    std::vector<std::string> alerts_;
    platform::Alert::Presenter previous_;
};

// Three bytes stand for the content; the format's %d is filled by the upload with the part's
// place, as the parts test shows.
FCAttachmentItem part(std::string name, int type, std::string contentType, std::string format) {
    return FCAttachmentItem(std::move(name), platform::Value::Data{1, 2, 3}, type, std::move(contentType),
                            std::move(format));
}

TEST_F(FCTransportTest, NewIssueUploadsItsPartsAndTheTrackersKeyReachesTheInbox) {
    answerCreate();
    static_cast<FCIssueTransport&>(queue().issueTransport())
        .send("Summary", "Description",
              {part("screenshot", FCAttachmentItem::kImage, "image/png", "screenshot-%d.png"),
               part("screenshot", FCAttachmentItem::kImage, "image/png", "screenshot-%d.png"),
               part("recording", FCAttachmentItem::kVoiceNote, "audio/aac", "recording-%d.aac")});
    // The thanks is shown during send itself, before any request: "Thank You" and ": " make the 11
    // characters compared.
    ASSERT_EQ(alerts_.size(), 1u);
    EXPECT_EQ(alerts_[0].substr(0, 11), "Thank You: ");
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return server_.requestCount() == 1; }));
    const auto request = server_.requests().at(0);
    using Parts = std::vector<std::pair<std::string, std::string>>;
    // The issue JSON goes first, then each attachment named by its format with its 1-based place
    // among all attachments: the two screenshots get 1 and 2, and the recording 3, not 1.
    EXPECT_EQ(partsOf(request), (Parts{{"issue", "issue.json"},
                                       {"screenshot-1", "screenshot-1.png"},
                                       {"screenshot-2", "screenshot-2.png"},
                                       {"recording-3", "recording-3.aac"}}));
    EXPECT_NE(request.bodyText().find(R"("type":"Bug")"), std::string::npos);
    EXPECT_NE(request.bodyText().find(R"("summary":"Summary")"), std::string::npos);
    // The request id header names the queue item; kStatusNotStored once the answer is taken means
    // the item has left the queue.
    const auto id = *request.header("-x-fc-requestid");
    ASSERT_TRUE(testsupport::runLoopUntil(
        [&] { return queue().requestStatusFor(id) == FCRequestQueue::kStatusNotStored; }));
    auto issue = FCIssueStore::instance()->newIssueAtIndex(0);
    ASSERT_TRUE(issue);
    // The key is the one answerCreate's default answer gives; the inbox holds exactly this one
    // issue.
    EXPECT_EQ(issue->key(), "QAX-7");
    EXPECT_EQ(FCIssueStore::instance()->count(), 1);
}

TEST_F(FCTransportTest, UploadsOverTlsToATrackerWithACertificateMadeForTheTest) {
    // The authority lives under the test's home and is trusted for this process only, so the
    // server's certificate made here passes the client's checks.
    testsupport::TestCertificateAuthority authority(home_.path());
    authority.trustForProcess();
    testsupport::LoopbackHttpServer::Options tls;
    tls.tls = authority.issue();
    testsupport::LoopbackHttpServer secure(tls);
    testsupport::TrackerStub tracker(secure, "QAX", "key&=1", "/tracker");
    auto options = FC::instance().options();
    options.setUrl(secure.url("/tracker"));
    // The client is reset and configured again so it reaches the https server rather than the
    // plain one of the fixture.
    resetAll();
    FC::instance().configureWithOptions(options);
    ASSERT_EQ(FC::instance().url()->rfind("https://", 0), 0u);

    static_cast<FCIssueTransport&>(queue().issueTransport()).send("Over TLS", "Sent privately", {});
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return tracker.issues().size() == 1; }));
    // The stub found nothing wrong in what it received; the installation field must equal the
    // client's UUID.
    EXPECT_EQ(tracker.problems(), std::vector<std::string>{});
    EXPECT_EQ(tracker.issues().at(0).summary, "Over TLS");
    EXPECT_EQ(tracker.issues().at(0).type, "Bug");
    EXPECT_EQ(tracker.issues().at(0).installation, FC::instance().getUUID());
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return queue().getQueueList().empty(); }));
}

TEST_F(FCTransportTest, FailedAnswersCountOneAttemptAndKeepTheItem) {
    struct Case {
        int status;
        std::string body;
    };
    // Each answer is taken as a failure: a server error, a sign-in page served as 200, a JSON
    // array where an object is expected, and a redirect that leads back to itself.
    for (const auto& c : std::vector<Case>{{500, "oops"},
                                           {200, "<html><body>Sign in to the Wi-Fi</body></html>"},
                                           {200, "[1]"},
                                           {302, "a redirect to itself, for ever"}}) {
        SCOPED_TRACE(c.body);
        if (c.status == 302) {
            // The redirect turns the upload into a GET, which drops the request's own headers.
            for (const char* method : {"POST", "GET"})
                server_.on(method, kCreatePath, [](const RecordedRequest& request) {
                    // Location is the request's own target, so each hop lands on the same handler
                    // until the client stops following.
                    return HttpResponse::text(302, "").header("Location", request.target);
                });
        } else {
            answerCreate(c.status, c.body);
        }
        const auto id = queueIssue();
        flushAndSettle(id);
        // One flush leaves the item kept, failed, with one attempt; nothing sets it aside.
        EXPECT_EQ(queue().requestStatusFor(id), FCRequestQueue::kStatusFailed);
        EXPECT_EQ(queue().numAttemptsFor(id), 1);
        // Retried at the next flush, one more attempt.
        queue().flushQueue();
        ASSERT_TRUE(testsupport::runLoopUntil([&] { return queue().numAttemptsFor(id) == 2; }));
        EXPECT_EQ(queue().requestStatusFor(id), FCRequestQueue::kStatusFailed);
        // Deleted so the next case starts with an empty queue.
        queue().deleteItem(id);
    }
}

// An answer that refuses the item itself is final: the item is set aside at once, with the status,
// and no flush sends it again, until it is put back. Answers about the moment or the load leave it
// due, one attempt counted; a refusal of the project or API key (401, 403, or 400 naming either) leaves
// it due with no attempt counted, as the item is not at fault.
TEST_F(FCTransportTest, RefusalsForGoodSetTheItemAsideAtOnce) {
    // SetAside: given up, its refused status kept, not sent again. Due: failed, one attempt, sent
    // at the next flush. Credentials: failed, no attempt counted, the refusal kept apart, sent at
    // the next flush.
    enum Outcome { SetAside, Due, Credentials };
    struct Case {
        int status;
        std::string body;
        Outcome outcome;
    };
    // For 400 the body decides: "refused" sets the item aside while "wrong apikey", "wrong
    // project" or "Invalid API key" blames the credentials.
    for (const auto& c : std::vector<Case>{{400, "refused", SetAside},
                                           {413, "refused", SetAside},
                                           {422, "refused", SetAside},
                                           {408, "refused", Due},
                                           {429, "refused", Due},
                                           {400, "wrong apikey", Credentials},
                                           {400, "wrong project \"Other\"", Credentials},
                                           {400, "Invalid API key", Credentials},
                                           {401, "refused", Credentials},
                                           {403, "refused", Credentials}}) {
        SCOPED_TRACE(std::to_string(c.status) + " " + c.body);
        answerCreate(c.status, c.body);
        const auto id = queueIssue();
        flushAndSettle(id);
        EXPECT_EQ(queue().numAttemptsFor(id), c.outcome == Credentials ? 0 : 1);
        EXPECT_EQ(queue().refusedStatusFor(id),
                  c.outcome == SetAside ? std::optional<int>(c.status) : std::nullopt);
        EXPECT_EQ(queue().credentialsRefusedFor(id),
                  c.outcome == Credentials ? std::optional<int>(c.status) : std::nullopt);
        EXPECT_EQ(queue().requestStatusFor(id),
                  c.outcome == SetAside ? FCRequestQueue::kStatusGivenUp : FCRequestQueue::kStatusFailed);
        // After one more flush a set-aside item adds no upload, any other adds exactly one.
        const auto uploads = countOf(kCreatePath);
        queue().flushQueue();
        spin();
        ASSERT_TRUE(testsupport::runLoopUntil([&] { return !queue().isFlushing(); }));
        EXPECT_EQ(countOf(kCreatePath), uploads + (c.outcome == SetAside ? 0 : 1));
        if (c.outcome == SetAside) {
            // Put back when asked, as due as a new item, its attempts counted anew.
            EXPECT_EQ(queue().retryItemsSetAside(), std::set<std::string>{id});
            EXPECT_EQ(queue().requestStatusFor(id), FCRequestQueue::kStatusQueued);
            EXPECT_EQ(queue().numAttemptsFor(id), 0);
            EXPECT_FALSE(queue().refusedStatusFor(id));
        }
        queue().deleteItem(id);
    }
}

// An item the outbox cannot keep is refused before anything of it exists: the transport answers no id
// and says why, and no file, index entry or inbox issue is left of it (the inbox would show it as sent).
// Once the outbox can keep it the same issue queues as usual.
TEST_F(FCTransportTest, AnItemTheOutboxCannotKeepLeavesNothing) {
    auto& transport = static_cast<FCIssueTransport&>(queue().issueTransport());
    const auto folder = queue().getQueueDirPath();
    struct Case {
        const char* name;
        std::vector<FCAttachmentItem> attachments;
        std::string said;
    };
    // The first case's attachment alone is kMaxFileBytes long, so with its other parts the item
    // passes the bound; the second makes the outbox unwritable.
    const Case cases[] = {
        {"too big to be read back",
         {FCAttachmentItem("screenshot", platform::Value::Data(FCQueueItem::kMaxFileBytes),
                           FCAttachmentItem::kImage, "image/png", "screenshot-%d.png")},
         "the item would take 65 MB, more than the 64 MB one item may hold"},
        {"a queue folder that is a file", {}, ": Not a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the second case turns the queue folder into a plain file, after the first has run
        // against a real folder.
        if (c.name == cases[1].name) {
            std::filesystem::remove_all(folder);
            std::ofstream(folder) << "not a folder";
        }
        std::string error;
        // send answers false and fills error, whose ending tells which case refused it.
        EXPECT_FALSE(transport.send("s", "it broke", c.attachments, &error));
        EXPECT_TRUE(error.ends_with(c.said)) << error;
        EXPECT_TRUE(alerts_.empty()) << "no thanks for it";
        EXPECT_TRUE(queue().getQueueList().empty());
        // The store may not exist yet; none counts as empty.
        EXPECT_EQ(FCIssueStore::instance() ? FCIssueStore::instance()->count() : 0, 0);
        if (std::filesystem::is_directory(folder)) {
            for (const auto& file : std::filesystem::directory_iterator(folder))
                EXPECT_FALSE(file.path().filename().string().starts_with("fc-")) << file.path();
        }
    }
    // The file is removed and the folder made again; the same issue then queues with an id.
    std::filesystem::remove(folder);
    std::filesystem::create_directories(folder);
    const auto id = transport.queueIssue("s", "it broke", {});
    ASSERT_TRUE(id);
    EXPECT_EQ(queue().requestStatusFor(*id), FCRequestQueue::kStatusQueued);
}

// Text that is not UTF-8 could never be read by the tracker: the issue goes with each ill-formed
// byte as U+FFFD, and the log says so.
TEST_F(FCTransportTest, TextThatIsNotUtf8GoesWithItsIllFormedBytesReplaced) {
    answerCreate();
    testsupport::LogCapture log;
    static_cast<FCIssueTransport&>(queue().issueTransport())
        .send("caf\xE9", "it \xFF\xFE broke \xC3\xA9", {});
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return server_.requestCount() == 1; }));
    const auto body = server_.requests().at(0).bodyText();
    // EF BF BD is U+FFFD in UTF-8: "caf" keeps three bytes and the lone 0xE9 becomes one
    // replacement.
    EXPECT_NE(body.find("\"summary\":\"caf\xEF\xBF\xBD\""), std::string::npos) << body;
    // Each of 0xFF and 0xFE becomes its own U+FFFD, and the well-formed é goes through unchanged.
    EXPECT_NE(body.find("\"description\":\"it \xEF\xBF\xBD\xEF\xBF\xBD broke \xC3\xA9\""), std::string::npos)
        << body;
    EXPECT_TRUE(log.contains("not UTF-8"));
    const auto id = *server_.requests().at(0).header("-x-fc-requestid");
    ASSERT_TRUE(testsupport::runLoopUntil(
        [&] { return queue().requestStatusFor(id) == FCRequestQueue::kStatusNotStored; }));
}

TEST_F(FCTransportTest, ReplyToAnIssueTheTrackerNoLongerHasLeavesTheDeletedIssueComment) {
    // The tracker answers that this issue is gone.
    server_.on("POST", "/tracker/rest/mconnect/1.0/issue/comment/QAX-3",
               [](const RecordedRequest&) { return HttpResponse::text(404, "no such issue"); });
    FCIssue issue;
    issue.setKey("QAX-3");
    static_cast<FCReplyTransport&>(queue().replyTransport()).sendReply(issue, "any news?", {});
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return server_.requestCount() == 1; }));
    // A reply carries only the issue JSON part, no attachments here.
    EXPECT_EQ(partsOf(server_.requests().at(0)),
              (std::vector<std::pair<std::string, std::string>>{{"issue", "issue.json"}}));
    const auto id = *server_.requests().at(0).header("-x-fc-requestid");
    ASSERT_TRUE(testsupport::runLoopUntil(
        [&] { return queue().requestStatusFor(id) == FCRequestQueue::kStatusNotStored; }));
    const auto comments = FCIssueStore::instance()->loadCommentsFor(issue);
    std::vector<std::string> bodies;
    for (const auto& comment : comments) bodies.push_back(comment.author() + ": " + comment.body());
    const auto deleted =
        platform::Bundle::mainBundle().localizedString("FCDeletedIssueMessage", "", "FCLocalizable");
    // The 404 still ends the item, and the inbox keeps both the person's reply and the localized
    // deleted-issue note under "fc".
    EXPECT_EQ(bodies, (std::vector<std::string>{"trackerconnectuser: any news?", "fc: " + deleted}));
}

TEST_F(FCTransportTest, IssueKeysThatCannotNameOnePathSegment) {
    FCReplyTransport transport;
    // An empty key, "." and ".." would not name one path segment, and no key at all gives no URL.
    for (const char* key : {"", ".", ".."}) EXPECT_FALSE(transport.makeUrlFor(std::string(key))) << key;
    EXPECT_FALSE(transport.makeUrlFor(std::nullopt));
    const auto url = transport.makeUrlFor(std::string("../QAX 1?x"));
    ASSERT_TRUE(url);
    // The key is percent-encoded as one segment: "/" becomes %2F, space %20 and "?" %3F; the API
    // key "key&=1" becomes key%26%3D1 in the query.
    EXPECT_NE(url->find("/issue/comment/..%2FQAX%201%3Fx?project=QAX&apikey=key%26%3D1"), std::string::npos)
        << *url;

    // Such an item is removed at the flush with the log line.
    FCIssue issue;
    issue.setKey("..");
    // Added straight to the queue, as the transport itself would refuse such a key.
    auto item = queue().replyTransport().qeueItemWith("hi", {}, {}, issue.key());
    ASSERT_TRUE(queue().addItem(item));
    testsupport::LogCapture log;
    // The flush drops the item with the log line and sends nothing.
    queue().doFlushQueue();
    EXPECT_EQ(queue().requestStatusFor(item.uuid()), FCRequestQueue::kStatusNotStored);
    EXPECT_TRUE(log.contains("Invalid URL made for original issue key: .."));
    EXPECT_EQ(server_.requestCount(), 0u);
}

TEST_F(FCTransportTest, PingWaitsTwoSecondsAfterActivationAndOnlyWithIssues) {
    server_.on("GET", kUpdatesPath, [](const RecordedRequest&) { return HttpResponse::text(200, "null"); });
    auto& center = platform::NotificationCenter::defaultCenter();
    // With no issue at all, activation leads to no ping even 3 seconds on.
    center.post(kApplicationDidBecomeActiveNotification);
    platform::Clock::advance(std::chrono::seconds(3));
    spin();
    EXPECT_EQ(server_.requestCount(), 0u) << "no ping without issues";

    // Unreachable, the flush leaves the queued issue in place, so the only request is the ping.
    setReachable(false);  // the queued issue stays put
    queueIssue();
    center.post(kApplicationDidBecomeActiveNotification);
    // 1.9 seconds after activation nothing is sent; the next 100 ms reach the 2 seconds and the
    // ping goes.
    platform::Clock::advance(std::chrono::milliseconds(1900));
    spin();
    EXPECT_EQ(server_.requestCount(), 0u);
    platform::Clock::advance(std::chrono::milliseconds(100));
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return server_.requestCount() == 1; }));
    const auto ping = server_.requests().at(0);
    // With no successful ping stored, the first asks from 0.
    EXPECT_EQ(queryValue(ping, "sinceMillis"), "0");
    EXPECT_EQ(queryValue(ping, "uuid"), FC::instance().getUUID());
    EXPECT_EQ(queryValue(ping, "apikey"), "key%26%3D1");
}

TEST_F(FCTransportTest, PingAnswers) {
    auto& defaults = platform::UserDefaults::standardUserDefaults();
    struct Case {
        int status;
        std::string body;
        bool flushes;
        std::string since;  // kFCLastSuccessfulPingTime afterwards
    };
    const std::string answer =
        R"({"sinceMillis":1700000000123,"issuesWithComments":[{"key":"QAX-9","summary":"server side","comments":[]}]})";
    // "null" and an empty body are answers with no news: no flush and no time stored. A 500 still
    // starts a flush but stores no time. A full answer stores its sinceMillis and flushes.
    for (const auto& c : std::vector<Case>{{200, "null", false, "<none>"},
                                           {200, "", false, "<none>"},
                                           {500, "down", true, "<none>"},
                                           {200, answer, true, "1700000000123"}}) {
        SCOPED_TRACE(c.body);
        server_.on("GET", kUpdatesPath,
                   [c](const RecordedRequest&) { return HttpResponse::text(c.status, c.body); });
        answerCreate();
        // Due at once, so a flush shows as its upload; without one the request count rises by the
        // ping alone.
        const auto id = queueIssue();  // due: a flush uploads it
        const auto before = server_.requestCount();
        const auto pings = countOf(kUpdatesPath);
        FC::instance().pinger()->sendPing();
        ASSERT_TRUE(testsupport::runLoopUntil([&] { return countOf(kUpdatesPath) == pings + 1; }));
        if (c.flushes) {
            ASSERT_TRUE(testsupport::runLoopUntil(
                [&] { return queue().requestStatusFor(id) == FCRequestQueue::kStatusNotStored; }));
        } else {
            spin();
            EXPECT_EQ(queue().requestStatusFor(id), FCRequestQueue::kStatusQueued);
            EXPECT_EQ(server_.requestCount(), before + 1);
        }
        EXPECT_EQ(defaults.stringForKey(kFCLastSuccessfulPingTimeKey).value_or("<none>"), c.since);
        queue().deleteItem(id);
    }
    std::vector<std::string> keys;
    // The loop stops at the first index with no issue.
    for (unsigned i = 0; auto issue = FCIssueStore::instance()->newIssueAtIndex(i); ++i)
        keys.push_back(issue->key());
    EXPECT_NE(std::find(keys.begin(), keys.end(), "QAX-9"), keys.end()) << "the answer went into the inbox";
}

// Replies past the bound fail as they arrive, counted after gzip unpacks them, whatever they
// announce: the upload counts one failed attempt and its item stays due, the ping stores nothing.
TEST_F(FCTransportTest, RepliesPastTheBoundFailAsTheyArrive) {
    // A well-formed answer, but one the client would take whole but for the bound.
    const std::string big =
        R"({"key":"QAX-1","sinceMillis":1,"issuesWithComments":[{"key":"QAX-1","summary":")" +
        std::string(kFCReplyLimit, 'x') + R"("}]})";
    // The repeated x compress to a few kilobytes, so only the unpacked length passes
    // kFCReplyLimit.
    const auto bomb = [&big] {  // a few kilobytes that unpack past the bound
        HttpResponse response = HttpResponse::text(200, big, "application/json");
        response.coding = HttpResponse::Coding::Gzip;
        return response;
    };
    // 4294967296 is 2^32; the body is read until the connection closes, so the failure comes from
    // the length announced, not bytes received.
    const auto announced = [] {  // four gigabytes announced, a few bytes sent
        HttpResponse response = HttpResponse::text(200, "    ", "application/json");
        response.framing = HttpResponse::Framing::UntilClose;
        return response.header("Content-Length", "4294967296");
    };
    // Chunked with no length given, the client finds the bound only while reading.
    const auto endless = [&big] {  // no length said, chunk after chunk
        HttpResponse response = HttpResponse::text(200, big, "application/json");
        response.framing = HttpResponse::Framing::Chunked;
        return response;
    };
    const std::vector<std::pair<const char*, std::function<HttpResponse()>>> replies = {
        {"gzip bomb", bomb}, {"a length of 4 GB", announced}, {"chunks past the bound", endless}};
    auto& defaults = platform::UserDefaults::standardUserDefaults();
    for (const auto& entry : replies) {
        SCOPED_TRACE(entry.first);
        const std::function<HttpResponse()>& reply = entry.second;
        // The std::function is copied into each handler, so the handler does not depend on entry.
        server_.on("POST", kCreatePath, [reply](const RecordedRequest&) { return reply(); });
        const auto id = queueIssue();
        flushAndSettle(id);
        EXPECT_EQ(queue().requestStatusFor(id), FCRequestQueue::kStatusFailed);
        EXPECT_EQ(queue().numAttemptsFor(id), 1);
        queue().deleteItem(id);

        // The same reply for the ping: nothing stored and no ping time kept.
        server_.on("GET", kUpdatesPath, [reply](const RecordedRequest&) { return reply(); });
        const auto stored = FCIssueStore::instance()->count();
        FC::instance().pinger()->sendPing();
        ASSERT_TRUE(testsupport::runLoopUntil([&] { return !FC::instance().pinger()->waitingForAnswer(); }));
        EXPECT_EQ(FCIssueStore::instance()->count(), stored);
        EXPECT_FALSE(defaults.stringForKey(kFCLastSuccessfulPingTimeKey));
    }
}

// The tracker speaks JSON, whose text is UTF-8: an answer naming no charset is read as UTF-8 (whatever
// its type), one naming a charset is read in it, and bytes that are not text in it are refused whole.
TEST_F(FCTransportTest, PingAnswersAreReadInTheirCharsetElseAsUtf8) {
    struct Case {
        std::string contentType;
        std::string summaryBytes;  // as sent
        std::string stored;        // the inbox's summary afterwards; "" when nothing was stored
    };
    const std::string accents = "r\xC3\xA9ponse \xC3\xA0 \xE2\x82\xAC";  // réponse à €
    const std::string fourBytes = "\xF0\x9F\x98\x80 \xF0\x9D\x84\x9E";   // an emoji, a musical clef
    const std::vector<Case> cases = {
        {"application/json", accents, accents},
        {"application/json", fourBytes, fourBytes},
        {"text/plain", accents, accents},
        {"application/json; charset=iso-8859-1", "r\xE9ponse", "r\xC3\xA9ponse"},
        {"application/json", "r\xE9ponse", ""},    // Latin-1 bytes that claim to be UTF-8
        {"application/json", "\xF0\x9F\x98", ""},  // a character cut short
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.contentType + " " + c.summaryBytes);
        // n grows after naming the key, so the first case asks for QAX-100 with sinceMillis
        // 1700000000001; each case stores a later time than the last.
        const std::string key = "QAX-" + std::to_string(100 + n++);
        const std::string body = R"({"sinceMillis":)" + std::to_string(1700000000000 + n) +
                                 R"(,"issuesWithComments":[{"key":")" + key + R"(","summary":")" +
                                 c.summaryBytes + R"(","comments":[]}]})";
        server_.on("GET", kUpdatesPath, [&c, body](const RecordedRequest&) {
            return HttpResponse::text(200, body, c.contentType);
        });
        // Kept to check that a refused answer leaves the last ping time as it was.
        const auto since =
            platform::UserDefaults::standardUserDefaults().stringForKey(kFCLastSuccessfulPingTimeKey);
        const auto pings = countOf(kUpdatesPath);
        FC::instance().pinger()->sendPing();
        ASSERT_TRUE(testsupport::runLoopUntil([&] { return !FC::instance().pinger()->waitingForAnswer(); }));
        EXPECT_EQ(countOf(kUpdatesPath), pings + 1);
        std::optional<std::string> summary;
        auto* store = FCIssueStore::instance();
        for (unsigned i = 0; i < static_cast<unsigned>(store->count()); ++i)
            if (auto issue = store->newIssueAtIndex(i); issue && issue->key() == key)
                summary = issue->summary();
        if (c.stored.empty()) {
            EXPECT_FALSE(summary);
            EXPECT_EQ(
                platform::UserDefaults::standardUserDefaults().stringForKey(kFCLastSuccessfulPingTimeKey),
                since)
                << "asked again from the same point";
        } else {
            EXPECT_EQ(summary, c.stored);
        }
    }
}

// The program ends while the tracker holds its answer to the ping: the ping ends at once and its
// answer, when it comes, changes nothing.
TEST_F(FCTransportTest, ShutDownCancelsThePingOnItsWay) {
    // The gate holds the ping's answer until released, after the shutdown.
    auto gate = std::make_shared<testsupport::ResponseGate>();
    server_.on("GET", kUpdatesPath, [gate](const RecordedRequest&) {
        auto response = HttpResponse::text(
            200, R"({"sinceMillis":5,"issuesWithComments":[{"key":"QAX-5","comments":[]}]})",
            "application/json");
        response.hold = gate;
        return response;
    });
    bool received = false;
    // Registered with this as its owner and removed before the test ends, as the handler holds a
    // reference to received.
    platform::NotificationCenter::defaultCenter().addObserver(
        kFCReceivedCommentsNotification, nullptr, [&](const platform::Notification&) { received = true; },
        this);
    FC::instance().pinger()->sendPing();
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return countOf(kUpdatesPath) == 1; }));
    FC::instance().shutDown();
    gate->release();
    spin();
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    // The answer released after the shutdown posts no comments and stores no ping time.
    EXPECT_FALSE(received);
    EXPECT_FALSE(platform::UserDefaults::standardUserDefaults().stringForKey(kFCLastSuccessfulPingTimeKey));
}

}  // namespace
