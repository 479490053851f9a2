/*
 * Builds the bar that tops a service sheet: a 44-point navigation bar across the given width,
 * holding one navigation item with the sheet's title and a system Cancel button on the left.
 */
#include "ui/services/SheetBar.h"

#include "ui/controls/BarButtonItem.h"

namespace platform::ui {

std::shared_ptr<NavigationBar> makeSheetBar(float width, std::string title, std::function<void()> cancel,
                                            std::string rightTitle, std::function<void()> right) {
    constexpr float kBarHeight = 44;
    auto bar = NavigationBar::create(Rect{0, 0, width, kBarHeight});
    auto item = NavigationItem::create(std::move(title));
    item->setLeftBarButtonItem(BarButtonItem::createSystem(
        BarButtonSystemItem::Cancel, [cancel = std::move(cancel)](BarButtonItem&) { cancel(); }));
    // An empty right function leaves the right side bare, whatever rightTitle says.
    if (right)
        item->setRightBarButtonItem(
            BarButtonItem::create(std::move(rightTitle), BarButtonItemStyle::Done,
                                  [right = std::move(right)](BarButtonItem&) { right(); }));
    bar->setItems({item});
    return bar;
}

}  // namespace platform::ui
