// Command nodes: the small tree a query becomes once understood. The root is a note holding one
// command (a computation, a conversion request, a free text); under a conversion request hang the
// pieces the query named (a category, bare units, amounts, target units) in query order. The command
// processor resolves the tree in place: each node computes its resolved value from its own fields and
// its children, and the screen reads the command type and the resolved value. Nodes are archived as
// keyed archives: one dictionary per node ("$class" names its class), children nested in order.
#pragma once

#include "model/commands/QVCommandConversion.h"
#include "model/commands/QVCommandConversionError.h"
#include "model/commands/QVCommandConversionType.h"
#include "model/units/QVConversionUnitType.h"
#include "platform/Decimal.h"
#include "platform/Value.h"

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

// What resolution produced: nothing yet, a computed number, a conversion, a named category, or an error.
using QVResolvedValue = std::variant<std::monostate, double, std::shared_ptr<QVCommandConversion>,
                                     QVCommandConversionType, QVCommandConversionError>;

class QVCommandNode {
public:
    using Children = std::vector<std::shared_ptr<QVCommandNode>>;

    // The command types by which readers tell nodes apart.
    enum CommandType : int {
        Node = -1,
        Note = 0,
        Computation = 10,
        Convert = 12,
        ConvertCategory = 13,
        ConvertFrom = 14,
        ConvertTo = 15,
        ConvertUnit = 16,
        Text = 42,
    };

    QVCommandNode() = default;
    virtual ~QVCommandNode() = default;
    QVCommandNode(const QVCommandNode&) = delete;
    QVCommandNode& operator=(const QVCommandNode&) = delete;

    // Appends a child; a null node is ignored.
    virtual void addChildNode(std::shared_ptr<QVCommandNode> node);
    // Drops every child (children() is nullopt again).
    virtual void removeChildren();
    // Computes the resolved value from the node's own fields and children; the base does nothing.
    virtual void autoResolve() {}
    virtual int commandType() const { return Node; }
    // "%d children".
    virtual std::string description() const;

    // nullopt until the first child is added.
    const std::optional<Children>& children() const { return children_; }
    const QVResolvedValue& resolvedValue() const { return resolvedValue_; }
    void setResolvedValue(QVResolvedValue value) { resolvedValue_ = std::move(value); }
    bool isResolved() const { return !std::holds_alternative<std::monostate>(resolvedValue_); }

    // Keyed archive. Subclasses write (and read) the base keys "children" and "resolved" first, then
    // their own. A resolved conversion or category is not archivable and is left out.
    virtual void encodeWithCoder(platform::Value::Dictionary& coder) const;
    virtual void initWithCoder(const platform::Value::Dictionary& coder);
    // The node's class name as the archive records it.
    virtual const char* className() const { return "QVCommandNode"; }

    // The archive of a node and its subtree.
    static platform::Value archive(const QVCommandNode& node);
    // The tree of an archive; nullptr (reported) when a class is unknown or the archive is damaged.
    static std::shared_ptr<QVCommandNode> unarchive(const platform::Value& archive);

private:
    std::optional<Children> children_;  // in the order they were added (the order of the query's tags)
    QVResolvedValue resolvedValue_;     // monostate until resolved
};

class QVCommandNote : public QVCommandNode {
public:
    int commandType() const override { return Note; }
    const char* className() const override { return "QVCommandNote"; }
};

// A calculator result.
class QVCommandComputation : public QVCommandNode {
public:
    QVCommandComputation() = default;
    QVCommandComputation(double result, int trigonometryMode)
        : computationResult_(result), trigonometryMode_(trigonometryMode) {}
    static std::shared_ptr<QVCommandComputation> initWithResult(double result, int trigonometryMode) {
        return std::make_shared<QVCommandComputation>(result, trigonometryMode);
    }

    double computationResult() const { return computationResult_; }
    void setComputationResult(double result) { computationResult_ = result; }
    int trigonometryMode() const { return trigonometryMode_; }
    void setTrigonometryMode(int mode) { trigonometryMode_ = mode; }
    // What the evaluator noted of the result (MathEvaluator.h): an infinity that stands for a value too
    // large to hold (not for a division by zero), a zero that stands for one too small.
    bool overflowed() const { return overflowed_; }
    void setOverflowed(bool overflowed) { overflowed_ = overflowed; }
    bool underflowed() const { return underflowed_; }
    void setUnderflowed(bool underflowed) { underflowed_ = underflowed; }

    // The resolved value is the result.
    void autoResolve() override { setResolvedValue(computationResult_); }
    int commandType() const override { return Computation; }
    const char* className() const override { return "QVCommandComputation"; }
    // "result", "trigonometryMode"; "overflowed" and "underflowed" only when set.
    void encodeWithCoder(platform::Value::Dictionary& coder) const override;
    void initWithCoder(const platform::Value::Dictionary& coder) override;

private:
    double computationResult_ = 0;
    int trigonometryMode_ = 0;  // the evaluator's angle mode the result was computed in
    bool overflowed_ = false;
    bool underflowed_ = false;
};

