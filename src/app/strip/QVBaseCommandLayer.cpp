/*
 * Draws the result strip's command layers and builds the texts that are copied, spoken and read by
 * a screen reader. layerWithCommand picks the subclass from the command's type. Each drawInContext
 * paints the gradient base or the error panel first, then places every text through
 * drawAutofitText, which searches for a font size that fits both width and height. Conversion
 * layers store rectangles computed by conversionGeometry in layoutSublayers, and tapPoint tests
 * those stored rectangles, so taps are judged against the last layout. Display, copied and spoken
 * unit strings all come from stringWithArray, each with a different unit description.
 */
#include "app/strip/QVBaseCommandLayer.h"
#include "app/QVLocalized.h"

#include "model/commands/QVCommandNode.h"
#include "model/services/QVAppServices.h"
#include "model/services/QVDateExtensions.h"
#include "model/units/QVConversionItem.h"
#include "model/units/QVConversionManager.h"
#include "platform/Bundle.h"
#include "platform/Locale.h"
#include "platform/StringFormat.h"
#include "platform/Text.h"
#include "ui/DeviceProfile.h"
#include "ui/InterfaceOrientation.h"
#include "ui/Path.h"

#include <algorithm>
#include <cmath>

using platform::ui::Color;
using platform::ui::Font;
using platform::ui::Gradient;
using platform::ui::ImageContext;
using platform::ui::Point;
using platform::ui::Rect;

namespace {

// The conversion drawing compares the first source item's flag with this value to pick the
// unknown-currency message, and resultString uses it to tell two units with one symbol apart.
constexpr int kCurrencyItemFlag = 8;
// The conversion type that gets a timestamp drawn in the top-left corner when the conversion
// carries a date.
constexpr int kCurrencyCategory = 3;
// Joins amount and unit in every piece that stringWithArray writes.
const char* const kFourPerEmSpace = "\u2005";

// Light grey at the top to darker grey at the bottom; drawGradient lays the stops along the
// vertical axis.
Gradient makeContentGradient() {
    return Gradient({Color::rgba(0.921f, 0.921f, 0.921f, 1), Color::rgba(0.756f, 0.756f, 0.756f, 1)}, {0, 1});
}

// Chooses the shorter unit bar; both checks are made at each call, so rotating the device changes
// the next layout.
bool isTabletInLandscape() {
    return platform::ui::DeviceProfile::current().isTablet() && platform::ui::isInterfaceLandscape();
}

// The conversion a convert command resolved to, or null.
std::shared_ptr<QVCommandConversion> conversionOf(const QVCommandNode* command) {
    // A null command gives null, so callers can pass command_.get() from the none layer.
    if (!command) return nullptr;
    const auto* conversion = std::get_if<std::shared_ptr<QVCommandConversion>>(&command->resolvedValue());
    return conversion ? *conversion : nullptr;
}

// Non-null only when the command resolved to an error; every conversion path checks this before
// the conversion itself.
const QVCommandConversionError* errorOf(const QVCommandNode* command) {
    return command ? std::get_if<QVCommandConversionError>(&command->resolvedValue()) : nullptr;
}

// Guards every later front() call on the two lists: a conversion with either list empty draws no
// text and has no result string.
bool hasBothLists(const QVCommandConversion* conversion) {
    return conversion && !conversion->sourceArray().empty() && !conversion->targetArray().empty();
}

// The label is looked up in the string tables by key, while the value is used as given.
std::shared_ptr<platform::ui::AccessibilityElement> makeElement(const void* container, const Rect& frame,
                                                                std::string_view labelKey,
                                                                std::uint64_t traits, std::string value) {
    auto element = std::make_shared<platform::ui::AccessibilityElement>(container);
    element->setAccessibilityFrame(frame);
    element->setAccessibilityLabel(localized(labelKey));
    element->setAccessibilityTraits(traits);
    element->setAccessibilityValue(std::move(value));
    return element;
}

// The conversion layer's rectangles for a frame or bounds: r (inset, unit bar taken off) and the unit
// width u, with h the bar's height.
struct ConversionGeometry {
    Rect r;
    float h = 0;
    float u = 0;
};

// Shared by layoutSublayers (layer bounds) and the accessibility elements (window frame). Example
// with a 320×200 area on a phone: inset gives 304×192, h is 40, r is 304×152 and u = (304 − 40 −
// 8) / 2 = 128. So 128 + 4 + 40 + 4 + 128 fills the 304 width.
ConversionGeometry conversionGeometry(const Rect& area) {
    ConversionGeometry g;
    g.h = QVCommandConvertLayer::unitBarHeight();
    const Rect inset = area.insetBy(8, 4);
    g.r = Rect(inset.minX(), inset.minY(), inset.width(), inset.height() - g.h);
    g.u = (g.r.width() - g.h - 8) / 2;
    return g;
}

}  // namespace

