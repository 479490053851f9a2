// TableViewCell: one row of a table (TableView.h). Its content view holds a text label, in some
// styles a detail label (below it: subtitle; at the right: value 1), and an image at the left; an
// accessory at the right (a disclosure chevron, a check mark, or a view of the caller's). Selected or
// highlighted, it shows a blue (or grey) background behind white text, fading in or out when
// animated. In editing mode its content is indented and a row that can move shows a grip at the right.
// A cell of a grouped table paints its background colour as its piece of the section's rounded
// group. Its content view stays clear of the lines the row draws (the separator under it, a group's
// outline), so opaque content cannot hide them. Cells are reused by identifier: prepareForReuse readies
// one for another row.
#pragma once

#include "ui/View.h"
#include "ui/controls/ImageView.h"
#include "ui/controls/Label.h"

#include <memory>
#include <string>

namespace platform::ui {

class TableView;

enum class TableViewCellStyle { Default, Value1, Subtitle };
enum class TableViewCellAccessoryType { None, DisclosureIndicator, Checkmark };
enum class TableViewCellSelectionStyle { None, Blue, Gray };
enum class TableViewCellSeparatorStyle { None, SingleLine };

class TableViewCell : public View {
public:
    static constexpr double kFadeDuration = 0.25;  // of an animated selection or deselection

    static std::shared_ptr<TableViewCell> create(TableViewCellStyle style, std::string reuseIdentifier) {
        return std::make_shared<TableViewCell>(style, std::move(reuseIdentifier));
    }
    TableViewCell(TableViewCellStyle style, std::string reuseIdentifier);
    ~TableViewCell() override;

    TableViewCellStyle style() const { return style_; }
    const std::string& reuseIdentifier() const { return reuseIdentifier_; }

    // Where the row's content goes: the labels and image, and views the caller adds.
    View& contentView() const { return *contentView_; }
    Label& textLabel() const { return *textLabel_; }
    // Null in the default style.
    Label* detailTextLabel() const { return detailTextLabel_.get(); }
    // Shown when it has an image.
    ImageView& imageView() const { return *imageView_; }

    TableViewCellAccessoryType accessoryType() const { return accessoryType_; }
    void setAccessoryType(TableViewCellAccessoryType type);
    // Replaces the accessory type's picture when set.
    const std::shared_ptr<View>& accessoryView() const { return accessoryView_; }
    void setAccessoryView(std::shared_ptr<View> view);
    TableViewCellSelectionStyle selectionStyle() const { return selectionStyle_; }
    void setSelectionStyle(TableViewCellSelectionStyle style);

    // Painted behind the content: the row's colour, or its piece of a grouped section.
    const Color& backgroundColor() const override { return fill_; }
    void setBackgroundColor(const Color& color) override;

    bool isSelected() const { return selected_; }
    void setSelected(bool selected, bool animated = false);
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool highlighted, bool animated = false);
    bool isEditing() const { return editing_; }
    void setEditing(bool editing, bool animated = false);
    // The grip a row that can move shows while editing (the table sets it from its data source).
    bool showsReorderControl() const { return showsReorder_; }
    void setShowsReorderControl(bool shows);
    // The grip's frame in the cell (empty while it is not shown).
    Rect reorderControlFrame() const;

    // A reused cell is made ready for another row: selection, highlight and editing cleared.
    virtual void prepareForReuse();

    std::string accessibilityLabel() const override;
    std::uint64_t accessibilityTraits() const override;

protected:
    void layoutSubviews() override;
    bool drawLayer(Layer& layer, ImageContext& ctx) override;

private:
    friend class TableView;
    // Its place in a grouped section, set by the table (None: a plain table's row).
    enum class GroupPosition { None, Single, Top, Middle, Bottom };
    void setTableLook(GroupPosition position, TableViewCellSeparatorStyle separator,
                      const Color& separatorColor, bool indentsWhileEditing);
    void showSelection(bool animated);
    // Has the selection's picture drawn again, ahead of a touch; a cell showing no selection has none.
    void redrawSelection();
    Path backgroundShape() const;
    // A separator under the row (and a grouped section's outline) is drawn.
    bool drawsLines() const;

    TableViewCellStyle style_;
    std::string reuseIdentifier_;
    std::shared_ptr<View> contentView_;
    std::shared_ptr<Label> textLabel_;
    std::shared_ptr<Label> detailTextLabel_;
    std::shared_ptr<ImageView> imageView_;
    std::shared_ptr<ImageView> accessory_;  // the accessory type's picture
    std::shared_ptr<View> accessoryView_;
    std::shared_ptr<ImageView> reorderControl_;
    std::shared_ptr<Layer> selectedBackground_;
    TableViewCellAccessoryType accessoryType_ = TableViewCellAccessoryType::None;
    TableViewCellSelectionStyle selectionStyle_ = TableViewCellSelectionStyle::Blue;
    Color fill_ = Color::white(1);
    bool selected_ = false;
    bool highlighted_ = false;
    bool editing_ = false;
    bool showsReorder_ = false;
    GroupPosition group_ = GroupPosition::None;
    TableViewCellSeparatorStyle separator_ = TableViewCellSeparatorStyle::SingleLine;
    Color separatorColor_ = Color::white(0.88f);
    bool indents_ = true;
};

}  // namespace platform::ui
