// A slice of the category menu's wheels (QVMenuView.h): an icon slice that shows one category of the
// menu list, and remembers which entry of the list that is, so a slice leaving the hidden sector can
// take the entry next to its neighbour's.
#pragma once

#include "app/menu/QVWheelSliceLayer.h"

#include <string>

class QVMenuIconSliceLayer : public QVIconWheelSliceLayer {
public:
    static std::shared_ptr<QVMenuIconSliceLayer> create(int index, double initAngle,
                                                        const platform::ui::Rect& iconSize) {
        return std::make_shared<QVMenuIconSliceLayer>(index, initAngle, iconSize);
    }
    using QVIconWheelSliceLayer::QVIconWheelSliceLayer;

    std::string_view className() const override { return "QVMenuIconSliceLayer"; }

    int unitType() const { return unitType_; }
    void setUnitType(int type) { unitType_ = type; }
    int favoriteIndex() const { return favoriteIndex_; }
    void setFavoriteIndex(int index) { favoriteIndex_ = index; }

    // The tree dump names the category and its place in the list.
    void describeContent(std::string& out, const platform::ui::LayerState&) const override {
        out += " unitType=" + std::to_string(unitType_) + " favoriteIndex=" + std::to_string(favoriteIndex_);
    }

private:
    int unitType_ = 0;       // the category shown
    int favoriteIndex_ = 0;  // its position in the menu list
};
