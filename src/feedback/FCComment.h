// One comment of an issue's thread: who wrote it, whether this installation's user did, the text
// and its date. Built from the tracker's JSON objects and the store's rows (FCIssueStore.h).
#pragma once

#include "platform/Value.h"

#include <optional>
#include <string>

class FCComment {
public:
    FCComment(std::string author, bool systemUser, std::string body, platform::Value::Date date,
              std::optional<std::string> requestId);

    // Keys without regard to case: "username", "text", "date" (milliseconds), "systemuser", "uuid";
    // missing ones give "(no author)", "(no body)", 1970, false and no request id.
    static FCComment newCommentFromDict(const platform::Value::Dictionary& dictionary);

    static double dateToMillisSince1970(platform::Value::Date date);
    static platform::Value::Date dateFromMillisSince1970(const platform::Value& millis);

    // Id of the queue item that sent it, or the tracker's own id.
    const std::optional<std::string>& requestId() const { return requestId_; }
    void setRequestId(std::optional<std::string> id) { requestId_ = std::move(id); }
    const std::string& author() const { return author_; }
    void setAuthor(std::string author) { author_ = std::move(author); }
    // This installation's user wrote it.
    bool systemUser() const { return systemUser_; }
    void setSystemUser(bool on) { systemUser_ = on; }
    const std::string& body() const { return body_; }
    void setBody(std::string body) { body_ = std::move(body); }
    platform::Value::Date date() const { return date_; }
    void setDate(platform::Value::Date date) { date_ = date; }
    double dateLong() const { return dateToMillisSince1970(date_); }

private:
    std::optional<std::string> requestId_;
    std::string author_;
    bool systemUser_ = false;
    std::string body_;
    platform::Value::Date date_;
};
