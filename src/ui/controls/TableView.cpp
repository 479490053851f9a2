/*
 * Lays out the data source's rows in sections stacked down the content, each a header, its rows
 * and a footer. Per section it stores rowTops, the top of every row plus the bottom of the last,
 * so all geometry and every hit test is a lookup or binary search in it. Only rows in sight have
 * cells: layoutSubviews recycles cells that left sight into per-identifier pools, then asks the
 * data source for the new rows. Changing the data source, the delegate or a height clears loaded_,
 * so the next layout rebuilds everything through reloadData. Touches highlight and select rows,
 * and while editing they reorder a row by its grip.
 */
#include "ui/controls/TableView.h"

#include "platform/Assert.h"
#include "ui/GestureRecognizer.h"
#include "ui/controls/Label.h"

#include <algorithm>
#include <cmath>

namespace platform::ui {
namespace {

constexpr float kGroupInset = 10;          // a grouped section's distance from the table's sides
constexpr float kGroupedTitleHeight = 36;  // a grouped header's title, above the gap
constexpr float kGroupedFooterTitle = 30;
constexpr float kPlainHeaderHeight = 22;
constexpr float kGroupedGap = 10;  // between grouped sections
const Color kGroupedBackground = Color::rgba(0.77f, 0.80f, 0.85f);
const Color kGroupedTitleColor = Color::rgba(0.30f, 0.34f, 0.42f);
const Color kPlainHeaderColor = Color::rgba(0.57f, 0.62f, 0.68f, 0.92f);

// A section's title: a tinted bar with white text (plain), or dark text over the group (grouped).
class SectionTitleView : public View {
public:
    // Plain titles are a tinted bar with bold white text. Grouped header titles are bold and
    // left-aligned, and grouped footer titles are centred.
    SectionTitleView(const std::string& title, bool plain, bool header) : plain_(plain), header_(header) {
        label_ = Label::create();
        label_->setText(title);
        label_->setBackgroundColor(Color::clear());
        label_->setShadowOffset({0, 1});
        if (plain) {
            setBackgroundColor(kPlainHeaderColor);
            label_->setFont(Font::boldSystemFont(18));
            label_->setTextColor(Color::white(1));
            label_->setShadowColor(Color::black().withAlpha(0.35f));
        } else {
            label_->setFont(header ? Font::boldSystemFont(17) : Font::systemFont(15));
            label_->setTextColor(kGroupedTitleColor);
            label_->setShadowColor(Color::white(1));
            label_->setTextAlignment(header ? TextAlignment::Left : TextAlignment::Center);
        }
        addSubview(label_);
    }

protected:
    void layoutSubviews() override {
        const Rect b = bounds();
        if (plain_) {
            // 12 points of padding on each side. The width is kept from going negative in a narrow
            // table.
            label_->setFrame({12, 0, std::max(0.0f, b.width() - 24), b.height()});
        } else if (header_) {
            // The title sits on the group below it.
            const float h = std::min(b.height(), kGroupedTitleHeight);
            // Example: grouped header 46 high in a 320-wide table: the label is at x 20, y 10, 280
            // × 36.
            label_->setFrame(
                {kGroupInset + 10, b.height() - h, std::max(0.0f, b.width() - 2 * kGroupInset - 20), h});
        } else {
            const float h = std::min(b.height(), kGroupedFooterTitle);
            label_->setFrame({kGroupInset + 10, 0, std::max(0.0f, b.width() - 2 * kGroupInset - 20), h});
        }
    }

private:
    std::shared_ptr<Label> label_;
    bool plain_, header_;
};

}  // namespace

// Plain section titles are bars 22 high. A grouped section's default header and footer are a
// 10-point gap, to which reloadData adds the title's height.
TableView::TableView(const Rect& frame, TableViewStyle style)
    : ScrollView(frame),
      style_(style),
      headerHeight_(style == TableViewStyle::Plain ? kPlainHeaderHeight : kGroupedGap),
      footerHeight_(style == TableViewStyle::Plain ? kPlainHeaderHeight : kGroupedGap) {
    setBackgroundColor(style == TableViewStyle::Plain ? Color::white(1) : kGroupedBackground);
    // A table shorter than its view still drags and bounces.
    setAlwaysBounceVertical(true);
}

TableView::~TableView() = default;

void TableView::setDataSource(TableViewDataSource* source) {
    dataSource_ = source;
    loaded_ = false;
    setNeedsLayout();
}

void TableView::setDelegate(TableViewDelegate* delegate) {
    delegate_ = delegate;
    // The same object also receives the scroll view's callbacks.
    ScrollView::setDelegate(delegate);
    loaded_ = false;
    setNeedsLayout();
}

// A height that is not a number fails the first test; an infinite one fails the second. A row must
// be at least 1 point high; headers and footers may be 0.
void TableView::setHeight(float& slot, float height, float least) {
    if (!(height >= least) || !std::isfinite(height)) return;
    slot = height;
    loaded_ = false;
    setNeedsLayout();
}

void TableView::setRowHeight(float height) {
    setHeight(rowHeight_, height, 1);
}

void TableView::setSectionHeaderHeight(float height) {
    setHeight(headerHeight_, height, 0);
}

void TableView::setSectionFooterHeight(float height) {
    setHeight(footerHeight_, height, 0);
}

void TableView::setSeparatorStyle(TableViewCellSeparatorStyle style) {
    // Separators are applied in placeCell, so a layout is enough and no reload is needed.
    separatorStyle_ = style;
    setNeedsLayout();
}

void TableView::setSeparatorColor(const Color& color) {
    separatorColor_ = color;
    setNeedsLayout();
}

// ---------------------------------------------------------------- Loading

std::shared_ptr<View> TableView::sectionLabel(const std::string& title, bool header) const {
    // An empty title gives no view. The height rules below then treat the section as having no
    // title.
    if (title.empty()) return nullptr;
    return std::make_shared<SectionTitleView>(title, style_ == TableViewStyle::Plain, header);
}

void TableView::reloadData() {
    loaded_ = true;
    // Row paths may mean other rows after a reload, so reorder, selection and highlight are
    // dropped.
    reorder_.reset();
    selected_.reset();
    highlighted_.reset();
    // The loop walks a copy, because recycle erases from visible_.
    for (auto& [path, cell] : std::map(visible_)) recycle(path);
    for (auto& section : sections_) {
        for (auto* view : {section.header.get(), section.footer.get()}) {
            if (view) view->removeFromSuperview();
        }
    }
    sections_.clear();
    float y = 0;
    // A negative count is treated as zero sections.
    const int count = dataSource_ ? std::max(0, dataSource_->numberOfSections(*this)) : 0;
    const bool plain = style_ == TableViewStyle::Plain;
    for (int s = 0; s < count; ++s) {
        Section section;
        section.top = y;
        section.header = delegate_ ? delegate_->viewForHeader(*this, s) : nullptr;
        // A view from the delegate wins over a title from the data source.
        if (!section.header) section.header = sectionLabel(dataSource_->titleForHeader(*this, s), true);
        section.footer = delegate_ ? delegate_->viewForFooter(*this, s) : nullptr;
        if (!section.footer) section.footer = sectionLabel(dataSource_->titleForFooter(*this, s), false);
        // Without a view a plain section has no header; a grouped one keeps its gap.
        auto height = [&](std::optional<float> asked, const std::shared_ptr<View>& view, float base,
                          float title) {
            if (asked && std::isfinite(*asked)) return std::max(0.0f, *asked);
            if (plain) return view ? base : 0.0f;
            // Examples: a grouped header with a title is 10 + 36 = 46 high, and without one 10. A
            // plain header is 22 with a title and 0 without.
            return view ? base + title : base;
        };
        section.headerHeight = height(delegate_ ? delegate_->heightForHeader(*this, s) : std::nullopt,
                                      section.header, headerHeight_, kGroupedTitleHeight);
        section.footerHeight = height(delegate_ ? delegate_->heightForFooter(*this, s) : std::nullopt,
                                      section.footer, footerHeight_, kGroupedFooterTitle);
        const int rows = std::max(0, dataSource_->numberOfRows(*this, s));
        // rowTops holds one entry more than there are rows. Example: rows start at 46, two rows of
        // 44: {46, 90, 134}.
        section.rowTops.reserve(static_cast<size_t>(rows) + 1);
        float top = section.rowsTop();
        section.rowTops.push_back(top);
        for (int r = 0; r < rows; ++r) {
            const auto asked = delegate_ ? delegate_->heightForRow(*this, {s, r}) : std::nullopt;
            // A delegate height that is not finite falls back to the table's row height; a
            // negative one becomes 0.
            top += asked && std::isfinite(*asked) ? std::max(0.0f, *asked) : rowHeight_;
            section.rowTops.push_back(top);
        }
        for (auto* view : {section.header.get(), section.footer.get()}) {
            // Section views are subviews of the table and are moved around in placeSectionViews.
            if (view) addSubview(view->shared_from_this());
        }
        y = section.bottom();
        sections_.push_back(std::move(section));
    }
    // The content is as wide as the table at the time of loading and as tall as all its sections.
    setContentSize({bounds().width(), y});
    setNeedsLayout();
}

int TableView::numberOfRows(int section) const {
    if (section < 0 || section >= numberOfSections()) return 0;
    // Entries in rowTops minus one; an unknown section counts as having no rows.
    return static_cast<int>(sections_[static_cast<size_t>(section)].rowTops.size()) - 1;
}

bool TableView::isValid(IndexPath indexPath) const {
    return indexPath.row >= 0 && indexPath.row < numberOfRows(indexPath.section);
}

float TableView::rowInset() const {
    return style_ == TableViewStyle::Grouped ? kGroupInset : 0;
}

// ---------------------------------------------------------------- Geometry

Rect TableView::rectForRow(IndexPath indexPath) const {
    if (!isValid(indexPath)) return {};
    const auto& tops = sections_[static_cast<size_t>(indexPath.section)].rowTops;
    const auto row = static_cast<size_t>(indexPath.row);
    // Full width, without the grouped inset, which placeCell applies.
    return {0, tops[row], bounds().width(), tops[row + 1] - tops[row]};
}

Rect TableView::rectForSection(int section) const {
    if (section < 0 || section >= numberOfSections()) return {};
    const Section& s = sections_[static_cast<size_t>(section)];
    return {0, s.top, bounds().width(), s.bottom() - s.top};
}

Rect TableView::rectForHeader(int section) const {
    if (section < 0 || section >= numberOfSections()) return {};
    const Section& s = sections_[static_cast<size_t>(section)];
    return {0, s.top, bounds().width(), s.headerHeight};
}

Rect TableView::rectForFooter(int section) const {
    if (section < 0 || section >= numberOfSections()) return {};
    const Section& s = sections_[static_cast<size_t>(section)];
    return {0, s.rowsBottom(), bounds().width(), s.footerHeight};
}

std::optional<IndexPath> TableView::indexPathForRowAtPoint(Point point) const {
    for (size_t s = 0; s < sections_.size(); ++s) {
        const auto& tops = sections_[s].rowTops;
        if (tops.size() < 2 || point.y < tops.front() || point.y >= tops.back()) continue;
        // upper_bound finds the first top above y, and the row is the one before it. Example: tops
        // {46, 90, 134}, y 90: index 2, so row 1. Headers, footers and x are not considered.
        const auto row = std::upper_bound(tops.begin(), tops.end(), point.y) - tops.begin() - 1;
        return IndexPath{static_cast<int>(s), static_cast<int>(row)};
    }
    return std::nullopt;
}

// ---------------------------------------------------------------- Cells

std::shared_ptr<TableViewCell> TableView::dequeueReusableCell(const std::string& identifier) {
    auto found = reusable_.find(identifier);
    if (found == reusable_.end() || found->second.empty()) return nullptr;
    // The cell returned last is handed out first. prepareForReuse runs before the data source sees
    // it.
    auto cell = std::move(found->second.back());
    found->second.pop_back();
    cell->prepareForReuse();
    return cell;
}

TableViewCell* TableView::cellForRow(IndexPath indexPath) const {
    const auto found = visible_.find(indexPath);
    return found == visible_.end() ? nullptr : found->second.get();
}

std::vector<TableViewCell*> TableView::visibleCells() const {
    std::vector<TableViewCell*> cells;
    for (const auto& [path, cell] : visible_) cells.push_back(cell.get());
    return cells;
}

std::vector<IndexPath> TableView::indexPathsForVisibleRows() const {
    std::vector<IndexPath> paths;
    for (const auto& [path, cell] : visible_) paths.push_back(path);
    return paths;
}

std::optional<IndexPath> TableView::indexPathForCell(const TableViewCell& cell) const {
    for (const auto& [path, shown] : visible_) {
        if (shown.get() == &cell) return path;
    }
    return std::nullopt;
}

void TableView::recycle(IndexPath indexPath) {
    const auto found = visible_.find(indexPath);
    if (found == visible_.end()) return;
    auto cell = std::move(found->second);
    visible_.erase(found);
    cell->removeFromSuperview();
    // A cell without a reuse identifier is simply dropped.
    if (!cell->reuseIdentifier().empty()) reusable_[cell->reuseIdentifier()].push_back(std::move(cell));
}

float TableView::reorderShift(IndexPath indexPath) const {
    // Only rows of the dragged row's section, other than the dragged row, make room.
    if (!reorder_ || indexPath.section != reorder_->from.section || indexPath == reorder_->from) return 0;
    const int from = reorder_->from.row, to = reorder_->to.row, row = indexPath.row;
    const float moved = rectForRow(reorder_->from).height();
    // Example, rows of 44: moving row 1 to 3 shifts rows 2 and 3 up by 44; moving row 3 to 1
    // shifts rows 1 and 2 down by 44.
    if (from < to && row > from && row <= to) return -moved;
    if (to < from && row >= to && row < from) return moved;
    return 0;
}

void TableView::placeCell(TableViewCell& cell, IndexPath indexPath) {
    const Section& section = sections_[static_cast<size_t>(indexPath.section)];
    Rect frame = rectForRow(indexPath);
    frame.origin.x = rowInset();
    frame.size.width = std::max(0.0f, frame.width() - 2 * rowInset());
    frame.origin.y =
        reorder_ && indexPath == reorder_->from ? reorder_->y : frame.minY() + reorderShift(indexPath);
    cell.setFrame(frame);
    using Position = TableViewCell::GroupPosition;
    Position position = Position::None;
    if (style_ == TableViewStyle::Grouped) {
        const bool first = indexPath.row == 0,
                   last = indexPath.row + 2 == static_cast<int>(section.rowTops.size());
        position = first && last ? Position::Single
                   : first       ? Position::Top
                   : last        ? Position::Bottom
                                 : Position::Middle;
    }
    // Without a delegate every row indents while editing.
    const bool indents = !delegate_ || delegate_->shouldIndentWhileEditingRow(*this, indexPath);
    cell.setTableLook(position, separatorStyle_, separatorColor_, indents);
}

void TableView::layoutSubviews() {
    // The first layout after a configuration change loads the data.
    if (!loaded_) reloadData();
    const Rect b = bounds();
    // The rows in sight, a section at a time (a binary search into each section's row tops).
    std::vector<IndexPath> wanted;
    for (size_t s = 0; s < sections_.size(); ++s) {
        const auto& tops = sections_[s].rowTops;
        if (tops.size() < 2 || tops.back() <= b.minY() || tops.front() >= b.maxY()) continue;
        // The search starts from the row containing the top edge, or row 0 when the section starts
        // below it.
        auto row = std::max<std::ptrdiff_t>(
            0, std::upper_bound(tops.begin(), tops.end(), b.minY()) - tops.begin() - 1);
        // Rows are taken until one begins at or below the bottom edge. Sections are walked in
        // order, so wanted is treated as sorted by the searches below.
        for (;
             row + 1 < static_cast<std::ptrdiff_t>(tops.size()) && tops[static_cast<size_t>(row)] < b.maxY();
             ++row)
            wanted.push_back({static_cast<int>(s), static_cast<int>(row)});
    }
    // The dragged row keeps its cell even out of sight, so it stays under the finger.
    if (reorder_ && !std::binary_search(wanted.begin(), wanted.end(), reorder_->from))
        wanted.insert(std::lower_bound(wanted.begin(), wanted.end(), reorder_->from), reorder_->from);
    // Rows gone from sight give their cells back before new rows ask for cells.
    std::vector<IndexPath> gone;
    for (const auto& [path, cell] : visible_) {
        if (!std::binary_search(wanted.begin(), wanted.end(), path)) gone.push_back(path);
    }
    // Gone rows are gathered first, because recycling erases from visible_. They are recycled
    // before new rows are filled, so dequeueReusableCell can hand their cells out again.
    for (const IndexPath& path : gone) recycle(path);
    for (const IndexPath& path : wanted) {
        // operator[] adds an empty slot for a new row, which the data source then fills.
        auto& slot = visible_[path];
        if (!slot) {
            slot = dataSource_->cellForRow(*this, path);
            QV_ASSERT(slot != nullptr, "a table's data source must give a cell for every row");
            // A new cell gets the editing, reorder and selection state that visible cells received
            // when those last changed.
            slot->setShowsReorderControl(editing_ && dataSource_->canMoveRow(*this, path));
            slot->setEditing(editing_);
            slot->setSelected(selected_ == path);
            // Below the section titles, which float over the rows.
            insertSubview(slot, 0);
        }
        placeCell(*slot, path);
    }
    placeSectionViews();
}

void TableView::placeSectionViews() {
    const Rect b = bounds();
    const float width = b.width();
    for (const Section& section : sections_) {
        if (section.header) {
            float y = section.top;
            // A plain table's header stays at the top while its section's rows pass under it.
            if (style_ == TableViewStyle::Plain) {
                const float top = b.minY() + contentInset().top;
                // Example: section at 0, header 22, rows ending at 300, content top at 100: y =
                // max(0, min(100, 278)) = 100. Near the rows' end the header is pushed up with
                // them, and it never rises above its own place.
                y = std::max(section.top, std::min(top, section.rowsBottom() - section.headerHeight));
            }
            section.header->setFrame({0, y, width, section.headerHeight});
            // A header or footer with no height stays attached but is hidden.
            section.header->setHidden(section.headerHeight <= 0);
        }
        if (section.footer) {
            section.footer->setFrame({0, section.rowsBottom(), width, section.footerHeight});
            section.footer->setHidden(section.footerHeight <= 0);
        }
    }
    // The scroll indicators above everything.
    ScrollView::layoutSubviews();
}

// ---------------------------------------------------------------- Selection and scrolling

void TableView::selectRow(IndexPath indexPath, bool animated, TableViewScrollPosition position) {
    // A row out of sight is only recorded; its cell is made selected when layout creates it. The
    // delegate is not told.
    if (!isValid(indexPath)) return;
    if (selected_ && *selected_ != indexPath) deselectRow(*selected_, animated);
    selected_ = indexPath;
    if (auto* cell = cellForRow(indexPath)) cell->setSelected(true, animated);
    if (position != TableViewScrollPosition::None) scrollToRow(indexPath, position, animated);
}

void TableView::deselectRow(IndexPath indexPath, bool animated) {
    // Only the selected row can be deselected; any other path is ignored.
    if (selected_ != indexPath) return;
    selected_.reset();
    if (auto* cell = cellForRow(indexPath)) cell->setSelected(false, animated);
}

void TableView::scrollToRow(IndexPath indexPath, TableViewScrollPosition position, bool animated) {
    if (!isValid(indexPath)) return;
    const Rect row = rectForRow(indexPath);
    const Rect b = bounds();
    const EdgeInsets& inset = contentInset();
    // The height left between the insets, where rows can be fully seen.
    const float seen = b.height() - inset.top - inset.bottom;
    // Without a position the table scrolls only as far as needed to bring the row fully into
    // sight, or not at all when it already is.
    if (position == TableViewScrollPosition::None) {
        if (row.minY() < b.minY() + inset.top) {
            position = TableViewScrollPosition::Top;
        } else if (row.maxY() > b.maxY() - inset.bottom) {
            position = TableViewScrollPosition::Bottom;
        } else {
            return;
        }
    }
    float y = row.minY() - inset.top;
    // Example: height 480, no insets, row from 1000 to 1044: y = 1022 − 240 = 782.
    if (position == TableViewScrollPosition::Middle) y = row.midY() - seen / 2 - inset.top;
    if (position == TableViewScrollPosition::Bottom) y = row.maxY() - seen - inset.top;
    // The result is clamped between the resting offsets, so a row near an end never leaves the
    // content past an edge. The horizontal offset is kept.
    y = std::clamp(y, minimumContentOffset().y, maximumContentOffset().y);
    setContentOffset({b.minX(), y}, animated);
}

// ---------------------------------------------------------------- Editing

void TableView::setEditing(bool editing, bool animated) {
    if (editing_ == editing) return;
    editing_ = editing;
    // A reorder in progress is dropped, and the data source is not told.
    reorder_.reset();
    for (auto& [path, cell] : visible_) {
        cell->setShowsReorderControl(editing && dataSource_ && dataSource_->canMoveRow(*this, path));
        cell->setEditing(editing, animated);
    }
    setNeedsLayout();
}

// ---------------------------------------------------------------- Touches

std::optional<IndexPath> TableView::rowAtTouch(const Touch& touch) const {
    return indexPathForRowAtPoint(touch.locationInView(this));
}

bool TableView::onGrip(const Touch& touch) const {
    if (!editing_) return false;
    const auto row = rowAtTouch(touch);
    const TableViewCell* cell = row ? cellForRow(*row) : nullptr;
    // The grip's frame is in the cell's coordinates, so the touch is converted into them.
    return cell != nullptr && cell->reorderControlFrame().contains(touch.locationInView(cell));
}

bool TableView::touchShouldScroll(const Touch& touch) const {
    // A finger on a grip moves the row, not the table.
    return ScrollView::touchShouldScroll(touch) && !onGrip(touch);
}

void TableView::setHighlightedRow(std::optional<IndexPath> row) {
    if (highlighted_ == row) return;
    // The old row is unhighlighted before the new one is highlighted; rows without a cell in sight
    // only change highlighted_.
    if (highlighted_) {
        if (auto* cell = cellForRow(*highlighted_)) cell->setHighlighted(false);
    }
    highlighted_ = row;
    if (highlighted_) {
        if (auto* cell = cellForRow(*highlighted_)) cell->setHighlighted(true);
    }
}

void TableView::touchesBegan(const std::vector<Touch*>& touches) {
    // Only the first touch counts, and a touch outside every row does nothing.
    const Touch& touch = *touches.front();
    const auto row = rowAtTouch(touch);
    if (!row) return;
    if (onGrip(touch)) {
        const Rect rect = rectForRow(*row);
        // grab is the finger's distance below the row's top, so the row does not jump under the
        // finger; the drag starts with from and to equal.
        reorder_ = Reorder{*row, *row, touch.locationInView(this).y - rect.minY(), rect.minY()};
        // The row being moved passes over the others.
        if (auto* cell = cellForRow(*row)) addSubview(cell->shared_from_this());
        return;
    }
    // Highlighting depends on allowsSelection_, and while editing also on
    // allowsSelectionDuringEditing_.
    if (allowsSelection_ && (!editing_ || allowsSelectionDuringEditing_)) setHighlightedRow(row);
}

void TableView::touchesMoved(const std::vector<Touch*>& touches) {
    if (!reorder_) return;
    // The row follows the finger within its section; the others make room where its middle is.
    const Section& section = sections_[static_cast<size_t>(reorder_->from.section)];
    const float height = rectForRow(reorder_->from).height();
    const float y = touches.front()->locationInView(this).y - reorder_->grab;
    // The row stays within its own section's rows.
    reorder_->y = std::clamp(y, section.rowsTop(), section.rowsBottom() - height);
    const float middle = reorder_->y + height / 2;
    const auto& tops = section.rowTops;
    // The target is the slot holding the dragged row's middle. Example: tops {0, 44, 88, 132}, row
    // 44 high at y 50: middle 72, so row 1.
    const auto row = std::upper_bound(tops.begin(), tops.end(), middle) - tops.begin() - 1;
    reorder_->to.row = std::clamp(static_cast<int>(row), 0, static_cast<int>(tops.size()) - 2);
    setNeedsLayout();
}

void TableView::touchesEnded(const std::vector<Touch*>& touches) {
    // keep holds the table alive through the data source and delegate calls below.
    auto keep = shared_from_this();
    if (reorder_) {
        const Reorder done = *reorder_;
        reorder_.reset();
        if (done.from != done.to) {
            dataSource_->moveRow(*this, done.from, done.to);
            // Only a selection on the moved row follows it to its new place.
            if (selected_ == done.from) selected_ = done.to;
            // The rows in sight show the data source's new order.
            for (auto& [path, cell] : std::map(visible_)) recycle(path);
        }
        setNeedsLayout();
        return;
    }
    const auto row = highlighted_;
    setHighlightedRow(std::nullopt);
    // A row is selected only when the finger lifts on the row it went down on.
    if (!row || rowAtTouch(*touches.front()) != row) return;
    // When the tapped row is already selected there is no deselect, and the delegate is told of
    // the selection again.
    if (selected_ && selected_ != row) {
        const IndexPath before = *selected_;
        deselectRow(before, false);
        if (delegate_) delegate_->didDeselectRow(*this, before);
    }
    selected_ = row;
    if (auto* cell = cellForRow(*row)) cell->setSelected(true);
    if (delegate_) delegate_->didSelectRow(*this, *row);
}

void TableView::touchesCancelled(const std::vector<Touch*>&) {
    setHighlightedRow(std::nullopt);
    if (!reorder_) return;
    // The dragged row returns to its place, and the data source is not told.
    reorder_.reset();
    setNeedsLayout();
}

}  // namespace platform::ui
