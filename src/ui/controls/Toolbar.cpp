/*
 * The toolbar keeps one view per bar button item in views_, index for index with items_, holding
 * null where an item has no view. setItems moves the change handlers, keyed by the toolbar, to the
 * new items and then rebuilds. rebuild creates every view again for the current bar style, and
 * layoutSubviews places them with layOutBarItems, in two passes over the items.
 */
#include "ui/controls/Toolbar.h"

#include "ui/controls/BarItemView.h"

#include <cmath>

namespace platform::ui {
namespace {

constexpr float kEdge = 6;
constexpr float kGap = 8;
constexpr double kFadeDuration = 0.2;

}  // namespace

Toolbar::Toolbar(const Rect& frame) : Bar(frame) {}

Toolbar::~Toolbar() {
    // The handlers capture this, so each one is released before the toolbar goes.
    for (auto& item : items_) item->releaseChangeHandler(this);
}

void Toolbar::setItems(std::vector<std::shared_ptr<BarButtonItem>> items, bool animated) {
    for (auto& item : items_) item->releaseChangeHandler(this);
    // Null items are dropped, so items_ never holds one.
    std::erase(items, nullptr);
    items_ = std::move(items);
    // Any change to an item rebuilds all the views, without animation.
    for (auto& item : items_) item->setChangeHandler(this, [this] { rebuild(false); });
    rebuild(animated);
}

void Toolbar::rebuild(bool animated) {
    for (auto& view : views_) {
        if (view) view->removeFromSuperview();
    }
    views_.clear();
    for (auto& item : items_) {
        auto view = detail::makeBarItemView(item, barStyle());
        if (view) {
            addSubview(view);
            if (animated) detail::fadeIn(*view);
        }
        // Null views are kept as well, so views_ stays parallel to items_; viewForItem and
        // layOutBarItems index the two together.
        views_.push_back(std::move(view));
    }
    setNeedsLayout();
}

View* Toolbar::viewForItem(const BarButtonItem& item) const {
    for (size_t i = 0; i < items_.size(); ++i) {
        if (items_[i].get() == &item) return views_[i].get();
    }
    return nullptr;
}

void Toolbar::layoutSubviews() {
    detail::layOutBarItems(items_, views_, bounds(), kEdge, kGap);
}

namespace detail {

void layOutBarItems(const std::vector<std::shared_ptr<BarButtonItem>>& items,
                    const std::vector<std::shared_ptr<View>>& views, const Rect& bounds, float edge,
                    float gap) {
    float used = 0;
    int flexible = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        if (items[i]->isFlexibleSpace()) ++flexible;
        // First pass: fixed space widths, view widths, and one gap between each pair of adjacent
        // views; flexible spaces add only to the count.
        if (items[i]->isSpace()) used += items[i]->isFlexibleSpace() ? 0 : items[i]->width();
        if (views[i]) used += views[i]->frame().size.width;
        if (views[i] && i + 1 < items.size() && views[i + 1]) used += gap;
    }
    // For bounds 320 wide holding views of 50 and 60 with one flexible space between them, used is
    // 110 (no gap, since the space has no view) and share is 320 − 12 − 110 = 198; a negative
    // remainder gives 0.
    const float share = flexible > 0 ? std::max(0.0f, (bounds.width() - 2 * edge - used) / flexible) : 0;
    float x = bounds.minX() + edge;
    for (size_t i = 0; i < items.size(); ++i) {
        if (items[i]->isSpace()) {
            x += items[i]->isFlexibleSpace() ? share : items[i]->width();
            continue;
        }
        if (!views[i]) continue;
        const Size size = views[i]->frame().size;
        views[i]->setFrame(
            {std::round(x), std::round(bounds.midY() - size.height / 2), size.width, size.height});
        x += size.width;
        if (i + 1 < items.size() && views[i + 1]) x += gap;
    }
}

void fadeIn(View& view) {
    BasicAnimation fade("opacity");
    fade.setFromValue(0.0);
    fade.setToValue(1.0);
    fade.setDuration(kFadeDuration);
    view.layer()->addAnimation(fade, "fadeIn");
}

}  // namespace detail
}  // namespace platform::ui
