/*
 * Writes a platform::Value tree as JSON text by recursion: stringWithObject refuses anything but
 * an array or dictionary at the top, appendValue dispatches on the value's type, and the array and
 * dictionary writers call it for each element while counting depth through enterLevel, so
 * JsonBase's nesting limit applies to writing too. With humanReadable_ set, a newline and two
 * spaces per open level go before each element and each closing bracket. Any failure stops at once
 * and returns nullopt with the trace filled, leaving the partial text unused.
 */
#include "feedback/JsonWriter.h"

#include <charconv>
#include <cmath>
#include <cstdio>

using platform::Value;

namespace {

bool needsEscape(char c) {
    return static_cast<unsigned char>(c) < 0x20 || c == '"' || c == '\\';
}

// Runs without anything to escape are copied whole; non-ASCII bytes and "/" stay as they are.
void appendString(const std::string& text, std::string& out) {
    out += '"';
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (!needsEscape(c)) continue;
        // Example: for a"b this copies "a", writes \" below, and run moves past the quote so the
        // final append copies "b".
        out.append(text, run, i - run);
        run = i + 1;
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\r':
                out += "\\r";
                break;
            default: {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
                out += escape;
            }
        }
    }
    out.append(text, run, std::string::npos);
    out += '"';
}

}  // namespace

std::optional<std::string> JsonWriter::stringWithObject(const Value& value, platform::Error* error) {
    clearErrorTrace();
    std::string out;
    if (value.isArray() || value.isDictionary()) {
        // Depth starts at 0 on each call, so levels left open by an earlier failed call do not
        // carry over.
        depth_ = 0;
        out.reserve(128);
        if (appendValue(value, out)) return out;
    } else {
        addErrorWithCode(kJsonNotContainer, "Not valid type for JSON");
    }
    if (error) *error = errorTrace().back();
    return std::nullopt;
}

bool JsonWriter::appendValue(const Value& value, std::string& out) {
    switch (value.type()) {
        case Value::Type::Dictionary:
            return appendDictionary(value.asDictionary(), out);
        case Value::Type::Array:
            return appendArray(value.asArray(), out);
        case Value::Type::String:
            appendString(value.string(), out);
            return true;
        case Value::Type::Bool:
            out += value.boolean() ? "true" : "false";
            return true;
        case Value::Type::Integer:
            out += std::to_string(value.integer());
            return true;
        case Value::Type::Real: {
            double real = value.real();
            if (std::isnan(real)) {
                addErrorWithCode(kJsonUnsupportedValue, "NaN is not a valid number in JSON");
                return false;
            }
            if (std::isinf(real)) {
                addErrorWithCode(kJsonUnsupportedValue, "Infinity is not a valid number in JSON");
                return false;
            }
            char buffer[32];
            // With no format given, to_chars writes the shortest text that reads back as the same
            // double, which 32 bytes hold; a whole real like 2.0 comes out as "2", which
            // JsonParser reads back as an integer.
            auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, real);
            out.append(buffer, end);
            return true;
        }
        case Value::Type::Null:
            out += "null";
            return true;
        case Value::Type::Data:
        // Data and Date have no JSON form and fall through to the error naming their type.
        case Value::Type::Date:
            break;
    }
    addErrorWithCode(kJsonUnsupportedValue,
                     std::string("JSON serialisation not supported for ") + platform::typeName(value.type()));
    return false;
}

bool JsonWriter::appendArray(const Value::Array& array, std::string& out) {
    if (!enterLevel()) return false;
    out += '[';
    bool first = true;
    for (const Value& element : array) {
        if (!first) out += ',';
        first = false;
        // The indent goes in at the inner depth, and the closing one after leaveLevel at the
        // parent's, so {"a":1} becomes "{", newline, two spaces, "\"a\" : 1", newline, "}"; an
        // empty container stays "[]" or "{}".
        if (humanReadable_) appendIndent(out);
        if (!appendValue(element, out)) return false;
    }
    leaveLevel();
    if (humanReadable_ && !array.empty()) appendIndent(out);
    out += ']';
    return true;
}

bool JsonWriter::appendDictionary(const Value::Dictionary& dictionary, std::string& out) {
    if (!enterLevel()) return false;
    out += '{';
    bool first = true;
    for (const auto& [key, member] : dictionary) {
        if (!first) out += ',';
        first = false;
        if (humanReadable_) appendIndent(out);
        appendString(key, out);
        out += humanReadable_ ? " : " : ":";
        if (!appendValue(member, out)) {
            // A second error naming the key goes above the member's own.
            addErrorWithCode(kJsonUnsupportedValue, "Unsupported value for key " + key + " in object");
            return false;
        }
    }
    leaveLevel();
    if (humanReadable_ && !dictionary.empty()) appendIndent(out);
    out += '}';
    return true;
}

void JsonWriter::appendIndent(std::string& out) const {
    out += '\n';
    // depth_ counts the containers open, so each level adds two spaces.
    out.append(2 * std::size_t{depth_}, ' ');
}
