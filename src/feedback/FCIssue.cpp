/*
 * Turns a tracker's issue object, or a JSON text holding one, into an FCIssue. Keys are lowercased
 * first, so any capitalisation matches, absent texts get placeholder strings, and dates are read
 * as milliseconds since 1970.
 */
#include "feedback/FCIssue.h"

#include "feedback/FCModelCoding.h"
#include "feedback/JsonCoding.h"

using platform::Value;

FCIssue::FCIssue(const Value::Dictionary& dictionary) {
    Value::Dictionary lower = fcmodel::lowercasedKeys(dictionary);
    requestId_ = fcmodel::textFor(lower, "uuid");
    key_ = fcmodel::textFor(lower, "key").value_or("(no issue key)");
    status_ = fcmodel::textFor(lower, "status").value_or("(no status)");
    auto summary = fcmodel::textFor(lower, "summary");
    if (!summary) summary = fcmodel::textFor(lower, "title");
    summary_ = summary.value_or("(no summary)");
    description_ = fcmodel::textFor(lower, "description").value_or("(no description)");
    hasUpdates_ = lower["hasupdates"].toBool();
    dateCreated_ = fcmodel::dateFromMillisSince1970(lower["datecreated"]);
    dateUpdated_ = fcmodel::dateFromMillisSince1970(lower["dateupdated"]);
}

FCIssue FCIssue::issueWith(std::string_view json, std::optional<std::string> requestId) {
    auto value = JSONValue(json);
    // Text that is not JSON, or whose value is not an object, yields the all-defaults issue.
    // requestId then replaces whatever "uuid" the object carried, even when it is nullopt.
    FCIssue issue(value && value->isDictionary() ? value->asDictionary() : Value::Dictionary{});
    issue.setRequestId(std::move(requestId));
    return issue;
}