// ---------------------------------------------------------------- base

const std::string& QVBaseCommandLayer::textFontName() {
    // Computed once on the first call and kept for the life of the process; only the family is
    // kept, and the size 80 is discarded.
    static const std::string name = Font::systemFont(80).family;
    return name;
}

std::shared_ptr<QVBaseCommandLayer> QVBaseCommandLayer::layerWithCommand(
    std::shared_ptr<QVCommandNode> command) {
    // A null command and any type other than the three listed both give the none layer; the
    // message layer is never made here.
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

// Contents scale and background are set here, but the PlainLayer constructor sets neither.
QVBaseCommandLayer::QVBaseCommandLayer(std::shared_ptr<QVCommandNode> command)
    : command_(std::move(command)),
      contentGradient_(makeContentGradient()),
      contentBorderColor_(Color::white(0.2f, 0.8f)) {
    setContentsScale(platform::ui::DeviceProfile::current().screenScale());
    // The strip's layout gives the real frame and keeps this origin: its tap offset relies on it.
    setBounds(Rect(-10, -10, 10, 10));
    setBackgroundColor(Color::black());
}

// Leaves command_ null and skips the contents scale, the placeholder bounds and the black
// background.
QVBaseCommandLayer::QVBaseCommandLayer(PlainLayer)
    : contentGradient_(makeContentGradient()), contentBorderColor_(Color::white(0.2f, 0.8f)) {}

QVBaseCommandLayer::~QVBaseCommandLayer() = default;

// Height 30 gives 2.5, which is raised to 4; height 120 gives 10.
float QVBaseCommandLayer::cornerRadiusForHeight(float height) {
    return std::max(height / 12, 4.0f);
}

// The gradient runs from the top edge to the bottom edge along the horizontal middle of the
// bounds.
void QVBaseCommandLayer::drawGradient(ImageContext& ctx, const Gradient& gradient) const {
    const Rect b = bounds();
    ctx.drawLinearGradient(gradient, Point{b.midX(), b.minY()}, Point{b.midX(), b.maxY()});
}

// The corner radius is recomputed from the current height on every draw, so a resized layer keeps
// the proportion.
void QVBaseCommandLayer::drawBase(ImageContext& ctx) {
    setCornerRadius(cornerRadiusForHeight(bounds().height()));
    drawGradient(ctx, contentGradient_);
}

bool QVBaseCommandLayer::drawInContext(ImageContext& ctx) {
    drawBase(ctx);
    return true;
}

std::vector<std::shared_ptr<platform::ui::AccessibilityElement>>
QVBaseCommandLayer::accessibilityChildrenWithinFrame(const Rect&, const void*) const {
    return {};
}

std::string QVBaseCommandLayer::stringWithArray(const std::vector<QVConversionItem>& items) {
    return stringWithArray(items, UnitSymbol);
}

namespace {

// Whether an amount as the strip writes it takes the singular in the interface's language.
bool takesSingular(const std::string& amount) {
    // The amount is parsed back from its formatted text. If the parse yields NaN, the plural label
    // is used.
    const platform::Decimal value = QVAppServices::decimalNumberForFormattedString(amount);
    return !value.isNaN() &&
           platform::pluralCategory(QVAppServices::languageIsoCode(), value.toDouble()) == "one";
}

}  // namespace

std::string QVBaseCommandLayer::stringWithArray(const std::vector<QVConversionItem>& items, int description) {
    // A description outside the three values gives an empty string rather than falling into the
    // label branch.
    if (description < UnitSymbol || description > UnitLabel) return {};
    const auto& manager = QVConversionManager::sharedManager();
    std::string out;
    for (size_t i = 0; i < items.size(); ++i) {
        const QVConversionItem& item = items[i];
        // Items with no value are skipped entirely.
        if (!item.itemValue()) continue;
        const std::string amount = QVAppServices::formattedStringForNumber(*item.itemValue());
        std::string unit;
        switch (description) {
            case UnitSymbol:
                unit = manager.symbolFor(item.itemUnit());
                break;
            case UnitAlternateSymbol:
                unit = manager.alternateSymbolFor(item.itemUnit());
                break;
            default:
                // Spoken, a unit after an amount that takes the singular in the interface's language
                // ("1 Meter", "1,5 Mètre") is said so.
                unit = takesSingular(amount) ? manager.singularLabelFor(item.itemUnit())
                                             : manager.labelFor(item.itemUnit());
                break;
        }
        // A piece is dropped when the manager has no symbol or label for the unit. The FIRST
        // format is chosen by the item's index, not by how many pieces have been written.
        if (amount.empty() || unit.empty()) continue;
        const std::string format =
            localized(i == 0 ? "CONVERSION_UNIT_FORMAT_FIRST" : "CONVERSION_UNIT_FORMAT_NEXT");
        // The format receives amount, separator and unit in that order.
        out += platform::formatStringsTableText(format, {amount, kFourPerEmSpace, unit});
    }
    return out;
}

bool QVBaseCommandLayer::drawAutofitText(std::string_view text, ImageContext& ctx, const Rect& rect,
                                         const std::string& fontName, float minimumSize, float maximumSize,
                                         int alignment, const Color& color) {
    // An empty, negative or non-finite rectangle draws nothing and reports false.
    if (!rect.isFinite() || rect.width() <= 0 || rect.height() <= 0) return false;
    // Starts from the size at which the text fills the rectangle's width at most.
    float size = Font::named(fontName, maximumSize).autofitSize(text, rect.width());
    if (size < minimumSize) return false;
    // Down by whole points for the height, but never below the minimum: a line that is still too
    // tall there is not drawn. Line heights grow with the size, so the walk starts from the
    // proportional guess and checks its neighbours rather than measuring every point on the way.
    const auto fits = [&](float candidate) {
        return Font::named(fontName, candidate).lineHeight() <= rect.height();
    };
    const float full = Font::named(fontName, size).lineHeight();
    if (full > rect.height()) {
        // Example: size 40 with line height 48 in a 30-point rectangle gives 40 × 30 / 48 = 25, so
        // steps = ceil(15) = 15, a first guess of 25 points. The first loop below moves up while
        // the next larger size still fits; the second moves down until one fits or the minimum is
        // passed.
        int steps = std::max(1, static_cast<int>(std::ceil(size - size * rect.height() / full)));
        while (steps > 1 && fits(size - static_cast<float>(steps - 1))) --steps;
        while (size - static_cast<float>(steps) >= minimumSize && !fits(size - static_cast<float>(steps)))
            ++steps;
        // Reaching below the minimum without a fitting line height means nothing is drawn.
        if (size - static_cast<float>(steps) < minimumSize) return false;
        size -= static_cast<float>(steps);
    }
    const Font font = Font::named(fontName, size);
    const platform::ui::Size measured = font.measure(text);
    // Vertical centring uses the measured text height, not the line height used in the fit test.
    const float y = rect.minY() + (rect.height() - measured.height) / 2;
    float x = rect.minX();
    // Any value other than AlignCenter or AlignRight is drawn left-aligned.
    if (alignment == AlignCenter) {
        x = rect.minX() + (rect.width() - measured.width) / 2;
    } else if (alignment == AlignRight) {
        x = rect.maxX() - measured.width;
    }
    ctx.drawText(text, Point{x, y}, font, color);
    return true;
}

Gradient QVBaseCommandLayer::makeErrorGradient() {
    // Three stops, the second at 0.9, give a dark band just above a lighter bottom edge.
    return Gradient(
        {Color::rgba(0.804f, 0, 0, 1), Color::rgba(0.569f, 0, 0, 1), Color::rgba(0.725f, 0, 0, 1)},
        {0, 0.9f, 1});
}

void QVBaseCommandLayer::drawErrorPanel(ImageContext& ctx, std::string_view text,
                                        const Gradient& errorGradient) const {
    drawGradient(ctx, errorGradient);
    // White text between sizes 6 and 120. If the text cannot fit at 6, only the gradient shows.
    drawAutofitText(text, ctx, bounds().insetBy(8, 4), textFontName(), 6, 120, AlignCenter, Color::white(1));
}

// ---------------------------------------------------------------- text

bool QVCommandTextLayer::drawInContext(ImageContext& ctx) {
    drawBase(ctx);
    // A command that is not a QVCommandText draws the base alone.
    if (auto text = resultString()) {
        drawAutofitText(*text, ctx, bounds().insetBy(8, 8), textFontName(), 6, 80, AlignCenter, inkColor());
    }
    return true;
}

std::optional<std::string> QVCommandTextLayer::resultString() const {
    // The node is cast rather than read from resolvedValue, so only the concrete text command type
    // yields a string.
    const auto* text = dynamic_cast<const QVCommandText*>(command_.get());
    if (!text) return std::nullopt;
    return text->textValue();
}

std::optional<std::string> QVCommandTextLayer::voiceString() const {
    return resultString();
}

// ---------------------------------------------------------------- message

bool QVCommandMessageLayer::drawInContext(ImageContext& ctx) {
    drawBase(ctx);
    // The message is drawn on every draw, and then a layout change is posted so a screen reader
    // picks up the new element.
    drawAutofitText(message_, ctx, bounds().insetBy(8, 8), textFontName(), 6, 80, AlignCenter, inkColor());
    platform::ui::Accessibility::post(platform::ui::AccessibilityNotification::LayoutChanged);
    return true;
}

std::vector<std::shared_ptr<platform::ui::AccessibilityElement>>
QVCommandMessageLayer::accessibilityChildrenWithinFrame(const Rect& frame, const void* container) const {
    // A single static-text element over the inset frame whose value is the message itself.
    return {makeElement(container, frame.insetBy(8, 8), "ACCESSIBILITY_VISUALIZER_ERROR",
                        platform::ui::kAccessibilityTraitStaticText, message_)};
}

// ---------------------------------------------------------------- computation

std::string QVCommandComputationLayer::maskStringFor(std::string_view number) {
    std::string mask;
    // Works on UTF-16 code units so that characters outside the Basic Multilingual Plane can be
    // recognised as pairs. Example: "1,234.5" becomes "# ### #".
    for (const char16_t unit : platform::utf16FromUtf8(number)) {
        switch (unit) {
            case u' ':
            case u'\'':
            case u',':
            case u'.':
            case u'\u00A0':
            case u'\u066B':
            case u'\u066C':
            // The formatter's other spaces: the exponent's and the French grouping's.
            case u'\u2005':
            case u'\u2009':
            case u'\u202F':
                mask += ' ';
                break;
            default:
                // The low half of a pair stands with its high half under one "#".
                if (unit < 0xDC00 || unit > 0xDFFF) mask += '#';
                break;
        }
    }
    return mask;
}

namespace {

// The result a computation command holds, with what its evaluator noted of it.
struct ComputationResult {
    double value = 0;
    bool overflowed = false;
    bool underflowed = false;
};

// Anything but a resolved double gives no result. The overflow and underflow notes are read only
// when the node is a QVCommandComputation, and are false otherwise.
std::optional<ComputationResult> computationResultOf(const QVCommandNode* command) {
    if (!command) return std::nullopt;
    const auto* value = std::get_if<double>(&command->resolvedValue());
    if (!value) return std::nullopt;
    const auto* computation = dynamic_cast<const QVCommandComputation*>(command);
    return ComputationResult{*value, computation && computation->overflowed(),
                             computation && computation->underflowed()};
}

}  // namespace

std::optional<std::string> QVCommandComputationLayer::resultString() const {
    const auto result = computationResultOf(command_.get());
    if (!result) return std::nullopt;
    // As the converter writes it: "NaN" and "∞" too, so that no calculation leaves the strip blank.
    return QVAppServices::formattedStringForResult(result->value, result->overflowed, result->underflowed);
}

bool QVCommandComputationLayer::isSentence() const {
    const auto result = computationResultOf(command_.get());
    if (!result) return false;
    // Only the too-large and too-small kinds count as sentences; NaN and infinity still go to the
    // segment display.
    const auto kind = QVAppServices::kindOfResult(result->value, result->overflowed, result->underflowed);
    return kind == QVAppServices::ResultKind::TooLarge || kind == QVAppServices::ResultKind::TooSmall;
}

bool QVCommandComputationLayer::drawInContext(ImageContext& ctx) {
    drawBase(ctx);
    const auto number = resultString();
    // No computation value leaves just the base.
    if (!number) return true;
    if (isSentence()) {
        // A sentence has no place in the segment display: it shows as a conversion's error does.
        drawErrorPanel(ctx, *number, errorGradient_);
        platform::ui::Accessibility::post(platform::ui::AccessibilityNotification::LayoutChanged);
        return true;
    }
    const Rect r = bounds().insetBy(8, 8);
    const Rect display(r.minX(), r.minY(), r.width(), 0.85f * r.height());
    // The mask is drawn first in the faint colour, so the number drawn next in ink lies over it in
    // the same rectangle and font.
    drawAutofitText(maskStringFor(*number), ctx, display, kSegmentFontName, 6, 120, AlignRight, ghostColor());
    drawAutofitText(*number, ctx, display, kSegmentFontName, 6, 120, AlignRight, inkColor());
    if (showInfo_) {
        // The info line takes the bottom 15% of the inset, under the 85% display.
        const Rect info(r.minX(), r.maxY() - 0.15f * r.height(), r.width(), 0.15f * r.height());
        drawAutofitText(infoString_, ctx, info, textFontName(), 6, 120, AlignCenter, inkColor());
    }
    platform::ui::Accessibility::post(platform::ui::AccessibilityNotification::LayoutChanged);
    return true;
}

std::vector<std::shared_ptr<platform::ui::AccessibilityElement>>
QVCommandComputationLayer::accessibilityChildrenWithinFrame(const Rect& frame, const void* container) const {
    // The image trait is used with the result text as the value, or an empty value when there is
    // none.
    return {makeElement(container, frame.insetBy(8, 8), "ACCESSIBILITY_VISUALIZER_COMPUTATION",
                        platform::ui::kAccessibilityTraitImage, resultString().value_or(""))};
}

// ---------------------------------------------------------------- conversion

QVCommandConvertLayer::QVCommandConvertLayer(std::shared_ptr<QVCommandNode> command)
    : QVBaseCommandLayer(std::move(command)), errorGradient_(makeErrorGradient()) {}

float QVCommandConvertLayer::unitBarHeight() {
    // Landscape tablets get the shorter bar.
    return isTabletInLandscape() ? 32 : 40;
}

void QVCommandConvertLayer::layoutSublayers() {
    QVBaseCommandLayer::layoutSublayers();
    const ConversionGeometry g = conversionGeometry(bounds());
    const Rect& r = g.r;
    // The bar starts where the text area ends, so its three rectangles share one top edge.
    barY_ = r.maxY();
    sourceUnitRect_ = Rect(r.minX(), barY_, g.u, g.h);
    targetUnitRect_ = Rect(r.maxX() - g.u, barY_, g.u, g.h);
    swapUnitRect_ = Rect(r.minX() + g.u + 4, barY_, g.h, g.h);
    // The source text takes the top 30% and the target text the remaining 70%.
    sourceRect_ = Rect(r.minX(), r.minY(), r.width(), 0.3f * r.height());
    targetRect_ = Rect(r.minX(), r.minY() + 0.3f * r.height(), r.width(), 0.7f * r.height());
    // The timestamp and info message take the left and right quarters of the source row.
    timeStampRect_ = Rect(r.minX(), r.minY(), r.width() / 4, 0.3f * r.height()).insetBy(4, 2);
    infoMessageRect_ =
        Rect(r.maxX() - r.width() / 4, r.minY(), r.width() / 4, 0.3f * r.height()).insetBy(4, 2);
}

bool QVCommandConvertLayer::drawInContext(ImageContext& ctx) {
    // The rectangles follow the bounds even when the drawing comes before the layout pass.
    layoutSublayers();
    // The radius is set here, not in drawBase, because the error panel replaces the base gradient.
    setCornerRadius(cornerRadiusForHeight(bounds().height()));
    if (const auto* error = errorOf(command_.get())) {
        // Returns before the divider lines and all conversion text, so an error shows only the red
        // panel.
        drawErrorPanel(ctx, error->localizedErrorText().value_or(""), errorGradient_);
        platform::ui::Accessibility::post(platform::ui::AccessibilityNotification::LayoutChanged);
        return true;
    }
    drawGradient(ctx, contentGradient_);
    ctx.saveState();
    ctx.setLineWidth(1);
    // Two one-point lines just above the bar, a light line at 0.5 and a darker line at 1.5, from
    // the source unit's left edge to the target unit's right edge.
    for (const auto& [dy, color] : {std::pair{0.5f, Color::rgba(0.9f, 0.9f, 0.9f, 0.75f)},
                                    std::pair{1.5f, Color::rgba(0.4f, 0.4f, 0.4f, 0.75f)}}) {
        platform::ui::PathBuilder line;
        line.moveTo({sourceUnitRect_.minX(), barY_ - dy}).lineTo({targetUnitRect_.maxX(), barY_ - dy});
        ctx.setStrokeColor(color);
        ctx.strokePath(line.build());
    }
    ctx.restoreState();

    const auto conversion = conversionOf(command_.get());
    if (hasBothLists(conversion.get())) {
        const auto& sources = conversion->sourceArray();
        const auto& targets = conversion->targetArray();
        const std::string sourceText = stringWithArray(sources, UnitSymbol);
        std::string targetText = stringWithArray(targets, UnitAlternateSymbol);
        const auto& firstSource = sources.front();
        const auto& firstTarget = targets.front();
        // A nonzero source that converted to zero is replaced by the unknown-currency message,
        // instead of showing a zero amount.
        if (firstSource.itemFlag() == kCurrencyItemFlag && firstSource.itemValue() &&
            !firstSource.itemValue()->isZero() && firstTarget.itemValue() &&
            firstTarget.itemValue()->isZero()) {
            targetText = localized("UNKNOWN_CURRENCY_CONVERSION");
        }
        const auto& manager = QVConversionManager::sharedManager();
        // The unit labels get a smaller inset on tablets.
        const float unitInset = platform::ui::DeviceProfile::current().isTablet() ? 4 : 8;
        drawAutofitText(sourceText, ctx, sourceRect_, textFontName(), 6, 120, AlignCenter, inkColor());
        drawAutofitText(targetText, ctx, targetRect_, textFontName(), 6, 120, AlignCenter, inkColor());
        drawAutofitText(manager.labelFor(firstSource.itemUnit()), ctx,
                        sourceUnitRect_.insetBy(unitInset, unitInset), textFontName(), 6, 120, AlignCenter,
                        inkColor());
        drawAutofitText(manager.labelFor(firstTarget.itemUnit()), ctx,
                        targetUnitRect_.insetBy(unitInset, unitInset), textFontName(), 6, 120, AlignCenter,
                        inkColor());
        if (showSwapButton_) {
            drawAutofitText("@", ctx, swapUnitRect_.insetBy(unitInset, unitInset), kSegmentFontName, 6, 120,
                            AlignRight, inkColor());
        }
        // The date is formatted by smartDateFormat and left-aligned in the timestamp rectangle.
        if (conversion->conversionType() == kCurrencyCategory && conversion->date()) {
            drawAutofitText(QVDateExtensions::smartDateFormat(*conversion->date()), ctx, timeStampRect_,
                            textFontName(), 6, 120, AlignLeft, inkColor());
        }
    }
    platform::ui::Accessibility::post(platform::ui::AccessibilityNotification::LayoutChanged);
    return true;
}

std::optional<std::string> QVCommandConvertLayer::resultString() const {
    // An error's text is both copied and spoken, even though the header describes error layers as
    // having no result.
    if (const auto* error = errorOf(command_.get())) return error->localizedErrorText();
    const auto conversion = conversionOf(command_.get());
    if (!hasBothLists(conversion.get())) return std::nullopt;
    const auto& firstSource = conversion->sourceArray().front();
    const auto& firstTarget = conversion->targetArray().front();
    const auto& manager = QVConversionManager::sharedManager();
    // Two currencies with one symbol ("$") are told apart by the target's alternate symbol.
    const bool sameSymbol =
        firstSource.itemFlag() == kCurrencyItemFlag && firstSource.itemUnit() != firstTarget.itemUnit() &&
        manager.symbolFor(firstSource.itemUnit()) == manager.symbolFor(firstTarget.itemUnit());
    return platform::formatStringsTableText(
        localized("CONVERT_MESSAGE"),
        {stringWithArray(conversion->sourceArray(), UnitSymbol),
         stringWithArray(conversion->targetArray(), sameSymbol ? UnitAlternateSymbol : UnitSymbol)});
}

std::optional<std::string> QVCommandConvertLayer::voiceString() const {
    if (const auto* error = errorOf(command_.get())) return error->localizedErrorText();
    const auto conversion = conversionOf(command_.get());
    if (!hasBothLists(conversion.get())) return std::nullopt;
    // Labels on both sides, so each amount picks its singular or plural label through
    // takesSingular.
    return platform::formatStringsTableText(localized("CONVERT_MESSAGE"),
                                            {stringWithArray(conversion->sourceArray(), UnitLabel),
                                             stringWithArray(conversion->targetArray(), UnitLabel)});
}

int QVCommandConvertLayer::tapPoint(Point point) const {
    // While an error is shown, the stored unit rectangles still hold the last layout, so they are
    // ignored.
    if (errorOf(command_.get())) return TapNone;
    if (sourceUnitRect_.contains(point)) return TapSourceUnit;
    if (targetUnitRect_.contains(point)) return TapTargetUnit;
    // The swap rectangle is tested even when the swap button is hidden.
    if (swapUnitRect_.contains(point)) return TapSwap;
    return TapNone;
}

std::vector<std::shared_ptr<platform::ui::AccessibilityElement>>
QVCommandConvertLayer::accessibilityChildrenWithinFrame(const Rect& frame, const void* container) const {
    using namespace platform::ui;
    if (const auto* error = errorOf(command_.get())) {
        // Over an error, only one static-text element is given, inset like the error panel.
        return {makeElement(container, frame.insetBy(8, 4), "ACCESSIBILITY_VISUALIZER_ERROR",
                            kAccessibilityTraitStaticText, error->localizedErrorText().value_or(""))};
    }
    const auto conversion = conversionOf(command_.get());
    if (!hasBothLists(conversion.get())) return {};
    const auto& manager = QVConversionManager::sharedManager();
    // Geometry is recomputed from the window frame rather than taken from the stored layer
    // rectangles, because the elements must be in window points.
    const ConversionGeometry g = conversionGeometry(frame);
    const Rect& r = g.r;
    // The unit elements sit at r.maxY() − 4 with the bar's width and height from the same
    // geometry.
    std::vector<std::shared_ptr<AccessibilityElement>> elements{
        makeElement(container, r, "ACCESSIBILITY_VISUALIZER_CONVERSION", kAccessibilityTraitStaticText,
                    resultString().value_or("")),
        makeElement(container, Rect(r.minX(), r.maxY() - 4, g.u, g.h), "ACCESSIBILITY_VISUALIZER_SOURCE_UNIT",
                    kAccessibilityTraitButton,
                    manager.labelFor(conversion->sourceArray().front().itemUnit())),
        makeElement(container, Rect(r.maxX() - g.u, r.maxY() - 4, g.u, g.h),
                    "ACCESSIBILITY_VISUALIZER_TARGET_UNIT", kAccessibilityTraitButton,
                    manager.labelFor(conversion->targetArray().front().itemUnit())),
    };
    // The swap element appears only while the button is drawn, and its value is empty.
    if (showSwapButton_) {
        elements.push_back(makeElement(container, Rect(r.minX() + g.u + 4, r.maxY() - 4, g.h, g.h),
                                       "ACCESSIBILITY_VISUALIZER_SWAP_UNITS", kAccessibilityTraitButton, ""));
    }
    return elements;
}