// A category the query named ("convert-category").
class QVCommandConvertCategory final : public QVCommandNode {
public:
    QVConversionUnitType unitType() const { return unitType_; }
    void setUnitType(QVConversionUnitType type) { unitType_ = type; }

    int commandType() const override { return ConvertCategory; }
    const char* className() const override { return "QVCommandConvertCategory"; }
    void encodeWithCoder(platform::Value::Dictionary& coder) const override;  // "unitType"
    void initWithCoder(const platform::Value::Dictionary& coder) override;

private:
    QVConversionUnitType unitType_ = QVConversionUnitTypeUnknown;  // 0 for an unknown name
};

// A source amount ("convert-from"): the evaluated amount and the unit word as the grammar tagged it.
class QVCommandConvertFrom final : public QVCommandNode {
public:
    const std::optional<platform::Decimal>& convertFromValue() const { return convertFromValue_; }
    void setConvertFromValue(std::optional<platform::Decimal> value) {
        convertFromValue_ = value;
        amountTooSmall_ = false;
    }
    // The amount of an evaluated "value" expression: not-a-number when it did not evaluate; the largest
    // decimal of its sign when it is infinite or beyond what a decimal holds, which resolution refuses
    // as too large (a plain conversion would read it as not-a-number).
    static platform::Decimal amountForEvaluatedValue(double value);
    // Sets the amount of an evaluated expression (as above), noting an amount other than zero too small
    // for a decimal (which reads as 0), or lost below the smallest double on the way (`underflowed`, as
    // the evaluator says): resolution refuses it as too small.
    void setEvaluatedAmount(double value, bool underflowed);
    bool amountTooSmall() const { return amountTooSmall_; }
    const std::optional<std::string>& convertFromUnit() const { return convertFromUnit_; }
    void setConvertFromUnit(std::optional<std::string> unit) { convertFromUnit_ = std::move(unit); }

    int commandType() const override { return ConvertFrom; }
    const char* className() const override { return "QVCommandConvertFrom"; }
    // "value", "unit", and "tooSmall" (true) for a tiny amount.
    void encodeWithCoder(platform::Value::Dictionary& coder) const override;
    void initWithCoder(const platform::Value::Dictionary& coder) override;

private:
    std::optional<platform::Decimal> convertFromValue_;  // not-a-number when the amount did not evaluate
    std::optional<std::string> convertFromUnit_;         // nullopt: the tag had no unit; may be empty
    bool amountTooSmall_ = false;                        // the value is 0 in place of a tiny amount
};

// A target unit word ("convert-to").
class QVCommandConvertTo final : public QVCommandNode {
public:
    const std::optional<std::string>& convertToUnit() const { return convertToUnit_; }
    void setConvertToUnit(std::optional<std::string> unit) { convertToUnit_ = std::move(unit); }

    int commandType() const override { return ConvertTo; }
    const char* className() const override { return "QVCommandConvertTo"; }
    void encodeWithCoder(platform::Value::Dictionary& coder) const override;  // "unit"
    void initWithCoder(const platform::Value::Dictionary& coder) override;

private:
    std::optional<std::string> convertToUnit_;
};

// A unit word without amount ("convert-unit").
class QVCommandConvertUnit final : public QVCommandNode {
public:
    const std::optional<std::string>& convertUnit() const { return convertUnit_; }
    void setConvertUnit(std::optional<std::string> unit) { convertUnit_ = std::move(unit); }

    int commandType() const override { return ConvertUnit; }
    const char* className() const override { return "QVCommandConvertUnit"; }
    void encodeWithCoder(platform::Value::Dictionary& coder) const override;  // "unit"
    void initWithCoder(const platform::Value::Dictionary& coder) override;

private:
    std::optional<std::string> convertUnit_;
};

// A free text the screen shows (its own messages).
class QVCommandText : public QVCommandNode {
public:
    const std::optional<std::string>& textValue() const { return textValue_; }
    void setTextValue(std::optional<std::string> text) { textValue_ = std::move(text); }

    int commandType() const override { return Text; }
    const char* className() const override { return "QVCommandText"; }
    void encodeWithCoder(platform::Value::Dictionary& coder) const override;  // "text"
    void initWithCoder(const platform::Value::Dictionary& coder) override;

private:
    std::optional<std::string> textValue_;
};

// Resolves a tree in place, each node before its children. Holds no state; make one per tree.
class QVCommandProcessor {
public:
    // Resolves the whole tree and answers the same root.
    std::shared_ptr<QVCommandNode> contextualize(std::shared_ptr<QVCommandNode> root);
    // The node (which must exist: assertion "Node needs to exist"), then its children as they are after it.
    void autoResolveCommandNode(QVCommandNode* node);
};
