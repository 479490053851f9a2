// A small, fast XML reader: the whole document is read in one pass, in place. The bytes are copied once
// (with a terminating zero) and cut into zero-terminated names, texts and attribute values; plain
// element and attribute records, handed out from pools of 100, point into that copy. No validation, no
// entity decoding, no namespaces: a malformed document gives the tree read so far, and a document
// without elements has no root. The effect descriptions (ParticleEmitter.h) are its documents; the
// typed lookups at the end read their values.
#pragma once

#include "toolkit/particles/ParticleTypes.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct TBXMLAttribute {
    char* name = nullptr;  // zero-terminated, in the document copy
    char* value = nullptr;
    TBXMLAttribute* next = nullptr;
};

struct TBXMLElement {
    char* name = nullptr;
    char* text = nullptr;  // none for an element without text (or one that lost it to a closed child)
    TBXMLAttribute* firstAttribute = nullptr;
    TBXMLElement* parentElement = nullptr;
    TBXMLElement* firstChild = nullptr;
    TBXMLElement* currentChild = nullptr;  // the last child added
    TBXMLElement* nextSibling = nullptr;
    TBXMLElement* previousSibling = nullptr;
};

class TBXML {
public:
    // An empty document (no root).
    TBXML() = default;
    ~TBXML() = default;
    TBXML(const TBXML&) = delete;
    TBXML& operator=(const TBXML&) = delete;

    // Creation. A URL is read only when it is a file URL ("file:///..."): anything else gives a
    // document without root, since a reader should not fetch.
    static std::unique_ptr<TBXML> tbxmlWithURL(std::string_view url);
    static std::unique_ptr<TBXML> tbxmlWithXMLString(std::string_view text);
    static std::unique_ptr<TBXML> tbxmlWithXMLData(std::span<const std::uint8_t> data);
    // The main bundle's resource of that file name (split at the last dot into name and extension),
    // inflated when the extension is "gz". A missing file gives a document without root.
    static std::unique_ptr<TBXML> tbxmlWithXMLFile(std::string_view fileName);
    static std::unique_ptr<TBXML> tbxmlWithXMLFile(std::string_view name, std::string_view extension);

    // The first element of the document, or none.
    TBXMLElement* rootXMLElement() const { return rootXMLElement_; }

    // --- Lookups over the records. A null record gives "" or none.
    // The field decoded as UTF-8 text; "" when it is empty.
    static std::string elementName(const TBXMLElement* element);
    static std::string attributeName(const TBXMLAttribute* attribute);
    static std::string attributeValue(const TBXMLAttribute* attribute);
    static std::string textForElement(const TBXMLElement* element);
    // The value of the first attribute whose name is exactly name, or none.
    static std::optional<std::string> valueOfAttributeNamed(std::string_view name,
                                                            const TBXMLElement* element);
    // The first child with exactly that name, from firstChild along nextSibling, or none.
    static TBXMLElement* childElementNamed(std::string_view name, const TBXMLElement* parent);
    // The first later sibling with that name, from nextSibling on, or none.
    static TBXMLElement* nextSiblingNamed(std::string_view name, const TBXMLElement* element);

    // --- Typed values of a child element's attributes, as the effect descriptions hold them. A missing
    // child or attribute reads as 0 (NO, every component 0). Numbers are decimal text read the way the
    // platform's string-to-number conversions do: leading blanks skipped, the longest number that
    // starts the text, 0 when none does.
    float intValueFromChildElementNamed(std::string_view name, const TBXMLElement* parent) const;  // "value"
    float floatValueFromChildElementNamed(std::string_view name, const TBXMLElement* parent) const;
    bool boolValueFromChildElementNamed(std::string_view name, const TBXMLElement* parent) const;
    Vector2f vector2fFromChildElementNamed(std::string_view name,
                                           const TBXMLElement* parent) const;  // "x", "y"
    // "red", "green", "blue", "alpha"
    Color4f color4fFromChildElementNamed(std::string_view name, const TBXMLElement* parent) const;

    // The text-to-number conversions the typed lookups use.
    static int intValueOf(std::string_view text);
    static float floatValueOf(std::string_view text);
    static bool boolValueOf(std::string_view text);

private:
    static constexpr std::size_t kPoolSize = 100;
    using ElementBuffer = std::array<TBXMLElement, kPoolSize>;
    using AttributeBuffer = std::array<TBXMLAttribute, kPoolSize>;

    // Copies data plus a terminating zero, then decodes it.
    void decodeData(std::span<const std::uint8_t> data);
    void decodeBytes();
    TBXMLElement* nextAvailableElement();
    TBXMLAttribute* nextAvailableAttribute();
    // Reads the attributes of the tag [begin, end) into element; false when a quote is not closed.
    bool decodeAttributes(char* begin, char* end, TBXMLElement* element);

    TBXMLElement* rootXMLElement_ = nullptr;
    std::vector<std::unique_ptr<ElementBuffer>> elementBuffers_;  // the last one is the current block
    std::vector<std::unique_ptr<AttributeBuffer>> attributeBuffers_;
    std::size_t currentElement_ = 0;    // records used in the last element block
    std::size_t currentAttribute_ = 0;  // records used in the last attribute block
    std::unique_ptr<char[]> bytes_;     // the zero-terminated copy
    std::size_t bytesLength_ = 0;       // without the terminating zero
};
