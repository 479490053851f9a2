#include "query/EngineCommandNodeFactory.h"

#include "engine/core/ThreadObjects.h"
#include "model/commands/QVCommandConvert.h"
#include "model/services/QVAppServices.h"
#include "model/units/QVConversionManager.h"
#include "platform/Assert.h"

#include <expat.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>
#include <random>
#include <type_traits>
#include <vector>

namespace {

using Builder = std::shared_ptr<QVCommandNode> (EngineCommandNodeFactory::*)(
    const EngineCommandNodeFactory::Attributes&) const;

struct TagEntry {
    std::string_view tag;
    Builder builder;
};

constexpr TagEntry kTagTable[] = {
    {"conversion", &EngineCommandNodeFactory::commandForConvertTag},
    {"convert-from", &EngineCommandNodeFactory::commandForConvertFromTag},
    {"convert-to", &EngineCommandNodeFactory::commandForConvertToTag},
    {"convert-category", &EngineCommandNodeFactory::commandForConvertCategoryTag},
    {"convert-unit", &EngineCommandNodeFactory::commandForConvertUnitTag},
    {"note", &EngineCommandNodeFactory::commandForNoteTag},
};

const TagEntry* findTag(std::string_view tag) {
    for (const auto& entry : kTagTable) {
        if (entry.tag == tag) return &entry;
    }
    return nullptr;
}

// The state of one markup parse. Both readers below build through open() and close(), so they make
// the same tree of the same markup.
struct TreeBuilder {
    const EngineCommandNodeFactory* factory = nullptr;
    XML_Parser parser = nullptr;                        // the general reader's, to stop it
    std::vector<std::shared_ptr<QVCommandNode>> stack;  // the open elements' nodes, innermost last
    std::string text;                                   // character data of the innermost element
    std::shared_ptr<QVCommandNode> root;                // set when the outermost element closes
    bool failed = false;

    // `entry` is the tag's, found already.
    void open(const TagEntry* entry, std::string_view name,
              const EngineCommandNodeFactory::Attributes& attributes) {
        QV_ASSERT(entry, "METHOD ((null)) NEEDS TO EXIST FOR TAG " + std::string(name));
        auto node = (factory->*(entry->builder))(attributes);
        text.clear();
        if (!stack.empty()) stack.back()->addChildNode(node);
        stack.push_back(std::move(node));
    }

    // True once the outermost element is closed: what follows is not markup of this tree.
    bool close() {
        auto node = std::move(stack.back());
        stack.pop_back();
        factory->processContentString(text, *node);
        text.clear();
        if (!stack.empty()) return false;
        root = std::move(node);
        return true;
    }

    static void XMLCALL start(void* user, const XML_Char* name, const XML_Char** attributes) {
        auto& self = *static_cast<TreeBuilder*>(user);
        const TagEntry* entry = findTag(name);
        if (entry == nullptr) {
            self.failed = true;
            XML_StopParser(self.parser, XML_FALSE);
            return;
        }
        EngineCommandNodeFactory::Attributes map;
        for (const XML_Char** a = attributes; a[0] && a[1]; a += 2) map.add(a[0], a[1]);
        self.open(entry, name, map);
    }

    static void XMLCALL characters(void* user, const XML_Char* bytes, int length) {
        static_cast<TreeBuilder*>(user)->text.append(bytes, static_cast<size_t>(length));
    }

    static void XMLCALL end(void* user, const XML_Char*) {
        auto& self = *static_cast<TreeBuilder*>(user);
        // An unknown tag stopped the parse without opening a node, yet the parser still closes an
        // empty element (<x/>): there is nothing to close.
        if (self.failed || self.stack.empty()) return;
        if (self.close()) XML_StopParser(self.parser, XML_FALSE);
    }
};

// The plain markup the grammar writes, read without the general parser (whose set-up per markup cost
// more than the rest of the tree): elements, attributes in straight quotes separated by spaces,
// printable ASCII or well-formed UTF-8, the five predefined references; no character references,
// comments or declarations. Anything else, and any markup that would not be well formed up to the
// outermost element's end, is left to the general reader, so that both agree on every markup this one
// answers.
class PlainMarkupReader {
public:
    enum class Outcome { Tree, Refused, LeftToParser };

    PlainMarkupReader(std::string_view markup, TreeBuilder& builder) : in_(markup), builder_(builder) {}

