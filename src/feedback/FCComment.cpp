/*
 * Builds comments from dictionaries whose keys may be in any case, and converts comment dates to
 * and from milliseconds through the shared fcmodel helpers.
 */
#include "feedback/FCComment.h"

#include "feedback/FCModelCoding.h"

using platform::Value;

FCComment::FCComment(std::string author, bool systemUser, std::string body, Value::Date date,
                     std::optional<std::string> requestId)
    : requestId_(std::move(requestId)),
      author_(std::move(author)),
      systemUser_(systemUser),
      body_(std::move(body)),
      date_(date) {}

FCComment FCComment::newCommentFromDict(const Value::Dictionary& dictionary) {
    // Keys are lowercased first, so "UserName" and "username" both match the lookups below.
    Value::Dictionary lower = fcmodel::lowercasedKeys(dictionary);
    return FCComment(fcmodel::textFor(lower, "username").value_or("(no author)"),
                     lower["systemuser"].toBool(), fcmodel::textFor(lower, "text").value_or("(no body)"),
                     fcmodel::dateFromMillisSince1970(lower["date"]), fcmodel::textFor(lower, "uuid"));
}

// Both converters only forward to fcmodel, so a comment's dates use its millisecond encoding.
double FCComment::dateToMillisSince1970(Value::Date date) {
    return fcmodel::dateToMillisSince1970(date);
}

Value::Date FCComment::dateFromMillisSince1970(const Value& millis) {
    return fcmodel::dateFromMillisSince1970(millis);
}
