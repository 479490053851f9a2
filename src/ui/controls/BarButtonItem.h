// Bar button items: what a toolbar or a navigation bar shows, one item each: a titled button (plain,
// bordered, or done), a system item (Done and Cancel, titled from the "Platform" strings), a flexible
// space that shares the free width, a fixed space, or a view of the caller's. Trash, Undo, Redo,
// Compose and Reply are bordered buttons titled from the same strings. An item is not a view: the
// bar showing it makes its view (Toolbar.h, NavigationBar.h) and follows its changes. A tap on
// the item's button runs its action.
#pragma once

#include "ui/controls/Bar.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform::ui {

enum class BarButtonItemStyle { Plain, Bordered, Done };
enum class BarButtonSystemItem { Done, Cancel, FlexibleSpace, FixedSpace, Trash, Undo, Redo, Compose, Reply };

class BarButtonItem : public BarContent {
public:
    using Action = std::function<void(BarButtonItem&)>;

    static std::shared_ptr<BarButtonItem> create(std::string title,
                                                 BarButtonItemStyle style = BarButtonItemStyle::Bordered,
                                                 Action action = {});
    static std::shared_ptr<BarButtonItem> createSystem(BarButtonSystemItem item, Action action = {});
    static std::shared_ptr<BarButtonItem> createWithCustomView(std::shared_ptr<View> view);

    const std::string& title() const { return title_; }
    void setTitle(std::string title);
    BarButtonItemStyle style() const { return style_; }
    void setStyle(BarButtonItemStyle style);
    // A fixed space's width; for a button a width of its own (0: as its title needs).
    float width() const { return width_; }
    void setWidth(float width);
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);
    int tag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }
    // Given to the view a bar makes for the item (View::setIdentifier); set before the item is shown.
    const std::string& identifier() const { return identifier_; }
    void setIdentifier(std::string identifier) { identifier_ = std::move(identifier); }
    const std::shared_ptr<View>& customView() const { return customView_; }
    const std::optional<BarButtonSystemItem>& systemItem() const { return systemItem_; }
    bool isSpace() const;
    bool isFlexibleSpace() const { return systemItem_ == BarButtonSystemItem::FlexibleSpace; }

    void setAction(Action action) { action_ = std::move(action); }
    // Runs the action, as a tap on the item's button does (nothing while disabled).
    void trigger();

private:
    std::string title_;
    BarButtonItemStyle style_ = BarButtonItemStyle::Plain;
    float width_ = 0;
    bool enabled_ = true;
    int tag_ = 0;
    std::string identifier_;
    std::shared_ptr<View> customView_;
    std::optional<BarButtonSystemItem> systemItem_;
    Action action_;
};

}  // namespace platform::ui