    Outcome read() {
        if (!at('<')) return Outcome::LeftToParser;
        while (pos_ < in_.size()) {
            if (!at('<')) {
                if (!characters('<', builder_.text)) return Outcome::LeftToParser;
                continue;
            }
            ++pos_;
            const bool closing = at('/');
            if (closing) ++pos_;
            const std::string_view tag = name();
            if (tag.empty()) return Outcome::LeftToParser;
            // The parser too refuses an unknown element (once it reaches it whole, or when the name
            // goes on in characters not read here).
            const TagEntry* entry = findTag(tag);
            if (entry == nullptr) return Outcome::Refused;
            if (closing) {
                if (!at('>') || depth_ == 0 || tags_[depth_ - 1] != tag) return Outcome::LeftToParser;
                ++pos_;
                --depth_;
                if (builder_.close()) return Outcome::Tree;
                continue;
            }
            attributes_.clear();
            if (!attributes()) return Outcome::LeftToParser;
            const bool empty = at('/');
            if (empty) ++pos_;
            if (!at('>')) return Outcome::LeftToParser;
            ++pos_;
            if (depth_ == kMaxDepth) return Outcome::LeftToParser;  // deeper than any grammar writes
            builder_.open(entry, tag, attributes_);
            if (!empty) {
                tags_[depth_++] = tag;
                continue;
            }
            if (builder_.close()) return Outcome::Tree;
        }
        return Outcome::LeftToParser;  // the outermost element never closes
    }

private:
    bool at(char c) const { return pos_ < in_.size() && in_[pos_] == c; }

    // What a byte may be in a name read here: its start (letters and "_") or its rest (also digits, "-"
    // and ".").
    enum : unsigned char { kNameStart = 1, kNameRest = 2 };
    static constexpr auto kNameBytes = [] {
        std::array<unsigned char, 256> table{};
        for (int c = 0; c < 256; ++c) {
            const bool start = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
            const bool rest = start || (c >= '0' && c <= '9') || c == '-' || c == '.';
            table[static_cast<size_t>(c)] = (start ? kNameStart : 0) | (rest ? kNameRest : 0);
        }
        return table;
    }();
    static bool nameByte(char c, unsigned char kind) {
        return (kNameBytes[static_cast<unsigned char>(c)] & kind) != 0;
    }

    std::string_view name() {
        const size_t start = pos_;
        const size_t size = in_.size();
        if (pos_ < size && nameByte(in_[pos_], kNameStart)) {
            while (++pos_ < size && nameByte(in_[pos_], kNameRest)) {
            }
        }
        return in_.substr(start, pos_ - start);
    }

    // The length of the UTF-8 sequence at `s` of a character the parser takes (U+0080 to U+10FFFF less
    // the surrogates, U+FFFE and U+FFFF); 0 otherwise.
    static size_t characterLength(std::string_view s) {
        const auto byte = [&](size_t i) { return i < s.size() ? static_cast<unsigned char>(s[i]) : 0u; };
        const auto continues = [&](size_t i, unsigned low, unsigned high) {
            return byte(i) >= low && byte(i) <= high;
        };
        const unsigned lead = byte(0);
        if (lead >= 0xC2 && lead <= 0xDF) return continues(1, 0x80, 0xBF) ? 2 : 0;
        if (lead >= 0xE0 && lead <= 0xEF) {
            const unsigned low = lead == 0xE0 ? 0xA0 : 0x80, high = lead == 0xED ? 0x9F : 0xBF;
            if (!continues(1, low, high) || !continues(2, 0x80, 0xBF)) return 0;
            return lead == 0xEF && byte(1) == 0xBF && byte(2) >= 0xBE ? 0 : 3;
        }
        if (lead >= 0xF0 && lead <= 0xF4) {
            const unsigned low = lead == 0xF0 ? 0x90 : 0x80, high = lead == 0xF4 ? 0x8F : 0xBF;
            return continues(1, low, high) && continues(2, 0x80, 0xBF) && continues(3, 0x80, 0xBF) ? 4 : 0;
        }
        return 0;
    }

    // A byte that stands for itself in text or in a value quoted by `stop`: printable ASCII but the
    // markup's own "<", "&" (and ">" in text).
    static bool plainByte(char c, char stop) {
        const auto b = static_cast<unsigned char>(c);
        return b >= 0x20 && b < 0x7f && c != stop && c != '<' && c != '&' && !(stop == '<' && c == '>');
    }

