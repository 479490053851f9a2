// The result strip: the recessed panel under the editor that shows the current result (a message, a
// computation or a conversion) through one command layer (QVBaseCommandLayer.h), and turns taps and
// swipes on it into the messages of QVVisualizerProtocol.
#pragma once

#include "app/strip/QVBaseCommandLayer.h"
#include "app/strip/QVVisualizerProtocol.h"
#include "ui/GestureRecognizer.h"
#include "ui/View.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

class QVCommandNode;

// The strip's layer: the inset frame ("insetLayer") and the current command layer ("contentLayer").
class QVVisualizerLayer : public platform::ui::Layer {
public:
    QVVisualizerLayer();
    std::string_view className() const override { return "QVVisualizerLayer"; }
    void layoutSublayers() override;
    // The strip's layer draws nothing of its own: its look is its sublayers'.
    void display() override {}
    // The part of the content a point hits (QVBaseCommandLayer::TapPart).
    int tapPoint(platform::ui::Point point) const;
    std::shared_ptr<QVCommandNode> contentCommandNode() const;
    std::shared_ptr<QVBaseCommandLayer> contentLayer() const;
    std::shared_ptr<platform::ui::Layer> layerNamed(const std::string& name) const;
    void replaceContentLayerWithComputation(std::shared_ptr<QVCommandNode> command);
    void replaceContentLayerWithConversion(std::shared_ptr<QVCommandNode> command);
    void replaceContentLayerWithText(std::shared_ptr<QVCommandNode> command);
    void replaceContentLayerWithMessage(std::string message);
    void replaceContentLayerWithNone();
    // The inset frame's gradient: its locations and colours.
    static std::vector<float> insetLocations();
    static std::vector<platform::ui::Color> insetColors();

private:
    void replaceContentLayer(std::shared_ptr<QVBaseCommandLayer> layer);
};

class QVVisualizerView : public platform::ui::View {
public:
    // What shows: 0 nothing, 1 text, 2 computation, 3 conversion (4 counts as 3).
    enum Mode : int { ModeNone = 0, ModeText = 1, ModeComputation = 2, ModeConversion = 3 };

    static std::shared_ptr<QVVisualizerView> create(const platform::ui::Rect& frame = {}) {
        return std::make_shared<QVVisualizerView>(frame);
    }
    explicit QVVisualizerView(const platform::ui::Rect& frame = {});
    ~QVVisualizerView() override;

    void layoutSubviews() override;
    // Shows the command (nothing for null).
    void updateViewWithCommand(const std::shared_ptr<QVCommandNode>& command);
    // Shows a sentence in place of an answer (a query not understood), in text mode and without a
    // command: no earlier answer stays to be taken for this one, and there is nothing to copy.
    void showMessage(std::string message);
    int currentMode() const { return mode_; }
    void showSwap(bool show);
    void showInfo(bool show);
    std::optional<std::string> resultString() const;
    std::optional<std::string> voiceString() const;

    void handleTap(platform::ui::GestureRecognizer& recognizer);
    void handleSwipeUp(platform::ui::GestureRecognizer& recognizer);
    void handleSwipeDown(platform::ui::GestureRecognizer& recognizer);
    // Each sends the same message to the delegate.
    void didTapVisualizer();
    void didTapOnSourceUnit();
    void didTapOnTargetUnit();
    void didSwapSourceAndTargetUnits();

    QVVisualizerProtocol* delegate() const { return delegate_; }
    void setDelegate(QVVisualizerProtocol* delegate) { delegate_ = delegate; }
    // The command shown now; null for none.
    const std::shared_ptr<QVCommandNode>& command() const { return command_; }
    bool showSwapButton() const { return showSwapButton_; }
    bool showInfoText() const { return showInfoText_; }
    const std::shared_ptr<QVVisualizerLayer>& visualizerLayer() const { return stripLayer_; }

    // --- Accessibility: a container of the content layer's elements.
    int accessibilityElementCount() override;
    std::shared_ptr<platform::ui::AccessibilityElement> accessibilityElementAt(int index) override;
    int indexOfAccessibilityElement(const platform::ui::AccessibilityElement& element) override;
    const std::vector<std::shared_ptr<platform::ui::AccessibilityElement>>& accessibilityChildren() const {
        return accessibilityChildren_;
    }

private:
    QVVisualizerProtocol* delegate_ = nullptr;  // not owned
    int mode_ = ModeNone;
    bool showSwapButton_ = true;
    bool showInfoText_ = true;
    std::shared_ptr<QVCommandNode> command_;  // shown now
    // The strip's own layer, over the whole view (the view's layer paints the background tile).
    std::shared_ptr<QVVisualizerLayer> stripLayer_;
    std::vector<std::shared_ptr<platform::ui::AccessibilityElement>>
        accessibilityChildren_;  // the last built
};
