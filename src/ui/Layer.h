// The retained layer tree: each Layer has geometry (bounds, position, anchorPoint, a transform kept as
// components), appearance (opacity, background, corner radius, border, shadow, contents, mask) and
// sublayers, plus animations of its key paths. ShapeLayer, GradientLayer and TextLayer draw vector
// content. Render.h draws a tree at a media time; Transaction.h groups changes and makes the implicit
// animations; View.h puts a layer behind each view. Layers live in std::shared_ptr (make_shared).
#pragma once

#include "ui/Animation.h"
#include "ui/Color.h"
#include "ui/Font.h"
#include "ui/Geometry.h"
#include "ui/Image.h"
#include "ui/LayerValue.h"
#include "ui/LookDigest.h"
#include "ui/Path.h"

#include <cairo.h>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform::ui {

class Layer;

namespace detail {
struct ClockEntry;
class AnimationClock;
// Counts a change of any layer's look, so that a window draws a frame only after one (AnimationClock.h).
void lookChanged();
}  // namespace detail

// Draws a layer's content, lays out its sublayers and may refuse implicit animations. Not owned: the
// delegate outlives the layer or clears itself (a view does).
class LayerDelegate {
public:
    virtual ~LayerDelegate() = default;
    // Draws into ctx (the layer's bounds size at its contentsScale); true when it drew, and the drawing
    // becomes the layer's contents.
    virtual bool drawLayer(Layer&, ImageContext&) { return false; }
    virtual void layoutSublayers(Layer&) {}
    // False leaves the change of key (an action key such as "opacity" or "position") unanimated.
    virtual bool allowsImplicitAnimation(const Layer&, std::string_view /*key*/) { return true; }
    // Lines the tree dump adds under the layer (a view's accessibility, for instance).
    virtual void describeLayer(const Layer&, std::vector<std::string>& /*lines*/) const {}
};

// Where a layer's contents image goes in its bounds: stretched over them, fitted or filled keeping its
// aspect, or at its own size against a side or corner (or centred).
enum class ContentsGravity {
    Resize,
    ResizeAspect,
    ResizeAspectFill,
    Center,
    Top,
    Bottom,
    Left,
    Right,
    TopLeft,
    TopRight,
    BottomLeft,
    BottomRight,
};

// The animatable state of a layer (and its anchor point), as the model holds it and as a presentation
// at a time shows it.
struct LayerState {
    Rect bounds;
    Point position;
    Point anchorPoint{0.5f, 0.5f};
    LayerTransform transform;
    float opacity = 1;
    Color backgroundColor;
    float cornerRadius = 0;
    Path path;  // a ShapeLayer's outline
    friend bool operator==(const LayerState&, const LayerState&) = default;

    // From bounds space to the superlayer's: position ∘ transform ∘ −anchor.
    AffineTransform matrixToSuperlayer() const;
    // Geometry that can be drawn (finite numbers).
    bool isFinite() const;
};

class Layer : public std::enable_shared_from_this<Layer> {
public:
    static std::shared_ptr<Layer> create() { return std::make_shared<Layer>(); }
    Layer();
    virtual ~Layer();
    Layer(const Layer&) = delete;
    Layer& operator=(const Layer&) = delete;

    virtual std::string_view className() const { return "Layer"; }

    // --- Geometry. The frame is derived from position, anchorPoint and bounds; it ignores the
    // transform, read or set.
    Rect bounds() const { return model_.bounds; }
    void setBounds(const Rect& bounds);
    Point position() const { return model_.position; }
    void setPosition(Point position);
    Point anchorPoint() const { return model_.anchorPoint; }
    void setAnchorPoint(Point anchor);
    Rect frame() const;
    void setFrame(const Rect& frame);
    const LayerTransform& transform() const { return model_.transform; }
    void setTransform(const LayerTransform& transform);