    // Characters up to `stop` (not taken) added to `out`, references replaced. '<' and '>' outside
    // attribute values are left to the parser.
    bool characters(char stop, std::string& out) {
        static constexpr std::pair<std::string_view, char> kReferences[] = {
            {"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&quot;", '"'}, {"&apos;", '\''}};
        while (pos_ < in_.size() && in_[pos_] != stop) {
            // A run of printable ASCII that needs nothing replaced goes in at once.
            const size_t run = pos_;
            while (pos_ < in_.size() && plainByte(in_[pos_], stop)) ++pos_;
            if (pos_ != run) {
                out.append(in_.substr(run, pos_ - run));
                continue;
            }
            const auto c = static_cast<unsigned char>(in_[pos_]);
            if (c == '&') {
                const auto rest = in_.substr(pos_);
                const auto* found = std::find_if(std::begin(kReferences), std::end(kReferences),
                                                 [&](const auto& r) { return rest.starts_with(r.first); });
                if (found == std::end(kReferences)) return false;
                out += found->second;
                pos_ += found->first.size();
            } else if (c >= 0x80) {
                const size_t length = characterLength(in_.substr(pos_));
                if (length == 0) return false;
                out.append(in_.substr(pos_, length));
                pos_ += length;
            } else {
                if (c < 0x20 || c == 0x7f || c == '<' || (stop == '<' && c == '>')) return false;
                out += static_cast<char>(c);
                ++pos_;
            }
        }
        return pos_ < in_.size();
    }

    // Each attribute after at least one space; stops before "/>" or ">".
    bool attributes() {
        while (at(' ')) {
            while (at(' ')) ++pos_;
            if (at('/') || at('>')) return true;
            const std::string_view key = name();
            if (key.empty() || !at('=')) return false;
            ++pos_;
            if (!at('"') && !at('\'')) return false;
            const char quote = in_[pos_++];
            value_.clear();
            if (!characters(quote, value_)) return false;
            ++pos_;
            if (!attributes_.add(key, value_)) return false;
        }
        return at('/') || at('>');
    }

    static constexpr size_t kMaxDepth = 16;

    std::string_view in_;
    size_t pos_ = 0;
    TreeBuilder& builder_;
    std::array<std::string_view, kMaxDepth> tags_;  // the open elements' names, innermost at depth_ - 1
    size_t depth_ = 0;
    EngineCommandNodeFactory::Attributes attributes_;
    std::string value_;  // the attribute value being read
};

}  // namespace

EngineCommandNodeFactory::Attributes::Attributes(
    std::initializer_list<std::pair<std::string_view, std::string_view>> attributes) {
    for (const auto& [name, value] : attributes) add(name, value);
}

const std::string* EngineCommandNodeFactory::Attributes::find(std::string_view name) const {
    for (size_t i = 0; i < size_; ++i) {
        if (entry(i).first == name) return &entry(i).second;
    }
    return nullptr;
}

bool EngineCommandNodeFactory::Attributes::add(std::string_view name, std::string_view value) {
    if (find(name) != nullptr) return false;
    if (size_ >= kInPlace && size_ - kInPlace == more_.size()) more_.emplace_back();
    Entry& added = entry(size_);
    added.first = name;
    added.second.assign(value);
    ++size_;
    return true;
}

bool EngineCommandNodeFactory::knowsTag(std::string_view tag) {
    return findTag(tag) != nullptr;
}

std::shared_ptr<QVCommandNode> EngineCommandNodeFactory::commandForTag(std::string_view tag,
                                                                       const Attributes& attributes) const {
    const TagEntry* entry = findTag(tag);
    QV_ASSERT(entry, "METHOD ((null)) NEEDS TO EXIST FOR TAG " + std::string(tag));
    return (this->*(entry->builder))(attributes);
}

namespace {

struct ParserFree {
    void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
};

// One parser per thread, reset for each markup: a fresh one allocates its buffers again every query.
// A reset parser would also ask the system for a new random hash salt; the thread's own random salt,
// drawn once, serves each of its parses.
XML_Parser resetParser() {
    struct Parser {
        std::unique_ptr<std::remove_pointer_t<XML_Parser>, ParserFree> made;
    };
    auto& parser = engine::thread_object<Parser>().made;
    thread_local const unsigned long salt = [] {
        std::random_device device;
        return (static_cast<unsigned long>(device()) << 32) ^ device();
    }();
    if (!parser || !XML_ParserReset(parser.get(), "UTF-8")) parser.reset(XML_ParserCreate("UTF-8"));
    if (parser) XML_SetHashSalt(parser.get(), salt);
    return parser.get();
}

}  // namespace

