/*
 * Turns feedback reports and replies into queued multipart uploads to the tracker, and settles
 * each upload's answer. makeItem merges the description and metadata into the params, mends their
 * strings to UTF-8, and puts them as an "issue" JSON part ahead of the attachments; enqueue hands
 * that item to the shared FCRequestQueue and tells the delegate. requestFromItem turns a queued
 * item into a form-data request whose URL each subclass builds through makeUrlFor and resolve, and
 * which carries the item's uuid both as a header and in userInfo. requestFinished and
 * requestFailed read that uuid back, tell the queue whether the item was taken, interrupted,
 * refused for its credentials, set aside or failed once, and pass the outcome to the delegate,
 * which mirrors it into FCIssueStore and posts a notification.
 */
#include "feedback/FCTransport.h"
#include "feedback/FCLocalized.h"

#include "feedback/FC.h"
#include "feedback/FCIssueStore.h"
#include "feedback/FCLogLine.h"
#include "feedback/FCRequestQueue.h"
#include "feedback/JsonCoding.h"
#include "http/HttpHeaders.h"
#include "http/HttpRequestErrors.h"
#include "net/Url.h"
#include "platform/Alert.h"
#include "platform/Bundle.h"
#include "platform/Clock.h"
#include "platform/KillPoint.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/Text.h"

#include <cstdio>

namespace {

// The format with index in place of its one integer placeholder ("%d", "%i" or "%u"); a format
// without one is used as it stands.
std::string fileNameFor(const std::string& format, int index) {
    // Placeholders are tried in this order and only the first occurrence of the first one found is
    // replaced: "crash-%d.log" with index 2 gives "crash-2.log".
    for (const char* placeholder : {"%d", "%i", "%u"}) {
        auto at = format.find(placeholder);
        if (at != std::string::npos)
            return format.substr(0, at) + std::to_string(index) + format.substr(at + 2);
    }
    return format;
}

// The userInfo key under which requestFromItem stores the uuid and requestIdOf reads it back.
constexpr const char* kRequestIdKey = "requestId";

// The item an upload carries. Kept beside the request, not only in its header: a redirect that turns
// the upload into a GET drops the headers, and the item would stay "sending".
std::string requestIdOf(const HttpRequest& request) {
    // The userInfo entry wins, then the header; with neither the id is the empty string, which is
    // what the queue is then called with.
    const auto info = request.userInfo();
    if (auto found = info.find(kRequestIdKey); found != info.end() && found->second.isString())
        return found->second.string();
    return headerValue(request.requestHeaders(), kFCRequestIdHeader).value_or("");
}

// An answer that refuses who sends (the project or the API key), not what is sent: the same item goes
// once the settings are right. A tracker may say so with 400 and words that name what it refused.
bool refusesCredentials(int status, std::string_view answer) {
    // 401 and 403 count as a credential refusal whatever the body says.
    if (status == 401 || status == 403) return true;
    if (status != 400) return false;
    // Only the first 256 characters are searched: a 400 saying "Invalid ApiKey" lowers to "invalid
    // apikey" and matches, and any 400 whose text names "project" counts too.
    const std::string lower = platform::net::asciiLowercase(answer.substr(0, 256));
    for (const char* word : {"apikey", "api key", "api-key", "api_key", "project"})
        if (lower.find(word) != std::string::npos) return true;
    return false;
}

// An answer that refuses the item itself (its form, size or content), not the key, the address, the
// moment or the load: the same item would be refused at every attempt.
bool refusesForGood(int status) {
    // Only 4xx answers can be final; 5xx and everything else are retried. A 413 gives true, a 429
    // false.
    if (status < 400 || status >= 500) return false;
    switch (status) {
        case 401:  // unauthorised
        case 403:  // forbidden: the key
        case 404:  // the address, or a reply's issue gone (its delegate's business)
        case 407:  // proxy login
        case 408:  // time-out
        case 421:  // misdirected
        case 425:  // too early
        case 429:  // too many requests
            return false;
        default:
            return true;
    }
}

// The value with every string in it made well-formed UTF-8 (ill-formed bytes as U+FFFD); counts the
// strings it mended in *mended.
platform::Value wellFormed(const platform::Value& value, int* mended) {
    // A valid string comes back unchanged; the counter rises once per mended string, not once per
    // bad byte.
    if (value.isString()) {
        if (platform::isValidUtf8(value.string())) return value;
        ++*mended;
        return platform::Value(platform::utf8FromUtf16(platform::utf16FromUtf8(value.string())));
    }
    if (value.isArray()) {
        platform::Value::Array array;
        for (const auto& element : value.asArray()) array.push_back(wellFormed(element, mended));
        return platform::Value(std::move(array));
    }
    if (value.isDictionary()) {
        platform::Value::Dictionary dictionary;
        // Only the values are checked; dictionary keys are copied as they are.
        for (const auto& [key, element] : value.asDictionary()) dictionary[key] = wellFormed(element, mended);
        return platform::Value(std::move(dictionary));
    }
    // Numbers, booleans and other non-text values pass through untouched.
    return value;
}

}  // namespace

