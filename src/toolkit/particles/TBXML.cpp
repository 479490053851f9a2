/*
 * Parses XML in one forward pass over a private zero-terminated copy, cutting it in place. Zeros
 * written over '<', '>', name ends and closing quotes let element and attribute records point
 * straight into the buffer. decodeBytes moves from one '<' to the next, skipping comments and
 * declarations and unwrapping CDATA sections into the surrounding text. It builds the tree by
 * keeping the open element and linking each new one as its last child, while decodeAttributes
 * reads quoted pairs with a small state machine. Records come from blocks allocated on demand and
 * live as long as the document.
 */
#include "toolkit/particles/TBXML.h"

#include "net/Url.h"
#include "platform/Bundle.h"
#include "platform/Files.h"
#include "toolkit/particles/NSDataAdditions.h"

#include <cstring>

namespace {

constexpr std::string_view kCdataOpen = "<![CDATA[";
constexpr std::string_view kCdataClose = "]]>";
constexpr std::size_t kCdataMarkers = kCdataOpen.size() + kCdataClose.size();

// Every scan below works on [p, end): end is the document's terminating zero, never passed.
bool startsWith(const char* p, const char* end, std::string_view s) {
    // The length check comes first so memcmp never reads past end.
    return static_cast<std::size_t>(end - p) >= s.size() && std::memcmp(p, s.data(), s.size()) == 0;
}

char* find(char* p, char* end, char c) {
    return p < end ? static_cast<char*>(std::memchr(p, c, static_cast<std::size_t>(end - p))) : nullptr;
}

char* search(char* p, char* end, std::string_view s) {
    if (p >= end) return nullptr;
    const std::string_view hay(p, static_cast<std::size_t>(end - p));
    const auto at = hay.find(s);
    return at == std::string_view::npos ? nullptr : p + at;
}

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Just past the CDATA section that opens at p; null when it is not closed.
char* afterCdata(char* p, char* end) {
    char* close = search(p + kCdataOpen.size(), end, kCdataClose);
    return close ? close + kCdataClose.size() : nullptr;
}

// Unwraps the CDATA section at open (closing at close) in place: its content moves over the opening
// marker and what follows, up to limit, moves left over both markers; the bytes freed before limit
// become spaces. Returns the end of the moved content.
char* unwrapCdata(char* open, char* close, char* limit) {
    // Example: "<![CDATA[ab]]>c<" with limit at the final '<' becomes "abc", twelve spaces and
    // '<', and the return points at 'c'. The buffer keeps its length, so pointers past limit stay
    // valid, and the padding sits at the end of the text run, where trimming removes it.
    char* content = open + kCdataOpen.size();
    const auto contentLength = static_cast<std::size_t>(close - content);
    char* after = close + kCdataClose.size();
    std::memmove(open, content, contentLength);
    std::memmove(open + contentLength, after, static_cast<std::size_t>(limit - after));
    std::memset(limit - kCdataMarkers, ' ', kCdataMarkers);
    return open + contentLength;
}

// An unterminated comment, section or tag ends the document: the text before it ends there too.
void endAt(char* open) {
    *open = '\0';
}

// Moves text past leading blanks and writes a zero after the last non-blank, so "  5 " reads "5";
// an all-blank text becomes empty.
void trimInPlace(char*& text) {
    if (text == nullptr) return;
    while (isSpace(*text)) ++text;
    char* z = text + std::strlen(text);
    while (z > text && isSpace(z[-1])) --z;
    *z = '\0';
}

std::string decoded(const char* field) {
    return field ? std::string(field) : std::string();
}

bool hasName(const char* field, std::string_view name) {
    // Comparing lengths first rejects prefixes: "x" does not match "xy".
    return field != nullptr && std::strlen(field) == name.size() &&
           std::memcmp(field, name.data(), name.size()) == 0;
}
}  // namespace

// --- Creation.

