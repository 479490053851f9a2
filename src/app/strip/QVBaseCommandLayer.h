// The command layers of the result strip: one layer class per kind of result (nothing, a text, a
// computation, a conversion), each drawing its command and answering the texts that are copied and
// spoken and which part of it a tap hit. QVVisualizerLayer.h holds the current one.
#pragma once

#include "ui/Color.h"
#include "ui/Geometry.h"
#include "ui/Image.h"
#include "ui/Layer.h"

#include <memory>
#include <optional>
#include <string>

class QVCommandNode;

class QVBaseCommandLayer : public platform::ui::Layer {
public:
    // Parts of a conversion a tap can hit.
    enum TapPart : int { TapNone = 0, TapSourceUnit = 1, TapTargetUnit = 2, TapSwap = 3 };

    // A layer of the given kind for the command (layerWithCommand).
    static std::shared_ptr<QVBaseCommandLayer> layerWithCommand(std::shared_ptr<QVCommandNode> command);
    explicit QVBaseCommandLayer(std::shared_ptr<QVCommandNode> command = nullptr);
    ~QVBaseCommandLayer() override;

    const std::shared_ptr<QVCommandNode>& command() const { return command_; }
    void setCommand(std::shared_ptr<QVCommandNode> command) { command_ = std::move(command); }
    bool showInfo() const { return showInfo_; }
    void setShowInfo(bool show) { showInfo_ = show; }
    const std::string& infoString() const { return infoString_; }
    void setInfoString(std::string info) { infoString_ = std::move(info); }

    bool drawInContext(platform::ui::ImageContext& ctx) override;
    // The text copied, mailed and tweeted, and the text spoken; none by default.
    virtual std::optional<std::string> resultString() const { return std::nullopt; }
    virtual std::optional<std::string> voiceString() const { return std::nullopt; }
    // Which part of the layer the point hits (TapPart); none by default.
    virtual int tapPoint(platform::ui::Point /*point*/) const { return TapNone; }

protected:
    std::shared_ptr<QVCommandNode> command_;  // null for the none layer
    bool showInfo_ = false;
    std::string infoString_;
};

class QVCommandNoneLayer : public QVBaseCommandLayer {
public:
    QVCommandNoneLayer() : QVBaseCommandLayer(nullptr) {}
};

class QVCommandTextLayer : public QVBaseCommandLayer {
public:
    using QVBaseCommandLayer::QVBaseCommandLayer;
    std::optional<std::string> resultString() const override;
    std::optional<std::string> voiceString() const override;
};

class QVCommandComputationLayer : public QVBaseCommandLayer {
public:
    using QVBaseCommandLayer::QVBaseCommandLayer;
};

class QVCommandConvertLayer : public QVBaseCommandLayer {
public:
    using QVBaseCommandLayer::QVBaseCommandLayer;
    bool showSwapButton() const { return showSwapButton_; }
    void setShowSwapButton(bool show) { showSwapButton_ = show; }

protected:
    platform::ui::Rect sourceRect_, targetRect_, sourceUnitRect_, targetUnitRect_, swapUnitRect_,
        timeStampRect_,
        infoMessageRect_;  // layer coordinates
    float barY_ = 0;       // the top of the unit bar
    bool showSwapButton_ = true;
};
