// The reply ping: asks the tracker for every issue and comment of this installation that changed
// since the last answer the inbox took, two seconds after each activation, while the inbox holds
// an issue. The answer replaces the inbox (FCIssueStore.h) and lets the send queue flush.
#pragma once

#include "feedback/FeedbackNotifications.h"
#include "http/HttpRequest.h"
#include "http/HttpRequestDelegate.h"
#include "platform/RunLoop.h"

#include <memory>

inline constexpr const char* kFCLastSuccessfulPingTimeKey = "kFCLastSuccessfulPingTime";

class FCPing : public HttpRequestDelegate {
public:
    FCPing() = default;
    ~FCPing() override;
    FCPing(const FCPing&) = delete;
    FCPing& operator=(const FCPing&) = delete;

    // Arms the ping for two seconds from now when the inbox holds an issue.
    void start();
    void sendPing();
    // Disarms the ping and cancels the request on its way, waiting until the network layer has
    // ended it; its answer is then dropped.
    void stop();

    // A ping was sent and its answer, or its failure, is not handled yet.
    bool waitingForAnswer() const { return waiting_; }

    void requestFinished(HttpRequest& request) override;
    void requestFailed(HttpRequest&) override { waiting_ = false; }

private:
    void handleAnswer(HttpRequest& request);

    std::shared_ptr<platform::Timer> timer_;
    std::shared_ptr<HttpRequest> request_;
    bool waiting_ = false;
};
