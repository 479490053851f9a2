/*
 * Shows the current result in a recessed strip and turns gestures on it into QVVisualizerProtocol
 * messages. QVVisualizerLayer holds two named sublayers: a gradient inset frame and one command
 * layer for the content, which is swapped whole each time a new result arrives. QVVisualizerView
 * owns that layer, stores the command, mode and swap/info flags, and reapplies the flags to each
 * fresh content layer. Taps are resolved into unit or swap hits by asking the content layer, and
 * the hits count only when the content's command resolves to a conversion. Accessibility elements
 * are built from the content layer when the element count is asked for, and later lookups read
 * that cached list.
 */
#include "app/strip/QVVisualizerView.h"

#include "model/commands/QVCommandNode.h"
#include "platform/Bundle.h"
#include "toolkit/images/QVImageLoader.h"
#include "ui/Transaction.h"

#include <algorithm>

using platform::ui::Color;
using platform::ui::Point;
using platform::ui::Rect;

namespace {

// Sublayers are found by these names, so every content layer must carry kContentLayerName for
// contentLayer() to see it.
constexpr const char* kInsetLayerName = "insetLayer";
constexpr const char* kContentLayerName = "contentLayer";

// Applied both to the first content layer and to every replacement, so each one is named, rounded
// and clipped alike and draws once.
void prepareContentLayer(QVBaseCommandLayer& layer) {
    layer.setName(kContentLayerName);
    layer.setCornerRadius(4);
    layer.setMasksToBounds(true);
    layer.setBorderWidth(0);
    layer.setNeedsDisplay();
}

}  // namespace

// ---------------------------------------------------------------- layer

QVVisualizerLayer::QVVisualizerLayer() {
    // The inset is added before the content, so the content always sits above it.
    auto inset = platform::ui::GradientLayer::create();
    inset->setName(kInsetLayerName);
    inset->setCornerRadius(4);
    inset->setLocations(insetLocations());
    inset->setColors(insetColors());
    inset->setMasksToBounds(true);
    addSublayer(inset);
    auto content = std::make_shared<QVCommandNoneLayer>();
    prepareContentLayer(*content);
    addSublayer(content);
}

std::vector<float> QVVisualizerLayer::insetLocations() {
    return {0, 0.2f, 0.75f, 1.0f};
}

std::vector<Color> QVVisualizerLayer::insetColors() {
    return {Color::white(0.855f, 0.5f), Color::white(0.894f, 0.5f), Color::white(0.549f, 0.5f),
            Color::white(0.725f, 0.5f)};
}

void QVVisualizerLayer::layoutSublayers() {
    // Actions are disabled inside the transaction so the frame and radius changes below are
    // applied without implicit animation.
    platform::ui::Transaction::begin();
    platform::ui::Transaction::setDisableActions(true);
    // Worked sizes: bounds 320×60 give an inset frame at (8,8) of 304×44, and a content frame at
    // (10,10) of 300×40.
    const Rect insetFrame = bounds().insetBy(8, 8);
    if (auto inset = layerNamed(kInsetLayerName)) {
        inset->setFrame(insetFrame);
        inset->setCornerRadius(QVBaseCommandLayer::cornerRadiusForHeight(insetFrame.height()));
    }
    if (auto content = contentLayer()) {
        const Rect contentFrame = insetFrame.insetBy(2, 2);
        // The content is redrawn only when its size really changes, so repeated layouts of the
        // same size cost no redraw.
        const bool resized = content->frame().size != contentFrame.size;
        content->setFrame(contentFrame);
        content->setCornerRadius(QVBaseCommandLayer::cornerRadiusForHeight(contentFrame.height()));
        content->layoutSublayers();
        if (resized) content->setNeedsDisplay();
    }
    platform::ui::Transaction::commit();
}

int QVVisualizerLayer::tapPoint(Point point) const {
    auto content = contentLayer();
    if (!content) return QVBaseCommandLayer::TapNone;
    // The point is shifted by 20 on each axis before the content layer tests it: a tap at (120,30)
    // is tested at (100,10).
    return content->tapPoint(Point{point.x - 20, point.y - 20});
}

std::shared_ptr<QVCommandNode> QVVisualizerLayer::contentCommandNode() const {
    auto content = contentLayer();
    return content ? content->command() : nullptr;
}

std::shared_ptr<QVBaseCommandLayer> QVVisualizerLayer::contentLayer() const {
    // Yields null when the named sublayer is missing or is not a QVBaseCommandLayer.
    return std::dynamic_pointer_cast<QVBaseCommandLayer>(layerNamed(kContentLayerName));
}

