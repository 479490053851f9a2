// Helpers of the result strip's tests: a strip laid out and drawn, the texts its content layer drew,
// and a delegate that records what the strip told it.
#pragma once

#include "app/strip/QVVisualizerView.h"
#include "model/commands/QVCommandConvert.h"
#include "support/app/AppTestSupport.h"
#include "ui/Transaction.h"

#include <memory>
#include <string>
#include <vector>

namespace striptest {

// Lays out and draws every layer of the strip that asked for it.
inline void settle(QVVisualizerView& strip) {
    strip.layoutIfNeeded();
    strip.visualizerLayer()->layoutIfNeeded();
    platform::ui::Transaction::flush();
    if (auto content = strip.visualizerLayer()->contentLayer()) content->displayIfNeeded();
}

inline std::shared_ptr<QVVisualizerView> makeStrip(const platform::ui::Rect& frame = {0, 0, 320, 140}) {
    auto strip = QVVisualizerView::create(frame);
    settle(*strip);
    return strip;
}

inline void show(QVVisualizerView& strip, const std::shared_ptr<QVCommandNode>& command) {
    strip.updateViewWithCommand(command);
    settle(strip);
}

// The texts the content layer drew, in order.
inline std::vector<std::string> drawnTexts(const platform::ui::Layer& layer) {
    std::vector<std::string> texts;
    for (const auto& run : layer.textRuns()) texts.push_back(run.text);
    return texts;
}

inline std::vector<std::string> drawnTexts(QVVisualizerView& strip) {
    auto content = strip.visualizerLayer()->contentLayer();
    return content ? drawnTexts(*content) : std::vector<std::string>{};
}

class Recorder : public QVVisualizerProtocol {
public:
    void didTapVisualizer() override { calls.push_back("visualizer"); }
    void didTapOnSourceUnit() override { calls.push_back("source"); }
    void didTapOnTargetUnit() override { calls.push_back("target"); }
    void didSwapSourceAndTargetUnits() override { calls.push_back("swap"); }
    void didSwipeUp() override { calls.push_back("up"); }
    void didSwipeDown() override { calls.push_back("down"); }
    std::vector<std::string> calls;
};

// A convert command resolved to the given value (a conversion made by hand, an error).
inline std::shared_ptr<QVCommandNode> convertCommandWith(QVResolvedValue value) {
    auto command = std::make_shared<QVCommandConvert>();
    command->setResolvedValue(std::move(value));
    return command;
}

}  // namespace striptest