FCTransport::FCTransport(std::unique_ptr<FCTransportDelegate> delegate) : delegate_(std::move(delegate)) {}

FCTransport::~FCTransport() = default;

// The base transport makes no URL, so requestFromItem logs and returns null for it.
std::optional<std::string> FCTransport::makeUrlFor(const std::optional<std::string>&) const {
    return std::nullopt;
}

// No base URL, one that does not parse or is not absolute, or a failed resolution all give
// nullopt.
std::optional<std::string> FCTransport::resolve(const std::string& path) {
    auto base = FC::instance().url();
    if (!base) return std::nullopt;
    auto url = platform::net::Url::parse(*base);
    if (!url || !url->isAbsolute()) return std::nullopt;
    auto resolved = url->resolve(path);
    if (!resolved) return std::nullopt;
    return resolved->absoluteString();
}

std::optional<std::string> FCIssueTransport::makeUrlFor(const std::optional<std::string>&) const {
    // The issue key is ignored: a new issue always goes to the create path, with project and
    // apikey in the query.
    return resolve("rest/mconnect/" + FC::instance().getAPIVersion() + "/issue/create?" +
                   encodeCommonParameters());
}

std::optional<std::string> FCReplyTransport::makeUrlFor(const std::optional<std::string>& issueKey) const {
    // The key comes from the tracker: it names one path segment and nothing else.
    if (!issueKey || issueKey->empty() || *issueKey == "." || *issueKey == "..") return std::nullopt;
    // Escaping keeps any slash inside the key from adding segments; "." and ".." are refused above
    // because a dot segment would climb the path when resolved.
    return resolve("rest/mconnect/" + FC::instance().getAPIVersion() + "/issue/comment/" +
                   platform::net::percentEscape(*issueKey) + "?" + encodeCommonParameters());
}

FCQueueItem FCTransport::qeueItemWith(const std::string& description,
                                      const std::vector<FCAttachmentItem>& attachments,
                                      platform::Value::Dictionary params,
                                      const std::optional<std::string>& issueKey) {
    // Builds the item without queueing it; the delegate is told on each call, and the caller
    // queues the returned item.
    auto made = makeItem(description, attachments, std::move(params), issueKey);
    if (delegate_) delegate_->transportWillSend(made.issueJson, made.item.uuid(), issueKey);
    return std::move(made.item);
}

std::optional<std::string> FCTransport::enqueue(const std::string& description,
                                                const std::vector<FCAttachmentItem>& attachments,
                                                platform::Value::Dictionary params,
                                                const std::optional<std::string>& issueKey,
                                                std::string* error, FCRequestQueue::Added* added,
                                                const std::optional<std::string>& requestId) {
    // A given requestId keeps the uuid of an earlier attempt, so the same item is queued again
    // rather than a new one.
    auto made = makeItem(description, attachments, std::move(params), issueKey, requestId);
    // Refused stands if addItem leaves the outcome unset.
    FCRequestQueue::Added outcome = FCRequestQueue::Added::Refused;
    const bool queued = FCRequestQueue::sharedInstance().addItem(made.item, error, &outcome);
    if (added) *added = outcome;
    // Shown once, from when it is kept: an item queued before (a crash report queued again after a
    // kill) is shown already.
    if (delegate_ &&
        (outcome == FCRequestQueue::Added::Queued || outcome == FCRequestQueue::Added::KeptForLater))
        delegate_->transportWillSend(made.issueJson, made.item.uuid(), issueKey);
    // The uuid is returned only when addItem reports success.
    if (!queued) return std::nullopt;
    return made.item.uuid();
}

