#include "app/settings/QVUnitsTableViewController.h"
#include "app/QVLocalized.h"

#include "app/settings/QVCustomTransparentToolbar.h"
#include "model/services/QVAppPreferences.h"
#include "model/units/QVConversionManager.h"
#include "platform/Alert.h"
#include "platform/Bundle.h"
#include "platform/UserDefaults.h"
#include "toolkit/images/QVIconImageManager.h"
#include "toolkit/images/QVImageLoader.h"
#include "toolkit/sounds/QVAppAudio.h"
#include "toolkit/visuals/QVAppVisuals.h"
#include "ui/DeviceProfile.h"
#include "ui/InterfaceOrientation.h"
#include "ui/controls/ImageView.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

using namespace platform::ui;

namespace {

// A category's name shrinks to fit down to this size (in points) before it is cut.
constexpr float kNameMinimumFontSize = 10;

platform::UserDefaults& defaults() {
    return platform::UserDefaults::standardUserDefaults();
}

// The category at a menu position (a damaged order reads as the default one, so every row holds a
// category), and its internal name, under which its menu flag is kept.
QVConversionUnitType categoryAt(int position) {
    const std::vector<QVConversionUnitType> order = QVAppPreferences::menuOrder();
    return position >= 0 && position < static_cast<int>(order.size()) ? order[static_cast<size_t>(position)]
                                                                      : QVConversionUnitTypeUnknown;
}
std::optional<std::string> nameOf(QVConversionUnitType type) {
    return QVConversionManager::sharedManager().internalNameForType(type);
}

// Whether the menu shows the category: its flag, or a store with too few flags filling the menu up.
bool isShown(QVConversionUnitType type) {
    const std::vector<QVConversionUnitType> shown = QVAppPreferences::favoriteUnits();
    return std::find(shown.begin(), shown.end(), type) != shown.end();
}

}  // namespace

QVUnitsTableViewController::QVUnitsTableViewController() = default;

QVUnitsTableViewController::~QVUnitsTableViewController() {
    if (tableView_) {
        tableView_->setDataSource(nullptr);
        tableView_->setDelegate(nullptr);
    }
}

void QVUnitsTableViewController::viewDidLoad() {
    const DeviceProfile& device = DeviceProfile::current();
    const bool landscape = platform::ui::isInterfaceLandscape();
    setContentSizeForViewInPopover({320, landscape ? 548.0f : 624.0f});
    const float height = !device.isTablet() ? 436 : landscape ? 548 : 555;
    View& root = view();
    root.setFrame({0, 0, 320, height});
    root.layer()->insertSublayer(QVAppVisuals::preferencesGradientBackgroundLayerWithFrame(root.bounds()), 0);
    // A holder that shows the view taller than the gradient (a pop-over) continues its last grey.
    root.setBackgroundColor(Color::white(0.1f));
    colorNormalIcon_ = QVAppVisuals::preferencesNormalIconColor();
    colorDisabledIcon_ = QVAppVisuals::preferencesDisabledIconColor();

    const Rect bounds = root.bounds();
    tableView_ =
        TableView::create({20, 20, bounds.width() - 40, bounds.height() - 40}, TableViewStyle::Plain);
    tableView_->setDelegate(this);
    tableView_->setDataSource(this);
    tableView_->setSeparatorColor(QVAppVisuals::preferencesTableViewSeparatorColor());
    tableView_->setBackgroundColor(QVAppVisuals::preferencesTableViewCellBackgroundColor());
    tableView_->setSeparatorStyle(TableViewCellSeparatorStyle::SingleLine);
    Layer& tableLayer = *tableView_->layer();
    tableLayer.setCornerRadius(10);
    tableLayer.setBorderColor(Color::black());
    tableLayer.setBorderWidth(1);
    tableView_->setClipsToBounds(true);
    checkmarkImage_ = QVImageLoader::sharedImageLoader().resourceImageExactlyNamed("CheckMark.png");
    tableView_->reloadData();
    root.addSubview(tableView_);

    toolbar_ = QVCustomTransparentToolbar::create({0, 0, 170, 44});
    toolbar_->setBarStyle(BarStyle::BlackTranslucent);
    auto selectAll = BarButtonItem::create(localized("BUTTON_SELECT_ALL"), BarButtonItemStyle::Done,
                                           [this](BarButtonItem&) { selectAllAction(); });
    reorderButton_ = BarButtonItem::create(localized("BUTTON_REORDER"), BarButtonItemStyle::Bordered,
                                           [this](BarButtonItem&) { reorderAction(); });
    selectAll->setIdentifier("categories.selectAll");
    reorderButton_->setIdentifier("categories.reorder");
    toolbar_->setItems({selectAll, reorderButton_}, false);
    navigationItem().setRightBarButtonItem(BarButtonItem::createWithCustomView(toolbar_));
}

int QVUnitsTableViewController::numberOfRows(TableView&, int) {
    return static_cast<int>(QVAppPreferences::allUnits().size());
}

