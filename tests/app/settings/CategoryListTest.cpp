// The category list on a phone, driven by real touches: a tap shows or hides a category but never
// leaves fewer than ten shown, rows dragged in the reorder mode move the categories between menu
// positions (and a row let go where it was writes nothing), the select-all button shows every category
// and reports once. The pictures of the list on a phone and a tablet are left for a person to look at.
#include "SettingsPagesTesting.h"

#include "app/settings/QVCustomTransparentToolbar.h"
#include "app/settings/QVUnitsTableViewController.h"

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace settingspages {
namespace {

class CategoryListTest : public SettingsPagesTest {
protected:
    QVUnitsTableViewController& showList(Device device = Device::Phone) {
        start(device);
        list_ = std::make_shared<QVUnitsTableViewController>();
        list_->setDelegate(settings_.get());
        return push(list_);
    }
    void tapRow(int row) {
        TableView& table = list_->tableView();
        const Rect r = table.rectForRow({0, row});
        touches().tap(table.convertPointTo({r.midX(), r.midY() - table.contentOffset().y}, nullptr));
        Transaction::flush();
    }
    // Drags row from's grip by rows (negative: up) and lets go.
    void dragRow(int from, int rows) {
        TableViewCell* cell = list_->tableView().cellForRow({0, from});
        ASSERT_TRUE(cell);
        const Rect grip = cell->reorderControlFrame();
        ASSERT_FALSE(grip.isEmpty());
        const Point start = cell->convertPointTo({grip.midX(), grip.midY()}, nullptr);
        TouchSynthesizer fingers = touches();
        fingers.down(1, start);
        for (int i = 1; i <= 20; ++i) {
            fingers.wait(1.0 / 60);
            fingers.move(1, {start.x, start.y + QVUnitsTableViewController::kRowHeight * rows * i / 20.0f});
        }
        fingers.up(1, {start.x, start.y + QVUnitsTableViewController::kRowHeight * rows});
        Transaction::flush();
    }
    void tapBarItem(const BarButtonItem& item) {
        View* button = list_->toolbar()->viewForItem(item);
        ASSERT_TRUE(button);
        tapOn(*button);
    }
    static std::vector<int> positions() {
        std::vector<int> types;
        for (int i = 0; i < QVAppPreferences::kMenuPositions; ++i)
            types.push_back(static_cast<int>(platform::UserDefaults::standardUserDefaults().integerForKey(
                QVAppPreferences::keyForConversionIndex(i))));
        return types;
    }
    // The menu positions written to the saved settings.
    static std::set<std::string> storedPositions() {
        std::set<std::string> keys;
        for (const auto& [key, value] : platform::UserDefaults::standardUserDefaults().savedDomain())
            if (key.rfind("qax.ConversionIndex:", 0) == 0) keys.insert(key);
        return keys;
    }

    std::shared_ptr<QVUnitsTableViewController> list_;
};

TEST_F(CategoryListTest, RowsFollowTheMenuPositionsWithTheirIconsAndMarks) {
    hidePositions({1, 3});
    QVUnitsTableViewController& list = showList();
    TableView& table = list.tableView();
    EXPECT_EQ(list.view().frame().size, Size(320, 436));
    EXPECT_EQ(table.frame(), Rect(20, 20, 280, 396));
    EXPECT_EQ(table.numberOfRows(0), 20);
    EXPECT_EQ(table.rectForRow({0, 0}).height(), 44);
    EXPECT_EQ(list.contentSizeForViewInPopover(), Size(320, 624));
    // The two buttons ride in the navigation bar on a toolbar that draws no background.
    ASSERT_TRUE(list.navigationItem().rightBarButtonItem());
    EXPECT_EQ(list.navigationItem().rightBarButtonItem()->customView(), list.toolbar());
    EXPECT_EQ(list.toolbar()->frame().size, Size(170, 44));
    ASSERT_EQ(list.toolbar()->items().size(), 2u);
    EXPECT_EQ(list.toolbar()->items()[0]->title(), "All");
    EXPECT_EQ(list.toolbar()->items()[0]->style(), BarButtonItemStyle::Done);
    EXPECT_EQ(list.reorderButton()->title(), "Order");
    EXPECT_EQ(list.reorderButton()->style(), BarButtonItemStyle::Bordered);

    const auto all = QVAppPreferences::allUnits();
    for (int row : {0, 1, 2, 3}) {
        SCOPED_TRACE(row);
        TableViewCell* cell = table.cellForRow({0, row});
        ASSERT_TRUE(cell);
        const bool shown = row != 1 && row != 3;
        EXPECT_EQ(cell->reuseIdentifier(), "UnitCellType");
        EXPECT_EQ(cell->textLabel().text(),
                  QVConversionManager::sharedManager().labelForType(all[static_cast<size_t>(row)]));
        EXPECT_TRUE(cell->imageView().image());
        EXPECT_EQ(cell->accessoryView() != nullptr, shown);
        EXPECT_EQ(cell->textLabel().textColor().alpha, shown ? 1.0f : 0.25f);
        EXPECT_EQ(cell->selectionStyle(), TableViewCellSelectionStyle::None);
    }
    draw("category-list-phone");
}

TEST_F(CategoryListTest, HidingStopsAtTenShownAndShowingAlwaysWorks) {
    const std::set<int> odd = {1, 3, 5, 7, 9, 11, 13, 15, 17, 19};
    struct Case {
        const char* what;
        std::set<int> hidden;
        int row;
        bool alert;
        int shownAfter;
        int filler = -1;  // a hidden row shown to make ten
    } cases[] = {
        {"ten shown, a shown one", odd, 0, true, 10},
        {"ten shown, a hidden one", odd, 1, false, 11},
        {"eleven shown, a shown one", {3, 5, 7, 9, 11, 13, 15, 17, 19}, 0, false, 10},
        // Fewer than ten can only come from a damaged store: the first hidden one is shown to make
        // ten, as the menu shows it, and hiding is refused all the same; showing another keeps it.
        {"nine shown, a shown one", {1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 18}, 0, true, 10, 1},
        {"nine shown, a hidden one", {1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 18}, 3, false, 11, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        hidePositions(c.hidden);
        QVUnitsTableViewController& list = showList();
        const auto shownBefore = QVAppPreferences::favoriteUnits();
        if (c.filler >= 0) {
            TableViewCell* cell = list.tableView().cellForRow({0, c.filler});
            ASSERT_TRUE(cell);
            EXPECT_NE(cell->accessoryView(), nullptr) << "shown, as in the menu";
        }
        tapRow(c.row);
        const auto alerts = platform::Alert::visibleAlerts();
        ASSERT_EQ(alerts.size(), c.alert ? 1u : 0u);
        EXPECT_EQ(shownCount(), c.shownAfter);
        if (c.alert) {
            EXPECT_EQ(alerts[0]->title(), "Ten categories at least");
            EXPECT_EQ(alerts[0]->message(), localized("PREFERENCES_MINIMUM_CONVERSIONS"));
            EXPECT_EQ(alerts[0]->buttonTitles(), std::vector<std::string>{"Cancel"});
            EXPECT_EQ(QVAppPreferences::favoriteUnits(), shownBefore);
            EXPECT_EQ(settings_->changes, 0);
            if (c.row == 0 && c.shownAfter == 10) draw("category-list-alert");
            alerts[0]->dismissWithClickedButtonIndex(0);
        } else {
            EXPECT_EQ(settings_->changes, 1);
            // The row shows its new state at once.
            TableViewCell* cell = list.tableView().cellForRow({0, c.row});
            ASSERT_TRUE(cell);
            EXPECT_EQ(cell->accessoryView() != nullptr, c.shownAfter > 10);
            if (c.filler >= 0) {
                TableViewCell* filler = list.tableView().cellForRow({0, c.filler});
                ASSERT_TRUE(filler);
                EXPECT_NE(filler->accessoryView(), nullptr) << "kept as it showed";
            }
        }
        EXPECT_GT(loudness(0.3), 0.01f) << "the tick";
        nextCase();
    }
}

TEST_F(CategoryListTest, DraggedRowsShiftThePositionsBetween) {
    struct Case {
        int from, to;
        std::vector<int> order;  // the first eight positions after, as indexes of the default order
    } cases[] = {
        {2, 5, {0, 1, 3, 4, 5, 2, 6, 7}},
        {5, 2, {0, 1, 5, 2, 3, 4, 6, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.to));
        QVUnitsTableViewController& list = showList();
        const auto all = QVAppPreferences::allUnits();
        tapBarItem(*list.reorderButton());
        EXPECT_TRUE(list.tableView().isEditing());
        EXPECT_EQ(list.reorderButton()->title(), "Done");
        EXPECT_EQ(list.reorderButton()->style(), BarButtonItemStyle::Done);
        dragRow(c.from, c.to - c.from);
        const auto now = positions();
        for (size_t i = 0; i < c.order.size(); ++i)
            EXPECT_EQ(now[i], all[static_cast<size_t>(c.order[i])]) << "position " << i;
        EXPECT_EQ(storedPositions().size(), 4u) << "only the positions between are written";
        EXPECT_EQ(settings_->changes, 0) << "moves are reported when the reordering ends";
        if (c.from == 2) draw("category-list-reorder");

        tapBarItem(*list.reorderButton());
        EXPECT_FALSE(list.tableView().isEditing());
        EXPECT_EQ(list.reorderButton()->title(), "Order");
        EXPECT_EQ(settings_->changes, 1);
        // The rows show the new order.
        EXPECT_EQ(list.tableView().cellForRow({0, c.to})->textLabel().text(),
                  QVConversionManager::sharedManager().labelForType(all[static_cast<size_t>(c.from)]));
        nextCase();
    }
}

TEST_F(CategoryListTest, ARowLetGoInPlaceWritesNothing) {
    QVUnitsTableViewController& list = showList();
    list.reorderAction();
    Transaction::flush();
    dragRow(3, 0);
    list.moveRow(list.tableView(), {0, 4}, {0, 4});
    EXPECT_TRUE(storedPositions().empty());
    EXPECT_EQ(positions()[3], QVAppPreferences::allUnits()[3]);
}

TEST_F(CategoryListTest, SelectAllShowsTwentyAndReportsOnce) {
    hidePositions({1, 3, 5, 7, 9, 11, 13, 15, 17, 19});
    QVUnitsTableViewController& list = showList();
    tapBarItem(*list.toolbar()->items()[0]);
    EXPECT_EQ(shownCount(), 20);
    EXPECT_EQ(settings_->changes, 1);
    EXPECT_TRUE(list.tableView().cellForRow({0, 1})->accessoryView());
    // Stored, not only registered.
    EXPECT_EQ(platform::UserDefaults::standardUserDefaults().savedDomain().count("length"), 1u);
}

// A damaged menu order in the settings file (a number that names no category, a category twice) lists
// every category all the same, each row doing its work; a row moved then stores a whole order again.
TEST_F(CategoryListTest, ADamagedOrderListsEveryCategoryAndAMoveStoresAWholeOrder) {
    const struct {
        const char* what;
        std::vector<std::pair<int, int>> stored;  // position, number
        int row;                                  // a row that shows its category: (category, label row)
    } cases[] = {
        {"a number that names no category", {{2, 999}}, 2},
        {"a category twice", {{0, 11}, {1, 11}}, 0},
    };
    const auto all = QVAppPreferences::allUnits();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto& defaults = platform::UserDefaults::standardUserDefaults();
        for (const auto& [position, number] : c.stored)
            defaults.setInteger(number, QVAppPreferences::keyForConversionIndex(position));
        QVUnitsTableViewController& list = showList();
        std::set<std::string> labels;
        // Every row, also those out of sight, as the table asks for them.
        platform::ui::TableViewDataSource& rows = *list.tableView().dataSource();
        for (int row = 0; row < list.tableView().numberOfRows(0); ++row) {
            const auto cell = rows.cellForRow(list.tableView(), {0, row});
            EXPECT_EQ(cell->textLabel().text(),
                      QVConversionManager::sharedManager().labelForType(all[static_cast<size_t>(row)]));
            labels.insert(cell->textLabel().text());
        }
        EXPECT_EQ(labels.size(), all.size());
        draw(std::string("category-list-damaged-") + std::to_string(c.row));

        // The row's category hides like any other.
        tapRow(c.row);
        EXPECT_TRUE(platform::Alert::visibleAlerts().empty());
        EXPECT_EQ(settings_->changes, 1);
        EXPECT_EQ(shownCount(), 19);

        list.reorderAction();
        Transaction::flush();
        dragRow(5, 2);
        std::vector<QVConversionUnitType> order = all;
        std::rotate(order.begin() + 5, order.begin() + 6, order.begin() + 8);
        EXPECT_EQ(QVAppPreferences::menuOrder(), order);
        std::vector<int> stored;
        for (int position = 0; position < QVAppPreferences::kMenuPositions; ++position)
            stored.push_back(static_cast<int>(
                defaults.objectForKey(QVAppPreferences::keyForConversionIndex(position)).toInteger()));
        EXPECT_EQ(stored, order) << "the file holds the order the list shows";
        nextCase();
    }
}

TEST_F(CategoryListTest, TabletPicturesInThePopover) {
    for (Device device : {Device::TabletPortrait, Device::TabletLandscape}) {
        SCOPED_TRACE(name(device));
        hidePositions({4, 6});
        QVUnitsTableViewController& list = showList(device);
        EXPECT_EQ(list.contentSizeForViewInPopover(),
                  Size(320, device == Device::TabletPortrait ? 624.0f : 548.0f));
        EXPECT_TRUE(list.tableView().cellForRow({0, 0})->imageView().image());
        draw(std::string("category-list-") + name(device));
        nextCase();
    }
}

}  // namespace
}  // namespace settingspages
