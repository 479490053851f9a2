// JSON text as the issue tracker answers (an issue, a comment, the inbox's reply ping): parsed, read
// into the feedback model's issue and comment, written back, and the written text must parse to the
// same value.
#include "feedback/FCComment.h"
#include "feedback/FCIssue.h"
#include "feedback/JsonParser.h"
#include "feedback/JsonWriter.h"

#include "FuzzText.h"

#include <cstdint>
#include <cstdlib>

namespace {

void readAsModel(const platform::Value& value) {
    if (value.isDictionary()) {
        FCIssue issue(value.asDictionary());
        FCComment::newCommentFromDict(value.asDictionary());
        return;
    }
    if (!value.isArray()) return;
    for (const platform::Value& element : value.asArray()) {
        if (element.isDictionary()) FCComment::newCommentFromDict(element.asDictionary());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    JsonParser parser;
    const auto value = parser.objectWithString(fuzzing::textOf(data, size));
    if (!value) return 0;
    readAsModel(*value);
    JsonWriter writer;
    const auto text = writer.stringWithObject(*value);
    // Every value the parser makes has a JSON form.
    if (!text) std::abort();
    const auto again = JsonParser().objectWithString(*text);
    if (!again || !(*again == *value)) std::abort();
    return 0;
}