    // --- Appearance.
    float opacity() const { return model_.opacity; }
    void setOpacity(float opacity);
    bool isHidden() const { return hidden_; }
    void setHidden(bool hidden) { assign(hidden_, hidden); }
    bool masksToBounds() const { return masksToBounds_; }
    void setMasksToBounds(bool masks) { assign(masksToBounds_, masks); }
    // Rounds the background and border; with masksToBounds it also clips the content and sublayers.
    // At most half the shorter side is used.
    float cornerRadius() const { return model_.cornerRadius; }
    void setCornerRadius(float radius);
    float borderWidth() const { return borderWidth_; }
    void setBorderWidth(float width) { assign(borderWidth_, width); }
    const Color& borderColor() const { return borderColor_; }
    void setBorderColor(const Color& color) { assign(borderColor_, color); }
    const Color& backgroundColor() const { return model_.backgroundColor; }
    void setBackgroundColor(const Color& color);
    // A blurred copy of the layer's alpha below it.
    const Color& shadowColor() const { return shadowColor_; }
    void setShadowColor(const Color& color) { assign(shadowColor_, color, false); }
    float shadowOpacity() const { return shadowOpacity_; }
    void setShadowOpacity(float opacity) { assign(shadowOpacity_, opacity, false); }
    Size shadowOffset() const { return shadowOffset_; }
    void setShadowOffset(Size offset) { assign(shadowOffset_, offset, false); }
    float shadowRadius() const { return shadowRadius_; }
    void setShadowRadius(float radius) { assign(shadowRadius_, radius, false); }
    // An image drawn in the bounds as the gravity says (a stretchable image keeps its caps).
    const std::shared_ptr<const Image>& contents() const { return contents_; }
    void setContents(std::shared_ptr<const Image> image) { assign(contents_, std::move(image)); }
    ContentsGravity contentsGravity() const { return contentsGravity_; }
    void setContentsGravity(ContentsGravity gravity) { assign(contentsGravity_, gravity); }
    // Where the contents go in bounds (for the renderer).
    Rect contentsRect(const Rect& bounds) const;
    // The text runs of the drawing that made the contents (display()), in bounds points.
    const std::vector<TextRun>& textRuns() const { return textRuns_; }
    // Pixels per point of the drawing that display() makes.
    float contentsScale() const { return contentsScale_; }
    void setContentsScale(float scale);
    // The mask's alpha (the mask placed in this layer's space) limits what the layer shows.
    const std::shared_ptr<Layer>& mask() const { return mask_; }
    void setMask(std::shared_ptr<Layer> mask) { assign(mask_, std::move(mask)); }
    const std::string& name() const { return name_; }
    void setName(std::string name) { name_ = std::move(name); }

    // --- The tree. Adding a layer takes it from its previous superlayer (adding an existing
    // sublayer again moves it to the top).
    Layer* superlayer() const { return superlayer_; }
    const std::vector<std::shared_ptr<Layer>>& sublayers() const { return sublayers_; }
    void addSublayer(std::shared_ptr<Layer> layer);
    void insertSublayer(std::shared_ptr<Layer> layer, size_t index);
    void insertSublayerBelow(std::shared_ptr<Layer> layer, const Layer* sibling);
    void insertSublayerAbove(std::shared_ptr<Layer> layer, const Layer* sibling);
    void removeFromSuperlayer();

    LayerDelegate* delegate() const { return delegate_; }
    void setDelegate(LayerDelegate* delegate) { delegate_ = delegate; }

    // --- Display and layout, done when the transaction commits (or now, with the IfNeeded calls).
    void setNeedsDisplay();
    bool needsDisplay() const { return needsDisplay_; }
    void displayIfNeeded();
    // Draws through drawInContext into a new image that becomes the contents (when it drew).
    virtual void display();
    // The layer's own drawing; by default the delegate's. True when it drew.
    virtual bool drawInContext(ImageContext& ctx);
    void setNeedsLayout();
    bool needsLayout() const { return needsLayout_; }
    void layoutIfNeeded();
    // By default asks the delegate.
    virtual void layoutSublayers();

    // --- Key-value coding. Known key paths ("opacity", "position", "position.x", "bounds",
    // "transform.rotation.z", "path", …) set the model as the setters do (with their implicit
    // animations); any other key is a free value kept with the layer.
    void setValue(std::string_view keyPath, LayerValue value);
    LayerValue value(std::string_view keyPath) const;
    // True for the key paths that animations can move.
    static bool isAnimatableKeyPath(std::string_view keyPath);

