// Toolbar: a bar 44 points high that shows bar button items (BarButtonItem.h) in a row: from the left
// edge, six points in, eight points between neighbouring buttons, flexible spaces sharing the width
// left over. Its background follows the bar style; a subclass replaces it by overriding
// drawBackground (drawing nothing leaves only the items). NavigationBar.h is its sibling.
#pragma once

#include "ui/controls/BarButtonItem.h"

#include <memory>
#include <vector>

namespace platform::ui {

class Toolbar : public Bar {
public:
    static std::shared_ptr<Toolbar> create(const Rect& frame = {}) {
        return std::make_shared<Toolbar>(frame);
    }
    explicit Toolbar(const Rect& frame = {});
    ~Toolbar() override;

    const std::vector<std::shared_ptr<BarButtonItem>>& items() const { return items_; }
    // Animated: the new items' views fade in.
    void setItems(std::vector<std::shared_ptr<BarButtonItem>> items, bool animated = false);
    // The view showing item; null for a space or an item not on the bar.
    View* viewForItem(const BarButtonItem& item) const;

protected:
    void barStyleDidChange() override { rebuild(false); }
    void layoutSubviews() override;

private:
    void rebuild(bool animated);

    std::vector<std::shared_ptr<BarButtonItem>> items_;
    std::vector<std::shared_ptr<View>> views_;  // one per item, null for spaces
};

namespace detail {
// Lays out views (one per item, null for spaces) in a row across bounds: edge points from each side,
// gap between neighbouring views, flexible spaces sharing what is left; each view centred vertically.
void layOutBarItems(const std::vector<std::shared_ptr<BarButtonItem>>& items,
                    const std::vector<std::shared_ptr<View>>& views, const Rect& bounds, float edge,
                    float gap);
// A fade-in of view's layer as items appear.
void fadeIn(View& view);
}  // namespace detail

}  // namespace platform::ui
