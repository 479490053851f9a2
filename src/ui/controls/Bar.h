// What toolbars and navigation bars share (Toolbar.h, NavigationBar.h): a bar 44 points high whose
// background follows its style (a subclass may draw another, or none), and the items it shows, which
// tell the one bar showing them of their changes (BarButtonItem.h).
#pragma once

#include "ui/View.h"

#include <functional>

namespace platform::ui {

// A bar's look: blue-grey, black, or black and see-through.
enum class BarStyle { Default = 0, Black = 1, BlackTranslucent = 2 };

class Bar : public View {
public:
    static constexpr float kHeight = 44;

    explicit Bar(const Rect& frame = {});

    BarStyle barStyle() const { return style_; }
    void setBarStyle(BarStyle style);
    bool isTranslucent() const { return translucent_; }
    void setTranslucent(bool translucent);

    // The width given (or the current one) and the bar's height.
    Size sizeThatFits(Size size) const override;

protected:
    // Draws the bar's background; override to draw another (or nothing, to leave only the items).
    virtual void drawBackground(ImageContext& ctx, const Rect& rect);
    // The style changed: the items' views follow it.
    virtual void barStyleDidChange() {}
    bool drawLayer(Layer& layer, ImageContext& ctx) override;

private:
    BarStyle style_ = BarStyle::Default;
    bool translucent_ = false;
};

// An item a bar shows; the bar showing it (one at a time) hears of each change.
class BarContent {
public:
    void setChangeHandler(const void* bar, std::function<void()> handler) {
        bar_ = bar;
        changed_ = std::move(handler);
    }
    // Forgets the handler when bar set it.
    void releaseChangeHandler(const void* bar) {
        if (bar_ == bar) setChangeHandler(nullptr, nullptr);
    }

protected:
    void changed() const {
        if (changed_) changed_();
    }

private:
    const void* bar_ = nullptr;
    std::function<void()> changed_;
};

}  // namespace platform::ui
