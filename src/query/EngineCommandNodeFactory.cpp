#include "query/EngineCommandNodeFactory.h"

#include "model/commands/QVCommandConvert.h"
#include "model/services/QVAppServices.h"
#include "model/units/QVConversionManager.h"
#include "platform/Assert.h"

#include <expat.h>

#include <algorithm>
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

std::optional<std::string> attribute(const EngineCommandNodeFactory::Attributes& attributes,
                                     std::string_view key) {
    auto found = attributes.find(key);
    if (found == attributes.end()) return std::nullopt;
    return found->second;
}

// The state of one markup parse.
struct TreeBuilder {
    const EngineCommandNodeFactory* factory = nullptr;
    XML_Parser parser = nullptr;
    std::vector<std::shared_ptr<QVCommandNode>> stack;  // the open elements' nodes, innermost last
    std::string text;                                   // character data of the innermost element
    std::shared_ptr<QVCommandNode> root;                // set when the outermost element closes
    bool failed = false;

    static void XMLCALL start(void* user, const XML_Char* name, const XML_Char** attributes) {
        auto& self = *static_cast<TreeBuilder*>(user);
        if (!EngineCommandNodeFactory::knowsTag(name)) {
            self.failed = true;
            XML_StopParser(self.parser, XML_FALSE);
            return;
        }
        EngineCommandNodeFactory::Attributes map;
        for (const XML_Char** a = attributes; a[0] && a[1]; a += 2) map.emplace(a[0], a[1]);
        auto node = self.factory->commandForTag(name, map);
        self.text.clear();
        if (!self.stack.empty()) self.stack.back()->addChildNode(node);
        self.stack.push_back(std::move(node));
    }

    static void XMLCALL characters(void* user, const XML_Char* bytes, int length) {
        static_cast<TreeBuilder*>(user)->text.append(bytes, static_cast<size_t>(length));
    }

    static void XMLCALL end(void* user, const XML_Char*) {
        auto& self = *static_cast<TreeBuilder*>(user);
        // An unknown tag stopped the parse without opening a node, yet the parser still closes an
        // empty element (<x/>): there is nothing to close.
        if (self.failed || self.stack.empty()) return;
        auto node = std::move(self.stack.back());
        self.stack.pop_back();
        self.factory->processContentString(self.text, *node);
        self.text.clear();
        if (self.stack.empty()) {
            self.root = std::move(node);
            // What follows the outermost element (another concordance line) is not markup of this tree.
            XML_StopParser(self.parser, XML_FALSE);
        }
    }
};

}  // namespace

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
    thread_local std::unique_ptr<std::remove_pointer_t<XML_Parser>, ParserFree> parser;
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
    if (auto value = attribute(attributes, "value")) {
        // A failed evaluation leaves not-a-number, which resolution reports as an invalid amount.
        const double number = QVAppServices::mathEvaluator().evaluateExpression(*value);
        node->setConvertFromValue(QVCommandConvertFrom::amountForEvaluatedValue(number));
    }
    if (auto unit = attribute(attributes, "unit")) node->setConvertFromUnit(*unit);
    return node;
}

std::shared_ptr<QVCommandNode> EngineCommandNodeFactory::commandForConvertToTag(
    const Attributes& attributes) const {
    auto node = std::make_shared<QVCommandConvertTo>();
    if (auto unit = attribute(attributes, "unit")) node->setConvertToUnit(*unit);
    return node;
}

std::shared_ptr<QVCommandNode> EngineCommandNodeFactory::commandForConvertCategoryTag(
    const Attributes& attributes) const {
    auto node = std::make_shared<QVCommandConvertCategory>();
    if (auto category = attribute(attributes, "category")) {
        node->setUnitType(QVConversionManager::sharedManager().typeForName(*category));
    }
    return node;
}

std::shared_ptr<QVCommandNode> EngineCommandNodeFactory::commandForConvertUnitTag(
    const Attributes& attributes) const {
    auto node = std::make_shared<QVCommandConvertUnit>();
    if (auto unit = attribute(attributes, "unit")) node->setConvertUnit(*unit);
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
