// An issue as the inbox shows it: the tracker's key, status, summary and description, its dates,
// its comment thread and whether it has replies the user has not read.
#pragma once

#include "feedback/FCComment.h"
#include "platform/Value.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

class FCIssue {
public:
    // Keys without regard to case: "uuid", "key", "status", "summary" (else "title"), "description",
    // "hasupdates", "datecreated" and "dateupdated" (milliseconds). Missing ones give "(no issue key)",
    // "(no status)", "(no summary)", "(no description)", no updates and 1 January 1970. Comments are
    // not read here.
    explicit FCIssue(const platform::Value::Dictionary& dictionary = {});

    // The issue of a JSON object (an empty one when the text holds none), with requestId as its id.
    static FCIssue issueWith(std::string_view json, std::optional<std::string> requestId);

    static double dateToMillisSince1970(platform::Value::Date date) {
        return FCComment::dateToMillisSince1970(date);
    }
    static platform::Value::Date dateFromMillisSince1970(const platform::Value& millis) {
        return FCComment::dateFromMillisSince1970(millis);
    }

    // The last comment of the thread, or nullptr when it is empty.
    const FCComment* latestComment() const { return comments_.empty() ? nullptr : &comments_.back(); }

    // Id of the queue item that created it (stored as its "uuid").
    const std::optional<std::string>& requestId() const { return requestId_; }
    void setRequestId(std::optional<std::string> id) { requestId_ = std::move(id); }
    const std::string& key() const { return key_; }
    void setKey(std::string key) { key_ = std::move(key); }
    const std::string& status() const { return status_; }
    void setStatus(std::string status) { status_ = std::move(status); }
    const std::string& summary() const { return summary_; }
    void setSummary(std::string summary) { summary_ = std::move(summary); }
    const std::string& description() const { return description_; }
    void setDescription(std::string description) { description_ = std::move(description); }
    platform::Value::Date dateUpdated() const { return dateUpdated_; }
    void setDateUpdated(platform::Value::Date date) { dateUpdated_ = date; }
    platform::Value::Date dateCreated() const { return dateCreated_; }
    void setDateCreated(platform::Value::Date date) { dateCreated_ = date; }
    double dateUpdatedLong() const { return dateToMillisSince1970(dateUpdated_); }
    double dateCreatedLong() const { return dateToMillisSince1970(dateCreated_); }
    // The thread in the order it was loaded.
    const std::vector<FCComment>& comments() const { return comments_; }
    std::vector<FCComment>& comments() { return comments_; }
    bool hasUpdates() const { return hasUpdates_; }
    void setHasUpdates(bool on) { hasUpdates_ = on; }

private:
    std::optional<std::string> requestId_;
    std::string key_;
    std::string status_;
    std::string summary_;
    std::string description_;
    platform::Value::Date dateUpdated_;
    platform::Value::Date dateCreated_;
    std::vector<FCComment> comments_;
    bool hasUpdates_ = false;
};
