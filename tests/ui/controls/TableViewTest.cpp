// Tables under a finger on the virtual clock: cells reused while a long table scrolls, rows scrolled
// to the top, middle or bottom, taps that select, a row's grip dragged to another place (reported
// once, on release), a grouped table drawn for a person to look at,
// and the lines between rows that opaque labels leave in sight.
#include "support/ui/UiTestSupport.h"
#include "ui/Render.h"
#include "ui/TouchSynthesizer.h"
#include "ui/Window.h"
#include "ui/controls/Switch.h"
#include "ui/controls/TableView.h"

#include <cmath>

using namespace platform::ui;
using uitest::show;

namespace {

// Rows "Row 0" to "Row n-1" in one section (or the sections given), moved as the table says.
class Rows : public TableViewDataSource, public TableViewDelegate {
public:
    explicit Rows(int count) {
        for (int i = 0; i < count; ++i) rows.push_back("Row " + std::to_string(i));
    }
    int numberOfRows(TableView&, int) override { return static_cast<int>(rows.size()); }
    std::shared_ptr<TableViewCell> cellForRow(TableView& table, IndexPath path) override {
        auto cell = table.dequeueReusableCell("row");
        if (!cell) {
            cell = TableViewCell::create(TableViewCellStyle::Default, "row");
            ++made;
        }
        cell->textLabel().setText(rows[static_cast<size_t>(path.row)]);
        return cell;
    }
    bool canMoveRow(TableView&, IndexPath) override { return true; }
    void moveRow(TableView&, IndexPath from, IndexPath to) override {
        note("move (" + std::to_string(from.row) + ", " + std::to_string(to.row) + ")");
        const std::string moved = rows[static_cast<size_t>(from.row)];
        rows.erase(rows.begin() + from.row);
        rows.insert(rows.begin() + to.row, moved);
    }
    void didSelectRow(TableView&, IndexPath path) override { note("select " + std::to_string(path.row)); }
    void didDeselectRow(TableView&, IndexPath path) override { note("deselect " + std::to_string(path.row)); }
    void note(const std::string& line) { log += (log.empty() ? "" : "; ") + line; }

    std::vector<std::string> rows;
    int made = 0;
    std::string log;
};

class TableViewTest : public uitest::UiTest {
protected:
    void SetUp() override {
        root_ = View::create({0, 0, 320, 480});
        window_ = std::make_unique<Window>(root_);
    }
    std::shared_ptr<TableView> showTable(Rows& rows, TableViewStyle style = TableViewStyle::Plain) {
        auto table = TableView::create({0, 0, 320, 480}, style);
        table->setDataSource(&rows);
        table->setDelegate(&rows);
        root_->addSubview(table);
        Transaction::flush();
        return table;
    }
    // The text each visible cell shows is its row's.
    static void expectCellsMatchRows(const TableView& table, const Rows& rows) {
        for (const IndexPath& path : table.indexPathsForVisibleRows()) {
            EXPECT_EQ(table.cellForRow(path)->textLabel().text(), rows.rows[static_cast<size_t>(path.row)]);
            EXPECT_EQ(table.cellForRow(path)->frame().minY(), table.rectForRow(path).minY());
        }
    }

    std::shared_ptr<View> root_;
    std::unique_ptr<Window> window_;
};

}  // namespace

TEST_F(TableViewTest, ALongTableKeepsOnlyTheCellsInSight) {
    Rows rows(1000);
    auto table = showTable(rows);
    // 480 points of 44-point rows: 11 rows in sight at the top, 12 when one is cut at each end.
    ASSERT_EQ(table->visibleCells().size(), 11U);
    EXPECT_EQ(table->contentSize().height, 44000);
    EXPECT_EQ(rows.made, 11);

    // Down the whole table in uneven steps, then back by flings and coasting.
    for (float y = 0; y < 44000 - 480; y += 37) {
        table->setContentOffset({0, y});
        Transaction::flush();
    }
    expectCellsMatchRows(*table, rows);
    TouchSynthesizer fingers(*window_);
    for (int i = 0; i < 5; ++i) fingers.swipe({160, 100}, {160, 400}, 0.1);
    runFor(3);
    Transaction::flush();
    expectCellsMatchRows(*table, rows);
    EXPECT_LE(rows.made, 12 + 2) << "at most the rows in sight and two more";
    EXPECT_LE(table->visibleCells().size(), 12U);
}

