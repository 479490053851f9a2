// The command layers of the result strip: one layer class per kind of result (nothing, a text, a
// computation, a conversion), each drawing its command and answering the texts that are copied and
// spoken, which part of it a tap hits and its accessibility elements. QVVisualizerView.h holds the
// current one. Every text is drawn by one autofit routine that shrinks the font until the text fits.
#pragma once

#include "ui/Accessibility.h"
#include "ui/Color.h"
#include "ui/Font.h"
#include "ui/Geometry.h"
#include "ui/Image.h"
#include "ui/Layer.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QVCommandNode;
class QVConversionItem;

class QVBaseCommandLayer : public platform::ui::Layer {
public:
    // Parts of a conversion a tap can hit.
    enum TapPart : int { TapNone = 0, TapSourceUnit = 1, TapTargetUnit = 2, TapSwap = 3 };
    // How stringWithArray writes a unit: its symbol, its alternate symbol, its label.
    enum UnitDescription : int { UnitSymbol = 0, UnitAlternateSymbol = 1, UnitLabel = 2 };
    // How drawAutofitText places the line in its rectangle's width.
    enum Alignment : int { AlignLeft = 0, AlignCenter = 1, AlignRight = 2 };

    // The segment font and the text font's family.
    static constexpr const char* kSegmentFontName = "Torvenmark LED";
    static const std::string& textFontName();
    static platform::ui::Color inkColor() { return platform::ui::Color::white(0.17f, 1); }
    static platform::ui::Color ghostColor() { return platform::ui::Color::white(1.0f, 0.17f); }

    // A layer of the given kind for the command (layerWithCommand).
    static std::shared_ptr<QVBaseCommandLayer> layerWithCommand(std::shared_ptr<QVCommandNode> command);
    explicit QVBaseCommandLayer(std::shared_ptr<QVCommandNode> command = nullptr);
    ~QVBaseCommandLayer() override;

    std::string_view className() const override { return "QVBaseCommandLayer"; }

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
    // The elements a screen reader visits for the layer shown in frame (window points); none by
    // default. The container is who stands for them (the strip's view).
    virtual std::vector<std::shared_ptr<platform::ui::AccessibilityElement>> accessibilityChildrenWithinFrame(
        const platform::ui::Rect& frame, const void* container) const;

    // The items as "amount U+2005 unit" pieces through the string tables' unit formats.
    static std::string stringWithArray(const std::vector<QVConversionItem>& items);
    static std::string stringWithArray(const std::vector<QVConversionItem>& items, int description);
    // Draws text on one line, vertically centred in rect, at the largest size from maximumSize down
    // that fits rect's width and height; false (nothing drawn) when no size from minimumSize up fits.
    static bool drawAutofitText(std::string_view text, platform::ui::ImageContext& ctx,
                                const platform::ui::Rect& rect, const std::string& fontName,
                                float minimumSize, float maximumSize, int alignment,
                                const platform::ui::Color& color);
    // The corner radius the strip gives a layer of this height: a twelfth of it, at least 4.
    static float cornerRadiusForHeight(float height);

protected:
    struct PlainLayer {};
    // Without the set-up of a command layer (the none layer).
    explicit QVBaseCommandLayer(PlainLayer);
    void drawBase(platform::ui::ImageContext& ctx);
    void drawGradient(platform::ui::ImageContext& ctx, const platform::ui::Gradient& gradient) const;
    // The panel of an answer that failed: the error gradient, and the text over it in white.
    void drawErrorPanel(platform::ui::ImageContext& ctx, std::string_view text,
                        const platform::ui::Gradient& errorGradient) const;
    static platform::ui::Gradient makeErrorGradient();

    std::shared_ptr<QVCommandNode> command_;  // null for the none layer
    platform::ui::Gradient contentGradient_;
    platform::ui::Color contentBorderColor_;  // made, not drawn
    bool showInfo_ = false;
    std::string infoString_;
};

class QVCommandNoneLayer : public QVBaseCommandLayer {
public:
    QVCommandNoneLayer() : QVBaseCommandLayer(PlainLayer{}) {}
    std::string_view className() const override { return "QVCommandNoneLayer"; }
};

