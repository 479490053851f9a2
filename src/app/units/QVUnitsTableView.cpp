/*
 * Shows a units editor: a value field between two arrows above two tables that list the same
 * sorted units, source on the left and target on the right. reloadData sorts unitsArray_ by
 * localized label, reloads both tables, selects the data manager's input and target units, and
 * writes the current amount into the field. A row tap changes the source or target unit through
 * QVConversionDataManager. A finished edit of the field parses the text and sets it as the input
 * value, rejecting unparsable or out-of-range amounts with a message in the field. shownValue_
 * links the two paths: the field's text is fed back only when it differs from what
 * refreshTextField last wrote.
 */
#include "app/units/QVUnitsTableView.h"

#include "app/QVScreen.h"
#include "model/commands/QVConversionDataManager.h"
#include "model/services/QVAppServices.h"
#include "model/units/QVConversionManager.h"
#include "platform/Bundle.h"
#include "platform/Collator.h"
#include "query/QueryText.h"
#include "toolkit/images/QVImageLoader.h"
#include "toolkit/visuals/QVAppVisuals.h"

#include <algorithm>
#include <numeric>
#include <optional>
#include <string>

using platform::ui::Color;
using platform::ui::Font;
using platform::ui::IndexPath;
using platform::ui::Rect;
using platform::ui::TableView;
using platform::ui::TableViewCell;

namespace {

const char* const kCellIdentifier = "unitCell";

// Sizes by device kind: phone, tablet.
struct Metrics {
    float arrowWidth, arrowHeight;
    float fieldInset;  // the field leaves this much of the width to the arrows
    float fieldHeight;
    float margin;
    float fieldFont;
    float cellFont;
    float rowHeight;
};
// With the phone metrics and a width of 320, the field is 160 wide at x 80, and each table is 148
// wide at x 6 and x 166.
constexpr Metrics kPhone{70, 50, 160, 40, 6, 20, 11, 40};
constexpr Metrics kTablet{130, 70, 280, 52, 12, 28, 14, 52};

// The value field's text shrinks to fit down to this size (in points).
constexpr float kFieldMinimumFontSize = 12;

const Metrics& metrics() {
    // Chosen anew on each call, so layout, fonts and row heights follow the current device kind.
    return QVScreen::isTablet() ? kTablet : kPhone;
}

}  // namespace

QVUnitsTableView::QVUnitsTableView(const Rect& frame) : View(frame) {
    setBackgroundColor(QVAppVisuals::unitsBackgroundColor());
    sourceTableView_ = makeTable();
    sourceTableView_->setIdentifier("sourceTableView");
    targetTableView_ = makeTable();
    targetTableView_->setIdentifier("targetTableView");

    auto& images = QVImageLoader::sharedImageLoader();
    leftArrowView_ = platform::ui::ImageView::create(images.resourceImageNamed("left_arrow", "png", false));
    rightArrowView_ = platform::ui::ImageView::create(images.resourceImageNamed("right_arrow", "png", false));
    for (const auto& arrow : {leftArrowView_, rightArrowView_}) arrow->setBackgroundColor(Color::clear());
    leftArrowView_->setIdentifier("leftArrowView");
    rightArrowView_->setIdentifier("rightArrowView");

    sourceTextField_ = QVCustomSwipeTextField::create();
    sourceTextField_->setIdentifier("sourceTextField");
    sourceTextField_->setKeyboardType(platform::ui::KeyboardType::NumbersAndPunctuation);
    // The view is the field's delegate for both edits and swipes, and the destructor detaches it
    // again.
    sourceTextField_->setDelegate(this);
    sourceTextField_->setSwipeDelegate(this);
    sourceTextField_->setReturnKeyType(platform::ui::ReturnKeyType::Done);
    sourceTextField_->setClearButtonMode(platform::ui::TextFieldViewMode::Always);
    sourceTextField_->layer()->setBorderColor(Color::white(2.0f / 3));
    sourceTextField_->layer()->setBorderWidth(2);
    sourceTextField_->layer()->setCornerRadius(12);
    sourceTextField_->setTextColor(Color::white(1.0f / 3));
    sourceTextField_->setBackgroundColor(Color::white(0.8f, 1));
    sourceTextField_->setTextAlignment(platform::ui::TextAlignment::Center);
    // Starts at "0" until reloadData or refreshTextField writes the current amount.
    sourceTextField_->setText("0");
    sourceTextField_->setFont(Font::systemFont(metrics().fieldFont));
    sourceTextField_->setContentVerticalAlignment(platform::ui::VerticalAlignment::Center);

    addSubview(sourceTextField_);
    addSubview(leftArrowView_);
    addSubview(rightArrowView_);
    addSubview(sourceTableView_);
    addSubview(targetTableView_);
}