    // --- Animations. addAnimation adds a copy, replacing the one under the same key (whose delegate
    // then hears finished = false); an empty key never replaces.
    void addAnimation(const Animation& animation, std::string key = {});
    void removeAnimation(std::string_view key);
    void removeAllAnimations();
    std::shared_ptr<const Animation> animationForKey(std::string_view key) const;
    std::vector<std::string> animationKeys() const;
    // The animations that have been committed, in the order added (keyed or not).
    std::vector<std::shared_ptr<const Animation>> committedAnimations() const;

    // The model with the committed animations applied at media time t.
    LayerState presentationState(double time) const;
    LayerValue presentationValue(std::string_view keyPath, double time) const;
    const LayerState& modelState() const { return model_; }

    // --- Coordinates (model geometry). A null layer stands for the root of this layer's tree.
    AffineTransform transformToSuperlayer() const { return model_.matrixToSuperlayer(); }
    Point convertPointTo(Point point, const Layer* layer) const;
    Point convertPointFrom(Point point, const Layer* layer) const;

    // --- The look the layer and its sublayers had when the current transaction began (changes made
    // since, in this pass, are not in it): a detached copy of the tree without animations or
    // delegates, as transitions show it on their way out.
    std::shared_ptr<Layer> lookAtTransactionStart() const;

    // --- For the renderer: vector content of a subclass, drawn in bounds space above the background
    // and contents and below the sublayers; the area it may cover; a line of description.
    virtual void renderContent(cairo_t*, const LayerState&) const {}
    virtual Rect contentExtent(const LayerState& state) const { return state.bounds; }
    virtual void describeContent(std::string&, const LayerState&) const {}
    // Adds everything renderContent draws from besides the state: a subclass that draws must add all
    // of it, or the renderer keeps showing its last pixels after a change.
    virtual void digestContent(LookDigest&) const {}

protected:
    // Called before any change of the look: keeps the look of the transaction's start (once per
    // transaction).
    void willChange();
    // Sets a part of the look; a value equal to the one there changes nothing (a window then has no
    // frame to draw). Parts that transitions do not keep (kept false) only count as a change.
    template <class T, class V>
    void assign(T& field, V&& value, bool kept = true) {
        if (field == value) return;
        kept ? willChange() : detail::lookChanged();
        field = std::forward<V>(value);
    }
    // A detached copy of the layer's own look (no sublayers, animations or delegate); subclasses that
    // draw content of their own copy it too.
    virtual std::shared_ptr<Layer> cloneLook() const;
    void copyLookFrom(const Layer& other);

    // Changes the model through change; when the layer animates the action key implicitly, adds the
    // animation from what it showed before.
    void changeAnimatable(std::string_view actionKey, const std::function<void(LayerState&)>& change);

private:
    friend class detail::AnimationClock;
    struct AnimationRecord {
        std::string key;
        std::shared_ptr<Animation> animation;
        std::shared_ptr<detail::ClockEntry> entry;
    };

    bool animatesImplicitly(std::string_view actionKey) const;
    void insertAt(std::shared_ptr<Layer> layer, size_t index);
    void dropFinishedAnimation(const detail::ClockEntry* entry);

    LayerState model_;
    bool hidden_ = false;
    bool masksToBounds_ = false;
    float borderWidth_ = 0;
    Color borderColor_ = Color::black();
    Color shadowColor_ = Color::black();
    float shadowOpacity_ = 0;
    Size shadowOffset_{0, -3};
    float shadowRadius_ = 3;
    std::shared_ptr<const Image> contents_;
    ContentsGravity contentsGravity_ = ContentsGravity::Resize;
    std::vector<TextRun> textRuns_;
    float contentsScale_ = 1;
    std::shared_ptr<Layer> mask_;
    std::string name_;
    Layer* superlayer_ = nullptr;
    std::vector<std::shared_ptr<Layer>> sublayers_;
    LayerDelegate* delegate_ = nullptr;
    bool needsDisplay_ = false;
    bool needsLayout_ = false;
    unsigned long bornAtCommit_;  // commits done when the layer was made: it animates after the next one
    std::vector<AnimationRecord> animations_;  // in the order added: later ones win
    std::map<std::string, LayerValue, std::less<>> freeValues_;
    // The look before the first change of the current transaction, and its sublayers then.
    std::shared_ptr<Layer> before_;
    std::vector<std::shared_ptr<Layer>> beforeSublayers_;
    unsigned long beforeCommit_ = 0;  // the commit count when before_ was taken
};

