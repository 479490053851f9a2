/*
 * Builds one pile of notes as five shape layers from eight corners.
 * configureBankNoteWithStartingPoint stores the geometry, buildAllPoints derives the corners from
 * the front face's bottom-left point, the vanishing point, width, depth and pile height, and
 * buildLayers makes one filled face per path. animateBankNotePileHeight recomputes the corners for
 * a new height and animates each existing face to its new path, so configure must run first.
 */
#include "views/QVBankNoteLayer.h"

#include "toolkit/animation/QVAnimationFactory.h"
#include "toolkit/device/QVGeometryUtil.h"
#include "toolkit/visuals/QVAppVisuals.h"
#include "ui/DeviceProfile.h"
#include "ui/Image.h"

#include <cmath>
#include <vector>

using platform::ui::Color;
using platform::ui::PathBuilder;
using platform::ui::ShapeLayer;

namespace {

using Point = platform::ui::Point;

// The slope (horizontal per vertical) of the line from a bottom corner to the vanishing point.
float recedingSlope(Point corner, Point vanishing) {
    // The angle from the vertical comes from acos of the vertical drop over the distance, and its
    // tangent is horizontal over vertical. Corner (10,100) and vanishing point (60,50): drop 50,
    // distance 70.7, 45 degrees, slope 1. A corner on the vanishing point gives 0.
    const double distance = QVGeometryUtil::distanceBetweenPoint(corner, vanishing);
    if (distance == 0) return 0;
    const float angle = static_cast<float>(std::acos((corner.y - vanishing.y) / distance));
    return std::tan(angle);
}

// The point of a bottom edge at height y.
Point onBottomEdge(Point vanishing, float slope, float sign, float y) {
    // Walks the receding line by height: vanishing point (60,50), slope 1, sign -1, y 90 gives x
    // 20, which lies on the line to corner (10,100).
    return {vanishing.x + sign * slope * (y - vanishing.y), y};
}

// The point of the top edge from corner towards the vanishing point, above x.
Point onTopEdge(Point corner, Point vanishing, float x) {
    const float rise = corner.y - vanishing.y;
    const float k = std::fabs(vanishing.x - corner.x) / rise;
    // A corner straight below the vanishing point: the edge is vertical, the point is the corner's.
    if (!(k > 0) || !std::isfinite(k)) return {x, corner.y};
    // Finds the height by walking the line from corner to vanishing point by x: corner (110,80),
    // vanishing point (60,50), x 100 gives k 5/3 and y 74.
    return {x, vanishing.y + std::fabs(vanishing.x - x) / k};
}

// The first point starts the outline, every later one adds a straight edge, and close joins the
// last to the first.
platform::ui::Path polygon(std::initializer_list<Point> points) {
    PathBuilder path;
    bool first = true;
    for (Point p : points) {
        if (first) {
            path.moveTo(p);
            first = false;
        } else {
            path.lineTo(p);
        }
    }
    return path.close().build();
}

// The front face: note paper from 4.1 on, plain white on older systems.
Color frontColor() {
    // Systems below 4.1 get white; a missing pattern image also falls back to white.
    if (platform::ui::DeviceProfile::current().compareSystemVersion("4.1") < 0) return Color::white(1);
    auto pattern = platform::ui::Image::named("note-pattern.png");
    return pattern ? Color::patternImage(pattern) : Color::white(1);
}

}  // namespace

void QVBankNoteLayer::configureBankNoteWithStartingPoint(Point startingPoint, Point vanishingPoint,
                                                         float width, float height, float pileHeight) {
    const Point origin = frame().origin;
    // Both points are shifted by the frame's origin into the layer's own coordinates, so the frame
    // must already be in place.
    vanishingPoint_ = {vanishingPoint.x - origin.x, vanishingPoint.y - origin.y};
    startingPoint_ = {startingPoint.x - origin.x, startingPoint.y - origin.y};
    bankNoteWidth_ = width;
    bankNoteHeight_ = height;
    pileHeight_ = pileHeight;
    // Each configure resets the band's half width to 3, whatever was there.
    ropeMargin_ = 3;
    buildAllPoints();
    buildLayers();
}