QVUnitsTableView::~QVUnitsTableView() {
    // Clears every delegate and data source pointing at this view, so the tables and field keep no
    // pointer to it once it is gone.
    for (const auto& table : {sourceTableView_, targetTableView_}) {
        table->setDataSource(nullptr);
        table->setDelegate(nullptr);
    }
    sourceTextField_->setDelegate(nullptr);
    sourceTextField_->setSwipeDelegate(nullptr);
}

std::shared_ptr<TableView> QVUnitsTableView::makeTable() {
    auto table = TableView::create({}, platform::ui::TableViewStyle::Plain);
    table->setDelegate(this);
    table->setDataSource(this);
    const Color separator = QVAppVisuals::unitsTableSeparatorColor();
    table->setSeparatorColor(separator);
    table->setSeparatorStyle(platform::ui::TableViewCellSeparatorStyle::SingleLine);
    table->layer()->setCornerRadius(10);
    table->layer()->setBorderColor(separator);
    table->layer()->setBorderWidth(2);
    table->setBackgroundColor(QVAppVisuals::unitsTableBackgroundColor());
    return table;
}

void QVUnitsTableView::layoutSubviews() {
    const Metrics& m = metrics();
    const float W = bounds().width();
    const float H = bounds().height();
    leftArrowView_->setFrame({0, 0, m.arrowWidth, m.arrowHeight});
    rightArrowView_->setFrame({W - m.arrowWidth, 0, m.arrowWidth, m.arrowHeight});
    const float f = W - m.fieldInset;
    // The field is centered horizontally, 10 below the top: (W - f) / 2 is the side margin, e.g.
    // (320 - 160) / 2 = 80.
    sourceTextField_->setFrame({(W - f) / 2, 10, f, m.fieldHeight});
    const float top = m.margin + sourceTextField_->frame().maxY();
    // top + height equals H, so the tables start one margin below the field and reach the bottom
    // edge with no margin there.
    const float height = H - m.margin - sourceTextField_->frame().maxY();
    sourceTableView_->setFrame({m.margin, top, W / 2 - 2 * m.margin, height});
    targetTableView_->setFrame({W / 2 + m.margin, top, W / 2 - 2 * m.margin, height});
    // Refitted here because the field's width, and thus the room for its text, may have changed.
    fitFieldFont();
}

void QVUnitsTableView::reloadData() {
    // One label per unit, looked up once; equal labels keep the order they came in.
    const QVConversionManager& units = QVConversionManager::sharedManager();
    std::vector<std::string> labels;
    labels.reserve(unitsArray_.size());
    for (int unit : unitsArray_) labels.push_back(units.labelFor(unit));
    // Indices are sorted instead of the units, so each label is looked up once and paired with its
    // unit by position.
    std::vector<size_t> order(unitsArray_.size());
    std::iota(order.begin(), order.end(), size_t{0});
    const platform::Collator collator = platform::Collator::caseInsensitive(QVAppServices::languageIsoCode());
    // The stable sort keeps units with collator-equal labels in their incoming order, e.g. two
    // units both labelled "ton".
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return collator.less(labels[a], labels[b]); });
    std::vector<int> sorted;
    sorted.reserve(order.size());
    for (size_t i : order) sorted.push_back(unitsArray_[i]);
    unitsArray_ = std::move(sorted);

    sourceTableView_->reloadData();
    // Both tables reload before the selection, so the rows exist for selectUnit to scroll to.
    targetTableView_->reloadData();
    const QVConversionDataManager& data = QVConversionDataManager::sharedManager();
    // The amount as the person gave it: in feet for 10 ft, though the strip shows 3 yd 1 ft.
    selectSourceUnit(data.inputUnit());
    selectTargetUnit(data.targetUnit());
    refreshTextField();
}

