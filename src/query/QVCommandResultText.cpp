#include "query/QVCommandResultText.h"

#include "model/services/QVAppServices.h"
#include "model/units/QVConversionManager.h"

#include <cmath>

namespace {

std::string amounts(const QVCommandConversion::Items& items) {
    auto& model = QVConversionManager::sharedManager();
    std::string text;
    for (const auto& item : items) {
        if (!text.empty()) text += " ";
        if (item.itemValue()) text += QVAppServices::formattedStringForNumber(*item.itemValue()) + " ";
        text += model.symbolFor(item.itemUnit());
    }
    return text;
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
        // A decimal has no infinity: "=1/0" would otherwise read as not-a-number.
        if (std::isinf(*number))
            return {std::string(*number < 0 ? "= -" : "= ") + QVAppServices::kInfinityText, true};
        return {"= " + QVAppServices::formattedStringForNumber(platform::Decimal::fromDouble(*number)), true};
    }
    if (const auto* conversion = std::get_if<std::shared_ptr<QVCommandConversion>>(&value)) {
        if (!*conversion) return {};
        return {amounts((*conversion)->sourceArray()) + " = " + amounts((*conversion)->targetArray()), true};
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
