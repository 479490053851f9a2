// A small record that keeps a copy of one piece of text between two moments of a parse
// (stored under "temporaryStorage" when archived).
#pragma once

#include "platform/Value.h"

#include <optional>
#include <string>

class QVRange {
public:
    QVRange() = default;
    explicit QVRange(const std::optional<std::string>& text) : temporaryStorage_(text) {}

    static QVRange rangeWithString(const std::optional<std::string>& text) { return QVRange(text); }

    const std::optional<std::string>& temporaryStorage() const { return temporaryStorage_; }

    // Archiving under the key "temporaryStorage"; a missing or non-text value gives no text.
    static QVRange initWithCoder(const platform::Value::Dictionary& coder) {
        auto found = coder.find("temporaryStorage");
        if (found == coder.end() || !found->second.isString()) return QVRange();
        return QVRange(found->second.string());
    }
    void encodeWithCoder(platform::Value::Dictionary& coder) const {
        if (temporaryStorage_)
            coder.insert_or_assign("temporaryStorage", platform::Value(*temporaryStorage_));
    }

private:
    std::optional<std::string> temporaryStorage_;  // empty when made from no text
};
