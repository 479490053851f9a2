/*
 * Turns command-node trees into keyed dictionaries and back, and walks a tree to resolve it.
 * archive() records the node's class name under "$class" and lets the node write its keys; every
 * subclass here writes the base keys (nested child archives, then the resolved value) before its
 * own. unarchive() builds a node from "$class" through a fixed class table, lets it read its own
 * keys, then rebuilds its children one level deeper, and gives up on the whole tree at the first
 * bad child. The processor resolves each node, then walks a copy of its child list.
 */
#include "model/commands/QVCommandNode.h"

#include "model/commands/QVCommandConvert.h"
#include "model/services/QVCoderExtensions.h"
#include "model/services/QVErrorReporter.h"
#include "platform/Assert.h"

#include <cmath>
#include <functional>
#include <map>

namespace {

using Dictionary = platform::Value::Dictionary;

// A missing key and a value that is not a string both read as nullopt, so a wrongly typed entry is
// treated as absent.
std::optional<std::string> stringFor(const Dictionary& coder, std::string_view key) {
    auto it = coder.find(key);
    if (it == coder.end() || !it->second.isString()) return std::nullopt;
    return it->second.string();
}

// nullopt writes no key, so stringFor reads it back as nullopt; an empty string is written and
// survives the round trip.
void setString(Dictionary& coder, std::string_view key, const std::optional<std::string>& text) {
    if (text) coder[std::string(key)] = *text;
}

// A missing key reads as 0, which for "unitType" is the unknown category.
int integerFor(const Dictionary& coder, std::string_view key) {
    auto it = coder.find(key);
    return it == coder.end() ? 0 : static_cast<int>(it->second.toInteger());
}

// A missing key reads as false, which matches encoders that write flags only when they are true.
bool boolFor(const Dictionary& coder, std::string_view key) {
    auto it = coder.find(key);
    return it != coder.end() && it->second.toBool();
}

// Archived resolved values: a number as a real, an error as its own keyed object.
platform::Value archiveResolved(const QVResolvedValue& value) {
    // A conversion pointer, a category or monostate falls through to a null value, which
    // encodeWithCoder then leaves out.
    if (const double* number = std::get_if<double>(&value)) return *number;
    if (const auto* error = std::get_if<QVCommandConversionError>(&value)) {
        Dictionary coder{{"$class", "QVCommandConversionError"}};
        error->encodeWithCoder(coder);
        return coder;
    }
    return {};
}

QVResolvedValue unarchiveResolved(const platform::Value& value) {
    // Integers are accepted too, so a whole number that was stored as an integer still reads back
    // as a double.
    if (value.isReal() || value.isInteger()) return value.toDouble();
    // Only a dictionary tagged with the error class becomes an error; any other value unarchives
    // as monostate (unresolved).
    if (value.isDictionary() && value["$class"] == platform::Value("QVCommandConversionError"))
        return QVCommandConversionError::initWithCoder(value.asDictionary());
    return {};
}

std::shared_ptr<QVCommandNode> nodeOfClass(const std::string& name) {
    // The table is built once, on first use. std::less<> allows lookup without building a key
    // copy. A name that is not listed yields nullptr.
    static const std::map<std::string, std::function<std::shared_ptr<QVCommandNode>()>, std::less<>>
        kClasses = {
            {"QVCommandNode", [] { return std::make_shared<QVCommandNode>(); }},
            {"QVCommandNote", [] { return std::make_shared<QVCommandNote>(); }},
            {"QVCommandComputation", [] { return std::make_shared<QVCommandComputation>(); }},
            {"QVCommandConvert", [] { return std::make_shared<QVCommandConvert>(); }},
            {"QVCommandConvertCategory", [] { return std::make_shared<QVCommandConvertCategory>(); }},
            {"QVCommandConvertFrom", [] { return std::make_shared<QVCommandConvertFrom>(); }},
            {"QVCommandConvertTo", [] { return std::make_shared<QVCommandConvertTo>(); }},
            {"QVCommandConvertUnit", [] { return std::make_shared<QVCommandConvertUnit>(); }},
            {"QVCommandText", [] { return std::make_shared<QVCommandText>(); }},
        };
    auto it = kClasses.find(name);
    return it == kClasses.end() ? nullptr : it->second();
}

// Nesting deeper than this is no tree a query makes: the archive is damaged.
constexpr int kMaxNodeDepth = 64;

std::shared_ptr<QVCommandNode> unarchiveNode(const platform::Value& archive, int depth) {
    // unarchive starts at depth 0, so the root plus 64 nested levels are accepted: a node at depth
    // 64 is read and one at depth 65 fails the whole tree.
    if (!archive.isDictionary() || depth > kMaxNodeDepth) return nullptr;
    const platform::Value& name = archive["$class"];
    if (!name.isString()) return nullptr;
    std::shared_ptr<QVCommandNode> node = nodeOfClass(name.string());
    if (!node) return nullptr;
    // The node reads its own keys before any child is attached; the base initWithCoder ignores
    // "children".
    node->initWithCoder(archive.asDictionary());
    if (const platform::Value* children = archive.find("children")) {
        // A "children" entry that is not an array fails the tree. An absent entry, or an empty
        // array, leaves children() as nullopt.
        if (!children->isArray()) return nullptr;
        for (const platform::Value& child : children->asArray()) {
            std::shared_ptr<QVCommandNode> childNode = unarchiveNode(child, depth + 1);
            // One unreadable child discards every node built so far.
            if (!childNode) return nullptr;
            node->addChildNode(std::move(childNode));
        }
    }
    return node;
}

}  // namespace

