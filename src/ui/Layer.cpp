/*
 * Keeps the model side of a layer tree. Each layer holds a LayerState (geometry, opacity,
 * transform, colour and path), and its setters change it through changeAnimatable, which may add
 * an implicit animation that starts from what is on screen. Key paths name single fields of that
 * state, so setValue, value and presentationState all go through readKeyPath and writeKeyPath. On
 * the first change in each commit (detail::commitCount), willChange takes a snapshot of the
 * layer's look and sublayers, so lookAtTransactionStart can rebuild the tree as it stood when the
 * transaction began. Animations are registered with the shared AnimationClock, and only committed
 * ones shape presentationState; shape, gradient and text layers add their own drawing, digest,
 * description and look copy.
 */
#include "ui/Layer.h"

#include "platform/Assert.h"
#include "ui/AnimationClock.h"
#include "ui/CairoSupport.h"
#include "ui/DumpFormat.h"
#include "ui/Transaction.h"
#include "ui/present/Transition.h"

#include <algorithm>
#include <cmath>

namespace platform::ui {
namespace {

// Only these key paths name a part of LayerState. Any other yields nothing, which sends setValue
// and value to the free values. Float fields come back as double.
std::optional<LayerValue> readKeyPath(const LayerState& s, std::string_view keyPath) {
    if (keyPath == "opacity") return static_cast<double>(s.opacity);
    if (keyPath == "position") return s.position;
    if (keyPath == "position.x") return static_cast<double>(s.position.x);
    if (keyPath == "position.y") return static_cast<double>(s.position.y);
    if (keyPath == "bounds") return s.bounds;
    if (keyPath == "path") return s.path;
    if (keyPath == "backgroundColor") return s.backgroundColor;
    if (keyPath == "cornerRadius") return static_cast<double>(s.cornerRadius);
    if (keyPath == "transform") return s.transform;
    if (keyPath == "transform.rotation" || keyPath == "transform.rotation.z") return s.transform.rotation;
    // The mean of the two axes: scaleX 2 and scaleY 1 read as 1.5.
    if (keyPath == "transform.scale") return (s.transform.scaleX + s.transform.scaleY) / 2;
    if (keyPath == "transform.scale.x") return s.transform.scaleX;
    if (keyPath == "transform.scale.y") return s.transform.scaleY;
    if (keyPath == "transform.translation.x") return s.transform.translationX;
    if (keyPath == "transform.translation.y") return s.transform.translationY;
    if (keyPath == "anchorPoint") return s.anchorPoint;
    return std::nullopt;
}

// False when the key path is unknown or the value is not of its kind (nothing changes then).
bool writeKeyPath(LayerState& s, std::string_view keyPath, const LayerValue& value) {
    // Picks the value's alternative first, then the key path. A double is narrowed to float for
    // the float fields.
    if (const double* d = std::get_if<double>(&value)) {
        const double v = *d;
        const float f = static_cast<float>(v);
        if (keyPath == "opacity") return s.opacity = f, true;
        if (keyPath == "position.x") return s.position.x = f, true;
        if (keyPath == "position.y") return s.position.y = f, true;
        if (keyPath == "cornerRadius") return s.cornerRadius = f, true;
        if (keyPath == "transform.rotation" || keyPath == "transform.rotation.z")
            return s.transform.rotation = v, true;
        // Writing the single scale sets both axes, so writing 1.5 and reading it back gives 1.5.
        if (keyPath == "transform.scale") return s.transform.scaleX = s.transform.scaleY = v, true;
        if (keyPath == "transform.scale.x") return s.transform.scaleX = v, true;
        if (keyPath == "transform.scale.y") return s.transform.scaleY = v, true;
        if (keyPath == "transform.translation.x") return s.transform.translationX = v, true;
        if (keyPath == "transform.translation.y") return s.transform.translationY = v, true;
        return false;
    }
    if (const Point* p = std::get_if<Point>(&value)) {
        if (keyPath == "position") return s.position = *p, true;
        if (keyPath == "anchorPoint") return s.anchorPoint = *p, true;
        return false;
    }
    // The && stops the assignment from running under any other key path, so a Rect for "position"
    // changes nothing and gives false.
    if (const Rect* r = std::get_if<Rect>(&value)) return keyPath == "bounds" && (s.bounds = *r, true);
    if (const Path* path = std::get_if<Path>(&value)) return keyPath == "path" && (s.path = *path, true);
    if (const Color* c = std::get_if<Color>(&value)) {
        return keyPath == "backgroundColor" && (s.backgroundColor = *c, true);
    }
    if (const LayerTransform* t = std::get_if<LayerTransform>(&value)) {
        return keyPath == "transform" && (s.transform = *t, true);
    }
    return false;
}

// The implicit action a key path's change runs under; empty when it has none.
std::string_view actionKeyFor(std::string_view keyPath) {
    // Every position and transform sub-path runs under the action of its whole value, so a change
    // to position.x animates under "position" and replaces a running position animation.
    // anchorPoint and path get no key, so they never animate implicitly.
    if (keyPath.starts_with("position")) return "position";
    if (keyPath.starts_with("transform")) return "transform";
    if (keyPath == "opacity" || keyPath == "bounds" || keyPath == "backgroundColor" ||
        keyPath == "cornerRadius") {
        return keyPath;
    }
    return {};
}

}  // namespace

AffineTransform LayerState::matrixToSuperlayer() const {
    // The anchor point in bounds coordinates: bounds (0, 0, 100, 50) with anchor (0.5, 0.5) give
    // (50, 25).
    const double ax = bounds.origin.x + static_cast<double>(anchorPoint.x) * bounds.size.width;
    const double ay = bounds.origin.y + static_cast<double>(anchorPoint.y) * bounds.size.height;
    // Moves the anchor to the origin, applies the transform there, then moves it to position. The
    // anchor therefore lands on position, and rotation and scale turn about it: with position
    // (200, 100) the point (50, 25) above maps to (200, 100).
    return AffineTransform::translation(-ax, -ay)
        .concatenating(transform.matrix())
        .concatenating(AffineTransform::translation(position.x, position.y));
}

bool LayerState::isFinite() const {
    // Checks what places the layer: bounds, position, anchor and transform.
    return bounds.isFinite() && std::isfinite(position.x) && std::isfinite(position.y) &&
           std::isfinite(anchorPoint.x) && std::isfinite(anchorPoint.y) && transform.isFinite();
}

// The commit count at birth lets willChange and animatesImplicitly recognize a layer made in the
// current transaction.
Layer::Layer() : bornAtCommit_(detail::commitCount()) {}

Layer::~Layer() {
    // Each animation that still holds a clock entry is reported as removed to the shared clock.
    for (auto& record : animations_) {
        if (record.entry) detail::AnimationClock::shared().removed(record.entry);
    }
    // superlayer_ is a plain pointer, so sublayers kept alive by other owners would otherwise
    // point at this freed layer.
    for (auto& sublayer : sublayers_) sublayer->superlayer_ = nullptr;
}

void Layer::setBounds(const Rect& bounds) {
    // Read before the change, so that only a new size, not a new origin, asks for layout.
    const Size previous = model_.bounds.size;
    changeAnimatable("bounds", [&](LayerState& s) { s.bounds = bounds; });
    if (!(previous == bounds.size)) setNeedsLayout();
}

void Layer::setPosition(Point position) {
    changeAnimatable("position", [&](LayerState& s) { s.position = position; });
}

void Layer::setAnchorPoint(Point anchor) {
    // Written straight into the model, with no snapshot and no animation. Because frame is derived
    // from position and anchor, a new anchor moves the frame while position stays.
    model_.anchorPoint = anchor;
}

Rect Layer::frame() const {
    // Ignores the transform and the bounds origin: position (200, 100), anchor (0.5, 0.5) and size
    // 100 × 50 give (150, 75, 100, 50).
    const Rect& b = model_.bounds;
    return {model_.position.x - model_.anchorPoint.x * b.size.width,
            model_.position.y - model_.anchorPoint.y * b.size.height, b.size.width, b.size.height};
}

void Layer::setFrame(const Rect& frame) {
    // The position is worked out with the current anchor, so frame() then returns this frame, and
    // the bounds keep their origin. Position and bounds change as two separate actions.
    setPosition({frame.origin.x + model_.anchorPoint.x * frame.size.width,
                 frame.origin.y + model_.anchorPoint.y * frame.size.height});
    setBounds({model_.bounds.origin, frame.size});
}

void Layer::setTransform(const LayerTransform& transform) {
    changeAnimatable("transform", [&](LayerState& s) { s.transform = transform; });
}

void Layer::setOpacity(float opacity) {
    changeAnimatable("opacity", [&](LayerState& s) { s.opacity = opacity; });
}

void Layer::setCornerRadius(float radius) {
    changeAnimatable("cornerRadius", [&](LayerState& s) { s.cornerRadius = radius; });
}

void Layer::setBackgroundColor(const Color& color) {
    changeAnimatable("backgroundColor", [&](LayerState& s) { s.backgroundColor = color; });
}

void Layer::setContentsScale(float scale) {
    // Marked as changed even when the scale is refused; only positive, finite scales are kept.
    detail::lookChanged();
    if (scale > 0 && std::isfinite(scale)) contentsScale_ = scale;
}

void Layer::addSublayer(std::shared_ptr<Layer> layer) {
    insertAt(std::move(layer), sublayers_.size());
}

void Layer::insertSublayer(std::shared_ptr<Layer> layer, size_t index) {
    insertAt(std::move(layer), index);
}

void Layer::insertSublayerBelow(std::shared_ptr<Layer> layer, const Layer* sibling) {
    // A sibling that is not among the sublayers puts the layer at the bottom (index 0).
    auto it = std::find_if(sublayers_.begin(), sublayers_.end(), [&](auto& l) { return l.get() == sibling; });
    insertAt(std::move(layer), it == sublayers_.end() ? 0 : static_cast<size_t>(it - sublayers_.begin()));
}

void Layer::insertSublayerAbove(std::shared_ptr<Layer> layer, const Layer* sibling) {
    // A sibling that is not found puts the layer on top.
    auto it = std::find_if(sublayers_.begin(), sublayers_.end(), [&](auto& l) { return l.get() == sibling; });
    insertAt(std::move(layer),
             it == sublayers_.end() ? sublayers_.size() : static_cast<size_t>(it - sublayers_.begin()) + 1);
}

void Layer::insertAt(std::shared_ptr<Layer> layer, size_t index) {
    // Null and the layer itself are ignored.
    if (!layer || layer.get() == this) return;
    // Takes a snapshot of this layer's sublayers before they change, for lookAtTransactionStart.
    willChange();
    // Moving within the same list shifts every later index down by one once the layer is erased.
    // With [A, B, C], inserting A above B asks for index 2; A at 0 is erased, the index becomes 1,
    // and the result is [B, A, C]. The parameter still owns the layer while it is out of the list.
    if (layer->superlayer_ == this) {
        auto it = std::find(sublayers_.begin(), sublayers_.end(), layer);
        const size_t current = static_cast<size_t>(it - sublayers_.begin());
        sublayers_.erase(it);
        if (current < index) --index;
    } else if (layer->superlayer_ != nullptr) {
        // Leaving another parent records that parent's change too.
        layer->removeFromSuperlayer();
    }
    // An index past the end appends.
    index = std::min(index, sublayers_.size());
    layer->superlayer_ = this;
    sublayers_.insert(sublayers_.begin() + static_cast<std::ptrdiff_t>(index), std::move(layer));
}

void Layer::removeFromSuperlayer() {
    Layer* parent = superlayer_;
    if (parent == nullptr) return;
    // The parent's snapshot has to be taken before its list changes.
    parent->willChange();
    auto it = std::find_if(parent->sublayers_.begin(), parent->sublayers_.end(),
                           [this](auto& l) { return l.get() == this; });
    std::shared_ptr<Layer> keep;  // this layer may have no other owner: it goes when the call ends
    if (it != parent->sublayers_.end()) {
        keep = std::move(*it);
        parent->sublayers_.erase(it);
    }
    // Cleared even when the parent's list did not hold the layer.
    superlayer_ = nullptr;
}

void Layer::setNeedsDisplay() {
    detail::lookChanged();
    needsDisplay_ = true;
    // Handed on as a weak pointer, so the pending request does not own the layer.
    detail::layerNeedsDisplay(weak_from_this());
}

void Layer::displayIfNeeded() {
    if (!needsDisplay_) return;
    // Cleared before drawing, so a request made while drawing sets the flag again rather than
    // being lost.
    needsDisplay_ = false;
    display();
}

void Layer::display() {
    const Rect b = model_.bounds;
    // Non-finite or empty bounds leave the old contents as they are.
    if (!b.isFinite() || b.width() <= 0 || b.height() <= 0) return;
    ImageContext ctx(Size{b.width(), b.height()}, contentsScale_);
    // Puts the bounds origin at the image's top left, so the delegate draws in bounds coordinates.
    ctx.translate(-b.minX(), -b.minY());
    // With no delegate, or when it draws nothing, the old contents stay and no change is recorded.
    if (!drawInContext(ctx)) return;
    willChange();
    // takeImage hands over the pixels without a copy; the text runs are then read from the spent
    // context.
    contents_ = ctx.takeImage();
    textRuns_ = ctx.textRuns();
}

Rect Layer::contentsRect(const Rect& bounds) const {
    // Without contents, the bounds come back as given, not standardized.
    if (!contents_) return bounds;
    const Rect b = bounds.standardized();
    const Size own = contents_->size();
    // Resize, or contents with no area, fill the bounds whole.
    if (contentsGravity_ == ContentsGravity::Resize || own.width <= 0 || own.height <= 0) return b;
    if (contentsGravity_ == ContentsGravity::ResizeAspect ||
        contentsGravity_ == ContentsGravity::ResizeAspectFill) {
        // One factor scales both axes. With bounds 200 × 100 and contents 50 × 50, sx is 4 and sy
        // is 2. ResizeAspect takes 2 (100 × 100 at x 50, all of it shown); ResizeAspectFill takes
        // 4 (200 × 200 at y −50, the overflow lying outside the bounds).
        const float sx = b.width() / own.width, sy = b.height() / own.height;
        const float k =
            contentsGravity_ == ContentsGravity::ResizeAspect ? std::min(sx, sy) : std::max(sx, sy);
        const Size fitted{own.width * k, own.height * k};
        return {b.midX() - fitted.width / 2, b.midY() - fitted.height / 2, fitted.width, fitted.height};
    }
    // Any other gravity keeps the contents' own size in points, centred by default. The two
    // switches below then pin y and x separately, so a corner gravity pins both.
    float x = b.midX() - own.width / 2, y = b.midY() - own.height / 2;
    switch (contentsGravity_) {
        case ContentsGravity::Top:
        case ContentsGravity::TopLeft:
        case ContentsGravity::TopRight:
            // Top means the smallest y, as coordinates run downward.
            y = b.minY();
            break;
        case ContentsGravity::Bottom:
        case ContentsGravity::BottomLeft:
        case ContentsGravity::BottomRight:
            y = b.maxY() - own.height;
            break;
        default:
            break;
    }
    switch (contentsGravity_) {
        case ContentsGravity::Left:
        case ContentsGravity::TopLeft:
        case ContentsGravity::BottomLeft:
            x = b.minX();
            break;
        case ContentsGravity::Right:
        case ContentsGravity::TopRight:
        case ContentsGravity::BottomRight:
            x = b.maxX() - own.width;
            break;
        default:
            break;
    }
    return {x, y, own.width, own.height};
}

bool Layer::drawInContext(ImageContext& ctx) {
    // A base layer draws only through its delegate; false leaves display's old contents in place.
    return delegate_ != nullptr && delegate_->drawLayer(*this, ctx);
}

void Layer::setNeedsLayout() {
    needsLayout_ = true;
    detail::layerNeedsLayout(weak_from_this());
}

void Layer::layoutIfNeeded() {
    if (needsLayout_) {
        needsLayout_ = false;
        layoutSublayers();
    }
    // Iterates over a copy, so layout that adds or removes sublayers does not break the loop, and
    // each visited sublayer stays alive. Every sublayer is visited whether or not this layer
    // needed layout.
    const auto sublayers = sublayers_;
    for (const auto& sublayer : sublayers) sublayer->layoutIfNeeded();
}

void Layer::layoutSublayers() {
    if (delegate_ != nullptr) delegate_->layoutSublayers(*this);
}

void Layer::setValue(std::string_view keyPath, LayerValue value) {
    // Key paths outside LayerState are only stored: they never animate and never change the look.
    if (!readKeyPath(model_, keyPath)) {
        freeValues_[std::string(keyPath)] = std::move(value);
        return;
    }
    // Trying the write on a copy first catches a value of the wrong kind before the model changes.
    LayerState probe = model_;
    QV_ASSERT(writeKeyPath(probe, keyPath, value),
              "value of the wrong kind for the key path " + std::string(keyPath));
    // Decided before the change, from the model's old size. std::get cannot fail here, because
    // bounds accepts only a Rect.
    const bool boundsChange = keyPath == "bounds" && !(std::get<Rect>(value).size == model_.bounds.size);
    // Path and anchorPoint have no action key, so they change at once; unlike setAnchorPoint, this
    // route still takes a snapshot of the look.
    changeAnimatable(actionKeyFor(keyPath), [&](LayerState& s) { writeKeyPath(s, keyPath, value); });
    if (boundsChange) setNeedsLayout();
}

LayerValue Layer::value(std::string_view keyPath) const {
    if (auto known = readKeyPath(model_, keyPath)) return *known;
    auto it = freeValues_.find(keyPath);
    // An unknown key path with no stored value gives a default LayerValue.
    return it == freeValues_.end() ? LayerValue{} : it->second;
}

bool Layer::isAnimatableKeyPath(std::string_view keyPath) {
    // anchorPoint can be read but is excluded, so presentationState never takes it from an
    // animation.
    return keyPath != "anchorPoint" && readKeyPath(LayerState{}, keyPath).has_value();
}

bool Layer::animatesImplicitly(std::string_view actionKey) const {
    // The checks run in order: a missing action or disabled actions first, then a layer not owned
    // by a shared_ptr (addAnimation needs one), then open view animation blocks.
    if (actionKey.empty() || Transaction::disableActions()) return false;
    if (weak_from_this().expired()) return false;
    // Inside a view animation block every change animates, a view's own layer's and a new one's too.
    if (detail::viewAnimationsOpen()) return true;
    // A layer made in this transaction has no earlier look to animate from.
    if (detail::commitCount() <= bornAtCommit_) return false;
    // A delegate may refuse an action; without one, every action animates.
    return delegate_ == nullptr || delegate_->allowsImplicitAnimation(*this, actionKey);
}

void Layer::changeAnimatable(std::string_view actionKey, const std::function<void(LayerState&)>& change) {
    // What is set again every tick (a view following a sensor that keeps still) changes nothing.
    LayerState changed = model_;
    // The change is tried on a copy, so setting the same value again returns here with no snapshot
    // and no animation.
    change(changed);
    if (changed == model_) return;
    willChange();
    if (!animatesImplicitly(actionKey)) {
        model_ = std::move(changed);
        return;
    }
    // Read before the model changes, so the animation starts from what is on screen, even partway
    // through an earlier animation, and the layer does not jump.
    const LayerValue shown = presentationValue(actionKey, mediaTime());
    const LayerValue before = value(actionKey);
    model_ = std::move(changed);
    // The action's whole value can stay the same while another part of the state changed; then no
    // animation is added.
    if (value(actionKey) == before) return;
    // Only a from-value is set. Adding under the action key replaces any earlier implicit
    // animation of the same action.
    BasicAnimation animation{std::string(actionKey)};
    animation.setFromValue(shown);
    animation.setDuration(Transaction::animationDuration());
    animation.setTimingFunction(Transaction::animationTimingFunction());
    // Delayed, it shows where it starts from until it begins.
    if (Transaction::animationDelay() > 0) animation.setFillMode(FillMode::Backwards);
    addAnimation(animation, std::string(actionKey));
}

void Layer::addAnimation(const Animation& animation, std::string key) {
    auto self = weak_from_this();
    QV_ASSERT(!self.expired(), "a layer that animates must be owned by a std::shared_ptr");
    // Works on a copy, so the caller's animation stays untouched and the setters below adjust only
    // the copy.
    std::shared_ptr<Animation> copy = animation.clone();
    if (auto* transition = dynamic_cast<Transition*>(copy.get())) {
        // A transition without an old look gets the tree as it stood when the transaction began.
        if (!transition->oldLook()) transition->setOldLook(lookAtTransactionStart());
        // No duration: done at the next pass.
        if (!(transition->duration() > 0)) transition->setDuration(1e-6);
        // Unkeyed transitions share one key, so a new one replaces the old one.
        if (key.empty()) key = "transition";
    }
    if (readKeyPath(model_, copy->keyPath())) {
        // The value shown under the earlier animations, captured before this one joins them and
        // before a same-key one is removed below.
        copy->capturePresentation(presentationValue(copy->keyPath(), mediaTime()));
    }
    // Keys stay unique: an animation added under a used key replaces the old one. Unkeyed
    // animations are never replaced and can pile up.
    if (!key.empty()) removeAnimation(key);
    detail::lookChanged();
    auto entry = detail::registerAnimation(self, copy);
    animations_.push_back({std::move(key), std::move(copy), std::move(entry)});
}

void Layer::removeAnimation(std::string_view key) {
    // Only the first match is removed; with unique keys there is at most one.
    auto it = std::find_if(animations_.begin(), animations_.end(), [&](auto& r) { return r.key == key; });
    if (it == animations_.end()) return;
    detail::lookChanged();
    // The record is out of the list before the clock is told.
    auto entry = std::move(it->entry);
    animations_.erase(it);
    detail::AnimationClock::shared().removed(entry);
}

void Layer::removeAllAnimations() {
    if (!animations_.empty()) detail::lookChanged();
    // Moved out and then cleared, so animations_ is surely empty while the clock hears of each
    // removal. A moved-from vector is only valid, not necessarily empty.
    auto records = std::move(animations_);
    animations_.clear();
    for (auto& record : records) detail::AnimationClock::shared().removed(record.entry);
}

std::shared_ptr<const Animation> Layer::animationForKey(std::string_view key) const {
    // Unkeyed animations share the empty key, so this finds none of them.
    if (key.empty()) return nullptr;
    for (const auto& record : animations_) {
        if (record.key == key) return record.animation;
    }
    return nullptr;
}

std::vector<std::string> Layer::animationKeys() const {
    std::vector<std::string> keys;
    for (const auto& record : animations_) {
        if (!record.key.empty()) keys.push_back(record.key);
    }
    return keys;
}

std::vector<std::shared_ptr<const Animation>> Layer::committedAnimations() const {
    std::vector<std::shared_ptr<const Animation>> list;
    for (const auto& record : animations_) {
        // Animations added in the current transaction are left out until the clock marks their
        // entries as committed.
        if (record.entry && record.entry->committed) list.push_back(record.animation);
    }
    return list;
}

void Layer::dropFinishedAnimation(const detail::ClockEntry* entry) {
    detail::lookChanged();
    // Matched by entry identity, since unkeyed records cannot be told apart by key.
    std::erase_if(animations_, [&](auto& r) { return r.entry.get() == entry; });
}

LayerState Layer::presentationState(double time) const {
    LayerState state = model_;
    // Applied in the order added, so a later animation of a key path overwrites an earlier one's
    // value. Each animation gets the model value as its base, and one that gives no value leaves
    // the field as it is.
    for (const auto& record : animations_) {
        if (!record.entry || !record.entry->committed) continue;
        const std::string& keyPath = record.animation->keyPath();
        if (!isAnimatableKeyPath(keyPath)) continue;
        // readKeyPath is sure to answer here, since isAnimatableKeyPath passed.
        if (auto value = record.animation->valueAt(time, *readKeyPath(model_, keyPath))) {
            writeKeyPath(state, keyPath, *value);
        }
    }
    return state;
}

LayerValue Layer::presentationValue(std::string_view keyPath, double time) const {
    // Key paths outside LayerState fall back to their stored values.
    if (auto known = readKeyPath(presentationState(time), keyPath)) return *known;
    return value(keyPath);
}

namespace {

// From a layer's bounds space to the bounds space of its tree's root.
AffineTransform toRootSpace(const Layer* layer) {
    AffineTransform m;
    // The root's own transform is not included, so root space is the root's bounds space. A null
    // layer gives the identity.
    for (; layer != nullptr && layer->superlayer() != nullptr; layer = layer->superlayer()) {
        m = m.concatenating(layer->transformToSuperlayer());
    }
    return m;
}

}  // namespace

Point Layer::convertPointTo(Point point, const Layer* layer) const {
    const Point inRoot = toRootSpace(this).apply(point);
    if (layer == nullptr) return inRoot;
    auto inverse = toRootSpace(layer).inverted();
    // When the target's path to the root cannot be inverted, the point is left in root space.
    return inverse ? inverse->apply(inRoot) : inRoot;
}

Point Layer::convertPointFrom(Point point, const Layer* layer) const {
    // Null means the point is already in root space.
    const Point inRoot = layer == nullptr ? point : toRootSpace(layer).apply(point);
    auto inverse = toRootSpace(this).inverted();
    return inverse ? inverse->apply(inRoot) : inRoot;
}

void Layer::willChange() {
    detail::lookChanged();
    const unsigned long commits = detail::commitCount();
    // One snapshot per commit: later changes in the same transaction keep the first one.
    if (before_ && beforeCommit_ == commits) return;
    // A layer made in this transaction had no earlier look.
    if (commits <= bornAtCommit_ && !before_) {
        beforeCommit_ = commits;
        // Layer::cloneLook is called without virtual dispatch, giving a base-layer copy, and the
        // copy is hidden, so to a transition the new layer was not there before. No sublayers are
        // recorded for it.
        before_ = Layer::cloneLook();
        before_->hidden_ = true;
        return;
    }
    // The virtual cloneLook keeps subclass content. The sublayer list is copied too, which keeps
    // those sublayers alive.
    before_ = cloneLook();
    beforeSublayers_ = sublayers_;
    beforeCommit_ = commits;
}

std::shared_ptr<Layer> Layer::cloneLook() const {
    // The copy has no sublayers, superlayer, delegate or animations; it carries only what is
    // drawn.
    auto copy = std::make_shared<Layer>();
    copy->copyLookFrom(*this);
    return copy;
}

void Layer::copyLookFrom(const Layer& other) {
    model_ = other.model_;
    hidden_ = other.hidden_;
    masksToBounds_ = other.masksToBounds_;
    borderWidth_ = other.borderWidth_;
    borderColor_ = other.borderColor_;
    shadowColor_ = other.shadowColor_;
    shadowOpacity_ = other.shadowOpacity_;
    shadowOffset_ = other.shadowOffset_;
    shadowRadius_ = other.shadowRadius_;
    contents_ = other.contents_;
    contentsGravity_ = other.contentsGravity_;
    textRuns_ = other.textRuns_;
    contentsScale_ = other.contentsScale_;
    // The mask is copied as a tree of its own, as it stood at the transaction's start, rather than
    // shared with this layer.
    mask_ = other.mask_ ? other.mask_->lookAtTransactionStart() : nullptr;
    name_ = other.name_;
}

std::shared_ptr<Layer> Layer::lookAtTransactionStart() const {
    // A snapshot from an earlier commit is stale, so in that case the current look is the one the
    // transaction started with.
    const bool changed = before_ && beforeCommit_ == detail::commitCount();
    std::shared_ptr<Layer> look = changed ? before_->cloneLook() : cloneLook();
    for (const auto& sublayer : changed ? beforeSublayers_ : sublayers_) {
        auto child = sublayer->lookAtTransactionStart();
        // Each copy owns its children, and their superlayer_ points at the copy.
        child->superlayer_ = look.get();
        look->sublayers_.push_back(std::move(child));
    }
    return look;
}

std::shared_ptr<Layer> ShapeLayer::cloneLook() const {
    auto copy = std::make_shared<ShapeLayer>();
    copy->copyLookFrom(*this);
    // Each subclass copies the fields it draws with; a field left out here would vanish from the
    // look at the transaction's start.
    copy->fillColor_ = fillColor_;
    copy->fillRule_ = fillRule_;
    copy->strokeColor_ = strokeColor_;
    copy->lineWidth_ = lineWidth_;
    return copy;
}

std::shared_ptr<Layer> GradientLayer::cloneLook() const {
    auto copy = std::make_shared<GradientLayer>();
    copy->copyLookFrom(*this);
    copy->colors_ = colors_;
    copy->locations_ = locations_;
    copy->startPoint_ = startPoint_;
    copy->endPoint_ = endPoint_;
    return copy;
}

std::shared_ptr<Layer> TextLayer::cloneLook() const {
    auto copy = std::make_shared<TextLayer>();
    copy->copyLookFrom(*this);
    copy->string_ = string_;
    copy->font_ = font_;
    copy->foregroundColor_ = foregroundColor_;
    copy->alignment_ = alignment_;
    return copy;
}

void ShapeLayer::setPath(const Path& path) {
    // With no action key, a new path never animates implicitly, but it still takes a snapshot of
    // the look.
    changeAnimatable({}, [&](LayerState& s) { s.path = path; });
}

void ShapeLayer::renderContent(cairo_t* cr, const LayerState& state) const {
    if (state.path.isEmpty() || !state.path.isFinite()) return;
    // The path is appended twice because filling consumes Cairo's current path.
    detail::appendPath(cr, state.path);
    cairo_set_fill_rule(cr,
                        fillRule_ == FillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    detail::fillCurrentPath(cr, fillColor_, 1);
    // The fill rule goes back to Cairo's default before stroking.
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    detail::appendPath(cr, state.path);
    detail::strokeCurrentPath(cr, strokeColor_, 1, lineWidth_);
}

Rect ShapeLayer::contentExtent(const LayerState& state) const {
    if (state.path.isEmpty() || !state.path.isFinite()) return state.bounds;
    // Grows the bounds to cover a stroke reaching past them: lineWidth 3 gives a pad of 7 points
    // on each side, and a non-finite width gives 1.
    const float pad = std::isfinite(lineWidth_) ? std::fabs(lineWidth_) * 2 + 1 : 1;
    return state.bounds.unionWith(state.path.boundingBox().insetBy(-pad, -pad));
}

void ShapeLayer::digestContent(LookDigest& digest) const {
    // Adds only the fields outside LayerState; the path is part of the state.
    digest.add(fillColor_), digest.add(static_cast<int>(fillRule_)), digest.add(strokeColor_),
        digest.add(lineWidth_);
}

void ShapeLayer::describeContent(std::string& out, const LayerState& state) const {
    if (!state.path.isEmpty()) out += " path=" + detail::formatRect(state.path.boundingBox());
    out += " fill=" + detail::formatColor(fillColor_);
    if (fillRule_ == FillRule::EvenOdd) out += " evenOdd";
    if (!strokeColor_.isInvisible()) {
        out +=
            " stroke=" + detail::formatColor(strokeColor_) + " lineWidth=" + detail::formatNumber(lineWidth_);
    }
}

void GradientLayer::digestContent(LookDigest& digest) const {
    // Each count goes in before its elements, so different splits between colours and locations
    // cannot feed the same sequence.
    digest.add(static_cast<int>(colors_.size()));
    for (const Color& c : colors_) digest.add(c);
    digest.add(static_cast<int>(locations_.size()));
    for (float at : locations_) digest.add(at);
    digest.add(startPoint_), digest.add(endPoint_);
}

void GradientLayer::renderContent(cairo_t* cr, const LayerState& state) const {
    if (colors_.empty() || !state.bounds.isFinite()) return;
    const Rect& b = state.bounds;
    // Start and end points are in unit bounds space: bounds (0, 0, 100, 50) with points (0, 0) and
    // (1, 1) give a line from (0, 0) to (100, 50).
    cairo_pattern_t* gradient = cairo_pattern_create_linear(
        b.origin.x + startPoint_.x * b.size.width, b.origin.y + startPoint_.y * b.size.height,
        b.origin.x + endPoint_.x * b.size.width, b.origin.y + endPoint_.y * b.size.height);
    // Locations count only when there is one per colour. Otherwise the stops spread evenly: three
    // colours sit at 0, 0.5 and 1, and a lone colour sits at 0.
    const bool located = locations_.size() == colors_.size();
    for (size_t i = 0; i < colors_.size(); ++i) {
        const Color& c = colors_[i];
        // Non-finite colours are skipped. Components and locations are clamped to 0..1, and a
        // non-finite location becomes 0.
        if (!c.isFinite()) continue;
        const double at = located               ? locations_[i]
                          : colors_.size() == 1 ? 0.0
                                                : double(i) / double(colors_.size() - 1);
        auto unit = [](float v) { return std::clamp(static_cast<double>(v), 0.0, 1.0); };
        cairo_pattern_add_color_stop_rgba(gradient, std::isfinite(at) ? unit(static_cast<float>(at)) : 0,
                                          unit(c.red), unit(c.green), unit(c.blue), unit(c.alpha));
    }
    // Saved and restored so the gradient source and the rectangle do not outlast this fill.
    cairo_save(cr);
    cairo_rectangle(cr, b.origin.x, b.origin.y, b.size.width, b.size.height);
    cairo_set_source(cr, gradient);
    cairo_fill(cr);
    cairo_restore(cr);
    cairo_pattern_destroy(gradient);
}

void GradientLayer::describeContent(std::string& out, const LayerState&) const {
    out += " colors=[";
    for (size_t i = 0; i < colors_.size(); ++i) out += (i ? " " : "") + detail::formatColor(colors_[i]);
    out += "]";
}

void TextLayer::renderContent(cairo_t* cr, const LayerState& state) const {
    // Drawn into the bounds with alpha 1.
    detail::drawText(cr, string_, state.bounds, font_, foregroundColor_, alignment_, 1);
}

void TextLayer::digestContent(LookDigest& digest) const {
    // Every field the text is drawn with feeds the digest.
    digest.add(string_), digest.add(font_.family), digest.add(font_.size), digest.add(font_.bold);
    digest.add(font_.italic), digest.add(foregroundColor_), digest.add(static_cast<int>(alignment_));
}

void TextLayer::describeContent(std::string& out, const LayerState&) const {
    // The string goes inside quotes without escaping.
    out += " text=\"" + string_ + "\" font=" + font_.family + (font_.bold ? " bold" : "") +
           (font_.italic ? " italic" : "") + " " + detail::formatNumber(font_.size) +
           " color=" + detail::formatColor(foregroundColor_);
}

}  // namespace platform::ui