// How a shape's fill treats a point that the outline encircles more than once.
enum class FillRule { NonZero, EvenOdd };

// A path filled and stroked; "path" animates point by point.
class ShapeLayer : public Layer {
public:
    static std::shared_ptr<ShapeLayer> create() { return std::make_shared<ShapeLayer>(); }
    std::string_view className() const override { return "ShapeLayer"; }
    std::shared_ptr<Layer> cloneLook() const override;

    const Path& path() const { return modelState().path; }
    void setPath(const Path& path);
    const Color& fillColor() const { return fillColor_; }
    void setFillColor(const Color& color) { assign(fillColor_, color); }
    // EvenOdd leaves holes where outlines nest (an outer and an inner rectangle make a frame).
    FillRule fillRule() const { return fillRule_; }
    void setFillRule(FillRule rule) { assign(fillRule_, rule); }
    const Color& strokeColor() const { return strokeColor_; }
    void setStrokeColor(const Color& color) { assign(strokeColor_, color); }
    float lineWidth() const { return lineWidth_; }
    void setLineWidth(float width) { assign(lineWidth_, width); }

    void renderContent(cairo_t* cr, const LayerState& state) const override;
    Rect contentExtent(const LayerState& state) const override;
    void describeContent(std::string& out, const LayerState& state) const override;
    void digestContent(LookDigest& digest) const override;

private:
    Color fillColor_ = Color::black();
    FillRule fillRule_ = FillRule::NonZero;
    Color strokeColor_;  // clear: no stroke
    float lineWidth_ = 1;
};

// A linear gradient over the bounds from startPoint to endPoint (unit coordinates of the layer).
class GradientLayer : public Layer {
public:
    static std::shared_ptr<GradientLayer> create() { return std::make_shared<GradientLayer>(); }
    std::string_view className() const override { return "GradientLayer"; }
    std::shared_ptr<Layer> cloneLook() const override;

    const std::vector<Color>& colors() const { return colors_; }
    void setColors(std::vector<Color> colors) { assign(colors_, std::move(colors)); }
    // Stops in 0..1, one per colour; empty (or a count that does not match): evenly spread.
    const std::vector<float>& locations() const { return locations_; }
    void setLocations(std::vector<float> locations) { assign(locations_, std::move(locations), false); }
    Point startPoint() const { return startPoint_; }
    void setStartPoint(Point p) { assign(startPoint_, p, false); }
    Point endPoint() const { return endPoint_; }
    void setEndPoint(Point p) { assign(endPoint_, p, false); }

    void renderContent(cairo_t* cr, const LayerState& state) const override;
    void describeContent(std::string& out, const LayerState& state) const override;
    void digestContent(LookDigest& digest) const override;

private:
    std::vector<Color> colors_;
    std::vector<float> locations_;
    Point startPoint_{0.5f, 0};
    Point endPoint_{0.5f, 1};
};

// A string drawn from the top of the bounds, aligned in their width, one line per paragraph.
class TextLayer : public Layer {
public:
    static std::shared_ptr<TextLayer> create() { return std::make_shared<TextLayer>(); }
    std::string_view className() const override { return "TextLayer"; }
    std::shared_ptr<Layer> cloneLook() const override;

    const std::string& string() const { return string_; }
    void setString(std::string text) { assign(string_, std::move(text)); }
    // The font's family, weight and slant; its size is fontSize.
    const Font& font() const { return font_; }
    void setFont(const Font& font) { willChange(), font_ = font; }
    float fontSize() const { return font_.size; }
    void setFontSize(float size) { assign(font_.size, size); }
    const Color& foregroundColor() const { return foregroundColor_; }
    void setForegroundColor(const Color& color) { assign(foregroundColor_, color); }
    TextAlignment alignment() const { return alignment_; }
    void setAlignment(TextAlignment alignment) { assign(alignment_, alignment); }

    void renderContent(cairo_t* cr, const LayerState& state) const override;
    void describeContent(std::string& out, const LayerState& state) const override;
    void digestContent(LookDigest& digest) const override;

private:
    std::string string_;
    Font font_ = Font::systemFont(36);
    Color foregroundColor_ = Color::white(1);
    TextAlignment alignment_ = TextAlignment::Left;
};

}  // namespace platform::ui