void QVCommandNode::addChildNode(std::shared_ptr<QVCommandNode> node) {
    if (!node) return;
    // The list is created only with its first child, so it is never set and empty; encodeWithCoder
    // relies on this to write "children" only for nodes that have some.
    if (!children_) children_.emplace();
    children_->push_back(std::move(node));
}

void QVCommandNode::removeChildren() {
    children_.reset();
}

std::string QVCommandNode::description() const {
    // For example, "2 children", or "0 children" when the list is nullopt.
    return std::to_string(children_ ? children_->size() : 0) + " children";
}

// The children are nested archives, written by archive() itself so that each keeps its class.
void QVCommandNode::encodeWithCoder(Dictionary& coder) const {
    if (children_) {
        platform::Value::Array children;
        // Each child goes through archive() so that its own "$class" is recorded; children are
        // never null because addChildNode drops null nodes.
        for (const auto& child : *children_) children.push_back(archive(*child));
        coder["children"] = std::move(children);
    }
    platform::Value resolved = archiveResolved(resolvedValue_);
    if (!resolved.isNull()) coder["resolved"] = std::move(resolved);
}

// A missing "resolved" key keeps the current value; a present but unreadable one sets monostate.
void QVCommandNode::initWithCoder(const Dictionary& coder) {
    // Children are read by unarchive(), which knows their classes.
    if (auto it = coder.find("resolved"); it != coder.end()) resolvedValue_ = unarchiveResolved(it->second);
}

platform::Value QVCommandNode::archive(const QVCommandNode& node) {
    // className() is virtual, so the subclass's name is recorded, and nodeOfClass must list the
    // same name for the node to be read back.
    Dictionary coder{{"$class", node.className()}};
    node.encodeWithCoder(coder);
    return coder;
}

std::shared_ptr<QVCommandNode> QVCommandNode::unarchive(const platform::Value& archive) {
    std::shared_ptr<QVCommandNode> node = unarchiveNode(archive, 0);
    // Every cause of failure (bad class, bad shape, too deep) gives this same single message.
    if (!node) QVErrorReporter::sharedErrorReporter().reportErrorWithString("damaged command archive");
    return node;
}

void QVCommandComputation::encodeWithCoder(Dictionary& coder) const {
    QVCommandNode::encodeWithCoder(coder);
    QVCoderExtensions::encodeLongDouble(coder, computationResult_, "result");
    coder["trigonometryMode"] = trigonometryMode_;
    // The flags are written only when true; boolFor reads their absence as false.
    if (overflowed_) coder["overflowed"] = true;
    if (underflowed_) coder["underflowed"] = true;
}

void QVCommandComputation::initWithCoder(const Dictionary& coder) {
    QVCommandNode::initWithCoder(coder);
    computationResult_ = QVCoderExtensions::decodeLongDoubleForKey(coder, "result");
    trigonometryMode_ = integerFor(coder, "trigonometryMode");
    overflowed_ = boolFor(coder, "overflowed");
    underflowed_ = boolFor(coder, "underflowed");
}

