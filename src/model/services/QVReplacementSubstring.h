// One number found in a typed query by the number normaliser: where it stands (in UTF-16 units) and
// its locale-free spelling (ASCII digits, "." as decimal separator, no grouping) that replaces it.
#pragma once

#include <cstddef>
#include <string>

// A span of UTF-16 units in a text.
struct QVTextRange {
    std::size_t location = 0;
    std::size_t length = 0;

    std::size_t end() const { return location + length; }
    bool operator==(const QVTextRange&) const = default;
};

class QVReplacementSubstring {
public:
    QVReplacementSubstring(std::u16string matchedString, QVTextRange matchedRange)
        : matchedString_(std::move(matchedString)), matchedRange_(matchedRange) {}

    const std::u16string& matchedString() const {
        return matchedString_;
    }  // the query's own text of the range
    QVTextRange matchedRange() const { return matchedRange_; }

    const std::u16string& matchingString() const { return matchingString_; }
    void setMatchingString(std::u16string text) { matchingString_ = std::move(text); }
    std::size_t matchingLength() const { return matchingString_.size(); }

private:
    std::u16string matchedString_;
    QVTextRange matchedRange_;
    std::u16string matchingString_;
};
