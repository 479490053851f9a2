// Turns the command markup that the conversion grammar writes into command nodes: one node per
// element, nested as the elements nest. The tags are "note", "conversion", "convert-from" (attributes
// "value", an arithmetic expression, and "unit", a unit word), "convert-to" and "convert-unit"
// ("unit"), and "convert-category" ("category", a category's internal name). Character data between
// tags carries nothing.
#pragma once

#include "model/commands/QVCommandNode.h"

#include <array>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class EngineCommandNodeFactory {
public:
    // An element's attributes in the order read: names as views of the markup (valid while the element
    // is built), values with their references replaced. An element has a few, found by a walk.
    class Attributes {
    public:
        Attributes() = default;
        Attributes(std::initializer_list<std::pair<std::string_view, std::string_view>> attributes);
        // The value of `name`, or none.
        const std::string* find(std::string_view name) const;
        // False, adding nothing, when `name` is there already.
        bool add(std::string_view name, std::string_view value);
        void clear() { size_ = 0; }

    private:
        using Entry = std::pair<std::string_view, std::string>;
        static constexpr size_t kInPlace = 4;  // more than any element of the grammar's has
        Entry& entry(size_t i) { return i < kInPlace ? inPlace_[i] : more_[i - kInPlace]; }
        const Entry& entry(size_t i) const { return i < kInPlace ? inPlace_[i] : more_[i - kInPlace]; }

        // The first size_ entries are the element's; the others keep their room for the next element.
        std::array<Entry, kInPlace> inPlace_;
        std::vector<Entry> more_;
        size_t size_ = 0;
    };

    static bool knowsTag(std::string_view tag);
    // The new node of a tag; a tag outside the table is a programming error (assertion).
    std::shared_ptr<QVCommandNode> commandForTag(std::string_view tag, const Attributes& attributes) const;
    // Hook for an element's character data; nothing uses it.
    void processContentString(std::string_view, QVCommandNode&) const {}

    // The tree of a whole markup text: the outermost element is the root and anything after it is
    // ignored. nullptr for markup that is malformed, holds an unknown tag or closes no element, so that
    // a damaged grammar output is a failed analysis rather than a crash. Each call has its own state.
    std::shared_ptr<QVCommandNode> treeForMarkup(std::string_view markup) const;
    // The same tree read by the general XML parser alone, which treeForMarkup leaves anything but the
    // grammar's plain markup to; public so that tests can hold the two readers to one answer.
    std::shared_ptr<QVCommandNode> treeForMarkupByParser(std::string_view markup) const;

    std::shared_ptr<QVCommandNode> commandForConvertTag(const Attributes& attributes) const;
    std::shared_ptr<QVCommandNode> commandForConvertFromTag(const Attributes& attributes) const;
    std::shared_ptr<QVCommandNode> commandForConvertToTag(const Attributes& attributes) const;
    std::shared_ptr<QVCommandNode> commandForConvertCategoryTag(const Attributes& attributes) const;
    std::shared_ptr<QVCommandNode> commandForConvertUnitTag(const Attributes& attributes) const;
    std::shared_ptr<QVCommandNode> commandForNoteTag(const Attributes& attributes) const;

    // Attribute utilities for grammars that mark them: false only for "no" in any case.
    static bool consecutive(const std::optional<std::string>& text);
    // "my" 0, "your" 1, "her" 2, "his" 3, "its" 4, "our" 5, "their" 7 (case-sensitive); -1 otherwise.
    static int relativeTo(const std::optional<std::string>& word);
    // "+" 0, "-" 1; -1 otherwise.
    static int relativeDirection(const std::optional<std::string>& text);
};
