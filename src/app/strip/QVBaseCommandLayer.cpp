#include "app/strip/QVBaseCommandLayer.h"

#include "model/commands/QVCommandNode.h"

std::shared_ptr<QVBaseCommandLayer> QVBaseCommandLayer::layerWithCommand(
    std::shared_ptr<QVCommandNode> command) {
    if (!command) return std::make_shared<QVCommandNoneLayer>();
    switch (command->commandType()) {
        case QVCommandNode::Text:
            return std::make_shared<QVCommandTextLayer>(std::move(command));
        case QVCommandNode::Computation:
            return std::make_shared<QVCommandComputationLayer>(std::move(command));
        case QVCommandNode::Convert:
            return std::make_shared<QVCommandConvertLayer>(std::move(command));
        default:
            return std::make_shared<QVCommandNoneLayer>();
    }
}

QVBaseCommandLayer::QVBaseCommandLayer(std::shared_ptr<QVCommandNode> command)
    : command_(std::move(command)) {}

QVBaseCommandLayer::~QVBaseCommandLayer() = default;

bool QVBaseCommandLayer::drawInContext(platform::ui::ImageContext&) {
    return false;
}

std::optional<std::string> QVCommandTextLayer::resultString() const {
    return std::nullopt;
}

std::optional<std::string> QVCommandTextLayer::voiceString() const {
    return std::nullopt;
}