void QVCommandConvertCategory::encodeWithCoder(Dictionary& coder) const {
    QVCommandNode::encodeWithCoder(coder);
    coder["unitType"] = unitType_;
}

void QVCommandConvertCategory::initWithCoder(const Dictionary& coder) {
    QVCommandNode::initWithCoder(coder);
    unitType_ = integerFor(coder, "unitType");
}

platform::Decimal QVCommandConvertFrom::amountForEvaluatedValue(double value) {
    const platform::Decimal amount = platform::Decimal::fromDouble(value);
    // A decimal NaN from a non-NaN double means the value is infinite or out of decimal range, so
    // it is clamped by sign: +inf becomes maximum(), -inf becomes minimum(). A NaN input stays
    // NaN.
    if (!amount.isNaN() || std::isnan(value)) return amount;
    return value < 0 ? platform::Decimal::minimum() : platform::Decimal::maximum();
}

void QVCommandConvertFrom::setEvaluatedAmount(double value, bool underflowed) {
    convertFromValue_ = amountForEvaluatedValue(value);
    // Traces: 0 with underflowed set gives too small; 1e-300 is finite and becomes decimal zero,
    // so it is too small; +inf is not finite, so it is not too small (it was clamped to the
    // maximum instead); NaN is not too small.
    amountTooSmall_ = value == 0 ? underflowed : std::isfinite(value) && convertFromValue_->isZero();
}

// The amount is kept as the decimal's plain text ("NaN" for not-a-number), as items archive theirs.
void QVCommandConvertFrom::encodeWithCoder(Dictionary& coder) const {
    QVCommandNode::encodeWithCoder(coder);
    if (convertFromValue_) coder["value"] = convertFromValue_->toString();
    setString(coder, "unit", convertFromUnit_);
    if (amountTooSmall_) coder["tooSmall"] = true;
}

void QVCommandConvertFrom::initWithCoder(const Dictionary& coder) {
    QVCommandNode::initWithCoder(coder);
    std::optional<std::string> value = stringFor(coder, "value");
    // A missing or non-string "value" leaves no amount (nullopt), not a NaN.
    convertFromValue_ = value ? std::optional(platform::Decimal::fromString(*value)) : std::nullopt;
    convertFromUnit_ = stringFor(coder, "unit");
    // The flag is restored as stored and is not recomputed from the amount.
    amountTooSmall_ = boolFor(coder, "tooSmall");
}

void QVCommandConvertTo::encodeWithCoder(Dictionary& coder) const {
    QVCommandNode::encodeWithCoder(coder);
    setString(coder, "unit", convertToUnit_);
}

void QVCommandConvertTo::initWithCoder(const Dictionary& coder) {
    QVCommandNode::initWithCoder(coder);
    convertToUnit_ = stringFor(coder, "unit");
}

void QVCommandConvertUnit::encodeWithCoder(Dictionary& coder) const {
    QVCommandNode::encodeWithCoder(coder);
    setString(coder, "unit", convertUnit_);
}

void QVCommandConvertUnit::initWithCoder(const Dictionary& coder) {
    QVCommandNode::initWithCoder(coder);
    convertUnit_ = stringFor(coder, "unit");
}

void QVCommandText::encodeWithCoder(Dictionary& coder) const {
    QVCommandNode::encodeWithCoder(coder);
    setString(coder, "text", textValue_);
}

void QVCommandText::initWithCoder(const Dictionary& coder) {
    QVCommandNode::initWithCoder(coder);
    textValue_ = stringFor(coder, "text");
}

std::shared_ptr<QVCommandNode> QVCommandProcessor::contextualize(std::shared_ptr<QVCommandNode> root) {
    // The tree is changed in place, and the caller gets the same pointer back; a null root trips
    // the assertion.
    autoResolveCommandNode(root.get());
    return root;
}

void QVCommandProcessor::autoResolveCommandNode(QVCommandNode* node) {
    QV_ASSERT(node != nullptr, "Node needs to exist");
    node->autoResolve();
    if (!node->children()) return;
    // Copied: a child's resolution may not change this list, but the walk must not depend on that.
    QVCommandNode::Children children = *node->children();
    // Depth first: each child is resolved, together with its whole subtree, before its next
    // sibling.
    for (const auto& child : children) autoResolveCommandNode(child.get());
}