// Linear search that returns the first sublayer with the name, or null when none has it.
std::shared_ptr<platform::ui::Layer> QVVisualizerLayer::layerNamed(const std::string& name) const {
    for (const auto& layer : sublayers()) {
        if (layer->name() == name) return layer;
    }
    return nullptr;
}

void QVVisualizerLayer::replaceContentLayer(std::shared_ptr<QVBaseCommandLayer> layer) {
    prepareContentLayer(*layer);
    auto old = layerNamed(kContentLayerName);
    // Inserting above the old layer before removing it keeps the new one at the same depth, above
    // the inset. Without an old one it is appended, which also lands above the inset.
    if (old) {
        insertSublayerAbove(layer, old.get());
        old->removeFromSuperlayer();
    } else {
        addSublayer(layer);
    }
    setNeedsDisplay();
    setNeedsLayout();
}

void QVVisualizerLayer::replaceContentLayerWithComputation(std::shared_ptr<QVCommandNode> command) {
    replaceContentLayer(std::make_shared<QVCommandComputationLayer>(std::move(command)));
}

void QVVisualizerLayer::replaceContentLayerWithConversion(std::shared_ptr<QVCommandNode> command) {
    replaceContentLayer(std::make_shared<QVCommandConvertLayer>(std::move(command)));
}

void QVVisualizerLayer::replaceContentLayerWithText(std::shared_ptr<QVCommandNode> command) {
    replaceContentLayer(std::make_shared<QVCommandTextLayer>(std::move(command)));
}

void QVVisualizerLayer::replaceContentLayerWithMessage(std::string message) {
    replaceContentLayer(std::make_shared<QVCommandMessageLayer>(std::move(message)));
}

void QVVisualizerLayer::replaceContentLayerWithNone() {
    replaceContentLayer(std::make_shared<QVCommandNoneLayer>());
}

// ---------------------------------------------------------------- view

QVVisualizerView::QVVisualizerView(const Rect& frame)
    : View(frame), stripLayer_(std::make_shared<QVVisualizerLayer>()) {
    layer()->addSublayer(stripLayer_);
    setIsAccessibilityElement(false);
    auto tap = std::make_shared<platform::ui::TapGestureRecognizer>();
    // The lambdas capture this; the recognizers are attached to this view, which is how they share
    // its lifetime.
    tap->addTarget([this](platform::ui::GestureRecognizer& r) { handleTap(r); });
    addGestureRecognizer(tap);
    auto up = std::make_shared<platform::ui::SwipeGestureRecognizer>();
    up->setDirection(platform::ui::SwipeGestureRecognizer::kUp);
    up->addTarget([this](platform::ui::GestureRecognizer& r) { handleSwipeUp(r); });
    addGestureRecognizer(up);
    auto down = std::make_shared<platform::ui::SwipeGestureRecognizer>();
    down->setDirection(platform::ui::SwipeGestureRecognizer::kDown);
    down->addTarget([this](platform::ui::GestureRecognizer& r) { handleSwipeDown(r); });
    addGestureRecognizer(down);
}

QVVisualizerView::~QVVisualizerView() = default;

void QVVisualizerView::layoutSubviews() {
    // The background tile is looked up on every layout, and the background is left unchanged when
    // the image can't be loaded.
    if (auto tile =
            QVImageLoader::sharedImageLoader().resourceImageNamed("visualizer_background", "png", true)) {
        setBackgroundColor(Color::patternImage(tile));
    }
    platform::ui::Transaction::begin();
    platform::ui::Transaction::setDisableActions(true);
    // The strip layer fills the view; marking it for layout afterwards runs
    // QVVisualizerLayer::layoutSublayers for the new size.
    stripLayer_->setFrame(bounds());
    platform::ui::Transaction::commit();
    stripLayer_->setNeedsLayout();
    stripLayer_->setNeedsDisplay();
    platform::ui::Accessibility::post(platform::ui::AccessibilityNotification::LayoutChanged);
}

