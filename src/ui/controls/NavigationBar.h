// NavigationBar: a bar 44 points high over a stack of navigation items. The top item's title shows
// in the middle (or its title view), its left item at the left, or else a back button titled after
// the item below it (that item's back item's title, its title, or "Back"), and its right item at the
// right. The back button pops the top item; a delegate may refuse pushes and pops. Items are views'
// descriptions, not views (like BarButtonItem.h); the bar follows their changes. Toolbar.h is its
// sibling.
#pragma once

#include "ui/controls/BarButtonItem.h"
#include "ui/controls/Label.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform::ui {

class NavigationItem : public BarContent {
public:
    static std::shared_ptr<NavigationItem> create(std::string title = {}) {
        auto item = std::make_shared<NavigationItem>();
        item->title_ = std::move(title);
        return item;
    }

    const std::string& title() const { return title_; }
    void setTitle(std::string title);
    // Shown in place of the title when set.
    const std::shared_ptr<View>& titleView() const { return titleView_; }
    void setTitleView(std::shared_ptr<View> view);
    const std::shared_ptr<BarButtonItem>& leftBarButtonItem() const { return left_; }
    void setLeftBarButtonItem(std::shared_ptr<BarButtonItem> item);
    const std::shared_ptr<BarButtonItem>& rightBarButtonItem() const { return right_; }
    void setRightBarButtonItem(std::shared_ptr<BarButtonItem> item);
    // What the back button shows while this item is under the top one (its title; its action is not
    // used: the button pops).
    const std::shared_ptr<BarButtonItem>& backBarButtonItem() const { return back_; }
    void setBackBarButtonItem(std::shared_ptr<BarButtonItem> item);
    bool hidesBackButton() const { return hidesBackButton_; }
    void setHidesBackButton(bool hides);

private:
    std::string title_;
    std::shared_ptr<View> titleView_;
    std::shared_ptr<BarButtonItem> left_, right_, back_;
    bool hidesBackButton_ = false;
};

class NavigationBar;

// Asked before and told after each push and pop (not owned by the bar).
class NavigationBarDelegate {
public:
    virtual ~NavigationBarDelegate() = default;
    virtual bool shouldPushItem(NavigationBar&, NavigationItem&) { return true; }
    virtual void didPushItem(NavigationBar&, NavigationItem&) {}
    virtual bool shouldPopItem(NavigationBar&, NavigationItem&) { return true; }
    virtual void didPopItem(NavigationBar&, NavigationItem&) {}
};

class NavigationBar : public Bar {
public:
    static std::shared_ptr<NavigationBar> create(const Rect& frame = {}) {
        return std::make_shared<NavigationBar>(frame);
    }
    explicit NavigationBar(const Rect& frame = {});
    ~NavigationBar() override;

    NavigationBarDelegate* delegate() const { return delegate_; }
    void setDelegate(NavigationBarDelegate* delegate) { delegate_ = delegate; }

    const std::vector<std::shared_ptr<NavigationItem>>& items() const { return items_; }
    void setItems(std::vector<std::shared_ptr<NavigationItem>> items, bool animated = false);
    std::shared_ptr<NavigationItem> topItem() const;
    // The item under the top one.
    std::shared_ptr<NavigationItem> backItem() const;
    // Animated: the new title and buttons fade in. False when the delegate refuses.
    bool pushNavigationItem(std::shared_ptr<NavigationItem> item, bool animated = false);
    // The item popped; null when there is at most one item or the delegate refuses.
    std::shared_ptr<NavigationItem> popNavigationItem(bool animated = false);

    // What shows now, for tests and callers that place things beside them (null when absent).
    Label* titleLabel() const { return titleLabel_.get(); }
    View* backButton() const { return backView_.get(); }
    View* leftView() const { return leftView_.get(); }
    View* rightView() const { return rightView_.get(); }

protected:
    void barStyleDidChange() override { rebuild(false); }
    void layoutSubviews() override;

private:
    void watch(bool on);
    void watchButtons(bool on);
    void rebuild(bool animated);

    NavigationBarDelegate* delegate_ = nullptr;
    std::vector<std::shared_ptr<NavigationItem>> items_;
    std::vector<std::shared_ptr<BarButtonItem>> watchedButtons_;  // the shown items' buttons
    std::shared_ptr<Label> titleLabel_;
    std::shared_ptr<View> titleView_;  // the top item's own title view, when it has one
    std::shared_ptr<BarButtonItem> backItemShown_;
    std::shared_ptr<View> backView_, leftView_, rightView_;
};

}  // namespace platform::ui