void QVUnitsTableView::selectUnit(TableView& table, const std::vector<int>& units, int unit) {
    for (int row = 0; row < static_cast<int>(units.size()); ++row) {
        const IndexPath path{0, row};
        // Every row is visited: each row whose unit matches is scrolled to and selected, and every
        // other row is deselected, so unit 0 clears the selection.
        if (unit != 0 && units[row] == unit) {
            table.scrollToRow(path, platform::ui::TableViewScrollPosition::Middle, true);
            table.selectRow(path, true, platform::ui::TableViewScrollPosition::None);
        } else {
            table.deselectRow(path, true);
        }
    }
}

void QVUnitsTableView::selectSourceUnit(int unit) {
    selectUnit(*sourceTableView_, unitsArray_, unit);
}

void QVUnitsTableView::selectTargetUnit(int unit) {
    selectUnit(*targetTableView_, unitsArray_, unit);
}

void QVUnitsTableView::refreshTextField() {
    const auto value = QVConversionDataManager::sharedManager().inputValue();
    // Without an input value the field is emptied, and shownValue_ becomes empty too.
    shownValue_ = value ? QVAppServices::formattedStringForNumber(*value) : std::string();
    showInField(shownValue_);
}

void QVUnitsTableView::showInField(const std::string& text) {
    sourceTextField_->setText(text);
    fitFieldFont();
}

void QVUnitsTableView::fitFieldFont() {
    platform::ui::TextField& field = *sourceTextField_;
    field.layoutIfNeeded();
    const Font normal = Font::systemFont(metrics().fieldFont);
    // The text's room: the field less its clear button and the caret's width.
    const float room = field.bounds().width() - field.clearButton().frame().width() - 2;
    // While editing, or when there is no room, the field keeps its normal font, so typing is never
    // shrunk.
    const float fitting =
        room > 0 && !field.isEditing() ? normal.autofitSize(field.text(), room) : normal.size;
    // The fitted size is used only when it is below normal, and it never goes under 12. On a phone
    // (normal 20), a fit of 9 gives 12, a fit of 16 gives 16, and a fit of 0 or 20 gives the
    // normal font.
    field.setFont(fitting > 0 && fitting < normal.size
                      ? normal.withSize(std::max(fitting, kFieldMinimumFontSize))
                      : normal);
}

void QVUnitsTableView::textFieldDidBeginEditing(platform::ui::TextField& field) {
    // Restores the full font that fitFieldFont may have shrunk, so typing starts at normal size.
    field.setFont(Font::systemFont(metrics().fieldFont));
}

void QVUnitsTableView::hideKeyboard() {
    sourceTextField_->resignFirstResponder();
}

