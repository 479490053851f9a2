// One pile of bank notes in a one-point perspective: the front face, the top face receding towards a
// vanishing point, the visible side face, and a paper band around the middle of the pile that shows
// on the top and on the side. The currency view stands four of them before its safe. The pile's
// height animates; below 5 points the top band is hidden, at 0 the whole pile.
#pragma once

#include "ui/Layer.h"
#include "ui/Path.h"

#include <memory>

class QVBankNoteLayer : public platform::ui::Layer {
public:
    using Point = platform::ui::Point;
    using Path = platform::ui::Path;

    static std::shared_ptr<QVBankNoteLayer> create() { return std::make_shared<QVBankNoteLayer>(); }
    std::string_view className() const override { return "QVBankNoteLayer"; }

    // 0 (the default) or 1: the colour of the top face. Read when the faces are built, so set it
    // before configuring.
    int bankNoteType() const { return bankNoteType_; }
    void setBankNoteType(int type) { bankNoteType_ = type; }

    // Call after the frame is set. The points are measured from the pile layer's own top-left corner;
    // width is the front face's, height a note's depth (how far its far edge rises on screen). Builds
    // the points and the five faces afresh.
    void configureBankNoteWithStartingPoint(Point startingPoint, Point vanishingPoint, float width,
                                            float height, float pileHeight);
    // The pile to a new height: the faces' outlines move there over duration seconds.
    void animateBankNotePileHeight(float pileHeight, float duration);

    // The corners and band points for the present geometry.
    void buildAllPoints();
    Path newFrontPath() const;
    Path newTopPath() const;
    Path newTopRopePath() const;
    Path newSidePath() const;
    Path newSideRopePath() const;
    // The five faces, replacing whatever sublayers there were.
    void buildLayers();

    // --- Geometry, for those who draw or check it.
    bool left() const { return left_; }  // the starting point lies left of the vanishing point
    float pileHeight() const { return pileHeight_; }
    Point xa() const { return xa_; }
    Point xb() const { return xb_; }
    Point xc() const { return xc_; }
    Point xd() const { return xd_; }
    Point xe() const { return xe_; }
    Point xf() const { return xf_; }
    Point xg() const { return xg_; }
    Point xh() const { return xh_; }
    const std::shared_ptr<platform::ui::ShapeLayer>& frontLayer() const { return frontLayer_; }
    const std::shared_ptr<platform::ui::ShapeLayer>& topLayer() const { return topLayer_; }
    const std::shared_ptr<platform::ui::ShapeLayer>& sideLayer() const { return sideLayer_; }
    const std::shared_ptr<platform::ui::ShapeLayer>& topRopeLayer() const { return topRopeLayer_; }
    const std::shared_ptr<platform::ui::ShapeLayer>& sideRopeLayer() const { return sideRopeLayer_; }

private:
    static void animateLayer(platform::ui::ShapeLayer& layer, const Path& path, float duration);

    int bankNoteType_ = 0;
    Point vanishingPoint_;
    Point startingPoint_;
    Point xa_, xb_, xc_, xd_, xe_, xf_, xg_, xh_;  // the corners: front face a-b-c-d, far ones e-f-g-h
    Point xe1_, xf1_, xg1_, xh1_;                  // the band's far edge on the four receding edges
    Point xe2_, xf2_, xg2_, xh2_;                  // its near edge
    float bankNoteWidth_ = 0;
    float bankNoteHeight_ = 0;
    float pileHeight_ = 0;
    float ropeMargin_ = 3;  // half the band's width
    bool left_ = false;
    std::shared_ptr<platform::ui::ShapeLayer> frontLayer_, topLayer_, sideLayer_, topRopeLayer_,
        sideRopeLayer_;
};
