// Writes a platform::Value tree as JSON text. Only a dictionary or an array can be the top level;
// data and dates have no JSON form, nor have NaN and the infinities. Reals come out in the
// shortest form that reads back as the same double.
#pragma once

#include "feedback/JsonBase.h"
#include "platform/Value.h"

#include <optional>
#include <string>

class JsonWriter : public JsonBase {
public:
    // The text of value, or nullopt with the trace filled (and, with error given, its last error).
    std::optional<std::string> stringWithObject(const platform::Value& value,
                                                platform::Error* error = nullptr);

    // Members in key order. Dictionaries keep their keys sorted, so this is always the order.
    bool sortKeys() const { return sortKeys_; }
    void setSortKeys(bool on) { sortKeys_ = on; }
    // One member or element a line, indented two spaces a level, " : " after keys.
    bool humanReadable() const { return humanReadable_; }
    void setHumanReadable(bool on) { humanReadable_ = on; }

private:
    bool appendValue(const platform::Value& value, std::string& out);
    bool appendArray(const platform::Value::Array& array, std::string& out);
    bool appendDictionary(const platform::Value::Dictionary& dictionary, std::string& out);
    void appendIndent(std::string& out) const;

    bool sortKeys_ = false;
    bool humanReadable_ = false;
};
