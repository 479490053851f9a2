/*
 * Polls the tracker for changes to this installation's issues and comments, then passes the answer
 * to the inbox and the send queue. start arms a one-shot two-second timer on the main run loop,
 * but only when the inbox holds an issue. When it fires, sendPing builds the updates URL from the
 * client's settings and the stored sinceMillis, and starts an asynchronous request with this
 * object as delegate. requestFinished hands the answer to handleAnswer. handleAnswer drops queued
 * items the tracker already has, gives the JSON to the inbox, stores the new starting point and
 * flushes the queue. waiting_ stays true from a send until the delegate hears the result.
 */
#include "feedback/FCPing.h"

#include "feedback/FC.h"
#include "feedback/FCIssueStore.h"
#include "feedback/FCLogLine.h"
#include "feedback/FCRequestQueue.h"
#include "feedback/FCTransport.h"
#include "feedback/JsonCoding.h"
#include "http/HttpDownloadCache.h"
#include "net/Url.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"

#include <chrono>
#include <set>
#include <string>

namespace {

// The request ids of the issues and comments a ping answer reports, read as the inbox reads them.
std::set<std::string> requestIdsIn(const platform::Value& answer) {
    std::set<std::string> ids;
    const auto add = [&ids](const std::optional<std::string>& id) {
        if (id && !id->empty()) ids.insert(*id);
    };
    // A missing or non-array issuesWithComments gives an empty set, so a malformed answer deletes
    // nothing from the queue.
    const platform::Value& issues = answer["issuesWithComments"];
    if (!issues.isArray()) return ids;
    for (const platform::Value& issue : issues.asArray()) {
        if (!issue.isDictionary()) continue;
        // The issue's own request id and each of its comments' ids are collected; entries that are
        // not dictionaries are skipped.
        add(FCIssue(issue.asDictionary()).requestId());
        if (const platform::Value& comments = issue["comments"]; comments.isArray())
            for (const platform::Value& comment : comments.asArray())
                if (comment.isDictionary())
                    add(FCComment::newCommentFromDict(comment.asDictionary()).requestId());
    }
    return ids;
}

}  // namespace

// The request is detached before it is cancelled, so one ending during teardown cannot call back
// into a destroyed object; a finished one needs no cancel.
FCPing::~FCPing() {
    if (timer_) timer_->invalidate();
    if (request_) {
        request_->setDelegate(nullptr);
        if (!request_->isFinished()) request_->cancel();
    }
}

void FCPing::stop() {
    if (timer_) timer_->invalidate();
    timer_.reset();
    if (!request_) return;
    request_->setDelegate(nullptr);
    request_->cancel();
    // Waiting ensures the network layer has ended the request before it is released, so no answer
    // arrives afterwards.
    request_->waitUntilFinished();
    request_.reset();
    waiting_ = false;
}

void FCPing::start() {
    auto* store = FCIssueStore::instance();
    // No inbox, or an empty one, leaves nothing to ask about, so no timer is armed.
    if (!store || store->count() == 0) return;
    // Re-arming replaces a pending timer, so several starts within two seconds send one ping.
    if (timer_) timer_->invalidate();
    timer_ =
        platform::Timer::create(std::chrono::seconds(2), false, [this](platform::Timer&) { sendPing(); });
    platform::RunLoop::main().addTimer(timer_);
}

void FCPing::sendPing() {
    auto& fc = FC::instance();
    auto base = fc.url();
    if (!base) return;
    auto url = platform::net::Url::parse(*base);
    if (!url) return;
    auto& defaults = platform::UserDefaults::standardUserDefaults();
    // Without a stored starting point the ping asks from 0, that is, for every update the tracker
    // holds.
    const auto since = defaults.stringForKey(kFCLastSuccessfulPingTimeKey).value_or("0");
    auto query = FCTransport::encodeParameters({{"project", fc.getProject()},
                                                {"uuid", fc.getUUID()},
                                                {"apikey", fc.getApiKey()},
                                                {"sinceMillis", since}});
    // The path is resolved relative to the base URL; a base ending in "/" keeps its last path
    // segment.
    auto target = url->resolve("rest/mconnect/" + fc.getAPIVersion() + "/issue/updates?" + *query);
    if (!target) return;
    // The earlier request is only detached, not cancelled: its late answer no longer reaches this
    // object.
    if (request_) request_->setDelegate(nullptr);
    request_ = HttpRequest::requestWithURL(*target, &HttpDownloadCache::sharedCache());
    request_->setTimeOutSeconds(60);
    // The tracker speaks JSON: UTF-8 unless its answer names another charset.
    request_->setDefaultResponseEncoding(platform::kUTF8StringEncoding);
    request_->setAllowCompressedResponse(true);
    request_->setMaximumResponseDataSize(kFCReplyLimit);
    request_->setShouldAttemptPersistentConnection(false);
    request_->setDelegate(this);
    // Set before the start, so a delegate call that comes at once still finds it true and clears
    // it.
    waiting_ = true;
    request_->startAsynchronous();
}

void FCPing::requestFinished(HttpRequest& request) {
    handleAnswer(request);
    // Cleared only after handling, so waitingForAnswer stays true while the answer is applied.
    waiting_ = false;
}

void FCPing::handleAnswer(HttpRequest& request) {
    const auto text = request.responseString();
    if (const auto data = request.responseData(); !text && data && !data->empty()) {
        // Bytes that are not text in the answer's charset: nothing in them can be trusted.
        fcLogLine(__LINE__, __func__, "Response from tracker is not valid text; ignored");
        return;
    }
    const auto body = text.value_or("");
    // Empty bodies and the literal "null" are rejected here, and in these cases the queue is not
    // flushed.
    if (body.empty() || body == "null") {
        fcLogLine(__LINE__, __func__, "Invalid, empty response from tracker: " + body);
        return;
    }
    // A status of 300 or more is logged with its body and nothing is applied, but the queue is
    // still flushed below.
    if (request.responseStatusCode() >= 300) {
        fcLogLine(__LINE__, __func__, "Error request comments and issues: " + body);
    } else if (auto json = JSONValue(body); json && json->isDictionary()) {
        // Before the flush below: an item the tracker reports already goes no more.
        FCRequestQueue::sharedInstance().deleteItemsTheTrackerHas(requestIdsIn(*json));
        auto* store = FCIssueStore::instance();
        // The starting point moves on only when the inbox took the answer: else the next ping asks again.
        if (store && store->updateWithData(*json)) {
            platform::NotificationCenter::defaultCenter().post(kFCReceivedCommentsNotification, this);
            // When sinceMillis is absent or not convertible, the old starting point stays.
            if (auto since = (*json)["sinceMillis"].toString())
                platform::UserDefaults::standardUserDefaults().setString(*since,
                                                                         kFCLastSuccessfulPingTimeKey);
        }
    }
    // This is reached after an error status or non-dictionary JSON too, so queued items are
    // retried after every readable answer.
    FCRequestQueue::sharedInstance().flushQueue();
}
