// One part of an upload: its form key, file name (which may hold one integer placeholder for the
// part's index), MIME type, kind and bytes. Archived with its queue item (FCQueueItem.h).
#pragma once

#include "platform/Value.h"

#include <optional>
#include <string>

class FCAttachmentItem {
public:
    // Kinds of parts, as the tracker's upload expects them.
    enum Type : int { kVoiceNote = 1, kImage = 2, kPayload = 4, kIssue = 5 };

    FCAttachmentItem(std::string name, platform::Value::Data data, int type, std::string contentType,
                     std::optional<std::string> filenameFormat);

    // The keyed archive: "name", "filenameFormat", "contentType", "type" (an integer) and "data".
    platform::Value::Dictionary encode() const;
    // An item from its archive; a missing key or one of another type leaves that field empty.
    // nullopt when the archive is not a dictionary.
    static std::optional<FCAttachmentItem> decode(const platform::Value& archive);

    const std::string& name() const { return name_; }
    const std::optional<std::string>& filenameFormat() const { return filenameFormat_; }
    const std::string& contentType() const { return contentType_; }
    int type() const { return type_; }
    const platform::Value::Data& data() const { return data_; }

    friend bool operator==(const FCAttachmentItem&, const FCAttachmentItem&) = default;

private:
    std::string name_;
    std::optional<std::string> filenameFormat_;  // none: the part is not sent
    std::string contentType_;
    int type_ = 0;
    platform::Value::Data data_;
};