std::unique_ptr<TBXML> TBXML::tbxmlWithXMLData(std::span<const std::uint8_t> data) {
    // A document is always returned; empty data gives one without root.
    auto document = std::make_unique<TBXML>();
    document->decodeData(data);
    return document;
}

std::unique_ptr<TBXML> TBXML::tbxmlWithXMLString(std::string_view text) {
    return tbxmlWithXMLData(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::unique_ptr<TBXML> TBXML::tbxmlWithURL(std::string_view url) {
    const auto parsed = platform::net::Url::parse(url);
    // An unparsable or non-file URL, or an unreadable file below, gives an empty document.
    if (!parsed || parsed->scheme() != "file") return std::make_unique<TBXML>();
    const auto text = platform::readWholeFile(parsed->path());
    return text ? tbxmlWithXMLString(*text) : std::make_unique<TBXML>();
}

std::unique_ptr<TBXML> TBXML::tbxmlWithXMLFile(std::string_view fileName) {
    // The last dot splits: "fire.pex.gz" gives name "fire.pex" and extension "gz"; no dot gives an
    // empty extension.
    const auto dot = fileName.rfind('.');
    if (dot == std::string_view::npos) return tbxmlWithXMLFile(fileName, {});
    return tbxmlWithXMLFile(fileName.substr(0, dot), fileName.substr(dot + 1));
}

std::unique_ptr<TBXML> TBXML::tbxmlWithXMLFile(std::string_view name, std::string_view extension) {
    const auto path = platform::Bundle::mainBundle().pathForResource(name, extension);
    if (!path) return std::make_unique<TBXML>();
    const auto bytes = NSDataAdditions::dataWithUncompressedContentsOfFile(*path);
    return bytes ? tbxmlWithXMLData(*bytes) : std::make_unique<TBXML>();
}

// --- Records.

TBXMLElement* TBXML::nextAvailableElement() {
    // A new block is made when there is none or the last is full. Blocks are separate heap arrays,
    // so records handed out earlier keep their addresses when the vector grows.
    if (elementBuffers_.empty() || currentElement_ == kPoolSize) {
        elementBuffers_.push_back(std::make_unique<ElementBuffer>());
        currentElement_ = 0;
        if (rootXMLElement_ == nullptr) rootXMLElement_ = &(*elementBuffers_.front())[0];
    }
    return &(*elementBuffers_.back())[currentElement_++];
}

TBXMLAttribute* TBXML::nextAvailableAttribute() {
    if (attributeBuffers_.empty() || currentAttribute_ == kPoolSize) {
        attributeBuffers_.push_back(std::make_unique<AttributeBuffer>());
        currentAttribute_ = 0;
    }
    return &(*attributeBuffers_.back())[currentAttribute_++];
}

// --- Parsing.

void TBXML::decodeData(std::span<const std::uint8_t> data) {
    bytesLength_ = data.size();
    // One byte more for the terminating zero that every scan relies on.
    bytes_ = std::make_unique<char[]>(bytesLength_ + 1);
    if (!data.empty()) std::memcpy(bytes_.get(), data.data(), bytesLength_);
    bytes_[bytesLength_] = '\0';
    decodeBytes();
}

void TBXML::decodeBytes() {
    // The copy is read as text: an embedded zero ends it as the terminating one does.
    char* p = bytes_.get();
    char* const end = p + std::strlen(p);
    TBXMLElement* current = nullptr;

    for (;;) {
        char* open = find(p, end, '<');
        // With no more '<' parsing ends, and elements still open keep their untrimmed text.
        if (open == nullptr) return;

        if (startsWith(open, end, "<!--")) {
            char* close = search(open + 4, end, "-->");
            if (close == nullptr) return endAt(open);
            p = close + 3;
            continue;
        }

        if (startsWith(open, end, kCdataOpen)) {
            // Text in a CDATA section stays where it is: the markers are cut out of the text that
            // runs up to the next tag (passing over later sections, which the next turns unwrap).
            char* close = search(open + kCdataOpen.size(), end, kCdataClose);
            if (close == nullptr) return endAt(open);
            // The unwrap reaches past adjacent sections to the next tag. For
            // "<![CDATA[a]]>b<![CDATA[c]]><x>" limit ends at the '<' of "<x>", and the second
            // section is unwrapped on the next turn.
            char* limit = close + kCdataClose.size();
            for (;;) {
                char* next = find(limit, end, '<');
                if (next == nullptr) {
                    limit = end;
                    break;
                }
                if (!startsWith(next, end, kCdataOpen)) {
                    limit = next;
                    break;
                }
                limit = afterCdata(next, end);
                // An unclosed later section ends the document at the first section, as an unclosed
                // first one does.
                if (limit == nullptr) return endAt(open);
            }
            p = unwrapCdata(open, close, limit);
            continue;
        }

        // The tag runs to the first "<" or ">" outside the CDATA sections it holds.
        char* tagEnd = nullptr;
        for (char* q = open + 1;;) {
            char* lt = find(q, end, '<');
            char* gt = find(q, end, '>');
            // The nearer of '<' and '>' is taken: a '<' inside a tag ends it there, unless it
            // opens a CDATA section, which is stepped over.
            char* c = lt && (!gt || lt < gt) ? lt : gt;
            if (c == nullptr) return endAt(open);
            if (*c == '<' && startsWith(c, end, kCdataOpen)) {
                q = afterCdata(c, end);
                if (q == nullptr) return endAt(open);
                continue;
            }
            tagEnd = c;
            break;
        }
        // A '/' just before '>' marks the tag self-closing. The zero written over '<' next also
        // ends the enclosing element's text at this tag.
        const bool selfClosing = *tagEnd == '>' && tagEnd[-1] == '/' && tagEnd - 1 > open;
        *tagEnd = '\0';
        *open = '\0';
        p = tagEnd + 1;
        char* const name = open + 1;

        // Processing instructions and declarations such as "<?xml ...?>" or "<!DOCTYPE ...>" make
        // no record.
        if (*name == '?' || *name == '!') continue;

        if (*name == '/') {
            // The closing tag's name is not compared: it closes whatever element is open.
            if (current == nullptr) continue;
            // An element's text is trimmed only when it closes. The parent's text, which ended at
            // a child's tag, is dropped, so an element with children has no text.
            trimInPlace(current->text);
            TBXMLElement* parent = current->parentElement;
            if (parent) parent->text = nullptr;
            current = parent;
            continue;
        }

        TBXMLElement* element = nextAvailableElement();
        element->name = name;
        // Without an open element the new one gets no parent and no sibling link, so after the
        // root closes, later top-level elements are not reachable from rootXMLElement.
        if (current) {
            element->parentElement = current;
            if (current->currentChild) {
                current->currentChild->nextSibling = element;
                element->previousSibling = current->currentChild;
            } else {
                current->firstChild = element;
            }
            current->currentChild = element;
        }

        // The name ends at a space or '/': "<speed value='2'/>" gives "speed", and attributes are
        // read from "value='2'/". A name followed directly by '/' just gets its zero.
        char* nameEnd = name;
        while (nameEnd < tagEnd && *nameEnd != ' ' && *nameEnd != '/') ++nameEnd;
        if (nameEnd < tagEnd) {
            const bool attributesFollow = *nameEnd == ' ';
            *nameEnd = '\0';
            // A failed attribute read ends the whole parse; the tree built so far stays.
            if (attributesFollow && !decodeAttributes(nameEnd + 1, tagEnd, element)) return;
        }

        // A self-closing element never becomes the open one, so no closing tag is awaited.
        if (selfClosing) continue;
        // Text starts right after the tag and runs to the zero later written over the next '<'.
        if (tagEnd[1] != '>') element->text = tagEnd + 1;
        current = element;
    }
}

bool TBXML::decodeAttributes(char* begin, char* end, TBXMLElement* element) {
    enum class State { BeforeName, InName, BeforeValue, InValue };
    State state = State::BeforeName;
    char* name = nullptr;
    char* value = nullptr;
    char quote = 0;
    TBXMLAttribute* last = element->firstAttribute;
    while (last && last->next) last = last->next;

    for (char* c = begin; c < end; ++c) {
        switch (state) {
            case State::BeforeName:
                if (!isSpace(*c)) {
                    name = c;
                    state = State::InName;
                }
                break;
            case State::InName:
                // A name ends at a blank or '=': in x = "1" the space ends it, and the '=' and
                // blank are passed over before the quote.
                if (isSpace(*c) || *c == '=') {
                    *c = '\0';
                    state = State::BeforeValue;
                }
                break;
            case State::BeforeValue:
                // Anything but a quote here (an unquoted value) is passed over.
                if (*c == '"' || *c == '\'') {
                    // The value ends only at the same quote kind, so value='say "hi"' keeps its
                    // double quotes.
                    quote = *c;
                    value = c + 1;
                    state = State::InValue;
                }
                break;
            case State::InValue:
                if (startsWith(c, end, kCdataOpen)) {
                    // A CDATA section in a value may hold quotes; its markers are cut out.
                    char* close = search(c + kCdataOpen.size(), end, kCdataClose);
                    // An unclosed section makes the whole read fail.
                    if (close == nullptr) return false;
                    // The rest of the tag shifts left over the markers. c lands on the last
                    // content byte, so the loop resumes after the content and its quotes are not
                    // seen.
                    c = unwrapCdata(c, close, end) - 1;
                    break;
                }
                if (*c == quote) {
                    *c = '\0';
                    TBXMLAttribute* attribute = nextAvailableAttribute();
                    attribute->name = name;
                    attribute->value = value;
                    if (last) {
                        last->next = attribute;
                    } else {
                        element->firstAttribute = attribute;
                    }
                    last = attribute;
                    state = State::BeforeName;
                }
                break;
        }
    }
    // Only an unclosed value fails; a name without a quoted value, or a trailing '/', makes no
    // record.
    return state != State::InValue;
}

// --- Lookups.

std::string TBXML::elementName(const TBXMLElement* element) {
    return element ? decoded(element->name) : std::string();
}

std::string TBXML::attributeName(const TBXMLAttribute* attribute) {
    return attribute ? decoded(attribute->name) : std::string();
}

std::string TBXML::attributeValue(const TBXMLAttribute* attribute) {
    return attribute ? decoded(attribute->value) : std::string();
}

std::string TBXML::textForElement(const TBXMLElement* element) {
    return element ? decoded(element->text) : std::string();
}

// The first match wins, so later values of a repeated attribute are never read; a present but
// empty value gives "" rather than none.
std::optional<std::string> TBXML::valueOfAttributeNamed(std::string_view name, const TBXMLElement* element) {
    if (element == nullptr) return std::nullopt;
    for (const TBXMLAttribute* a = element->firstAttribute; a; a = a->next) {
        if (hasName(a->name, name)) return decoded(a->value);
    }
    return std::nullopt;
}

TBXMLElement* TBXML::childElementNamed(std::string_view name, const TBXMLElement* parent) {
    if (parent == nullptr) return nullptr;
    // Only direct children are searched, not deeper descendants.
    for (TBXMLElement* child = parent->firstChild; child; child = child->nextSibling) {
        if (hasName(child->name, name)) return child;
    }
    return nullptr;
}

TBXMLElement* TBXML::nextSiblingNamed(std::string_view name, const TBXMLElement* element) {
    if (element == nullptr) return nullptr;
    for (TBXMLElement* sibling = element->nextSibling; sibling; sibling = sibling->nextSibling) {
        if (hasName(sibling->name, name)) return sibling;
    }
    return nullptr;
}
