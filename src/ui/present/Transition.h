// Transitions of a layer's whole look: added like an animation (Layer::addAnimation, under the key
// "transition" by default), a Transition shows the layer's old look (its subtree as the current
// transaction began, Layer::lookAtTransactionStart) giving way to the new one: a fade, a push from a
// side, or a flip about the vertical axis (the view flips of ViewAnimation.h). Render.h draws it; the
// delegate hears its start and stop like any animation's, with its free values (setValue).
#pragma once

#include "ui/Animation.h"
#include "ui/Image.h"

#include <memory>

namespace platform::ui {

class Layer;

class Transition : public Animation {
public:
    enum class Type { Fade, Push, FlipFromLeft, FlipFromRight };
    // The side the new look comes in from (a push).
    enum class Subtype { FromLeft, FromRight, FromTop, FromBottom };

    Transition() : Animation("transition") {}
    Transition(Type type, Subtype subtype) : Animation("transition"), type_(type), subtype_(subtype) {}
    std::shared_ptr<Animation> clone() const override { return std::make_shared<Transition>(*this); }

    Type type() const { return type_; }
    void setType(Type type) { type_ = type; }
    Subtype subtype() const { return subtype_; }
    void setSubtype(Subtype subtype) { subtype_ = subtype; }

    // Eased progress in 0..1 at time t: 0 before it begins (or before its commit), 1 after its end.
    double progressAt(double time) const;
    // Whether the transition is drawn at time t instead of the layer's own look.
    bool showsAt(double time) const;
    // The look leaving, taken when the transition was added.
    const std::shared_ptr<Layer>& oldLook() const { return oldLook_; }
    void setOldLook(std::shared_ptr<Layer> look) {
        oldLook_ = std::move(look);
        oldLookPixels_ = {};
    }

    // The old look drawn once at a device scale, reused by every frame: it never changes, and drawing
    // it again each frame cost most of one. Its top left is at origin, in device pixels of the look's
    // bounds space at that scale.
    struct Pixels {
        std::shared_ptr<Image> image;
        double scaleX = 0, scaleY = 0;
        double originX = 0, originY = 0;
    };
    Pixels& oldLookPixels() const { return oldLookPixels_; }

protected:
    std::optional<LayerValue> valueAtFraction(double, const LayerValue&) const override {
        return std::nullopt;
    }

private:
    Type type_ = Type::Fade;
    Subtype subtype_ = Subtype::FromLeft;
    std::shared_ptr<Layer> oldLook_;
    mutable Pixels oldLookPixels_;
};

}  // namespace platform::ui
