// TableView: a scrolling list of rows in sections (TableViewCell.h draws a row). Its data source
// says how many sections and rows there are and makes each row's cell; its delegate gives heights,
// section header and footer views, and hears selections. Only the rows in sight have cells: a row
// scrolled out hands its cell back for reuse by identifier (dequeueReusableCell). Plain tables show
// full-width rows under headers that stay at the top while their section is in sight; grouped tables
// show each section as a rounded group inset from the sides. A tap selects a row; in editing mode a
// row the data source lets move shows a grip, and dragging the grip moves the row, reported to the
// data source once, on release.
#pragma once

#include "ui/controls/ScrollView.h"
#include "ui/controls/TableViewCell.h"

#include <compare>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::ui {

class TableView;

struct IndexPath {
    int section = 0;
    int row = 0;
    friend auto operator<=>(const IndexPath&, const IndexPath&) = default;
};

enum class TableViewStyle { Plain, Grouped };
// Where scrollToRow puts the row: None moves it the least to bring it in sight.
enum class TableViewScrollPosition { None, Top, Middle, Bottom };
enum class TableViewCellEditingStyle { None, Delete, Insert };

// What the table shows. Not owned.
class TableViewDataSource {
public:
    virtual ~TableViewDataSource() = default;
    virtual int numberOfSections(TableView&) { return 1; }
    virtual int numberOfRows(TableView&, int section) = 0;
    // A configured cell for the row, reused (dequeueReusableCell) or new.
    virtual std::shared_ptr<TableViewCell> cellForRow(TableView&, IndexPath indexPath) = 0;
    // Shown above and below a section when the delegate gives no view; empty for none.
    virtual std::string titleForHeader(TableView&, int /*section*/) { return {}; }
    virtual std::string titleForFooter(TableView&, int /*section*/) { return {}; }
    virtual bool canEditRow(TableView&, IndexPath) { return true; }
    // Rows that may move show a grip while editing.
    virtual bool canMoveRow(TableView&, IndexPath) { return false; }
    // A row was dragged from one place to another (within its section); the data follows.
    virtual void moveRow(TableView&, IndexPath /*from*/, IndexPath /*to*/) {}
    virtual void commitEditingStyle(TableView&, TableViewCellEditingStyle, IndexPath) {}
};

// How the table looks and what it tells. Not owned; every method optional. It also hears the scroll
// view's news.
class TableViewDelegate : public ScrollViewDelegate {
public:
    // Empty: the table's rowHeight, sectionHeaderHeight, sectionFooterHeight.
    virtual std::optional<float> heightForRow(TableView&, IndexPath) { return std::nullopt; }
    virtual std::optional<float> heightForHeader(TableView&, int /*section*/) { return std::nullopt; }
    virtual std::optional<float> heightForFooter(TableView&, int /*section*/) { return std::nullopt; }
    // Replaces the title's header or footer.
    virtual std::shared_ptr<View> viewForHeader(TableView&, int /*section*/) { return nullptr; }
    virtual std::shared_ptr<View> viewForFooter(TableView&, int /*section*/) { return nullptr; }
    // A tap selected or deselected the row (not told for selections made in code).
    virtual void didSelectRow(TableView&, IndexPath) {}
    virtual void didDeselectRow(TableView&, IndexPath) {}
    virtual TableViewCellEditingStyle editingStyleForRow(TableView&, IndexPath) {
        return TableViewCellEditingStyle::Delete;
    }
    virtual bool shouldIndentWhileEditingRow(TableView&, IndexPath) { return true; }
};

class TableView : public ScrollView {
public:
    static constexpr float kDefaultRowHeight = 44;

    static std::shared_ptr<TableView> create(const Rect& frame = {},
                                             TableViewStyle style = TableViewStyle::Plain) {
        return std::make_shared<TableView>(frame, style);
    }
    TableView(const Rect& frame, TableViewStyle style);
    ~TableView() override;

    TableViewStyle style() const { return style_; }
    TableViewDataSource* dataSource() const { return dataSource_; }
    void setDataSource(TableViewDataSource* source);
    TableViewDelegate* delegate() const { return delegate_; }
    void setDelegate(TableViewDelegate* delegate);

    float rowHeight() const { return rowHeight_; }
    void setRowHeight(float height);
    float sectionHeaderHeight() const { return headerHeight_; }
    void setSectionHeaderHeight(float height);
    float sectionFooterHeight() const { return footerHeight_; }
    void setSectionFooterHeight(float height);
    TableViewCellSeparatorStyle separatorStyle() const { return separatorStyle_; }
    void setSeparatorStyle(TableViewCellSeparatorStyle style);
    const Color& separatorColor() const { return separatorColor_; }
    void setSeparatorColor(const Color& color);
    bool allowsSelection() const { return allowsSelection_; }
    void setAllowsSelection(bool allows) { allowsSelection_ = allows; }
    bool allowsSelectionDuringEditing() const { return allowsSelectionDuringEditing_; }
    void setAllowsSelectionDuringEditing(bool allows) { allowsSelectionDuringEditing_ = allows; }