class QVCommandTextLayer : public QVBaseCommandLayer {
public:
    using QVBaseCommandLayer::QVBaseCommandLayer;
    std::string_view className() const override { return "QVCommandTextLayer"; }
    bool drawInContext(platform::ui::ImageContext& ctx) override;
    std::optional<std::string> resultString() const override;
    std::optional<std::string> voiceString() const override;
};

// A sentence in place of an answer (a query that was not understood), in the text layer's look. It is
// no result: nothing is copied, mailed or spoken from it.
class QVCommandMessageLayer : public QVBaseCommandLayer {
public:
    explicit QVCommandMessageLayer(std::string message)
        : QVBaseCommandLayer(nullptr), message_(std::move(message)) {}
    std::string_view className() const override { return "QVCommandMessageLayer"; }
    const std::string& message() const { return message_; }
    bool drawInContext(platform::ui::ImageContext& ctx) override;
    std::vector<std::shared_ptr<platform::ui::AccessibilityElement>> accessibilityChildrenWithinFrame(
        const platform::ui::Rect& frame, const void* container) const override;

private:
    std::string message_;
};

class QVCommandComputationLayer : public QVBaseCommandLayer {
public:
    explicit QVCommandComputationLayer(std::shared_ptr<QVCommandNode> command = nullptr)
        : QVBaseCommandLayer(std::move(command)), errorGradient_(makeErrorGradient()) {}
    std::string_view className() const override { return "QVCommandComputationLayer"; }
    bool drawInContext(platform::ui::ImageContext& ctx) override;
    // The formatted number for both ("NaN" and "∞" included), or the sentence that the value is too
    // large or too small to show (drawn on the error panel); none without a computation.
    std::optional<std::string> resultString() const override;
    std::optional<std::string> voiceString() const override { return resultString(); }
    std::vector<std::shared_ptr<platform::ui::AccessibilityElement>> accessibilityChildrenWithinFrame(
        const platform::ui::Rect& frame, const void* container) const override;
    // The ghost of a formatted number: "#" under each sign, a space under each separator and space.
    static std::string maskStringFor(std::string_view number);

private:
    // Whether the result is said in a sentence (too large or too small to show) rather than a number.
    bool isSentence() const;

    platform::ui::Gradient errorGradient_;
};

class QVCommandConvertLayer : public QVBaseCommandLayer {
public:
    explicit QVCommandConvertLayer(std::shared_ptr<QVCommandNode> command = nullptr);
    std::string_view className() const override { return "QVCommandConvertLayer"; }
    bool showSwapButton() const { return showSwapButton_; }
    void setShowSwapButton(bool show) { showSwapButton_ = show; }

    void layoutSublayers() override;
    bool drawInContext(platform::ui::ImageContext& ctx) override;
    std::optional<std::string> resultString() const override;
    std::optional<std::string> voiceString() const override;
    int tapPoint(platform::ui::Point point) const override;
    std::vector<std::shared_ptr<platform::ui::AccessibilityElement>> accessibilityChildrenWithinFrame(
        const platform::ui::Rect& frame, const void* container) const override;

    // The rectangles of the last layout, in layer coordinates.
    const platform::ui::Rect& sourceRect() const { return sourceRect_; }
    const platform::ui::Rect& targetRect() const { return targetRect_; }
    const platform::ui::Rect& sourceUnitRect() const { return sourceUnitRect_; }
    const platform::ui::Rect& targetUnitRect() const { return targetUnitRect_; }
    const platform::ui::Rect& swapUnitRect() const { return swapUnitRect_; }
    const platform::ui::Rect& timeStampRect() const { return timeStampRect_; }
    float barY() const { return barY_; }
    // The unit bar's height: 40, 32 on a tablet in landscape.
    static float unitBarHeight();

protected:
    platform::ui::Gradient errorGradient_;
    platform::ui::Rect sourceRect_, targetRect_, sourceUnitRect_, targetUnitRect_, swapUnitRect_,
        timeStampRect_,
        infoMessageRect_;  // layer coordinates
    float barY_ = 0;       // the top of the unit bar
    bool showSwapButton_ = true;
};
