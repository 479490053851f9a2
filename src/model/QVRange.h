// A small record that keeps a copy of one piece of text between two moments of a parse
// (stored under "temporaryStorage" when archived).
#pragma once

#include <optional>
#include <string>

class QVRange {
public:
    QVRange() = default;
    explicit QVRange(const std::optional<std::string>& text) : temporaryStorage_(text) {}

    static QVRange rangeWithString(const std::optional<std::string>& text) { return QVRange(text); }

    const std::optional<std::string>& temporaryStorage() const { return temporaryStorage_; }

private:
    std::optional<std::string> temporaryStorage_;  // empty when made from no text
};
