/*
 * Keeps a stack of navigation items and shows the top one as views. rebuild throws away every
 * shown view and makes new ones from topItem and backItem, and layoutSubviews places them across
 * the bar. Every change to the stack runs watch(false), then the change, then watch(true), then
 * rebuild, so change handlers are held only on the two items that show and on their buttons. A
 * change to a watched item watches its buttons again and rebuilds; a change to a watched button
 * only rebuilds. Push and pop ask the delegate before the change and tell it afterwards.
 */
#include "ui/controls/NavigationBar.h"

#include "ui/controls/BarItemView.h"
#include "ui/controls/PlatformStrings.h"
#include "ui/controls/Toolbar.h"

#include <cmath>

namespace platform::ui {
namespace {

// Space between each end of the bar and its outermost button.
constexpr float kEdge = 5;
// Space kept between a button and the title.
constexpr float kTitleGap = 8;

}  // namespace

void NavigationItem::setTitle(std::string title) {
    title_ = std::move(title);
    changed();
}
void NavigationItem::setTitleView(std::shared_ptr<View> view) {
    titleView_ = std::move(view);
    changed();
}
void NavigationItem::setLeftBarButtonItem(std::shared_ptr<BarButtonItem> item) {
    left_ = std::move(item);
    changed();
}
void NavigationItem::setRightBarButtonItem(std::shared_ptr<BarButtonItem> item) {
    right_ = std::move(item);
    changed();
}
void NavigationItem::setBackBarButtonItem(std::shared_ptr<BarButtonItem> item) {
    back_ = std::move(item);
    changed();
}
void NavigationItem::setHidesBackButton(bool hides) {
    hidesBackButton_ = hides;
    changed();
}

NavigationBar::NavigationBar(const Rect& frame) : Bar(frame) {}

// Releases the handlers that capture this, so no item or button calls into the destroyed bar.
NavigationBar::~NavigationBar() {
    watch(false);
}

std::shared_ptr<NavigationItem> NavigationBar::topItem() const {
    return items_.empty() ? nullptr : items_.back();
}

std::shared_ptr<NavigationItem> NavigationBar::backItem() const {
    // With items A, B and C the size is 3, so the back item is items_[1], which is B.
    return items_.size() < 2 ? nullptr : items_[items_.size() - 2];
}

// Follows the changes of the items that show, the top one and the one under it, and of their bar
// button items (a button enabled or retitled).
void NavigationBar::watch(bool on) {
    // Called before the stack changes, so it releases the items as they were, including the old
    // top and back items.
    for (auto& item : items_) item->releaseChangeHandler(this);
    watchButtons(on);
    if (!on) return;
    for (auto& item : {topItem(), backItem()}) {
        if (!item) continue;
        // The item's change may have swapped its bar button items, so the button handlers are set
        // again before the rebuild.
        item->setChangeHandler(this, [this] {
            watchButtons(true);
            rebuild(false);
        });
    }
}

void NavigationBar::watchButtons(bool on) {
    // watchedButtons_ keeps each watched button alive, so it can be released even after its item
    // has dropped it.
    for (auto& button : watchedButtons_) button->releaseChangeHandler(this);
    watchedButtons_.clear();
    if (!on) return;
    for (auto& item : {topItem(), backItem()}) {
        if (!item) continue;
        for (auto& button :
             {item->leftBarButtonItem(), item->rightBarButtonItem(), item->backBarButtonItem()}) {
            if (!button) continue;
            button->setChangeHandler(this, [this] { rebuild(false); });
            watchedButtons_.push_back(button);
        }
    }
}

void NavigationBar::setItems(std::vector<std::shared_ptr<NavigationItem>> items, bool animated) {
    watch(false);
    // Null entries are removed, so every stored item can be dereferenced by watch and rebuild.
    std::erase(items, nullptr);
    items_ = std::move(items);
    watch(true);
    rebuild(animated);
}

bool NavigationBar::pushNavigationItem(std::shared_ptr<NavigationItem> item, bool animated) {
    if (!item) return false;
    // A refusal returns before anything changes.
    if (delegate_ && !delegate_->shouldPushItem(*this, *item)) return false;
    watch(false);
    items_.push_back(item);
    watch(true);
    rebuild(animated);
    if (delegate_) delegate_->didPushItem(*this, *item);
    return true;
}

std::shared_ptr<NavigationItem> NavigationBar::popNavigationItem(bool animated) {
    // The root item is never popped: with one item this returns null without asking the delegate.
    if (items_.size() < 2) return nullptr;
    // Held here so the item outlives its removal from items_ and can still be given to didPopItem
    // and returned.
    auto item = items_.back();
    if (delegate_ && !delegate_->shouldPopItem(*this, *item)) return nullptr;
    watch(false);
    items_.pop_back();
    watch(true);
    rebuild(animated);
    if (delegate_) delegate_->didPopItem(*this, *item);
    return item;
}

void NavigationBar::rebuild(bool animated) {
    // Every shown view is taken down first, so the bar holds no view of an earlier top item.
    for (auto* view : {&backView_, &leftView_, &rightView_, &titleView_}) {
        if (*view) (*view)->removeFromSuperview();
        view->reset();
    }
    if (titleLabel_) titleLabel_->removeFromSuperview();
    titleLabel_.reset();
    // Dropping the bar's own back button also drops the closure that captures this.
    backItemShown_.reset();
    const auto top = topItem();
    if (!top) return;
    // A left item takes the back button's place; the back button shows only when there is no left
    // item, there is an item below, and hidesBackButton is false.
    if (top->leftBarButtonItem()) {
        leftView_ = detail::makeBarItemView(top->leftBarButtonItem(), barStyle());
    } else if (const auto below = backItem(); below && !top->hidesBackButton()) {
        // For example, an item below titled Inbox with no back item gives a button reading Inbox;
        // if it has a back item titled Mail, the button reads Mail.
        std::string title = below->backBarButtonItem() ? below->backBarButtonItem()->title() : below->title();
        if (title.empty()) title = platformString("Back");
        backItemShown_ = BarButtonItem::create(title, BarButtonItemStyle::Bordered,
                                               [this](BarButtonItem&) { popNavigationItem(true); });
        backView_ = detail::makeBarItemView(backItemShown_, barStyle(), true);
    }
    if (top->rightBarButtonItem())
        rightView_ = detail::makeBarItemView(top->rightBarButtonItem(), barStyle());
    if (top->titleView()) {
        titleView_ = top->titleView();
    } else {
        titleLabel_ = std::make_shared<Label>();
        titleLabel_->setBackgroundColor(Color::clear());
        titleLabel_->setFont(Font::boldSystemFont(20));
        titleLabel_->setTextColor(Color::white(1));
        titleLabel_->setShadowColor(Color::black().withAlpha(0.5f));
        titleLabel_->setTextAlignment(TextAlignment::Center);
        titleLabel_->setText(top->title());
        titleLabel_->setAccessibilityTraits(kAccessibilityTraitStaticText | kAccessibilityTraitHeader);
    }
    for (View* view : {backView_.get(), leftView_.get(), rightView_.get(), titleView_.get(),
                       static_cast<View*>(titleLabel_.get())}) {
        if (!view) continue;
        addSubview(view->shared_from_this());
        if (animated) detail::fadeIn(*view);
    }
    setNeedsLayout();
}

void NavigationBar::layoutSubviews() {
    const Rect b = bounds();
    // Keeps the view's own size, centres it vertically on the bar and rounds its origin to whole
    // points.
    auto centreAt = [&](View& view, float x) {
        const Size s = view.frame().size;
        view.setFrame({std::round(x), std::round(b.midY() - s.height / 2), s.width, s.height});
    };
    float left = b.minX() + kEdge, right = b.maxX() - kEdge;
    // rebuild makes a back view or a left view, never both, so this places whichever exists.
    if (View* view = backView_ ? backView_.get() : leftView_.get()) {
        centreAt(*view, left);
        left += view->frame().size.width + kTitleGap;
    }
    if (rightView_) {
        // The right button's edge sits kEdge in from the bar's right end.
        right -= rightView_->frame().size.width;
        centreAt(*rightView_, right);
        right -= kTitleGap;
    }
    View* title = titleView_ ? titleView_.get() : titleLabel_.get();
    if (!title) return;
    // A title view keeps the size of its frame; the label is measured instead.
    Size size = titleView_ ? titleView_->frame().size : titleLabel_->sizeThatFits({});
    // Clamped to the room between the buttons, and to zero when the buttons overlap.
    size.width = std::min(size.width, std::max(0.0f, right - left));
    // Centred on the bar when that leaves it clear of the buttons, else in the room between them.
    float x = b.midX() - size.width / 2;
    // For example, a bar 320 wide with left at 108, right at 315 and a title 150 wide: centring
    // gives x = 85, which is below 108, so x = 108 + (207 - 150) / 2 = 136.5, rounded to 137.
    if (x < left || x + size.width > right) x = left + (right - left - size.width) / 2;
    title->setFrame({std::round(x), std::round(b.midY() - size.height / 2), size.width, size.height});
}

}  // namespace platform::ui