void QVBankNoteLayer::buildAllPoints() {
    const Point vp = vanishingPoint_;
    const float h = bankNoteHeight_;
    const float m = ropeMargin_;
    // A pile left of the vanishing point shows its right side; one right of it or straight below
    // shows its left side.
    left_ = startingPoint_.x < vp.x;
    const float sign = left_ ? -1 : 1;

    // The front face is a rectangle: a and b on the bottom line, c and d pileHeight above them.
    xa_ = startingPoint_;
    xb_ = {xa_.x + bankNoteWidth_, xa_.y};
    xc_ = {xb_.x, xb_.y - pileHeight_};
    xd_ = {xa_.x, xc_.y};

    const float right = recedingSlope(xb_, vp);
    // The far bottom corner lies a note's depth above b; the band's two points sit at half the
    // depth, one margin either side, so the band is 6 points wide.
    xf_ = onBottomEdge(vp, right, sign, xb_.y - h);
    xf1_ = onBottomEdge(vp, right, sign, xb_.y - h * 0.5f - m);
    xf2_ = onBottomEdge(vp, right, sign, xb_.y - h * 0.5f + m);
    // The top face's far corners share their x with the bottom ones and lie on the receding lines
    // from the top corners.
    xg_ = onTopEdge(xc_, vp, xf_.x);
    xg1_ = onTopEdge(xc_, vp, xf1_.x);
    xg2_ = onTopEdge(xc_, vp, xf2_.x);

    const float leftSlope = recedingSlope(xa_, vp);
    xe_ = onBottomEdge(vp, leftSlope, sign, xa_.y - h);
    xe1_ = onBottomEdge(vp, leftSlope, sign, xa_.y - h * 0.5f - m);
    xe2_ = onBottomEdge(vp, leftSlope, sign, xa_.y - h * 0.5f + m);
    xh_ = onTopEdge(xd_, vp, xe_.x);
    xh1_ = onTopEdge(xd_, vp, xe1_.x);
    xh2_ = onTopEdge(xd_, vp, xe2_.x);
}

platform::ui::Path QVBankNoteLayer::newFrontPath() const {
    return polygon({xa_, xb_, xc_, xd_, xa_});
}

platform::ui::Path QVBankNoteLayer::newTopPath() const {
    return polygon({xd_, xh_, xg_, xc_, xd_});
}

platform::ui::Path QVBankNoteLayer::newTopRopePath() const {
    return polygon({xg1_, xg2_, xh2_, xh1_, xg1_});
}

platform::ui::Path QVBankNoteLayer::newSidePath() const {
    // Follows left_: the right side c-g-f-b for a pile left of the vanishing point, otherwise the
    // left side d-h-e-a.
    return left_ ? polygon({xc_, xg_, xf_, xb_, xc_}) : polygon({xd_, xh_, xe_, xa_, xd_});
}

platform::ui::Path QVBankNoteLayer::newSideRopePath() const {
    return left_ ? polygon({xf1_, xf2_, xg2_, xg1_, xf1_}) : polygon({xh1_, xh2_, xe2_, xe1_, xh1_});
}

void QVBankNoteLayer::buildLayers() {
    // Works on a copy because removing a sublayer changes the live list while it is walked.
    const std::vector<std::shared_ptr<Layer>> old = sublayers();
    for (const auto& sublayer : old) {
        sublayer->removeAllAnimations();
        sublayer->removeFromSuperlayer();
    }
    // Faces are added in this order, so each later one draws over the earlier ones and the bands
    // cover the top and side faces.
    auto face = [this](const Path& path, const Color& fill) {
        auto layer = ShapeLayer::create();
        layer->setFrame(frame());
        layer->setPath(path);
        layer->setBackgroundColor(Color::clear());
        layer->setFillColor(fill);
        addSublayer(layer);
        return layer;
    };
    frontLayer_ = face(newFrontPath(), frontColor());
    // Type 1 takes the second colour and any other value the first.
    topLayer_ = face(newTopPath(), bankNoteType_ == 1 ? QVAppVisuals::bankNoteType2Color()
                                                      : QVAppVisuals::bankNoteType1Color());
    topRopeLayer_ = face(newTopRopePath(), QVAppVisuals::bankNoteTopRopeColor());
    sideLayer_ = face(newSidePath(), QVAppVisuals::bankNoteSideColor());
    sideRopeLayer_ = face(newSideRopePath(), QVAppVisuals::bankNoteSideRopeColor());
}

void QVBankNoteLayer::animateLayer(ShapeLayer& layer, const Path& path, float duration) {
    QVAnimationFactory::addPathAnimationForLayer(layer, path, duration, false);
}

void QVBankNoteLayer::animateBankNotePileHeight(float pileHeight, float duration) {
    pileHeight_ = pileHeight;
    // The band is hidden below 5 points, and the whole pile at 0 while its faces still animate to
    // the flat outline.
    if (topRopeLayer_) topRopeLayer_->setHidden(pileHeight < 5);
    setHidden(pileHeight == 0);
    buildAllPoints();
    if (!frontLayer_) return;  // not configured: no faces to move
    animateLayer(*frontLayer_, newFrontPath(), duration);
    animateLayer(*topLayer_, newTopPath(), duration);
    animateLayer(*topRopeLayer_, newTopRopePath(), duration);
    animateLayer(*sideLayer_, newSidePath(), duration);
    animateLayer(*sideRopeLayer_, newSideRopePath(), duration);
}
