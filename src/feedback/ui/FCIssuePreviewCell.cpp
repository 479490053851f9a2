/*
 * Builds the inbox row's five subviews once, in the constructor. layoutSubviews places them at
 * fixed offsets against the content view's width, so the text columns stretch with the table while
 * the markers stay 16-point squares. makeLabel gives the labels one shared setup: a clear
 * background and white text when the row is highlighted.
 */
#include "feedback/ui/FCIssuePreviewCell.h"

#include "ui/Image.h"

using namespace platform::ui;

namespace {

constexpr float kMarker = 16;      // both markers are square
constexpr float kTextLeft = 28;    // right of the unread marker
constexpr float kDateWidth = 118;  // short date and time

std::shared_ptr<Label> makeLabel(const Font& font, const Color& color, TextAlignment alignment) {
    auto label = Label::create();
    label->setFont(font);
    label->setTextColor(color);
    label->setHighlightedTextColor(Color::white(1));
    label->setTextAlignment(alignment);
    label->setBackgroundColor(Color::clear());
    return label;
}

}  // namespace

std::shared_ptr<FCIssuePreviewCell> FCIssuePreviewCell::create() {
    return std::make_shared<FCIssuePreviewCell>();
}

FCIssuePreviewCell::FCIssuePreviewCell() : TableViewCell(TableViewCellStyle::Default, kReuseIdentifier) {
    titleLabel_ = makeLabel(Font::boldSystemFont(14), Color::black(), TextAlignment::Left);
    dateLabel_ = makeLabel(Font::systemFont(11), Color::rgba(0.14f, 0.44f, 0.85f), TextAlignment::Right);
    detailsLabel_ = makeLabel(Font::systemFont(13), Color::white(0.45f), TextAlignment::Left);
    detailsLabel_->setNumberOfLines(2);
    detailsLabel_->setLineBreakMode(LineBreakMode::WordWrap);
    statusLabel_ = ImageView::create(Image::named("fc_unread"));
    sentStatusLabel_ = ImageView::create(Image::named("fc_not_sent"));
    for (const auto& view :
         {std::static_pointer_cast<View>(titleLabel_), std::static_pointer_cast<View>(dateLabel_),
          std::static_pointer_cast<View>(detailsLabel_), std::static_pointer_cast<View>(statusLabel_),
          std::static_pointer_cast<View>(sentStatusLabel_)})
        contentView().addSubview(view);
    // Laying out here gives the subviews frames before any table sizes the cell. The inbox sets
    // the real frame and calls layoutIfNeeded again for each row.
    layoutSubviews();
}

void FCIssuePreviewCell::layoutSubviews() {
    TableViewCell::layoutSubviews();
    const float width = contentView().bounds().width();
    statusLabel_->setFrame({6, 9, kMarker, kMarker});
    // The title leaves room for the date column plus a 10-point gap. On a 320-point row it is 320
    // - 28 - 118 - 10 = 164 wide.
    titleLabel_->setFrame({kTextLeft, 6, width - kTextLeft - kDateWidth - 10, 20});
    dateLabel_->setFrame({width - kDateWidth - 6, 8, kDateWidth, 16});
    // The details stop short of the could-not-send marker. At a width of 320 they get 320 - 28 -
    // 16 - 16 = 260 points, with two word-wrapped lines in 36 points.
    detailsLabel_->setFrame({kTextLeft, 27, width - kTextLeft - kMarker - 16, 36});
    // The marker sits 8 points from the right edge, at x 296 on a 320-point row, level with the
    // details' second line.
    sentStatusLabel_->setFrame({width - kMarker - 8, 37, kMarker, kMarker});
}
