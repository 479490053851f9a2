/*
 * Turns command markup into a tree of command nodes by streaming it through expat. Each start tag
 * becomes a node made by nodeFor and is attached under the innermost element still open; each end
 * tag closes it. A Builder carries the root, the stack of open nodes and the first error across
 * the callbacks, because nodeFor's exceptions are caught inside the callback rather than thrown
 * through expat. commandTreeFromXML reports that error only after the parse has ended.
 * resolvedCommandTreeFromXML then hands the finished tree to a command processor.
 */
#include "support/commands/CommandTreeBuilder.h"

#include "model/commands/QVCommandConvert.h"
#include "model/services/QVAppServices.h"
#include "model/units/QVConversionManager.h"

#include <expat.h>

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace testsupport {
namespace {

using Attributes = std::map<std::string, std::string>;

std::optional<std::string> attribute(const Attributes& attributes, const char* name) {
    auto it = attributes.find(name);
    if (it == attributes.end()) return std::nullopt;
    return it->second;
}

// A value is evaluated with the shared math evaluator, and its underflow flag is read right after
// so that the flag belongs to this evaluation. An absent unit passes std::nullopt on to the node.
std::shared_ptr<QVCommandNode> nodeFor(const std::string& tag, const Attributes& attributes) {
    if (tag == "note") return std::make_shared<QVCommandNote>();
    if (tag == "conversion") return std::make_shared<QVCommandConvert>();
    if (tag == "convert-from") {
        auto node = std::make_shared<QVCommandConvertFrom>();
        if (auto value = attribute(attributes, "value")) {
            MathEvaluator& evaluator = QVAppServices::mathEvaluator();
            const double number = evaluator.evaluateExpression(*value);
            node->setEvaluatedAmount(number, evaluator.underflowed());
        }
        node->setConvertFromUnit(attribute(attributes, "unit"));
        return node;
    }
    if (tag == "convert-to") {
        auto node = std::make_shared<QVCommandConvertTo>();
        node->setConvertToUnit(attribute(attributes, "unit"));
        return node;
    }
    if (tag == "convert-unit") {
        auto node = std::make_shared<QVCommandConvertUnit>();
        node->setConvertUnit(attribute(attributes, "unit"));
        return node;
    }
    if (tag == "convert-category") {
        auto node = std::make_shared<QVCommandConvertCategory>();
        if (auto name = attribute(attributes, "category"))
            node->setUnitType(QVConversionManager::sharedManager().typeForName(*name));
        return node;
    }
    throw std::runtime_error("no command node for tag " + tag);
}

// root is the first node opened; open mirrors the element nesting, so a new node becomes a child
// of open.back().
struct Builder {
    std::shared_ptr<QVCommandNode> root;
    std::vector<std::shared_ptr<QVCommandNode>> open;  // the elements not yet closed, innermost last
    std::optional<std::string> failure;
};

void XMLCALL startElement(void* data, const XML_Char* name, const XML_Char** attributes) {
    auto* builder = static_cast<Builder*>(data);
    // After the first failure the rest of the document is still parsed, but it builds nothing.
    if (builder->failure) return;
    Attributes map;
    // expat passes attributes as a null-terminated array of name, value pairs: {"value", "3",
    // "unit", "ft", nullptr} gives two map entries.
    for (int i = 0; attributes[i] != nullptr; i += 2) map[attributes[i]] = attributes[i + 1];
    try {
        std::shared_ptr<QVCommandNode> node = nodeFor(name, map);
        if (builder->open.empty())
            builder->root = node;
        else
            builder->open.back()->addChildNode(node);
        builder->open.push_back(node);
    } catch (const std::exception& error) {
        builder->failure = error.what();
    }
}

void XMLCALL endElement(void* data, const XML_Char*) {
    auto* builder = static_cast<Builder*>(data);
    // The failure check keeps the stack as it was. A failed start tag pushed nothing, so without
    // this check its end tag would pop its parent.
    if (!builder->failure && !builder->open.empty()) builder->open.pop_back();
}

}  // namespace

std::shared_ptr<QVCommandNode> commandTreeFromXML(std::string_view xml) {
    Builder builder;
    std::unique_ptr<XML_ParserStruct, void (*)(XML_Parser)> parser(XML_ParserCreate("UTF-8"), XML_ParserFree);
    XML_SetUserData(parser.get(), &builder);
    XML_SetElementHandler(parser.get(), startElement, endElement);
    // The final argument 1 marks this buffer as the whole input, so an unclosed element is
    // reported here as malformed.
    if (XML_Parse(parser.get(), xml.data(), static_cast<int>(xml.size()), 1) != XML_STATUS_OK)
        throw std::runtime_error(std::string("malformed command markup: ") +
                                 XML_ErrorString(XML_GetErrorCode(parser.get())));
    // A well-formed document with an unknown tag ends here, carrying nodeFor's message.
    if (builder.failure) throw std::runtime_error(*builder.failure);
    if (!builder.root) throw std::runtime_error("empty command markup");
    return builder.root;
}

std::shared_ptr<QVCommandNode> resolvedCommandTreeFromXML(std::string_view xml) {
    return QVCommandProcessor().contextualize(commandTreeFromXML(xml));
}

}  // namespace testsupport