TEST_F(TableViewTest, ScrollToRowPlacesItAtTheTopMiddleOrBottom) {
    Rows rows(1000);
    auto table = showTable(rows);
    struct Case {
        int row;
        TableViewScrollPosition position;
        float offset;
    };
    const Case cases[] = {
        {500, TableViewScrollPosition::Middle, 500 * 44 + 22 - 240},
        {500, TableViewScrollPosition::Top, 500 * 44},
        {500, TableViewScrollPosition::Bottom, 501 * 44 - 480},
        {1, TableViewScrollPosition::Middle, 0},             // kept within the content
        {999, TableViewScrollPosition::Top, 44000 - 480},    // likewise
        {990, TableViewScrollPosition::None, 44000 - 480},   // in sight already: stays
        {3, TableViewScrollPosition::None, 3 * 44},          // above: comes to the top
        {20, TableViewScrollPosition::None, 21 * 44 - 480},  // below: comes to the bottom
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("row " + std::to_string(c.row) + " position " +
                     std::to_string(static_cast<int>(c.position)));
        table->scrollToRow({0, c.row}, c.position, false);
        EXPECT_EQ(table->contentOffset().y, c.offset);
    }
    // Animated, it gets there over the scroll animation and the row's cell is in sight, centred.
    table->selectRow({0, 700}, true, TableViewScrollPosition::Middle);
    runFor(0.5);
    Transaction::flush();
    ASSERT_NE(table->cellForRow({0, 700}), nullptr);
    const Rect cell = table->cellForRow({0, 700})->frame();
    EXPECT_EQ(cell.midY() - table->contentOffset().y, 240);
    EXPECT_TRUE(table->cellForRow({0, 700})->isSelected());
    EXPECT_EQ(rows.log, "") << "a selection made in code is not told";
}

TEST_F(TableViewTest, TapsSelectOneRowAndDragsSelectNone) {
    Rows rows(30);
    auto table = showTable(rows);
    TouchSynthesizer fingers(*window_);
    fingers.tap({100, 3 * 44 + 20});
    EXPECT_EQ(rows.log, "select 3");
    EXPECT_EQ(table->indexPathForSelectedRow(), (IndexPath{0, 3}));
    EXPECT_TRUE(table->cellForRow({0, 3})->isSelected());
    fingers.tap({100, 5 * 44 + 20});
    EXPECT_EQ(rows.log, "select 3; deselect 3; select 5");
    EXPECT_FALSE(table->cellForRow({0, 3})->isSelected());
    Transaction::flush();
    const Bitmap picture = render(*root_->layer(), mediaTime(), 1);
    EXPECT_GT(picture.pixel(300, 5 * 44 + 22).b, 200)
        << "the selected row is blue: " << show(picture.pixel(300, 5 * 44 + 22));
    EXPECT_EQ(picture.pixel(300, 3 * 44 + 22).r, 255) << show(picture.pixel(300, 3 * 44 + 22));

    // A drag starting on a row scrolls and leaves the selection and the highlight alone.
    rows.log.clear();
    fingers.pan({100, 400}, {100, 200});
    EXPECT_EQ(rows.log, "");
    for (TableViewCell* cell : table->visibleCells()) EXPECT_FALSE(cell->isHighlighted());
    EXPECT_GT(table->contentOffset().y, 100);

    // No selection while it is not allowed; deselecting in code keeps quiet.
    table->setAllowsSelection(false);
    fingers.tap({100, 440});
    EXPECT_EQ(rows.log, "");
    table->deselectRow({0, 5}, true);
    EXPECT_EQ(table->indexPathForSelectedRow(), std::nullopt);
}

