// What an application may override in the feedback client. Every answer is optional: nullopt (the
// default) lets the client use its own rule (FC.h).
#pragma once

#include "feedback/FCAttachmentItem.h"
#include "platform/Value.h"

#include <optional>
#include <string>
#include <vector>

// A rectangle of the window in points, origin at the top left (the client itself draws nothing).
struct FCRect {
    float x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const FCRect&, const FCRect&) = default;
};

class FCCustomDataSource {
public:
    virtual ~FCCustomDataSource() = default;

    // The tracker project that receives the feedback.
    virtual std::optional<std::string> project() { return std::nullopt; }
    // Fields sent with every issue; the options' own fields win on equal keys.
    virtual std::optional<platform::Value::Dictionary> customFields() { return std::nullopt; }
    // The project components an issue is filed under.
    virtual std::optional<std::vector<std::string>> components() { return std::nullopt; }
    // The tracker's type name for an issue kind (FC::kIssueKindFeedback, FC::kIssueKindCrash).
    virtual std::optional<std::string> trackerIssueTypeNameFor(int /*kind*/) { return std::nullopt; }
    // Where the new-replies banner comes in from and where it stops.
    virtual std::optional<FCRect> notifierStartFrame() { return std::nullopt; }
    virtual std::optional<FCRect> notifierEndFrame() { return std::nullopt; }
    // One more part for every issue the composer sends.
    virtual std::optional<FCAttachmentItem> customAttachment() { return std::nullopt; }
};