FCTransport::MadeItem FCTransport::makeItem(const std::string& description,
                                            const std::vector<FCAttachmentItem>& attachments,
                                            platform::Value::Dictionary params,
                                            const std::optional<std::string>& issueKey,
                                            const std::optional<std::string>& requestId) const {
    // Metadata is merged after the description, so a metadata key of the same name, "description"
    // included, overwrites it.
    params["description"] = platform::Value(description);
    for (auto& [key, value] : FC::instance().getMetaData()) params[key] = value;
    // The tracker reads UTF-8 only: text that is not would be refused at every attempt.
    int mended = 0;
    const platform::Value issue = wellFormed(platform::Value(std::move(params)), &mended);
    if (mended > 0)
        fcLogLine(__LINE__, __func__,
                  "Text that is not UTF-8 in " + std::to_string(mended) +
                      " field(s) of the issue; its ill-formed bytes go as U+FFFD.");
    // A value that cannot be serialised goes as "{}".
    const std::string json = JSONRepresentation(issue).value_or("{}");
    std::vector<FCAttachmentItem> parts;
    // The issue part comes first, typed kIssue, with a file name that has no placeholder, so
    // addAllAttachments sends it under "issue" as it stands.
    parts.emplace_back("issue", platform::Value::Data(json.begin(), json.end()), FCAttachmentItem::kIssue,
                       "application/json", "issue.json");
    parts.insert(parts.end(), attachments.begin(), attachments.end());
    // A transport without a type gives the item an empty type.
    return {FCQueueItem(requestId.value_or(FCQueueItem::generateUniqueId()), getType().value_or(""),
                        std::move(parts), issueKey),
            json};
}

void FCTransport::sayThankYou() {
    auto& fc = FC::instance();
    std::string name = fc.getAppName();
    // The project name stands in when the app has no name.
    if (name.empty()) name = fc.getProject();
    std::string format = fcLocalized("FCFeedbackReceived");
    // Only the first "%@" in the localised text is replaced.
    auto at = format.find("%@");
    if (at != std::string::npos) format.replace(at, 2, name);
    platform::Alert::create(fcLocalized("Thank You"), format, nullptr, std::string("OK"))->show();
}

std::shared_ptr<HttpFormDataRequest> FCTransport::requestFromItem(const FCQueueItem& item) {
    // The URL depends on the item's original issue key; without one a reply cannot be built and
    // the item gets no request.
    auto url = makeUrlFor(item.originalIssueKey());
    if (!url) {
        fcLogLine(__LINE__, __func__,
                  "Invalid URL made for original issue key: " + item.originalIssueKey().value_or("(null)"));
        return nullptr;
    }
    auto request = HttpFormDataRequest::requestWithURL(std::string_view(*url));
    addAllAttachments(item.attachments(), *request);
    request->setShouldContinueWhenAppEntersBackground(true);
    request->addRequestHeader(kFCRequestIdHeader, item.uuid());
    request->setUserInfo({{kRequestIdKey, platform::Value(item.uuid())}});
    // Makes requestFinished and requestFailed below the ones that settle this upload.
    request->setDelegate(this);
    request->setShouldAttemptPersistentConnection(false);
    request->setTimeOutSeconds(30);
    request->setMaximumResponseDataSize(kFCReplyLimit);
    // The tracker speaks JSON: UTF-8 unless its answer names another charset.
    request->setDefaultResponseEncoding(platform::kUTF8StringEncoding);
    return request;
}

void FCTransport::addAllAttachments(const std::vector<FCAttachmentItem>& attachments,
                                    HttpFormDataRequest& request) {
    // The index counts every attachment, the skipped ones too, so the issue part is 0 and a
    // screenshot after it with format "shot-%d.png" becomes "shot-1.png" in field "screenshot-1".
    int index = 0;
    for (const auto& attachment : attachments) {
        const int i = index++;
        // An attachment without a file-name format is not sent.
        if (!attachment.filenameFormat()) continue;
        const auto fileName = fileNameFor(*attachment.filenameFormat(), i);
        HttpData data(attachment.data().begin(), attachment.data().end());
        // Payload and issue parts keep their own field name; the others get "-index" so several of
        // one name stay apart.
        if (attachment.type() == FCAttachmentItem::kPayload || attachment.type() == FCAttachmentItem::kIssue)
            request.setData(std::move(data), fileName, attachment.contentType(), attachment.name());
        else
            request.addData(std::move(data), fileName, attachment.contentType(),
                            attachment.name() + "-" + std::to_string(i));
    }
}

