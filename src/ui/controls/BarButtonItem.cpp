/*
 * Creates bar button items and the buttons bars show for them. Each setter that changes how an
 * item looks calls changed(), so the bar showing it hears of the change. makeBarItemView returns
 * the custom view as it is, nothing for a space, or else a BarItemButton sized from its title or
 * the item's width. The button's tap reaches the item through a weak pointer. BarItemButton draws
 * the bar's bordered shape itself and leaves plain buttons to Button.
 */
#include "ui/controls/BarButtonItem.h"

#include "ui/controls/BarItemView.h"
#include "ui/controls/Button.h"
#include "ui/controls/ControlDrawing.h"
#include "ui/controls/PlatformStrings.h"

#include <cmath>

namespace platform::ui {
namespace {

constexpr float kButtonHeight = 30;
constexpr float kButtonPadding = 10;  // each side of a bordered button's title
constexpr float kPlainPadding = 6;
// Added to a back button's width, and half of it shifts the title right.
constexpr float kBackArrowWidth = 8;

// A bar item's button: bordered ones draw the bar's button shape, plain ones glow when pressed.
class BarItemButton : public Button {
public:
    BarItemButton(BarStyle style, bool bordered, bool done, bool back)
        : style_(style), bordered_(bordered), done_(done), back_(back) {}

protected:
    bool drawLayer(Layer& layer, ImageContext& ctx) override {
        // Plain buttons draw as a custom Button does; they glow instead, as makeBarItemView sets.
        if (!bordered_) return Button::drawLayer(layer, ctx);
        detail::drawBarButton(ctx, bounds(), style_, done_, isHighlighted(), back_, isEnabled());
        return true;
    }
    void layoutSubviews() override {
        // The base layout centres the title first; the back shift is applied on top of that.
        Button::layoutSubviews();
        // The title sits right of a back button's point.
        if (back_) titleLabel().setFrame(titleLabel().frame().offsetBy(kBackArrowWidth / 2, 0));
    }

private:
    BarStyle style_;
    bool bordered_, done_, back_;
};

}  // namespace

std::shared_ptr<BarButtonItem> BarButtonItem::create(std::string title, BarButtonItemStyle style,
                                                     Action action) {
    // Fields are set directly, with no changed() call; a new item has no bar listening yet.
    auto item = std::make_shared<BarButtonItem>();
    item->title_ = std::move(title);
    item->style_ = style;
    item->action_ = std::move(action);
    return item;
}

namespace {

// The "Platform" string of a system item drawn as a bordered titled button; null for the others.
const char* titleKeyOf(BarButtonSystemItem system) {
    switch (system) {
        case BarButtonSystemItem::Trash:
            return "Trash";
        case BarButtonSystemItem::Undo:
            return "Undo";
        case BarButtonSystemItem::Redo:
            return "Redo";
        case BarButtonSystemItem::Compose:
            return "Compose";
        case BarButtonSystemItem::Reply:
            return "Reply";
        default:
            return nullptr;
    }
}

}  // namespace

std::shared_ptr<BarButtonItem> BarButtonItem::createSystem(BarButtonSystemItem system, Action action) {
    auto item = std::make_shared<BarButtonItem>();
    item->systemItem_ = system;
    item->action_ = std::move(action);
    // Done takes the Done style and Cancel takes Bordered. The spaces keep an empty title and the
    // Plain style, and makeBarItemView gives them no view.
    if (system == BarButtonSystemItem::Done) {
        item->title_ = platformString("Done");
        item->style_ = BarButtonItemStyle::Done;
    } else if (system == BarButtonSystemItem::Cancel) {
        item->title_ = platformString("Cancel");
        item->style_ = BarButtonItemStyle::Bordered;
    } else if (const char* key = titleKeyOf(system)) {
        item->title_ = platformString(key);
        item->style_ = BarButtonItemStyle::Bordered;
    }
    return item;
}

std::shared_ptr<BarButtonItem> BarButtonItem::createWithCustomView(std::shared_ptr<View> view) {
    auto item = std::make_shared<BarButtonItem>();
    item->customView_ = std::move(view);
    return item;
}

bool BarButtonItem::isSpace() const {
    return systemItem_ == BarButtonSystemItem::FlexibleSpace ||
           systemItem_ == BarButtonSystemItem::FixedSpace;
}

void BarButtonItem::setTitle(std::string title) {
    title_ = std::move(title);
    changed();
}

void BarButtonItem::setStyle(BarButtonItemStyle style) {
    style_ = style;
    changed();
}

void BarButtonItem::setWidth(float width) {
    // NaN, infinities and negative widths all become 0: -5 gives 0, so the button sizes to its
    // title.
    width_ = std::isfinite(width) ? std::max(0.0f, width) : 0;
    changed();
}

void BarButtonItem::setEnabled(bool enabled) {
    enabled_ = enabled;
    changed();
}

void BarButtonItem::trigger() {
    if (!enabled_ || !action_) return;
    // A copy, so the function being run stays alive even if it calls setAction on this item.
    const Action action = action_;  // the action may replace itself
    action(*this);
}

namespace detail {

std::shared_ptr<View> makeBarItemView(const std::shared_ptr<BarButtonItem>& item, BarStyle style, bool back) {
    // A custom view takes precedence over every other setting of the item.
    if (item->customView()) return item->customView();
    if (item->isSpace()) return nullptr;
    // A back button is always bordered and never drawn in the Done style.
    const bool bordered = back || item->style() != BarButtonItemStyle::Plain;
    const bool done = !back && item->style() == BarButtonItemStyle::Done;
    auto button = std::make_shared<BarItemButton>(style, bordered, done, back);
    button->setTitle(item->title());
    button->titleLabel().setFont(Font::boldSystemFont(bordered ? 12 : 17));
    button->setTitleShadowColor(Color::black().withAlpha(0.5f));
    button->setTitleColor(Color::white(1, 0.45f), kControlStateDisabled);
    button->setShowsTouchWhenHighlighted(!bordered);
    button->setEnabled(item->isEnabled());
    if (!item->identifier().empty()) button->setIdentifier(item->identifier());
    // Weak, so the button's handler does not keep the item alive; a tap after the item is gone
    // does nothing.
    std::weak_ptr<BarButtonItem> weak = item;
    button->addTarget(nullptr, kControlEventTouchUpInside, [weak](Control&) {
        if (auto strong = weak.lock()) strong->trigger();
    });
    const float titleWidth = button->titleLabel().sizeThatFits({}).width;
    // A bordered title 50 wide gives 50 + 20 = 70, and 78 as a back button. A plain title 10 wide
    // gives 10 + 12 = 22. The result is then raised to at least 30 bordered or 20 plain and
    // rounded up.
    float width = item->width() > 0 ? item->width()
                                    : titleWidth + 2 * (bordered ? kButtonPadding : kPlainPadding) +
                                          (back ? kBackArrowWidth : 0);
    width = std::ceil(std::max(width, bordered ? 30.0f : 20.0f));
    // Bordered buttons are 30 high; plain ones take the bar's full 44.
    button->setFrame({0, 0, width, bordered ? kButtonHeight : 44});
    return button;
}

}  // namespace detail
}  // namespace platform::ui