std::shared_ptr<QVCommandNode> EngineCommandNodeFactory::treeForMarkup(std::string_view markup) const {
    TreeBuilder builder;
    builder.factory = this;
    builder.stack.reserve(8);
    switch (PlainMarkupReader(markup, builder).read()) {
        case PlainMarkupReader::Outcome::Tree:
            return builder.root;
        case PlainMarkupReader::Outcome::Refused:
            return nullptr;
        case PlainMarkupReader::Outcome::LeftToParser:
            break;
    }
    return treeForMarkupByParser(markup);
}

std::shared_ptr<QVCommandNode> EngineCommandNodeFactory::treeForMarkupByParser(
    std::string_view markup) const {
    TreeBuilder builder;
    builder.factory = this;
    XML_Parser parser = resetParser();
    if (!parser) return nullptr;
    builder.parser = parser;
    XML_SetUserData(parser, &builder);
    XML_SetElementHandler(parser, &TreeBuilder::start, &TreeBuilder::end);
    XML_SetCharacterDataHandler(parser, &TreeBuilder::characters);
    const auto status = XML_Parse(parser, markup.data(),
                                  static_cast<int>(std::min<size_t>(markup.size(), INT32_MAX)), XML_TRUE);
    const bool stoppedAtRoot = status == XML_STATUS_ERROR && XML_GetErrorCode(parser) == XML_ERROR_ABORTED;
    if (builder.failed || !builder.root) return nullptr;
    if (status != XML_STATUS_OK && !stoppedAtRoot) return nullptr;
    return builder.root;
}

std::shared_ptr<QVCommandNode> EngineCommandNodeFactory::commandForConvertTag(const Attributes&) const {
    return std::make_shared<QVCommandConvert>();
}

std::shared_ptr<QVCommandNode> EngineCommandNodeFactory::commandForConvertFromTag(
    const Attributes& attributes) const {
    auto node = std::make_shared<QVCommandConvertFrom>();
    if (const std::string* value = attributes.find("value")) {
        // A failed evaluation leaves not-a-number, which resolution reports as an invalid amount.
        MathEvaluator& evaluator = QVAppServices::mathEvaluator();
        const double number = evaluator.evaluateExpression(*value);
        node->setEvaluatedAmount(number, evaluator.underflowed());
    }
    if (const std::string* unit = attributes.find("unit")) node->setConvertFromUnit(*unit);
    return node;
}

std::shared_ptr<QVCommandNode> EngineCommandNodeFactory::commandForConvertToTag(
    const Attributes& attributes) const {
    auto node = std::make_shared<QVCommandConvertTo>();
    if (const std::string* unit = attributes.find("unit")) node->setConvertToUnit(*unit);
    return node;
}

std::shared_ptr<QVCommandNode> EngineCommandNodeFactory::commandForConvertCategoryTag(
    const Attributes& attributes) const {
    auto node = std::make_shared<QVCommandConvertCategory>();
    if (const std::string* category = attributes.find("category")) {
        node->setUnitType(QVConversionManager::sharedManager().typeForName(*category));
    }
    return node;
}

std::shared_ptr<QVCommandNode> EngineCommandNodeFactory::commandForConvertUnitTag(
    const Attributes& attributes) const {
    auto node = std::make_shared<QVCommandConvertUnit>();
    if (const std::string* unit = attributes.find("unit")) node->setConvertUnit(*unit);
    return node;
}

std::shared_ptr<QVCommandNode> EngineCommandNodeFactory::commandForNoteTag(const Attributes&) const {
    return std::make_shared<QVCommandNote>();
}

bool EngineCommandNodeFactory::consecutive(const std::optional<std::string>& text) {
    if (!text || text->size() != 2) return true;
    return !(std::tolower(static_cast<unsigned char>((*text)[0])) == 'n' &&
             std::tolower(static_cast<unsigned char>((*text)[1])) == 'o');
}

int EngineCommandNodeFactory::relativeTo(const std::optional<std::string>& word) {
    if (!word) return -1;
    static constexpr std::pair<std::string_view, int> kPossessives[] = {
        {"my", 0}, {"your", 1}, {"her", 2}, {"his", 3}, {"its", 4}, {"our", 5}, {"their", 7}};
    for (const auto& [possessive, number] : kPossessives) {
        if (*word == possessive) return number;
    }
    return -1;
}

int EngineCommandNodeFactory::relativeDirection(const std::optional<std::string>& text) {
    if (!text) return -1;
    if (*text == "+") return 0;
    if (*text == "-") return 1;
    return -1;
}