std::string FCTransport::encodeCommonParameters() {
    auto& fc = FC::instance();
    // encodeParameters gives nullopt only for an empty list, so with these two pairs the
    // dereference holds.
    return *encodeParameters({{"project", fc.getProject()}, {"apikey", fc.getApiKey()}});
}

std::optional<std::string> FCTransport::encodeParameters(
    const std::vector<std::pair<std::string, std::string>>& pairs) {
    // An empty list gives no query at all rather than an empty string.
    if (pairs.empty()) return std::nullopt;
    std::string query;
    for (const auto& [key, value] : pairs) {
        if (!query.empty()) query += "&";
        // Pairs keep their order, giving "project=…&apikey=…"; keys are escaped directly, values
        // through newEncodedValue.
        query += platform::net::percentEscape(key) + "=" + newEncodedValue(value);
    }
    return query;
}

std::string FCTransport::newEncodedValue(const std::string& value) {
    return platform::net::percentEscape(value);
}

void FCTransport::requestFinished(HttpRequest& request) {
    // Reached once the answer is in, before the queue or the delegate learns of it.
    platform::killPoint("queue.answered");
    const auto requestId = requestIdOf(request);
    const auto body = request.responseString().value_or("");
    // Anything but a JSON object under 300 (a captive portal's page, say) is no answer of the tracker.
    const auto json = request.responseStatusCode() < 300 ? JSONValue(body) : std::nullopt;
    if (!json || !json->isDictionary()) {
        requestFailed(request);
        return;
    }
    // The delegate records the answer before the queue drops the item.
    if (delegate_) delegate_->transportDidFinish(body, requestId);
    FCRequestQueue::sharedInstance().itemTaken(requestId);
}

void FCTransport::requestFailed(HttpRequest& request) {
    const auto requestId = requestIdOf(request);
    // Cut short here (the program ends): the tracker refused nothing, and no attempt is counted.
    if (const auto& error = request.error();
        error && error->domain() == kHttpRequestErrorDomain && error->code() == RequestErrorCancelled) {
        FCRequestQueue::sharedInstance().uploadInterrupted(requestId);
        return;
    }
    const int status = request.responseStatusCode();
    // Credentials are checked first: a 400 that names the key would otherwise count as final and
    // be set aside.
    if (refusesCredentials(status, request.responseString().value_or("")))
        FCRequestQueue::sharedInstance().credentialsRefused(requestId, status);
    else if (refusesForGood(status))
        FCRequestQueue::sharedInstance().setItemAside(requestId, status);
    else
        FCRequestQueue::sharedInstance().updateItem(requestId, FCRequestQueue::kStatusFailed, 1);
    // Every outcome but the cancelled one reaches the delegate, with the status code it needs to
    // tell a 404 apart.
    if (delegate_)
        delegate_->transportDidFinishWithError(request.error(), request.responseStatusCode(), requestId);
}

bool FCIssueTransport::send(const std::optional<std::string>& summary, const std::string& description,
                            const std::vector<FCAttachmentItem>& attachments, std::string* error) {
    // The thank-you follows a successful queueing, not the upload, which happens later.
    if (!queueIssue(summary, description, attachments, error)) return false;
    sayThankYou();
    return true;
}

std::optional<std::string> FCIssueTransport::queueIssue(const std::optional<std::string>& summary,
                                                        const std::string& description,
                                                        const std::vector<FCAttachmentItem>& attachments,
                                                        std::string* error, FCRequestQueue::Added* added) {
    auto& fc = FC::instance();
    platform::Value::Dictionary params;
    if (summary) params["summary"] = platform::Value(*summary);
    platform::Value::Array components;
    // The components list is always sent, empty if none are configured.
    for (const auto& component : fc.components()) components.emplace_back(component);
    params["components"] = platform::Value(std::move(components));
    params["type"] = platform::Value(fc.issueTypeNameFor(FC::kIssueKindFeedback, "Bug"));
    // No issue key: the item goes to the create path as a new issue.
    auto id = enqueue(description, attachments, std::move(params), std::nullopt, error, added);
    // The queue is flushed only when the item was queued.
    if (id) FCRequestQueue::sharedInstance().flushQueue();
    return id;
}

