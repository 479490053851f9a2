/*
 * Draws one table row and lays out its parts. A selection layer, whose delegate is the cell, fades
 * in while the row is selected or highlighted. A content view holds the image and the labels the
 * style makes. An accessory sits at the right, and while editing a reorder grip does. The
 * selected, highlighted and editing setters either run showSelection or mark the layout dirty.
 * setTableLook gives the row its place in a group and its line style, which both drawLayer and
 * layoutSubviews read. Layout takes width from the right edge: first the grip, then the accessory,
 * then the content gets what is left.
 */
#include "ui/controls/TableViewCell.h"

#include "ui/DeviceProfile.h"
#include "ui/controls/ControlDrawing.h"

#include <cmath>

namespace platform::ui {
namespace {

constexpr float kMargin = 10;         // between the content's parts and the row's edges
constexpr float kEditingIndent = 32;  // how far editing moves the content right
constexpr float kGripWidth = 38;      // the reorder control at the right while editing
// The detail text colour for Value1 rows.
const Color kDetailBlue = Color::rgba(0.22f, 0.33f, 0.53f);

// Each label turns white when highlighted and is not itself an accessibility element, because the
// cell is one and builds its label from their text.
std::shared_ptr<Label> cellLabel(const Font& font, const Color& color) {
    auto label = Label::create();
    label->setFont(font);
    label->setTextColor(color);
    label->setHighlightedTextColor(Color::white(1));
    label->setBackgroundColor(Color::clear());
    label->setIsAccessibilityElement(false);
    return label;
}

}  // namespace

// Only Subtitle and Value1 make a detail label; Default leaves it null, so every later use checks
// for it.
TableViewCell::TableViewCell(TableViewCellStyle style, std::string reuseIdentifier)
    : View({0, 0, 320, 44}), style_(style), reuseIdentifier_(std::move(reuseIdentifier)) {
    // The view's own background stays clear. The colour given to setBackgroundColor is painted by
    // drawLayer into the row's shape, so a grouped row fills only its piece.
    View::setBackgroundColor(Color::clear());
    setContentMode(ContentMode::Redraw);
    selectedBackground_ = Layer::create();
    // The cell draws this layer in drawLayer; the destructor unsets the delegate.
    selectedBackground_->setDelegate(this);
    selectedBackground_->setContentsScale(DeviceProfile::current().screenScale());
    // The selection layer stays invisible until showSelection shows it.
    selectedBackground_->setOpacity(0);
    layer()->addSublayer(selectedBackground_);
    contentView_ = View::create();
    addSubview(contentView_);
    imageView_ = ImageView::create();
    contentView_->addSubview(imageView_);
    switch (style) {
        case TableViewCellStyle::Default:
            textLabel_ = cellLabel(Font::boldSystemFont(20), Color::black());
            break;
        case TableViewCellStyle::Subtitle:
            textLabel_ = cellLabel(Font::boldSystemFont(18), Color::black());
            detailTextLabel_ = cellLabel(Font::systemFont(14), Color::white(0.5f));
            break;
        case TableViewCellStyle::Value1:
            textLabel_ = cellLabel(Font::boldSystemFont(17), Color::black());
            detailTextLabel_ = cellLabel(Font::systemFont(17), kDetailBlue);
            detailTextLabel_->setTextAlignment(TextAlignment::Right);
            break;
    }
    contentView_->addSubview(textLabel_);
    if (detailTextLabel_) contentView_->addSubview(detailTextLabel_);
    accessory_ = ImageView::create();
    accessory_->setHidden(true);
    addSubview(accessory_);
    reorderControl_ = ImageView::create(detail::reorderGripImage());
    reorderControl_->setContentMode(ContentMode::Center);
    reorderControl_->setUserInteractionEnabled(true);  // its touches go up to the table
    reorderControl_->setHidden(true);
    addSubview(reorderControl_);
    setIsAccessibilityElement(true);
    setNeedsDisplay();
}

// The layer is shared and can outlive the cell, so it must stop calling back into it.
TableViewCell::~TableViewCell() {
    selectedBackground_->setDelegate(nullptr);
}

// Both the plain and highlighted pictures are set, so showSelection can swap them by highlighting
// the accessory.
void TableViewCell::setAccessoryType(TableViewCellAccessoryType type) {
    accessoryType_ = type;
    accessory_->setImage(detail::accessoryImage(type, false));
    accessory_->setHighlightedImage(detail::accessoryImage(type, true));
    setNeedsLayout();
}

void TableViewCell::setAccessoryView(std::shared_ptr<View> view) {
    // A screen may keep one accessory (a switch) and hand it to whichever cell shows its row: the view
    // can have moved on to another cell since, where this cell must neither take it back nor leave it.
    if (accessoryView_ == view && (!view || view->superview() == this)) return;
    // The old view is removed only while it is still this cell's subview. If another cell has
    // taken it since, it stays where it is.
    if (accessoryView_ && accessoryView_->superview() == this) accessoryView_->removeFromSuperview();
    accessoryView_ = std::move(view);
    if (accessoryView_) addSubview(accessoryView_);
    setNeedsLayout();
}

// A None style draws nothing, since drawLayer returns false for it, so redrawing it would be
// wasted.
void TableViewCell::redrawSelection() {
    if (selectionStyle_ != TableViewCellSelectionStyle::None) selectedBackground_->setNeedsDisplay();
}

void TableViewCell::setSelectionStyle(TableViewCellSelectionStyle style) {
    selectionStyle_ = style;
    redrawSelection();
    // The new style applies at once, with no fade; switching to None hides a selection already on
    // screen.
    showSelection(false);
}

void TableViewCell::setBackgroundColor(const Color& color) {
    fill_ = color;
    setNeedsDisplay();
}

void TableViewCell::setSelected(bool selected, bool animated) {
    // Repeating the same state is ignored, so it does not restart a fade.
    if (selected_ == selected) return;
    selected_ = selected;
    showSelection(animated);
}

void TableViewCell::setHighlighted(bool highlighted, bool animated) {
    if (highlighted_ == highlighted) return;
    highlighted_ = highlighted;
    showSelection(animated);
}

void TableViewCell::showSelection(bool animated) {
    // The row shows as selected when it is selected or highlighted, unless the style is None.
    const bool shown = (selected_ || highlighted_) && selectionStyle_ != TableViewCellSelectionStyle::None;
    for (Label* label : {textLabel_.get(), detailTextLabel_.get()}) {
        if (label) label->setHighlighted(shown);
    }
    imageView_->setHighlighted(shown);
    accessory_->setHighlighted(shown);
    // The opacity is read from the screen state, so an interrupted fade starts from where it is
    // (say 0.4) rather than jumping to 0 or 1.
    const float before = selectedBackground_->presentationState(mediaTime()).opacity;
    selectedBackground_->setOpacity(shown ? 1 : 0);
    // Without animation, any running fade is dropped so the new opacity shows at once.
    if (!animated) {
        selectedBackground_->removeAnimation("fade");
        return;
    }
    BasicAnimation fade("opacity");
    fade.setFromValue(LayerValue{static_cast<double>(before)});
    fade.setDuration(kFadeDuration);
    selectedBackground_->addAnimation(fade, "fade");
}

void TableViewCell::setEditing(bool editing, bool animated) {
    if (editing_ == editing) return;
    editing_ = editing;
    setNeedsLayout();
    // Only the grip fades, from 0 when entering editing and from 1 when leaving; the indent and
    // the accessory change at the next layout.
    if (!animated || !showsReorder_) return;
    BasicAnimation fade("opacity");
    fade.setFromValue(LayerValue{editing ? 0.0 : 1.0});
    fade.setDuration(kFadeDuration);
    reorderControl_->layer()->addAnimation(fade, "fade");
}

void TableViewCell::setShowsReorderControl(bool shows) {
    showsReorder_ = shows;
    setNeedsLayout();
}

Rect TableViewCell::reorderControlFrame() const {
    // The frame is empty when the grip is hidden, so a hit test against it finds nothing outside
    // editing.
    return reorderControl_->isHidden() ? Rect{} : reorderControl_->frame();
}

// A reused cell starts unselected, unhighlighted and not editing, with no fade. Its text, image
// and accessory stay as last set for the data source to overwrite.
void TableViewCell::prepareForReuse() {
    selected_ = highlighted_ = false;
    showSelection(false);
    editing_ = false;
    setNeedsLayout();
}

void TableViewCell::setTableLook(GroupPosition position, TableViewCellSeparatorStyle separator,
                                 const Color& separatorColor, bool indentsWhileEditing) {
    // Only a real change costs a redraw. The lines change the drawing, the content's insets and
    // the selection's shape.
    if (group_ != position || separator_ != separator || !(separatorColor_ == separatorColor)) {
        group_ = position;
        separator_ = separator;
        separatorColor_ = separatorColor;
        setNeedsDisplay();
        setNeedsLayout();  // the content keeps clear of the lines
        redrawSelection();
    }
    if (indents_ != indentsWhileEditing) {
        indents_ = indentsWhileEditing;
        setNeedsLayout();
    }
}

std::string TableViewCell::accessibilityLabel() const {
    // A label set explicitly wins. Otherwise the text and detail are joined, e.g. "Mail" and "3"
    // give "Mail, 3". An empty detail adds nothing, and an empty text gives the detail alone.
    if (!storedLabel().empty()) return storedLabel();
    std::string label = textLabel_->text();
    if (detailTextLabel_ && !detailTextLabel_->text().empty())
        label += (label.empty() ? "" : ", ") + detailTextLabel_->text();
    return label;
}

std::uint64_t TableViewCell::accessibilityTraits() const {
    return View::accessibilityTraits() | (selected_ ? std::uint64_t{kAccessibilityTraitSelected} : 0);
}

// On a 320-wide row that is editing with a grip and indenting, the grip spans 282 to 320, the
// accessory is hidden, and the content spans 32 to 282.
void TableViewCell::layoutSubviews() {
    const Rect b = bounds();
    // The selection is drawn to the bounds, so it is redrawn only when they change.
    if (!(selectedBackground_->frame() == b)) {
        selectedBackground_->setFrame(b);
        redrawSelection();
    }
    float right = b.width();
    const bool grip = editing_ && showsReorder_;
    reorderControl_->setHidden(!grip);
    if (grip) {
        reorderControl_->setFrame({right - kGripWidth, 0, kGripWidth, b.height()});
        right -= kGripWidth;
    }
    // The accessory shows outside editing: the caller's view, or the type's picture.
    View* accessory = accessoryView_ ? accessoryView_.get() : accessory_.get();
    accessory_->setHidden(accessoryView_ != nullptr || accessoryType_ == TableViewCellAccessoryType::None ||
                          editing_);
    if (accessoryView_) accessoryView_->setHidden(editing_);
    if (!editing_ && !accessory->isHidden()) {
        // The picture accessory is sized to its image; a caller's view keeps its own size.
        const Size size =
            accessory == accessory_.get() ? accessory_->sizeThatFits({}) : accessory->frame().size;
        // Example: with right at 320 and a 20-wide accessory, x = 290 and the content ends at 290.
        const float x = right - kMargin - size.width;
        accessory->setFrame({x, std::round((b.height() - size.height) / 2), size.width, size.height});
        right = x;
    }
    // The content stays clear of the lines the row draws, so an opaque label or a caller's view
    // cannot paint over them: the line under the row, and a group's outline along its top.
    float top = 0, bottom = 0;
    if (drawsLines()) {
        bottom = 1;
        if (group_ == GroupPosition::Top || group_ == GroupPosition::Single) top = 1;
    }
    const float indent = editing_ && indents_ ? kEditingIndent : 0;
    contentView_->setFrame(
        {indent, top, std::max(0.0f, right - indent), std::max(0.0f, b.height() - top - bottom)});

    const float width = contentView_->bounds().width(), height = contentView_->bounds().height();
    float x = kMargin;
    if (const auto& image = imageView_->image()) {
        // An image is capped at the content's height and centred. A 30×30 image in a 43-tall
        // content sits at y 7, and the text starts at x 50.
        const Size size{std::min(image->size().width, height), std::min(image->size().height, height)};
        imageView_->setFrame({kMargin, std::round((height - size.height) / 2), size.width, size.height});
        x += size.width + kMargin;
    }
    imageView_->setHidden(!imageView_->image());
    const float room = std::max(0.0f, width - x - kMargin);
    switch (style_) {
        case TableViewCellStyle::Default:
            textLabel_->setFrame({x, 0, room, height});
            break;
        case TableViewCellStyle::Subtitle: {
            const float text = std::ceil(textLabel_->font().lineHeight());
            // An empty detail gets no height, so the title centres alone.
            const float detail =
                detailTextLabel_->text().empty() ? 0 : std::ceil(detailTextLabel_->font().lineHeight());
            const float top = std::round((height - text - detail) / 2);
            textLabel_->setFrame({x, top, room, text});
            detailTextLabel_->setFrame({x, top + text, room, detail});
            break;
        }
        case TableViewCellStyle::Value1: {
            // The detail takes its text's width, up to room, at the right end; the title gets the
            // rest less a margin. With room 280 and a 60-wide detail, the detail starts at x + 220
            // and the title is 210 wide.
            const float detail = std::min(room, detailTextLabel_->sizeThatFits({}).width);
            detailTextLabel_->setFrame({x + room - detail, 0, detail, height});
            textLabel_->setFrame({x, 0, std::max(0.0f, room - detail - kMargin), height});
            break;
        }
    }
}

bool TableViewCell::drawsLines() const {
    // The lines, and the content's clearance from them, need the SingleLine style and a visible
    // colour.
    return separator_ == TableViewCellSeparatorStyle::SingleLine && !separatorColor_.isInvisible();
}

Path TableViewCell::backgroundShape() const {
    const Rect b = bounds();
    // A grouped row's piece gets its top edge shaped only as a group's first row (Top or Single),
    // and its bottom edge only as the last.
    if (group_ == GroupPosition::None) return Path::rect(b);
    const bool top = group_ == GroupPosition::Top || group_ == GroupPosition::Single;
    const bool bottom = group_ == GroupPosition::Bottom || group_ == GroupPosition::Single;
    return detail::groupedPiece(b, top, bottom);
}

bool TableViewCell::drawLayer(Layer& layer, ImageContext& ctx) {
    const Rect b = bounds();
    const bool separated = drawsLines();
    // The selection is drawn in the background's shape, so in a grouped table it fits the row's
    // piece.
    if (&layer == selectedBackground_.get()) {
        if (selectionStyle_ == TableViewCellSelectionStyle::None) return false;
        detail::drawCellSelection(ctx, backgroundShape(), b,
                                  selectionStyle_ == TableViewCellSelectionStyle::Gray);
        return true;
    }
    // Only this layer and the selection layer are drawn here; any other layer returns false.
    if (&layer != this->layer().get()) return false;
    if (group_ == GroupPosition::None) {
        ctx.setFillColor(fill_);
        ctx.fillRect(b);
        if (separated) {
            ctx.setFillColor(separatorColor_);
            ctx.fillRect({b.minX(), b.maxY() - 1, b.width(), 1});
        }
        return true;
    }
    ctx.setFillColor(fill_);
    ctx.fillPath(backgroundShape());
    if (!separated) return true;
    // The group's outline, and a line under each row but the last; a row below another leaves the
    // line between them to the one above.
    const bool continues = group_ == GroupPosition::Middle || group_ == GroupPosition::Bottom;
    // The half-point insets put the 1-point stroke inside the row. A row continuing a group starts
    // its outline 1 above its top, outside its bounds, so only the row above draws the line
    // between them. For a 44-tall middle row the outline spans -1 to 43.5.
    const Rect outline{b.minX() + 0.5f, b.minY() + (continues ? -1.0f : 0.5f), b.width() - 1,
                       b.height() - (continues ? -0.5f : 1.0f)};
    const bool top = group_ == GroupPosition::Top || group_ == GroupPosition::Single;
    const bool bottom = group_ == GroupPosition::Bottom || group_ == GroupPosition::Single;
    ctx.setStrokeColor(separatorColor_);
    ctx.setLineWidth(1);
    ctx.strokePath(detail::groupedPiece(outline, top, bottom));
    return true;
}

}  // namespace platform::ui
