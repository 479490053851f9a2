// Reads JSON text (UTF-8) into a platform::Value: objects become dictionaries, arrays arrays,
// strings strings, true/false booleans, null the null value, integers that fit 64 bits integers and
// every other number a real (read through platform::Decimal, so its range applies). Only an object
// or an array is accepted at the top level. Failures leave the chain of errors in the trace.
#pragma once

#include "feedback/JsonBase.h"
#include "platform/Value.h"

#include <optional>
#include <string_view>

class JsonParser : public JsonBase {
public:
    // The value of text, or nullopt with the trace filled. No text (nullopt) fails with "Input was
    // 'nil'"; a NUL byte ends the input. With error given, a failure also stores the last error there.
    std::optional<platform::Value> objectWithString(std::optional<std::string_view> text,
                                                    platform::Error* error = nullptr);

private:
    char peek() const { return c_ < end_ ? *c_ : '\0'; }
    void skipWhitespace();
    bool scanValue(platform::Value& value);
    bool scanRestOfArray(platform::Value& value);
    bool scanRestOfDictionary(platform::Value& value);
    bool scanRestOfString(std::string& text);
    bool scanUnicodeChar(std::string& text);
    bool scanHexQuad(unsigned& unit);
    bool scanNumber(platform::Value& value);
    bool scanLiteral(std::string_view rest, std::string_view word, platform::Value literal,
                     platform::Value& value);

    const char* c_ = nullptr;    // next byte to read; meaningful during a call only
    const char* end_ = nullptr;  // end of the input (its first NUL, or its end)
};
