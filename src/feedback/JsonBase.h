// Shared state of the JSON coder: the error trace and the nesting limit. JsonParser.h reads text
// into platform::Value trees, JsonWriter.h writes them back; JsonCoding.h has the one-call forms.
#pragma once

#include "platform/Error.h"

#include <cstdint>
#include <string>
#include <vector>

// Domain of every error the coder reports; codes are JsonErrorCode.
inline constexpr const char* kJsonErrorDomain = "org.qax.JSON.ErrorDomain";

enum JsonErrorCode : long {
    kJsonUnsupportedValue = 1,  // value cannot be written
    kJsonBadNumber = 2,
    kJsonParse = 3,
    kJsonNotContainer = 4,  // top level is neither an object nor an array
    kJsonControlCharacter = 5,
    kJsonBadUnicode = 6,
    kJsonTooDeep = 7,
    kJsonIllegalEscape = 8,
    kJsonTrailingComma = 9,
    kJsonGarbage = 10,
    kJsonEndOfInput = 11,
    kJsonNoInput = 12,
};

class JsonBase {
public:
    JsonBase() = default;

    // Errors of the last call, innermost first; each links to the one before it as its underlying
    // error, so the last one carries the whole chain.
    const std::vector<platform::Error>& errorTrace() const { return errorTrace_; }
    void clearErrorTrace() { errorTrace_.clear(); }
    void addErrorWithCode(long code, std::string description);

    // Containers open at once, the outermost counting 1; 0 means no limit.
    std::uint32_t maxDepth() const { return maxDepth_; }
    void setMaxDepth(std::uint32_t depth) { maxDepth_ = depth; }

protected:
    // Enters one more container level; false (with the error added) beyond maxDepth.
    bool enterLevel();
    void leaveLevel() { --depth_; }

    std::uint32_t depth_ = 0;  // containers open during the current call

private:
    std::vector<platform::Error> errorTrace_;
    std::uint32_t maxDepth_ = 512;
};

// "code: description" of every error of a trace, innermost first, for logs and test messages.
std::string describeErrorTrace(const std::vector<platform::Error>& trace);
