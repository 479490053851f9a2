#include "query/QVCommandResultText.h"

#include "model/services/QVAppServices.h"
#include "model/units/QVConversionManager.h"
#include "platform/Bundle.h"

#include <vector>

namespace {

// What an answer's amounts are written with, read once for all of them.
struct AnswerStyle {
    QVAppServices::NumberStyle numbers = QVAppServices::currentNumberStyle();
    std::string localization = platform::Bundle::mainBundle().localization();  // of the unit symbols
};

void appendAmount(std::string& text, const QVConversionItem& item, const AnswerStyle& style) {
    if (item.itemValue())
        text.append(QVAppServices::formattedStringForNumber(*item.itemValue(), style.numbers)).append(" ");
    text += QVConversionManager::sharedManager().symbolFor(item.itemUnit(), style.localization);
}

// The items as one quantity ("5 ft 10.87 in"), or, for named targets that do not share one (mph and
// m/s, two currencies), each as an amount of its own ("62.14 mph = 27.78 m/s").
void appendAmounts(std::string& text, const QVCommandConversion::Items& items, bool alternatives,
                   const AnswerStyle& style) {
    const std::size_t begin = text.size();
    for (const auto& item : items) {
        if (text.size() != begin) text += alternatives ? " = " : " ";
        appendAmount(text, item, style);
    }
}

bool targetsAreAlternatives(const QVCommandConversion& conversion) {
    const auto& targets = conversion.targetArray();
    if (conversion.autoConversion() || targets.size() < 2) return false;
    std::vector<int> units;
    for (const auto& item : targets) units.push_back(item.itemUnit());
    return !QVConversionManager::sharedManager().areImpliedDescendants(units);
}

}  // namespace

QVCommandResultText resultTextForCommand(const std::shared_ptr<QVCommandNode>& root) {
    std::shared_ptr<QVCommandNode> command = root;
    // The note is the envelope; what it says is its first child.
    if (root && root->commandType() == QVCommandNode::Note && root->children() &&
        !root->children()->empty()) {
        command = root->children()->front();
    }
    if (!command) return {};
    const auto& value = command->resolvedValue();
    if (const auto* number = std::get_if<double>(&value)) {
        const auto* computation = dynamic_cast<const QVCommandComputation*>(command.get());
        const bool overflowed = computation && computation->overflowed();
        const bool underflowed = computation && computation->underflowed();
        const auto kind = QVAppServices::kindOfResult(*number, overflowed, underflowed);
        std::string text = QVAppServices::formattedStringForResult(*number, kind);
        // Not-a-number and infinity keep their text, but they are no answer ("= 2 +", "= 1/0"); a value
        // too large or too small to show is said in a sentence of its own, as a conversion's error is.
        const bool sentence =
            kind == QVAppServices::ResultKind::TooLarge || kind == QVAppServices::ResultKind::TooSmall;
        return {sentence ? std::move(text) : "= " + std::move(text),
                kind == QVAppServices::ResultKind::Number};
    }
    if (const auto* conversion = std::get_if<std::shared_ptr<QVCommandConversion>>(&value)) {
        if (!*conversion) return {};
        const AnswerStyle style;
        std::string text;
        appendAmounts(text, (*conversion)->sourceArray(), false, style);
        text += " = ";
        appendAmounts(text, (*conversion)->targetArray(), targetsAreAlternatives(**conversion), style);
        return {std::move(text), true};
    }
    if (const auto* category = std::get_if<QVCommandConversionType>(&value)) {
        return {QVConversionManager::sharedManager().labelForType(category->conversionType()), true};
    }
    if (const auto* error = std::get_if<QVCommandConversionError>(&value)) {
        auto text = error->localizedErrorText();
        return {text && !text->empty() ? *text : "conversion error " + std::to_string(error->errorCode()),
                false};
    }
    return {};
}