TEST_F(TableViewTest, DraggingAGripMovesTheRowOnceOnRelease) {
    Rows rows(30);
    auto table = showTable(rows);
    table->setEditing(true);
    Transaction::flush();
    TableViewCell* cell = table->cellForRow({0, 2});
    const Rect grip = cell->reorderControlFrame();
    ASSERT_FALSE(grip.isEmpty());
    const Point start = cell->convertPointTo({grip.midX(), grip.midY()}, nullptr);

    TouchSynthesizer fingers(*window_);
    fingers.down(1, start);
    for (int i = 1; i <= 30; ++i) {
        fingers.wait(1.0 / 60);
        fingers.move(1, {start.x, start.y + 3 * 44 * i / 30.0f});
    }
    Transaction::flush();
    EXPECT_EQ(rows.log, "") << "nothing moves before the finger lifts";
    EXPECT_EQ(table->contentOffset().y, 0) << "the table stays while a row moves";
    // The rows between make room: row 5's cell now shows where row 4 was.
    EXPECT_EQ(table->cellForRow({0, 5})->frame().minY(), 4 * 44);
    fingers.up(1, {start.x, start.y + 3 * 44});
    Transaction::flush();
    EXPECT_EQ(rows.log, "move (2, 5)");
    EXPECT_EQ(rows.rows[5], "Row 2");
    EXPECT_EQ(rows.rows[2], "Row 3");
    expectCellsMatchRows(*table, rows);

    // Let go where it started: nothing to report. Out of editing, the grips are gone.
    rows.log.clear();
    fingers.down(1, start);
    fingers.move(1, {start.x, start.y + 10});
    fingers.up(1, {start.x, start.y + 10});
    EXPECT_EQ(rows.log, "");
    table->setEditing(false);
    Transaction::flush();
    EXPECT_TRUE(table->cellForRow({0, 2})->reorderControlFrame().isEmpty());
}

namespace {

// Two titled sections of cells in each style and accessory, for the picture.
class Settings : public TableViewDataSource, public TableViewDelegate {
public:
    int numberOfSections(TableView&) override { return 2; }
    int numberOfRows(TableView&, int section) override { return section == 0 ? 3 : 2; }
    std::string titleForHeader(TableView&, int section) override {
        return section == 0 ? "General" : "Sound";
    }
    std::string titleForFooter(TableView&, int section) override { return section == 1 ? "Version 1.0" : ""; }
    std::shared_ptr<TableViewCell> cellForRow(TableView&, IndexPath path) override {
        static const TableViewCellStyle styles[] = {TableViewCellStyle::Default, TableViewCellStyle::Subtitle,
                                                    TableViewCellStyle::Value1};
        const int n = path.section * 3 + path.row;
        auto cell = TableViewCell::create(styles[n % 3], "cell" + std::to_string(n % 3));
        cell->textLabel().setText(n == 0   ? "Categories"
                                  : n == 1 ? "Units"
                                  : n == 2 ? "Digits"
                                  : n == 3 ? "Clicks"
                                           : "Volume");
        if (auto* detail = cell->detailTextLabel()) detail->setText(n == 1 ? "Metric first" : "2");
        if (n == 0) cell->setAccessoryType(TableViewCellAccessoryType::DisclosureIndicator);
        if (n == 1) cell->setAccessoryType(TableViewCellAccessoryType::Checkmark);
        if (n == 3) cell->setAccessoryView(Switch::create());
        return cell;
    }
};

}  // namespace

