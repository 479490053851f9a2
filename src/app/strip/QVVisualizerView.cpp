#include "app/strip/QVVisualizerView.h"

#include "model/commands/QVCommandNode.h"

using platform::ui::Rect;

QVVisualizerLayer::QVVisualizerLayer() = default;

int QVVisualizerLayer::tapPoint(platform::ui::Point) const {
    return QVBaseCommandLayer::TapNone;
}

std::shared_ptr<QVCommandNode> QVVisualizerLayer::contentCommandNode() const {
    return nullptr;
}

std::shared_ptr<QVBaseCommandLayer> QVVisualizerLayer::contentLayer() const {
    return nullptr;
}

std::shared_ptr<platform::ui::Layer> QVVisualizerLayer::layerNamed(const std::string&) const {
    return nullptr;
}

void QVVisualizerLayer::replaceContentLayerWithComputation(std::shared_ptr<QVCommandNode>) {}

void QVVisualizerLayer::replaceContentLayerWithConversion(std::shared_ptr<QVCommandNode>) {}

void QVVisualizerLayer::replaceContentLayerWithText(std::shared_ptr<QVCommandNode>) {}

void QVVisualizerLayer::replaceContentLayerWithNone() {}

QVVisualizerView::QVVisualizerView(const Rect& frame) : View(frame) {}

QVVisualizerView::~QVVisualizerView() = default;

void QVVisualizerView::layoutSubviews() {}

void QVVisualizerView::updateViewWithCommand(const std::shared_ptr<QVCommandNode>& command) {
    command_ = command;
}

void QVVisualizerView::showSwap(bool show) {
    showSwapButton_ = show;
}

void QVVisualizerView::showInfo(bool show) {
    showInfoText_ = show;
}

std::optional<std::string> QVVisualizerView::resultString() const {
    return std::nullopt;
}

std::optional<std::string> QVVisualizerView::voiceString() const {
    return std::nullopt;
}

void QVVisualizerView::handleTap(platform::ui::GestureRecognizer&) {}

void QVVisualizerView::handleSwipeUp(platform::ui::GestureRecognizer&) {
    if (delegate_) delegate_->didSwipeUp();
}

void QVVisualizerView::handleSwipeDown(platform::ui::GestureRecognizer&) {
    if (delegate_) delegate_->didSwipeDown();
}

void QVVisualizerView::didTapVisualizer() {
    if (delegate_) delegate_->didTapVisualizer();
}

void QVVisualizerView::didTapOnSourceUnit() {
    if (delegate_) delegate_->didTapOnSourceUnit();
}

void QVVisualizerView::didTapOnTargetUnit() {
    if (delegate_) delegate_->didTapOnTargetUnit();
}

void QVVisualizerView::didSwapSourceAndTargetUnits() {
    if (delegate_) delegate_->didSwapSourceAndTargetUnits();
}
