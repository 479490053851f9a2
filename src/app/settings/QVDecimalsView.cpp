/*
 * Builds the decimal-places picker. A toolbar's Cancel and Done buttons report through the
 * delegate, and a one-column wheel uses this view as its data source and delegate. A gradient
 * shade lies over the wheel, masked so a window around the selected row stays clear. The wheel
 * opens on the stored digit count, and each row shows its own index, so the row that Done passes
 * on is the number of decimals. The view does not store the choice itself; the delegate is told
 * and acts.
 */
#include "app/settings/QVDecimalsView.h"
#include "app/QVLocalized.h"

#include "model/services/QVPreferenceKeys.h"
#include "platform/Bundle.h"
#include "platform/UserDefaults.h"
#include "toolkit/visuals/QVAppVisuals.h"
#include "ui/controls/Label.h"

#include <algorithm>
#include <string>

using platform::ui::BarButtonItem;
using platform::ui::BarButtonItemStyle;
using platform::ui::BarButtonSystemItem;
using platform::ui::Color;
using platform::ui::Label;
using platform::ui::PathBuilder;
using platform::ui::Rect;

namespace {

// Frames in the view's own space: the wheel starts at y 50, where the toolbar ends.
const Rect kToolbarFrame{0, 0, 320, 50};
const Rect kPickerFrame{0, 50, 320, 216};
// The window is centred on the 320-wide wheel (130 + 60/2 = 160) and spans y 20 to 196.
const Rect kWindow{130, 20, 60, 176};  // the unshaded part, in the picker's space
// This is the height given to each row's label; the picker's own row height is kRowHeight.
constexpr float kRowViewHeight = 49;

}  // namespace

QVDecimalsView::QVDecimalsView(const Rect& frame) : View(frame) {
    setBackgroundColor(Color::rgba(1, 1, 0));

    toolbar_ = platform::ui::Toolbar::create(kToolbarFrame);
    toolbar_->setBarStyle(platform::ui::BarStyle::Black);
    auto fixed = BarButtonItem::createSystem(BarButtonSystemItem::FixedSpace);
    fixed->setWidth(0);
    auto done = BarButtonItem::create(localized("BUTTON_DONE"), BarButtonItemStyle::Done,
                                      [this](BarButtonItem&) { doneAction(); });
    done->setIdentifier("decimals.done");
    auto cancel = BarButtonItem::create(localized("BUTTON_CANCEL"), BarButtonItemStyle::Bordered,
                                        [this](BarButtonItem&) { cancelAction(); });
    cancel->setIdentifier("decimals.cancel");
    toolbar_->setItems({cancel, BarButtonItem::createSystem(BarButtonSystemItem::FlexibleSpace), done, fixed},
                       true);

    decimalPickerView_ = platform::ui::PickerView::create(kPickerFrame);
    decimalPickerView_->setDelegate(this);
    decimalPickerView_->setDataSource(this);
    decimalPickerView_->setShowsSelectionIndicator(true);
    decimalPickerView_->setUserInteractionEnabled(true);
    decimalPickerView_->setBackgroundColor(Color::rgba(1, 0, 0));

    // The shade covers the whole wheel, and its mask decides where it shows.
    shade_ = QVAppVisuals::decimalsGradientWithRect(kPickerFrame);
    auto mask = platform::ui::ShapeLayer::create();
    mask->setFrame({0, 0, kPickerFrame.width(), kPickerFrame.height()});
    mask->setBackgroundColor(Color::clear());
    // Under the even-odd rule the window lies inside both subpaths and counts twice, so it stays
    // unfilled. The mask therefore hides the shade there and shows it everywhere else.
    mask->setFillRule(platform::ui::FillRule::EvenOdd);
    mask->setFillColor(Color::black());
    mask->setPath(newMaskPath());
    shade_->setMask(mask);

    // The store answers 0 to 15 (a damaged value reads as the default); the wheel holds no other row.
    const auto stored = platform::UserDefaults::standardUserDefaults().integerForKey(kQVNumberOfDigitsKey);
    decimalPickerView_->selectRow(static_cast<int>(std::clamp<std::int64_t>(stored, 0, kMaximumDecimals)), 0,
                                  true);

    addSubview(decimalPickerView_);
    layer()->addSublayer(shade_);
    addSubview(toolbar_);
}

QVDecimalsView::~QVDecimalsView() {
    // Unhooked so that nothing the wheel calls afterwards reaches this view once it is gone.
    decimalPickerView_->setDelegate(nullptr);
    decimalPickerView_->setDataSource(nullptr);
}

platform::ui::Path QVDecimalsView::newMaskPath() {
    return PathBuilder()
        .moveTo({0, 0})
        .lineTo({kPickerFrame.width(), 0})
        .lineTo({kPickerFrame.width(), kPickerFrame.height()})
        .lineTo({0, kPickerFrame.height()})
        .close()
        .moveTo({kWindow.minX(), kWindow.minY()})
        .lineTo({kWindow.maxX(), kWindow.minY()})
        .lineTo({kWindow.maxX(), kWindow.maxY()})
        .lineTo({kWindow.minX(), kWindow.maxY()})
        .close()
        .build();
}

void QVDecimalsView::cancelAction() {
    if (delegate_) delegate_->didDismissDecimalsComponent();
}

void QVDecimalsView::doneAction() {
    // selectedRow(0) is the row of the only column. It equals the number of decimals because rows
    // are numbered from 0.
    if (delegate_) delegate_->didSelectDecimals(decimalPickerView_->selectedRow(0));
}

std::shared_ptr<platform::ui::View> QVDecimalsView::viewForRow(platform::ui::PickerView& picker, int row,
                                                               int /*component*/,
                                                               std::shared_ptr<platform::ui::View> reusing) {
    // A reused view is taken only if it is a label; anything else is replaced by a new one.
    auto label = std::dynamic_pointer_cast<Label>(reusing);
    if (!label) label = Label::create();
    label->setFrame({0, 0, picker.frame().width(), kRowViewHeight});
    label->setText(std::to_string(row));
    label->setTextAlignment(platform::ui::TextAlignment::Center);
    label->setTextColor(QVAppVisuals::preferencesDecimalsLabelTextColor());
    // The selected row gets its own background. didSelectRow reloads the wheel, so this is asked
    // again for every row and the colour moves with the selection.
    label->setBackgroundColor(row == picker.selectedRow(0)
                                  ? QVAppVisuals::preferencesDecimalsSelectedLabelBgColor()
                                  : QVAppVisuals::preferencesDecimalsLabelBgColor());
    return label;
}

void QVDecimalsView::didSelectRow(platform::ui::PickerView& picker, int /*row*/, int /*component*/) {
    // The highlight follows the selection.
    picker.reloadAllComponents();
}