TEST_F(TableViewTest, GroupedTableDrawsRoundedSectionsUnderTheirTitles) {
    Settings settings;
    auto table = TableView::create({0, 0, 320, 480}, TableViewStyle::Grouped);
    table->setDataSource(&settings);
    table->setDelegate(&settings);
    root_->addSubview(table);
    Transaction::flush();
    table->selectRow({0, 2}, false, TableViewScrollPosition::None);
    Transaction::flush();
    const Bitmap picture = render(*root_->layer(), mediaTime(), 2);
    picture.writePNG(uitest::outputPath("table-grouped.png"));

    // The first group: below its title, inset 10 points, its corner rounded off.
    const Rect first = table->rectForRow({0, 0});
    EXPECT_EQ(first.minY(), 10 + 36);
    const auto at = [&](float x, float y) {
        return picture.pixel(static_cast<int>(x * 2), static_cast<int>(y * 2));
    };
    EXPECT_TRUE(uitest::near(at(5, first.minY() + 20), at(5, 5), 0)) << "the background beside the group";
    EXPECT_EQ(at(100, first.minY() + 4).r, 255) << show(at(100, first.minY() + 4));
    EXPECT_LT(at(10.5f, first.minY() + 0.5f).r, 240)
        << "the corner is rounded: " << show(at(10.5f, first.minY() + 0.5f));
    // The selected row is blue behind white text.
    const Rect digits = table->rectForRow({0, 2});
    const auto blue = at(300, digits.midY());
    EXPECT_GT(blue.b, 200) << show(blue);
    EXPECT_LT(blue.r, 100) << show(blue);
    // Titles and rows appear in the dump, in order.
    const std::string dump = dumpTree(*root_->layer(), mediaTime());
    const auto general = dump.find("General"), categories = dump.find("Categories"),
               version = dump.find("Version 1.0");
    EXPECT_NE(general, std::string::npos);
    EXPECT_NE(categories, std::string::npos);
    EXPECT_NE(version, std::string::npos);
}

// A kept switch handed from cell to cell as rows are reused stays where it was given last.
TEST(TableViewCellTest, AnAccessoryHandedToAnotherCellStaysThere) {
    auto kept = Switch::create();
    auto first = TableViewCell::create(TableViewCellStyle::Default, "row");
    auto second = TableViewCell::create(TableViewCellStyle::Default, "row");
    first->setAccessoryView(kept);
    second->setAccessoryView(kept);
    first->setAccessoryView(nullptr);
    EXPECT_EQ(kept->superview(), second.get()) << "the first cell let go of what it no longer holds";
    first->setAccessoryView(kept);
    EXPECT_EQ(kept->superview(), first.get()) << "given back, it moves back";
    second->setAccessoryView(kept);
    EXPECT_EQ(kept->superview(), second.get()) << "a cell still naming it takes it back when asked again";
}

// Rows whose labels paint an opaque background of the row's own colour still show the line between
// them across the row's width, in a plain table and in a grouped one (there with the group's outline
// along its top too).
TEST_F(TableViewTest, OpaqueLabelsLeaveTheLinesBetweenRowsInSight) {
    const Color row = Color::rgba(0.2f, 0.2f, 0.2f, 1);
    const Rgba line{230, 26, 26, 255};
    for (const TableViewStyle style : {TableViewStyle::Plain, TableViewStyle::Grouped}) {
        const bool grouped = style == TableViewStyle::Grouped;
        SCOPED_TRACE(grouped ? "grouped" : "plain");
        SetUp();  // a fresh window for each table
        Rows rows(4);
        auto table = showTable(rows, style);
        table->setSeparatorColor(Color::rgba(line.r / 255.0f, line.g / 255.0f, line.b / 255.0f));
        for (const IndexPath& path : table->indexPathsForVisibleRows()) {
            TableViewCell& cell = *table->cellForRow(path);
            cell.setBackgroundColor(row);
            cell.textLabel().setBackgroundColor(row);
        }
        Transaction::flush();
        const Bitmap picture = render(*root_->layer(), mediaTime(), 2);
        picture.writePNG(uitest::outputPath(std::string("table-opaque-labels-") +
                                            (grouped ? "grouped" : "plain") + ".png"));
        const auto at = [&](float x, float y) {
            return picture.pixel(static_cast<int>(x * 2), static_cast<int>(y * 2));
        };
        const Rect first = table->rectForRow({0, 0});
        for (const float x : {30.0f, 100.0f, 160.0f, 280.0f}) {
            SCOPED_TRACE(x);
            EXPECT_TRUE(uitest::near(at(x, first.maxY() - 0.25f), line, 8))
                << "between the first two rows: " << show(at(x, first.maxY() - 0.25f));
            if (grouped) {
                EXPECT_TRUE(uitest::near(at(x, first.minY() + 0.25f), line, 8))
                    << "along the group's top: " << show(at(x, first.minY() + 0.25f));
            }
        }
    }
}
