// The fixture of the send-queue and transport tests: a home of its own, virtual time, the facade
// configured against a tracker stand-in on 127.0.0.1 whose host a scripted reachability service
// reports, and a fresh queue and inbox for every test.
#pragma once

#include "LogCapture.h"
#include "feedback/FC.h"
#include "feedback/FCIssueStore.h"
#include "feedback/FCRequestQueue.h"
#include "feedback/FCTransport.h"
#include "http/HttpRequest.h"
#include "net/HttpReadStream.h"
#include "platform/Clock.h"
#include "platform/UserDefaults.h"
#include "support/TempHome.h"
#include "support/net/LoopbackHttpServer.h"
#include "support/net/ScriptedReachability.h"

#include <gtest/gtest.h>

#include <regex>

namespace fctesting {

using testsupport::HttpResponse;
using testsupport::RecordedRequest;

// name and filename of each multipart part, in order.
inline std::vector<std::pair<std::string, std::string>> partsOf(const RecordedRequest& request) {
    std::vector<std::pair<std::string, std::string>> parts;
    static const std::regex disposition(
        R"re(Content-Disposition: form-data; name="([^"]*)"; filename="([^"]*)")re");
    const auto body = request.bodyText();
    for (std::sregex_iterator it(body.begin(), body.end(), disposition), end; it != end; ++it)
        parts.emplace_back((*it)[1], (*it)[2]);
    return parts;
}

inline std::string queryValue(const RecordedRequest& request, const std::string& key) {
    const auto at = request.target.find('?');
    if (at == std::string::npos) return "<none>";
    const std::string query = "&" + request.target.substr(at + 1) + "&";
    const auto from = query.find("&" + key + "=");
    if (from == std::string::npos) return "<none>";
    const auto start = from + key.size() + 2;
    return query.substr(start, query.find('&', start) - start);
}

class FeedbackNetTest : public ::testing::Test {
protected:
    static constexpr const char* kCreatePath = "/tracker/rest/mconnect/1.0/issue/create";

    FeedbackNetTest() {
        resetAll();
        platform::net::ReachabilityService::setShared(reachability_);
        setReachable(true);
        // Crash capture stays off here: the crash tests switch it on in a process of their own.
        FCOptions options;
        options.setUrl(server_.url("/tracker"));
        options.setProjectKey("QAX");
        options.setApiKey("key&=1");
        options.setCrashReportingEnabled(false);
        FC::instance().configureWithOptions(options);
    }
    ~FeedbackNetTest() override {
        FCRequestQueue::resetForTesting();
        platform::Clock::advance(std::chrono::hours(1));
        HttpRequest::expirePersistentConnections();
        platform::net::HttpReadStream::closeIdleConnections();
        resetAll();
        platform::net::ReachabilityService::setShared(nullptr);
    }

    static void resetAll() {
        FCRequestQueue::resetForTesting();
        FCIssueStore::resetForTesting();
        FC::resetForTesting();
        platform::UserDefaults::standardUserDefaults().resetForTesting();
    }

    void setReachable(bool on) {
        reachability_->setFlags("127.0.0.1",
                                on ? std::optional<std::uint32_t>(platform::net::kReachabilityFlagReachable)
                                   : std::optional<std::uint32_t>(0));
    }

    // Answers create requests with the issue the tracker made of it.
    void answerCreate(int status = 200, std::string body = "") {
        server_.on("POST", kCreatePath, [status, body](const RecordedRequest& request) {
            if (!body.empty() || status != 200) return HttpResponse::text(status, body);
            const auto id = request.header("-x-fc-requestid").value_or("");
            return HttpResponse::text(200,
                                      R"({"key":"QAX-7","uuid":")" + id + R"(","summary":"from tracker"})",
                                      "application/json");
        });
    }

    FCRequestQueue& queue() { return FCRequestQueue::sharedInstance(); }

    // A new issue queued without flushing; its id.
    std::string queueIssue(std::vector<FCAttachmentItem> attachments = {}) {
        auto item = queue().issueTransport().qeueItemWith("it broke", attachments,
                                                          {{"summary", platform::Value("s")}}, std::nullopt);
        EXPECT_TRUE(queue().addItem(item));
        return item.uuid();
    }

    // Flushes and waits until the queue holds no upload and the item is no longer started.
    void flushAndSettle(const std::string& itemId) {
        queue().flushQueue();
        ASSERT_TRUE(testsupport::runLoopUntil([&] {
            return queue().requestStatusFor(itemId) != FCRequestQueue::kStatusStarted &&
                   queue().requestStatusFor(itemId) != FCRequestQueue::kStatusQueued;
        }));
    }

    platform::VirtualTimeScope virtualTime_;
    testsupport::TempHome home_;
    std::shared_ptr<testsupport::ScriptedReachability> reachability_ =
        std::make_shared<testsupport::ScriptedReachability>();
    testsupport::LoopbackHttpServer server_;
};

}  // namespace fctesting
