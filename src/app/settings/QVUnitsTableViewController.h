// The category list of the settings: one row per menu position (QVAppPreferences.h), showing the
// category stored there, its icon and a check mark when the menu shows it. A tap shows or hides the
// category, refused while ten or fewer are shown; the reorder button lets rows be dragged, which moves
// the categories between positions; the select-all button shows them all. Each change is written to
// the settings at once and reported to the delegate (QVUnitPreferencesProtocol.h): toggles and
// select-all as they happen, moves when the reordering ends. The settings screen pushes it.
#pragma once

#include "app/settings/QVUnitPreferencesProtocol.h"
#include "model/services/QVAppPreferences.h"
#include "ui/Color.h"
#include "ui/Image.h"
#include "ui/controls/BarButtonItem.h"
#include "ui/controls/TableView.h"
#include "ui/present/ViewController.h"

#include <memory>

class QVCustomTransparentToolbar;

class QVUnitsTableViewController : public platform::ui::ViewController,
                                   private platform::ui::TableViewDataSource,
                                   private platform::ui::TableViewDelegate {
public:
    static constexpr const char* kCellIdentifier = "UnitCellType";
    static constexpr float kRowHeight = 44;
    // Hiding is refused while this many categories or fewer are shown.
    static constexpr int kMinimumShown = QVAppPreferences::kMinimumMenuCategories;

    QVUnitsTableViewController();
    ~QVUnitsTableViewController() override;

    void viewDidLoad() override;

    // The two buttons of the navigation bar.
    void selectAllAction();
    void reorderAction();

    QVUnitPreferencesProtocol* delegate() const { return delegate_; }
    void setDelegate(QVUnitPreferencesProtocol* delegate) { delegate_ = delegate; }

    // Valid once the view is loaded.
    platform::ui::TableView& tableView() const { return *tableView_; }
    const std::shared_ptr<platform::ui::BarButtonItem>& reorderButton() const { return reorderButton_; }
    const std::shared_ptr<QVCustomTransparentToolbar>& toolbar() const { return toolbar_; }

    // What a tap on a row and a drag of a row do (the table calls them; tests may too).
    void didSelectRow(platform::ui::TableView& table, platform::ui::IndexPath indexPath) override;
    void moveRow(platform::ui::TableView& table, platform::ui::IndexPath from,
                 platform::ui::IndexPath to) override;

private:
    // Data source.
    int numberOfRows(platform::ui::TableView&, int section) override;
    std::shared_ptr<platform::ui::TableViewCell> cellForRow(platform::ui::TableView& table,
                                                            platform::ui::IndexPath indexPath) override;
    bool canEditRow(platform::ui::TableView&, platform::ui::IndexPath) override { return true; }
    bool canMoveRow(platform::ui::TableView&, platform::ui::IndexPath) override { return true; }
    // Delegate.
    std::optional<float> heightForRow(platform::ui::TableView&, platform::ui::IndexPath) override {
        return kRowHeight;
    }
    platform::ui::TableViewCellEditingStyle editingStyleForRow(platform::ui::TableView&,
                                                               platform::ui::IndexPath) override {
        return platform::ui::TableViewCellEditingStyle::None;
    }
    bool shouldIndentWhileEditingRow(platform::ui::TableView&, platform::ui::IndexPath) override {
        return false;
    }

    void configureCell(platform::ui::TableViewCell& cell, platform::ui::IndexPath indexPath) const;
    void tellDelegate();

    std::shared_ptr<platform::ui::BarButtonItem> reorderButton_;
    QVUnitPreferencesProtocol* delegate_ = nullptr;  // not owned: the settings screen outlives the list
    std::shared_ptr<platform::ui::TableView> tableView_;
    std::shared_ptr<const platform::ui::Image> checkmarkImage_;  // "CheckMark.png"; may be missing
    platform::ui::Color colorNormalIcon_;
    platform::ui::Color colorDisabledIcon_;
    std::shared_ptr<QVCustomTransparentToolbar> toolbar_;
};
