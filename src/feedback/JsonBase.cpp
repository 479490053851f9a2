/*
 * Keeps the coder's error chain and nesting count: each new error takes the previous last one as
 * its underlying error, and each container entered is checked against maxDepth, with 0 meaning no
 * limit.
 */
#include "feedback/JsonBase.h"

void JsonBase::addErrorWithCode(long code, std::string description) {
    platform::Error error(kJsonErrorDomain, code, std::move(description));
    if (!errorTrace_.empty()) error.setUnderlyingError(errorTrace_.back());
    errorTrace_.push_back(std::move(error));
}

// With maxDepth 2, the third opening bracket of "[[[" fails here, since depth_ + 1 would be 3.
bool JsonBase::enterLevel() {
    if (maxDepth_ != 0 && depth_ + 1 > maxDepth_) {
        addErrorWithCode(kJsonTooDeep, "Nested too deep");
        return false;
    }
    ++depth_;
    return true;
}

std::string describeErrorTrace(const std::vector<platform::Error>& trace) {
    std::string text = "(";
    for (const auto& error : trace) {
        // An empty trace gives "()"; two errors give "(3: a, 11: b)".
        if (text.size() > 1) text += ", ";
        text += std::to_string(error.code()) + ": " + error.description();
    }
    return text + ")";
}