    // Asks the data source and delegate afresh for everything; the selection is cleared.
    void reloadData();
    int numberOfSections() const { return static_cast<int>(sections_.size()); }
    int numberOfRows(int section) const;

    // A cell handed back under identifier, or null (the data source then makes one).
    std::shared_ptr<TableViewCell> dequeueReusableCell(const std::string& identifier);
    // The cell showing the row, null when it is out of sight.
    TableViewCell* cellForRow(IndexPath indexPath) const;
    std::vector<TableViewCell*> visibleCells() const;
    std::vector<IndexPath> indexPathsForVisibleRows() const;
    std::optional<IndexPath> indexPathForCell(const TableViewCell& cell) const;
    // Content coordinates; a point on no row gives none.
    std::optional<IndexPath> indexPathForRowAtPoint(Point point) const;
    Rect rectForRow(IndexPath indexPath) const;
    Rect rectForSection(int section) const;
    Rect rectForHeader(int section) const;
    Rect rectForFooter(int section) const;

    std::optional<IndexPath> indexPathForSelectedRow() const { return selected_; }
    // Selects the row (one at a time), fading when animated, and scrolls it to position.
    void selectRow(IndexPath indexPath, bool animated, TableViewScrollPosition position);
    void deselectRow(IndexPath indexPath, bool animated);
    void scrollToRow(IndexPath indexPath, TableViewScrollPosition position, bool animated);

    bool isEditing() const { return editing_; }
    void setEditing(bool editing, bool animated = false);

protected:
    bool touchShouldScroll(const Touch& touch) const override;
    void layoutSubviews() override;
    void touchesBegan(const std::vector<Touch*>& touches) override;
    void touchesMoved(const std::vector<Touch*>& touches) override;
    void touchesEnded(const std::vector<Touch*>& touches) override;
    void touchesCancelled(const std::vector<Touch*>& touches) override;

private:
    // One section's geometry in content coordinates.
    struct Section {
        float top = 0;
        float headerHeight = 0;
        std::vector<float> rowTops;  // row i spans rowTops[i] to rowTops[i + 1]
        float footerHeight = 0;
        std::shared_ptr<View> header;
        std::shared_ptr<View> footer;
        float rowsTop() const { return top + headerHeight; }
        float rowsBottom() const { return rowTops.empty() ? rowsTop() : rowTops.back(); }
        float bottom() const { return rowsBottom() + footerHeight; }
    };
    // A row whose grip a finger holds: where it came from, where it would go now, the finger's offset.
    struct Reorder {
        IndexPath from;
        IndexPath to;
        float grab = 0;  // the finger's distance below the row's top
        float y = 0;     // the dragged row's top now
    };

    // A height of at least least (a finite one) replaces slot's, and the table loads afresh.
    void setHeight(float& slot, float height, float least);
    bool isValid(IndexPath indexPath) const;
    float rowInset() const;
    std::shared_ptr<View> sectionLabel(const std::string& title, bool header) const;
    // Where the rows of section go while a row is dragged over them.
    float reorderShift(IndexPath indexPath) const;
    void placeCell(TableViewCell& cell, IndexPath indexPath);
    void recycle(IndexPath indexPath);
    void placeSectionViews();
    std::optional<IndexPath> rowAtTouch(const Touch& touch) const;
    bool onGrip(const Touch& touch) const;
    void setHighlightedRow(std::optional<IndexPath> row);

    TableViewStyle style_;
    TableViewDataSource* dataSource_ = nullptr;
    TableViewDelegate* delegate_ = nullptr;
    float rowHeight_ = kDefaultRowHeight;
    float headerHeight_;
    float footerHeight_;
    TableViewCellSeparatorStyle separatorStyle_ = TableViewCellSeparatorStyle::SingleLine;
    Color separatorColor_ = Color::white(0.88f);
    bool allowsSelection_ = true;
    bool allowsSelectionDuringEditing_ = false;
    bool editing_ = false;
    bool loaded_ = false;

    std::vector<Section> sections_;
    std::map<IndexPath, std::shared_ptr<TableViewCell>> visible_;
    std::map<std::string, std::vector<std::shared_ptr<TableViewCell>>> reusable_;
    std::optional<IndexPath> selected_;
    std::optional<IndexPath> highlighted_;
    std::optional<Reorder> reorder_;
};

}  // namespace platform::ui