bool FCReplyTransport::sendReply(const FCIssue& issue, const std::string& description,
                                 const std::vector<FCAttachmentItem>& attachments, std::string* error) {
    // No extra params; the issue's key routes the upload to that issue's comment path. Unlike
    // send, no thank-you is shown.
    if (!enqueue(description, attachments, {}, issue.key(), error)) return false;
    FCRequestQueue::sharedInstance().flushQueue();
    return true;
}

// --- Delegates ---

void FCCreateIssueDelegate::transportWillSend(const std::string& issueJson, const std::string& requestId,
                                              const std::optional<std::string>&) {
    // The issue is stored from the JSON being sent and keyed by the request id, so it shows before
    // the tracker answers.
    auto issue = FCIssue::issueWith(issueJson, requestId);
    issue.setHasUpdates(false);
    const auto now = platform::Clock::currentDate();
    issue.setDateCreated(now);
    issue.setDateUpdated(now);
    if (auto* store = FCIssueStore::instance()) store->insertIssue(issue);
    platform::NotificationCenter::defaultCenter().post(kFCIssueUpdatedNotification);
}

void FCCreateIssueDelegate::transportDidFinish(const std::string& response, const std::string& requestId) {
    // The answer replaces the record kept under this request id, or is inserted when none exists.
    auto issue = FCIssue::issueWith(response, requestId);
    if (auto* store = FCIssueStore::instance()) {
        if (store->issueExistsIssueByUUID(requestId))
            store->updateIssueByUUID(issue);
        else
            store->insertOrUpdateIssue(issue);
    }
    platform::NotificationCenter::defaultCenter().post(kFCIssueUpdatedNotification);
}

void FCCreateIssueDelegate::transportDidFinishWithError(const std::optional<platform::Error>&, int,
                                                        const std::string&) {
    // The stored issue is left as it is; only listeners are told.
    platform::NotificationCenter::defaultCenter().post(kFCIssueUpdatedNotification);
}

void FCReplyDelegate::transportWillSend(const std::string& issueJson, const std::string& requestId,
                                        const std::optional<std::string>& issueKey) {
    // The comment body is the sent description, or empty when the JSON does not parse or has none.
    std::string body;
    if (auto json = JSONValue(issueJson); json && json->isDictionary())
        body = json->asDictionary().count("description")
                   ? json->operator[]("description").toString().value_or("")
                   : "";
    // Stored at once under the request id, so the reply shows before the tracker answers.
    FCComment comment("trackerconnectuser", true, body, platform::Clock::currentDate(), requestId);
    if (auto* store = FCIssueStore::instance()) store->insertComment(comment, issueKey.value_or(""));
    platform::NotificationCenter::defaultCenter().post(kFCNewCommentCreatedNotification);
}

void FCReplyDelegate::transportDidFinish(const std::string& response, const std::string& requestId) {
    auto* store = FCIssueStore::instance();
    // Nothing is added when a comment with this request id is already stored, such as the one
    // transportWillSend inserted.
    if (!store || store->commentExistsIssueByUUID(requestId)) return;
    auto json = JSONValue(response);
    if (!json || !json->isDictionary()) return;
    auto comment = FCComment::newCommentFromDict(json->asDictionary());
    comment.setRequestId(requestId);
    // The issue key is taken from the answer, empty if it is missing.
    store->insertComment(comment, (*json)["issueKey"].toString().value_or(""));
    platform::NotificationCenter::defaultCenter().post(kFCNewCommentCreatedNotification);
}

void FCReplyDelegate::transportDidFinishWithError(const std::optional<platform::Error>&, int statusCode,
                                                  const std::string& requestId) {
    // Only a 404 is handled: the issue the reply was meant for is treated as deleted on the
    // tracker.
    if (statusCode != 404) return;
    auto& queue = FCRequestQueue::sharedInstance();
    // The item is read before it is deleted, for the issue key the notice is filed under.
    auto item = queue.getItem(requestId);
    FCComment comment("fc", false, fcLocalized("FCDeletedIssueMessage"), platform::Clock::currentDate(),
                      requestId);
    if (auto* store = FCIssueStore::instance())
        store->insertComment(comment, item ? item->originalIssueKey().value_or("") : "");
    // requestFailed has already counted a failed attempt for this 404; deleting the item stops any
    // retry.
    queue.deleteItem(requestId);
    platform::NotificationCenter::defaultCenter().post(kFCNewCommentCreatedNotification);
}