void QVUnitsTableView::textFieldDidEndEditing(platform::ui::TextField& field) {
    // The value as the field shows it is the conversion's own: read back, its rounded text would
    // change the amount.
    if (field.text().empty() || field.text() == shownValue_) return;
    // Read as the editor reads the amounts of a query in the interface's language.
    const std::optional<platform::Decimal> value =
        typedAmount(field.text(), QVAppServices::languageIsoCode());
    // Text that does not parse leaves the conversion unchanged and puts the localized message in
    // the field.
    if (!value) {
        showInField(platform::Bundle::mainBundle().localizedString("WRONG_NUMBER"));
        return;
    }
    QVConversionDataManager& data = QVConversionDataManager::sharedManager();
    // The earlier error is saved first, so a rejected amount can restore it rather than leave its
    // own error set.
    const std::optional<QVCommandConversionError> before = data.commandConversionError();
    data.changeInputValue(*value);
    if (data.commandConversionError()) {
        // An amount the category has not (a length below zero): the conversion keeps its own, and the
        // field says so rather than showing a value nothing converts.
        data.setCommandConversionError(before);
        showInField(platform::Bundle::mainBundle().localizedString("WRONG_NUMBER_RANGE"));
        return;
    }
    // Both selections are refreshed after a successful change of the input value.
    selectSourceUnit(data.inputUnit());
    selectTargetUnit(data.targetUnit());
}

bool QVUnitsTableView::textFieldShouldReturn(platform::ui::TextField& field) {
    // Returning from the keyboard ends editing, and the typed value is applied when editing ends.
    field.resignFirstResponder();
    return true;
}

void QVUnitsTableView::shouldClear() {
    // Only the field's text changes; the data manager is untouched until editing ends.
    showInField("0");
}

int QVUnitsTableView::numberOfRows(TableView&, int) {
    return static_cast<int>(unitsArray_.size());
}

std::shared_ptr<TableViewCell> QVUnitsTableView::cellForRow(TableView& table, IndexPath indexPath) {
    auto cell = table.dequeueReusableCell(kCellIdentifier);
    if (!cell) cell = TableViewCell::create(platform::ui::TableViewCellStyle::Subtitle, kCellIdentifier);
    const float size = metrics().cellFont;
    // at() throws for a row outside unitsArray_, so the tables must be reloaded whenever
    // unitsArray_ changes.
    const int unit = unitsArray_.at(static_cast<size_t>(indexPath.row));
    const QVConversionManager& units = QVConversionManager::sharedManager();
    cell->textLabel().setText(units.labelFor(unit));
    cell->textLabel().setTextColor(QVAppVisuals::unitsTableCellTextColor());
    cell->textLabel().setFont(Font::italicSystemFont(size));
    // A currency shows its usual sign ("€") under its name.
    const bool currency =
        QVConversionDataManager::sharedManager().conversionType() == QVConversionUnitTypeCurrency;
    // The detail label is optional, so a cell without one shows the name only.
    if (auto* detail = cell->detailTextLabel()) {
        detail->setText(currency ? units.alternateSymbolFor(unit) : units.symbolFor(unit));
        detail->setTextColor(QVAppVisuals::unitsTableCellDetailTextColor());
        detail->setFont(Font::boldSystemFont(size));
    }
    cell->setBackgroundColor(Color::clear());
    return cell;
}

void QVUnitsTableView::didSelectRow(TableView& table, IndexPath indexPath) {
    // The keyboard is dismissed before the unit changes.
    sourceTextField_->resignFirstResponder();
    if (indexPath.row < 0 || indexPath.row >= static_cast<int>(unitsArray_.size())) return;
    // The row's unit goes through resolveAmbiguousUnit before it reaches the data manager.
    const int unit = QVConversionManager::sharedManager().resolveAmbiguousUnit(unitsArray_[indexPath.row]);
    QVConversionDataManager& data = QVConversionDataManager::sharedManager();
    // The table is told apart by identity; any table other than the source one changes the target
    // unit.
    if (&table == sourceTableView_.get()) {
        data.changeSourceUnit(unit);
    } else {
        data.changeTargetUnit(unit);
    }
    // The field is rewritten because changing a unit can change the amount shown in the input
    // unit.
    refreshTextField();
}

std::optional<float> QVUnitsTableView::heightForRow(TableView&, IndexPath) {
    // Every row in both tables has the same height for the device kind: 40 on a phone, 52 on a
    // tablet.
    return metrics().rowHeight;
}
