// A mutable text whose characters carry attributes (a font name, a colour ...): runs of UTF-16 units,
// each with one attribute dictionary. Ranges count UTF-16 units, as the text's users do; a range that
// reaches past the end is a programming error (an assertion).
#pragma once

#include "platform/Value.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class MutableAttributedString {
public:
    using Attributes = Value::Dictionary;

    MutableAttributedString() = default;
    explicit MutableAttributedString(std::string_view text, Attributes attributes = {});

    std::string string() const;  // UTF-8
    std::size_t length() const { return text_.size(); }
    // The attributes of the character at the index (inside the text).
    const Attributes& attributesAtIndex(std::size_t index) const;
    // Gives the characters of the range these attributes, replacing what they had.
    void setAttributes(const Attributes& attributes, std::size_t location, std::size_t length);
    // Puts the text in place of the range; it takes the attributes of the first replaced character,
    // else of the character before, else none.
    void replaceCharacters(std::size_t location, std::size_t length, std::string_view text);
    void deleteCharacters(std::size_t location, std::size_t length) {
        replaceCharacters(location, length, {});
    }

private:
    struct Run {
        std::size_t length;
        Attributes attributes;
    };
    void checkRange(std::size_t location, std::size_t length) const;
    // Splits runs so that one begins at the index; answers the index of that run.
    std::size_t splitAt(std::size_t index);
    void mergeRuns();

    std::u16string text_;
    std::vector<Run> runs_;  // lengths add up to the text's; no empty run
};

}  // namespace platform