void QVVisualizerView::updateViewWithCommand(const std::shared_ptr<QVCommandNode>& command) {
    // The command is stored before any branch, so command() matches what is shown even for null.
    command_ = command;
    if (!command) {
        // Null returns early, so showInfo is not reapplied to the empty layer.
        stripLayer_->replaceContentLayerWithNone();
        mode_ = ModeNone;
        return;
    }
    switch (command->commandType()) {
        case QVCommandNode::Text:
            stripLayer_->replaceContentLayerWithText(command);
            mode_ = ModeText;
            break;
        case QVCommandNode::Convert:
            stripLayer_->replaceContentLayerWithConversion(command);
            mode_ = ModeConversion;
            // Must follow the mode assignment, because showSwap does nothing outside conversion
            // mode. It pushes the stored flag onto the new convert layer.
            showSwap(showSwapButton_);
            break;
        case QVCommandNode::Computation:
            stripLayer_->replaceContentLayerWithComputation(command);
            mode_ = ModeComputation;
            break;
        default:
            stripLayer_->replaceContentLayerWithNone();
            mode_ = ModeNone;
            break;
    }
    // Each replacement is a fresh content layer, so the stored info flag and the localized info
    // string must be set again.
    showInfo(showInfoText_);
}

void QVVisualizerView::showMessage(std::string message) {
    command_ = nullptr;
    stripLayer_->replaceContentLayerWithMessage(std::move(message));
    // A message has no command and never reaches showInfo, so it shows whatever the new message
    // layer defaults to.
    mode_ = ModeText;
}

void QVVisualizerView::showSwap(bool show) {
    // Mode 4 is accepted here as a conversion, as the Mode comment in the header says. In any
    // other mode the stored flag is left unchanged.
    if (mode_ != ModeConversion && mode_ != 4) return;
    showSwapButton_ = show;
    // The flag is stored even when the content is not a convert layer, so a later conversion picks
    // it up.
    if (auto content = std::dynamic_pointer_cast<QVCommandConvertLayer>(stripLayer_->contentLayer())) {
        content->setShowSwapButton(show);
        content->setNeedsDisplay();
    }
}

void QVVisualizerView::showInfo(bool show) {
    showInfoText_ = show;
    if (auto content = stripLayer_->contentLayer()) {
        content->setInfoString(platform::Bundle::mainBundle().localizedString("INFO_STRING"));
        content->setShowInfo(show);
        content->setNeedsDisplay();
    }
}

std::optional<std::string> QVVisualizerView::resultString() const {
    auto content = stripLayer_->contentLayer();
    return content ? content->resultString() : std::nullopt;
}

std::optional<std::string> QVVisualizerView::voiceString() const {
    auto content = stripLayer_->contentLayer();
    return content ? content->voiceString() : std::nullopt;
}

void QVVisualizerView::handleTap(platform::ui::GestureRecognizer& recognizer) {
    // Only a finished tap counts, so the began and changed states of the recognizer fire nothing.
    if (recognizer.state() != platform::ui::GestureState::Ended) return;
    const int part = stripLayer_->tapPoint(recognizer.locationInView(this));
    const auto command = stripLayer_->contentCommandNode();
    const bool isConversion =
        command && std::holds_alternative<std::shared_ptr<QVCommandConversion>>(command->resolvedValue());
    // A hit on a unit or on the swap button counts only when the command resolves to a conversion.
    // Otherwise, for example when nothing is shown, any tap is a plain tap on the strip.
    if (part == QVBaseCommandLayer::TapNone || !isConversion) {
        didTapVisualizer();
        return;
    }
    switch (part) {
        case QVBaseCommandLayer::TapSourceUnit:
            didTapOnSourceUnit();
            break;
        case QVBaseCommandLayer::TapTargetUnit:
            didTapOnTargetUnit();
            break;
        case QVBaseCommandLayer::TapSwap:
            didSwapSourceAndTargetUnits();
            break;
        default:
            didTapVisualizer();
            break;
    }
}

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

int QVVisualizerView::accessibilityElementCount() {
    auto content = stripLayer_->contentLayer();
    // The children are rebuilt on each count, so accessibilityElementAt and
    // indexOfAccessibilityElement read the list made by the last count.
    accessibilityChildren_ = content ? content->accessibilityChildrenWithinFrame(accessibilityFrame(), this)
                                     : std::vector<std::shared_ptr<platform::ui::AccessibilityElement>>{};
    return static_cast<int>(accessibilityChildren_.size());
}

std::shared_ptr<platform::ui::AccessibilityElement> QVVisualizerView::accessibilityElementAt(int index) {
    // An index outside the last built list yields null rather than failing.
    if (index < 0 || index >= static_cast<int>(accessibilityChildren_.size())) return nullptr;
    return accessibilityChildren_[static_cast<size_t>(index)];
}

int QVVisualizerView::indexOfAccessibilityElement(const platform::ui::AccessibilityElement& element) {
    for (size_t i = 0; i < accessibilityChildren_.size(); ++i) {
        // Matches by identity, not by equal content, and returns -1 when the element is not in the
        // list.
        if (accessibilityChildren_[i].get() == &element) return static_cast<int>(i);
    }
    return -1;
}