std::shared_ptr<TableViewCell> QVUnitsTableViewController::cellForRow(TableView& table, IndexPath indexPath) {
    std::shared_ptr<TableViewCell> cell = table.dequeueReusableCell(kCellIdentifier);
    if (!cell) {
        cell = TableViewCell::create(TableViewCellStyle::Value1, kCellIdentifier);
        cell->textLabel().setFont(QVAppVisuals::preferencesFontOfSize(16));
        // A long name ("Consommation de carburant") shrinks to fit beside its icon and check mark.
        cell->textLabel().setAdjustsFontSizeToFitWidth(true);
        cell->textLabel().setMinimumFontSize(kNameMinimumFontSize);
        cell->textLabel().setBackgroundColor(QVAppVisuals::preferencesTableViewCellBackgroundColor());
        cell->setBackgroundColor(QVAppVisuals::preferencesTableViewCellBackgroundColor());
    }
    configureCell(*cell, indexPath);
    return cell;
}

void QVUnitsTableViewController::configureCell(TableViewCell& cell, IndexPath indexPath) const {
    const QVConversionUnitType type = categoryAt(indexPath.row);
    const std::optional<std::string> name = nameOf(type);
    const bool shown = name && isShown(type);
    const Color& color = shown ? colorNormalIcon_ : colorDisabledIcon_;
    cell.setSelectionStyle(TableViewCellSelectionStyle::None);
    cell.textLabel().setText(name ? QVConversionManager::sharedManager().labelForType(type) : std::string());
    cell.imageView().setImage(name ? QVIconImageManager::sharedManager().imageForIconNamed(
                                         "icon_" + *name, shown ? "PS" : "PD", color, false)
                                   : nullptr);
    cell.textLabel().setTextColor(color);
    cell.setAccessoryType(TableViewCellAccessoryType::None);
    cell.setAccessoryView(shown && checkmarkImage_ ? ImageView::create(checkmarkImage_) : nullptr);
}

void QVUnitsTableViewController::didSelectRow(TableView& table, IndexPath indexPath) {
    QVAppAudio::playTickSound();
    const QVConversionUnitType type = categoryAt(indexPath.row);
    const std::optional<std::string> name = nameOf(type);
    if (!name) return;  // a damaged position: nothing to show or hide
    const std::vector<QVConversionUnitType> favorites = QVAppPreferences::favoriteUnits();
    const bool shown = std::find(favorites.begin(), favorites.end(), type) != favorites.end();
    if (shown && static_cast<int>(favorites.size()) <= kMinimumShown) {
        platform::Alert::create(localized("PREFERENCES_WARNING"),
                                localized("PREFERENCES_MINIMUM_CONVERSIONS"), nullptr,
                                localized("BUTTON_CANCEL"))
            ->show();
        return;
    }
    // Those the menu shows to fill a store with too few flags become shown for good, as the list
    // showed them, before one changes.
    for (const QVConversionUnitType favorite : favorites)
        if (const auto favoriteName = nameOf(favorite)) defaults().setBool(true, *favoriteName);
    defaults().setBool(!shown, *name);
    defaults().synchronize();
    table.reloadData();
    tellDelegate();
}

void QVUnitsTableViewController::reorderAction() {
    const bool editing = !tableView_->isEditing();
    tableView_->setEditing(editing, false);
    reorderButton_->setTitle(localized(editing ? "BUTTON_DONE" : "BUTTON_REORDER"));
    reorderButton_->setStyle(editing ? BarButtonItemStyle::Done : BarButtonItemStyle::Bordered);
    if (editing) return;
    tableView_->reloadData();
    tellDelegate();
}

void QVUnitsTableViewController::moveRow(TableView&, IndexPath from, IndexPath to) {
    const int s = from.row;
    const int t = to.row;
    const int count = QVAppPreferences::kMenuPositions;
    if (s == t || s < 0 || t < 0 || s >= count || t >= count) return;
    // The whole order is read before any position is written, so none is overwritten before it moves.
    std::vector<QVConversionUnitType> order = QVAppPreferences::menuOrder();
    const auto moved = order.begin() + s;
    const auto target = order.begin() + t;
    if (s < t) {
        std::rotate(moved, moved + 1, target + 1);
    } else {
        std::rotate(target, moved, moved + 1);
    }
    // Each position that now holds another category is written: the ones between, and every one of a
    // damaged order, which the default order replaced.
    for (int position = 0; position < count; ++position) {
        const std::string key = QVAppPreferences::keyForConversionIndex(position);
        const QVConversionUnitType type = order[static_cast<size_t>(position)];
        if (defaults().objectForKey(key).readInteger() != type) defaults().setInteger(type, key);
    }
    defaults().synchronize();
}

void QVUnitsTableViewController::selectAllAction() {
    for (QVConversionUnitType type : QVAppPreferences::allUnits()) defaults().setBool(true, *nameOf(type));
    defaults().synchronize();
    tableView_->reloadData();
    tellDelegate();
}

void QVUnitsTableViewController::tellDelegate() {
    if (delegate_) delegate_->didChangePreferences();
}
