// One item of the send queue: a new issue ("CREATE") or a reply to one ("REPLY") with the parts
// to upload, the issue's own JSON first. Each item is archived in a file of its own in the outbox (a
// binary property list of its keyed archive) until it is sent; the outbox (FCRequestQueue.h) reads and
// writes the file, this class makes and reads its bytes.
#pragma once

#include "feedback/FCAttachmentItem.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class FCQueueItem {
public:
    // The largest file of an item: it is read back whole before every upload, so an item that would
    // need more is refused when it is written, never kept to fail later.
    static constexpr std::size_t kMaxFileBytes = std::size_t{64} << 20;
    // What its attachments may come to together: the rest of kMaxFileBytes is room enough for the
    // issue's own JSON and the archive around the parts.
    static constexpr std::size_t kMaxAttachmentBytes = kMaxFileBytes - (std::size_t{1} << 20);

    FCQueueItem(std::string uuid, std::string type, std::vector<FCAttachmentItem> attachments,
                std::optional<std::string> issueKey);

    // "fc-" and a new UUID.
    static std::string generateUniqueId();
    // Whether id has the form generateUniqueId gives ("fc-", then letters, digits and dashes): only
    // such an id names a file of the outbox, as the index and the items are files a person can replace.
    static bool isItemId(std::string_view id);

    // The item archived in bytes (a file's), or nullopt when they are damaged, past kMaxFileBytes or
    // hold no item. Fields missing from the archive, or of another type, come back empty.
    static std::optional<FCQueueItem> fromArchive(std::string_view bytes);
    // The bytes of the item's file; nullopt with *error (one line) when it cannot be archived or would
    // take more than kMaxFileBytes.
    std::optional<std::string> archive(std::string* error = nullptr) const;

    const std::string& uuid() const { return uuid_; }
    const std::string& type() const { return type_; }
    const std::vector<FCAttachmentItem>& attachments() const { return attachments_; }
    // Key of the issue replied to; none for a new issue.
    const std::optional<std::string>& originalIssueKey() const { return originalIssueKey_; }

private:
    std::string uuid_;
    std::string type_;
    std::vector<FCAttachmentItem> attachments_;
    std::optional<std::string> originalIssueKey_;
};
