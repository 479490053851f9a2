// Uploads to the issue tracker. A transport turns what the user composed into a queue item (the
// issue's own JSON as the first part, then the attachments) and, when the send queue flushes, into
// a multipart POST; its delegate keeps the inbox (FCIssueStore.h) in step with what was queued and
// what the tracker answered. FCIssueTransport creates issues, FCReplyTransport comments on them.
#pragma once

#include "feedback/FCAttachmentItem.h"
#include "feedback/FCIssue.h"
#include "feedback/FCQueueItem.h"
#include "feedback/FCRequestQueue.h"
#include "feedback/FeedbackNotifications.h"
#include "http/HttpFormDataRequest.h"
#include "http/HttpRequestDelegate.h"
#include "platform/Error.h"
#include "platform/Value.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

inline constexpr const char* kFCRequestIdHeader = "-x-fc-requestid";
// The most a reply of the tracker (an upload's answer, the ping's) may hold, counted as it arrives and
// after gzip unpacks it: a larger one fails like an unreachable tracker, whatever it announces.
inline constexpr std::uint64_t kFCReplyLimit = 4 * 1024 * 1024;

class FCTransportDelegate {
public:
    virtual ~FCTransportDelegate() = default;
    // The item was queued: issueJson is its "issue" part.
    virtual void transportWillSend(const std::string& issueJson, const std::string& requestId,
                                   const std::optional<std::string>& issueKey) = 0;
    // The tracker accepted the upload and answered response (a JSON object).
    virtual void transportDidFinish(const std::string& response, const std::string& requestId) = 0;
    // The upload failed: no connection, or an answer of 300 or more, or not a JSON object.
    virtual void transportDidFinishWithError(const std::optional<platform::Error>&, int /*statusCode*/,
                                             const std::string& /*requestId*/) {}
};

class FCTransport : public HttpRequestDelegate {
public:
    explicit FCTransport(std::unique_ptr<FCTransportDelegate> delegate = nullptr);
    ~FCTransport() override;

    FCTransportDelegate* delegate() const { return delegate_.get(); }

    // The queue item type ("CREATE", "REPLY", "CRASH"); none for the base class.
    virtual std::optional<std::string> getType() const { return std::nullopt; }
    // The upload URL for an item replying to issueKey (none for a new issue).
    virtual std::optional<std::string> makeUrlFor(const std::optional<std::string>& issueKey) const;

    // Sets "description", adds the metadata over params, and makes the item: the "issue" part,
    // then attachments. Tells the delegate before returning.
    FCQueueItem qeueItemWith(const std::string& description, const std::vector<FCAttachmentItem>& attachments,
                             platform::Value::Dictionary params, const std::optional<std::string>& issueKey);
    // The same item added to the send queue, and only once the queue keeps it told to the delegate
    // (the inbox shows it from then on); its id. nullopt with *error (one line) when the queue did not
    // queue it (*added says whether it was kept for later, and shown, or refused, and not shown). With
    // requestId, the item has that id (what it is made from names it), and one queued already under
    // it is left as it is.
    std::optional<std::string> enqueue(const std::string& description,
                                       const std::vector<FCAttachmentItem>& attachments,
                                       platform::Value::Dictionary params,
                                       const std::optional<std::string>& issueKey,
                                       std::string* error = nullptr, FCRequestQueue::Added* added = nullptr,
                                       const std::optional<std::string>& requestId = std::nullopt);
    // The "Thank You" alert.
    void sayThankYou();

    // The upload of item, ready to run; nullptr (logged) when no URL can be made for it.
    std::shared_ptr<HttpFormDataRequest> requestFromItem(const FCQueueItem& item);
    // Each attachment with a file name as one part, its index counted over the whole list.
    static void addAllAttachments(const std::vector<FCAttachmentItem>& attachments,
                                  HttpFormDataRequest& request);

    // "project=…&apikey=…".
    static std::string encodeCommonParameters();
    // "key=value&…" in the given order, each side escaped; nullopt for no pairs.
    static std::optional<std::string> encodeParameters(
        const std::vector<std::pair<std::string, std::string>>& pairs);
    // value percent-escaped in UTF-8, every reserved character included.
    static std::string newEncodedValue(const std::string& value);

    void requestFinished(HttpRequest& request) override;
    void requestFailed(HttpRequest& request) override;

protected:
    // The tracker's path for this transport, resolved against the base URL.
    static std::optional<std::string> resolve(const std::string& path);

private:
    struct MadeItem {
        FCQueueItem item;
        std::string issueJson;  // its "issue" part
    };
    MadeItem makeItem(const std::string& description, const std::vector<FCAttachmentItem>& attachments,
                      platform::Value::Dictionary params, const std::optional<std::string>& issueKey,
                      const std::optional<std::string>& requestId = std::nullopt) const;

    std::unique_ptr<FCTransportDelegate> delegate_;
};

class FCIssueTransport : public FCTransport {
public:
    using FCTransport::FCTransport;
    std::optional<std::string> getType() const override { return "CREATE"; }
    std::optional<std::string> makeUrlFor(const std::optional<std::string>& issueKey) const override;
    // Queues a new issue of the feedback kind, flushes, and thanks the user; false (no thanks) with
    // *error when the queue cannot keep it.
    bool send(const std::optional<std::string>& summary, const std::string& description,
              const std::vector<FCAttachmentItem>& attachments, std::string* error = nullptr);
    // The same without the thanks, for a caller that thanks once the tracker took it; the item's id, or
    // nullopt with *error (and *added) when the queue did not queue it.
    std::optional<std::string> queueIssue(const std::optional<std::string>& summary,
                                          const std::string& description,
                                          const std::vector<FCAttachmentItem>& attachments,
                                          std::string* error = nullptr,
                                          FCRequestQueue::Added* added = nullptr);
};

class FCReplyTransport : public FCTransport {
public:
    using FCTransport::FCTransport;
    std::optional<std::string> getType() const override { return "REPLY"; }
    // The issue key escaped as one path segment; none for an empty, "." or ".." key.
    std::optional<std::string> makeUrlFor(const std::optional<std::string>& issueKey) const override;
    // Queues a reply to issue and flushes; false with *error when the queue cannot keep it.
    bool sendReply(const FCIssue& issue, const std::string& description,
                   const std::vector<FCAttachmentItem>& attachments, std::string* error = nullptr);
};

class FCCreateIssueDelegate : public FCTransportDelegate {
public:
    void transportWillSend(const std::string& issueJson, const std::string& requestId,
                           const std::optional<std::string>& issueKey) override;
    void transportDidFinish(const std::string& response, const std::string& requestId) override;
    void transportDidFinishWithError(const std::optional<platform::Error>&, int statusCode,
                                     const std::string& requestId) override;
};

class FCReplyDelegate : public FCTransportDelegate {
public:
    void transportWillSend(const std::string& issueJson, const std::string& requestId,
                           const std::optional<std::string>& issueKey) override;
    void transportDidFinish(const std::string& response, const std::string& requestId) override;
    void transportDidFinishWithError(const std::optional<platform::Error>&, int statusCode,
                                     const std::string& requestId) override;
};
