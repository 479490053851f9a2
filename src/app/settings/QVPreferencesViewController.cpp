/*
 * Runs the settings screen: a grouped table built from the static rows() list, with five switches
 * bound to stored boolean settings, a digits badge, the person's picture row and a footer of
 * sharing buttons. Row taps go through didSelectRow, by section and row, to pushed pages, sheets,
 * pickers, mail and tweet composers or web pages. Each service object is held in a member while
 * shown and has this as its delegate. When it finishes it is dismissed and freed through
 * releaseLater on the run loop's next pass. The destructor unhooks every delegate still set.
 * Changes reach the delegate at once on a tablet, and otherwise through backToMainView's flag.
 */
#include "app/settings/QVPreferencesViewController.h"
#include "app/AppNotifications.h"
#include "app/QVLocalized.h"

#include "app/QVMailNotice.h"
#include "app/QVScreen.h"
#include "app/settings/QVAboutApplicationViewController.h"
#include "app/settings/QVPersonPicture.h"
#include "app/settings/QVTorvenmarkTableHeaderView.h"
#include "app/settings/QVUnitsTableViewController.h"
#include "feedback/FC.h"
#include "model/services/QVAppPreferences.h"
#include "model/services/QVPreferenceKeys.h"
#include "model/services/QVServiceSettings.h"
#include "platform/Alert.h"
#include "platform/Bundle.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "platform/StringFormat.h"
#include "platform/UserDefaults.h"
#include "query/addressbook/QVContactsAddressBook.h"
#include "query/addressbook/VCardReader.h"
#include "toolkit/device/UIDeviceHardware.h"
#include "toolkit/images/QVImageLoader.h"
#include "toolkit/sounds/QVAppAudio.h"
#include "toolkit/visuals/QVAppVisuals.h"
#include "ui/Animation.h"
#include "ui/DeviceProfile.h"
#include "ui/controls/BarButtonItem.h"
#include "ui/controls/Button.h"
#include "ui/controls/Label.h"
#include "ui/present/Application.h"
#include "ui/present/Transition.h"
#include "ui/services/Photos.h"

#include <array>
#include <cmath>

using namespace platform::ui;

namespace {

// The maker's address for feedback by mail; a setting, so that a build for another maker changes it.
constexpr const char* kFeedbackMailRecipient = "feedback@qax.example.org";

// Reuse identifiers double as cell styles in cellForRow. kDefaultCell gets the plain style; the
// switch and number identifiers get Value1, whose detail label the digits badge uses.
constexpr const char* kDefaultCell = "defaultCellType";
constexpr const char* kSwitchCell = "switchCellType";
constexpr const char* kNumberCell = "numberCellType";
// Row texts shrink to fit down to this size (in points) before they are cut.
constexpr float kRowMinimumFontSize = 10;

// One row of the table: its text key, how the text sits, and its cell's reuse identifier.
struct Row {
    const char* key;
    // Set for every row of the application and review sections, whose texts sit centred.
    bool centred;
    const char* identifier;
};

// One title per section, in the order of rows(). viewForHeader checks the section's range before
// indexing.
constexpr std::array<const char*, QVPreferencesViewController::kSectionCount> kHeaderKeys = {
    "PREFERENCES_APPLICATION", "PREFERENCES_GENERAL", "PREFERENCES_CURRENCIES", "PREFERENCES_KEYBOARD",
    "PREFERENCES_REVIEW"};

// Built once, on the first call. The section and row positions here are what configureCell and
// didSelectRow test, so moving a row means changing those switches to match.
const std::vector<std::vector<Row>>& rows() {
    static const std::vector<std::vector<Row>> table = {
        {{"ABOUT_APPLICATION", true, kDefaultCell},
         {"ABOUT_DIRECTFEEDBACK", true, kDefaultCell},
         {"ABOUT_EMAILFEEDBACK", true, kDefaultCell},
         {"ABOUT_WEBSITE", true, kDefaultCell}},
        {{"PREFERENCES_CONVERSION_TYPES", false, kDefaultCell},
         {"PREFERENCES_SOUNDS", false, kSwitchCell},
         {"PREFERENCES_DECIMAL_PLACES", false, kNumberCell},
         {"PREFERENCES_NORMALIZE_INPUT", false, kSwitchCell}},
        {{"PREFERENCES_PICTURE", false, kDefaultCell}},
        {{"PREFERENCES_EXT_KEYBOARD", false, kSwitchCell},
         {"PREFERENCES_FRESH_KEYBOARD", false, kSwitchCell}},
        {{"ABOUT_ITUNES", true, kDefaultCell}, {"ABOUT_CRITIC", true, kDefaultCell}},
    };
    return table;
}

// Null for a section or row outside the table. Callers then fall back to the default identifier or
// a blank cell.
const Row* rowAt(IndexPath indexPath) {
    const auto& table = rows();
    if (indexPath.section < 0 || indexPath.section >= static_cast<int>(table.size())) return nullptr;
    const auto& section = table[indexPath.section];
    if (indexPath.row < 0 || indexPath.row >= static_cast<int>(section.size())) return nullptr;
    return &section[indexPath.row];
}

// The people of the address book's folder of vCards, with the pictures their cards give.
class AddressBookPeople : public ContactsProvider {
public:
    // Reads the contacts folder afresh at each call. Cards not of the individual kind are skipped,
    // and each photo is moved out of its card, which is not used afterwards.
    std::vector<Person> people() const override {
        std::vector<Person> people;
        const QVContactsAddressBook book(nullptr);
        for (auto& card : addressbook::readVCardFolder(book.contactsFolder())) {
            if (card.kind != addressbook::VCardContact::Kind::Individual) continue;
            people.push_back({QVContactsAddressBook::displayName(card), std::move(card.photo)});
        }
        return people;
    }
    // The same folder that people() reads.
    std::filesystem::path folder() const override { return QVContactsAddressBook(nullptr).contactsFolder(); }
};

// The settings screen's view: it keeps the gradient and the table over its whole bounds.
class PreferencesView : public View {
public:
    std::function<void()> onLayout;
    // Layout is handed to the controller, which holds the background, header and table that need
    // placing.
    void layoutSubviews() override {
        if (onLayout) onLayout();
    }
};

// A plain screen around a service's sheet (a picker, the mail or tweet sheet), to show it modally.
std::shared_ptr<ViewController> screenFor(std::shared_ptr<View> sheet) {
    auto screen = std::make_shared<ViewController>();
    screen->setView(std::move(sheet));
    return screen;
}

// The digits sheet slides away on its own and may outlast the screen: its picker reports no more.
void silenceDecimalsPicker(ActionSheet& sheet) {
    // Looks only at the sheet's direct subviews, which is where showDecimalsSheet puts the picker.
    for (const auto& subview : sheet.subviews())
        if (auto* picker = dynamic_cast<QVDecimalsView*>(subview.get())) picker->setDelegate(nullptr);
}

// A service object ends inside its own callback: it goes on the main loop's next pass.
template <class T>
void releaseLater(T& owned) {
    // The member is emptied at once, and its object is kept alive by the queued no-op task until
    // that task is done with, after the callback that asked for the release has returned. Works
    // for unique and shared members alike.
    if (owned) platform::RunLoop::current().perform([keep = std::shared_ptr(std::move(owned))] {});
}

}  // namespace

QVPreferencesViewController::QVPreferencesViewController() = default;

// Objects handed to releaseLater live on until the loop's next pass. So every handle to this
// screen held by the table, digits picker, picture sheet, pop-overs, pickers and composers is
// cleared here.
QVPreferencesViewController::~QVPreferencesViewController() {
    if (theTableView_) {
        theTableView_->setDataSource(nullptr);
        theTableView_->setDelegate(nullptr);
    }
    if (theActionSheet_) silenceDecimalsPicker(*theActionSheet_);
    if (pictureSheet_) pictureSheet_->setDelegate(nullptr);
    for (auto* popover : {addressBookPopover_.get(), imagePickerPopover_.get()})
        if (popover) popover->setDelegate(nullptr);
    if (peoplePicker_) peoplePicker_->setPeoplePickerDelegate(nullptr);
    if (imagePicker_) imagePicker_->setDelegate(nullptr);
    if (mailComposer_) mailComposer_->setMailComposeDelegate(nullptr);
    if (tweetComposer_) tweetComposer_->setCompletionHandler({});
    // The navigation delegate is cleared only when it is this screen, leaving any other owner's
    // delegate in place.
    if (NavigationController* navigation = navigationController();
        navigation && navigation->delegate() == this)
        navigation->setDelegate(nullptr);
}

// ---------------------------------------------------------------- building the screen

void QVPreferencesViewController::viewDidLoad() {
    const bool tablet = QVScreen::isTablet();
    // The phone uses its fixed height; a tablet uses the height for its current orientation.
    const float height =
        tablet ? (QVScreen::isPortrait() ? kTabletPortraitHeight : kTabletLandscapeHeight) : kPhoneHeight;
    auto root = std::make_shared<PreferencesView>();
    root->setFrame({0, 0, kWidth, height});
    root->onLayout = [this] { layOut(); };
    root->setIdentifier("preferences");
    setView(root);

    // Inserted at index 0, so the gradient lies beneath the table that is added later.
    background_ = QVAppVisuals::preferencesGradientBackgroundLayerWithFrame(root->frame());
    root->layer()->insertSublayer(background_, 0);

    theTableView_ = TableView::create(root->bounds(), TableViewStyle::Grouped);
    theTableView_->setIdentifier("preferences.table");
    theTableView_->setDelegate(this);
    theTableView_->setDataSource(this);
    theTableView_->setBackgroundColor(QVAppVisuals::preferencesTableViewBackgroundColor());
    theTableView_->setSeparatorColor(QVAppVisuals::preferencesTableViewSeparatorColor());
    theTableView_->setSeparatorStyle(TableViewCellSeparatorStyle::SingleLine);

    // Above the first section: seen only when the table is pulled down.
    torvenmarkHeaderView_ = QVTorvenmarkTableHeaderView::create({0, -50, root->bounds().width(), 50});
    theTableView_->addSubview(torvenmarkHeaderView_);

    // Each switch is made once, set from its stored value at this moment, and reused as the
    // accessory view of whichever cell shows its row.
    soundsSwitch_ =
        makeSwitch(kQVSoundsKey, "preferences.sounds", &QVPreferencesViewController::updateSounds);
    internetUpdatesSwitch_ = makeSwitch(kQVInternetUpdatesKey, "preferences.internetUpdates",
                                        &QVPreferencesViewController::updateInternetUpdates);
    normalizeInputSwitch_ = makeSwitch(kQVNormalizeInputKey, "preferences.normalizeInput",
                                       &QVPreferencesViewController::updateNormalizeInput);
    extendedKeyboardSwitch_ = makeSwitch(kQVExtendedKeyboardKey, "preferences.extendedKeyboard",
                                         &QVPreferencesViewController::updateExtendedKeyboard);
    freshKeyboardStyleSwitch_ = makeSwitch(kQVFreshKeyboardStyleKey, "preferences.freshKeyboardStyle",
                                           &QVPreferencesViewController::updateKeyboardStyle);

    theTableView_->reloadData();
    root->addSubview(theTableView_);

    navigationItem().setTitle(localized("PREFERENCES_TITLE"));
    if (!tablet) {
        auto back = BarButtonItem::create(localized("PREFERENCES_BACK_BUTTON"), BarButtonItemStyle::Plain,
                                          [this](BarButtonItem&) { backToMainView(); });
        back->setIdentifier("preferences.back");
        navigationItem().setLeftBarButtonItem(back);
        // Flipped in over the main screen, the settings go back as their Back does (a tablet's pop-over
        // closes on its own).
        view().setEscapeAction([this] { backToMainView(); });
    }
    if (NavigationController* navigation = navigationController()) {
        navigation->navigationBar().setBarStyle(BarStyle::Black);
        // Takes the navigation delegate only when no one else holds it. didShowViewController then
        // reloads the table whenever a page shows, such as this screen coming back from a pushed
        // page.
        if (navigation->delegate() == nullptr) navigation->setDelegate(this);
    }
}

void QVPreferencesViewController::layOut() {
    const Rect bounds = view().bounds();
    if (background_) background_->setFrame(bounds);
    if (torvenmarkHeaderView_) torvenmarkHeaderView_->setFrame({0, -50, bounds.width(), 50});
    if (!theTableView_) return;
    // The width is compared before the new frame is set. A table 320 wide put into a 400-wide view
    // reloads; a change of height alone does not.
    const bool widthChanged = theTableView_->frame().width() != bounds.width();
    theTableView_->setFrame(bounds);
    // Headers and the footer's buttons are placed for the width: a new one (the screen set in a
    // pop-over) places them again.
    if (widthChanged) theTableView_->reloadData();
}

std::shared_ptr<Switch> QVPreferencesViewController::makeSwitch(
    const char* key, const char* identifier, void (QVPreferencesViewController::*action)(Switch&)) {
    auto control = Switch::create();
    control->setIdentifier(identifier);
    control->layer()->setBorderColor(QVAppVisuals::preferencesSwitchBorderColor());
    control->layer()->setBorderWidth(1);
    control->layer()->setCornerRadius(4);
    control->setOn(platform::UserDefaults::standardUserDefaults().boolForKey(key));
    control->addTarget(this, kControlEventValueChanged,
                       [this, action](Control& sender) { (this->*action)(static_cast<Switch&>(sender)); });
    return control;
}

void QVPreferencesViewController::viewWillAppear(bool) {
    // Asks for the pop-over's size at each appearance, so turning the tablet between showings is
    // taken up.
    setContentSizeForViewInPopover(
        {kWidth, QVScreen::isPortrait() ? kTabletPortraitHeight : kTabletLandscapeHeight});
}

TableView& QVPreferencesViewController::tableView() {
    // view() is called so the screen is loaded, which is where theTableView_ is made, before it is
    // dereferenced.
    view();
    return *theTableView_;
}

// ---------------------------------------------------------------- the table

int QVPreferencesViewController::numberOfRows(TableView&, int section) {
    const auto& table = rows();
    // Zero rows for a section outside the table.
    return section >= 0 && section < static_cast<int>(table.size()) ? static_cast<int>(table[section].size())
                                                                    : 0;
}

std::string QVPreferencesViewController::reuseIdentifierForRow(IndexPath indexPath) {
    const Row* row = rowAt(indexPath);
    // An index outside the table gets the default identifier.
    return row ? row->identifier : kDefaultCell;
}

std::shared_ptr<TableViewCell> QVPreferencesViewController::cellForRow(TableView& table,
                                                                       IndexPath indexPath) {
    const std::string identifier = reuseIdentifierForRow(indexPath);
    std::shared_ptr<TableViewCell> cell = table.dequeueReusableCell(identifier);
    if (!cell) {
        // Chosen only for a new cell. A given identifier always maps to the same style, so a
        // dequeued cell already has the right one.
        const TableViewCellStyle style = identifier == kDefaultCell         ? TableViewCellStyle::Default
                                         : identifier == "subtitleCellType" ? TableViewCellStyle::Subtitle
                                                                            : TableViewCellStyle::Value1;
        cell = TableViewCell::create(style, identifier);
        // Set once per cell; whatever differs by row is reset and set again in configureCell.
        cell->setSelectionStyle(TableViewCellSelectionStyle::None);
        cell->setBackgroundColor(QVAppVisuals::preferencesTableViewCellBackgroundColor());
        Label& text = cell->textLabel();
        text.setFont(QVAppVisuals::preferencesFontOfSize(16));
        text.setBackgroundColor(QVAppVisuals::preferencesTableViewCellBackgroundColor());
        text.setTextColor(QVAppVisuals::preferencesTableViewCellTextColor());
    }
    configureCell(*cell, indexPath);
    return cell;
}

void QVPreferencesViewController::configureCell(TableViewCell& cell, IndexPath indexPath) {
    // Each of these is reset because one identifier serves several rows. The picture row and the
    // about rows share kDefaultCell, so a dequeued cell may carry centred text, an image, an
    // accessory or the picture's wobble.
    cell.setAccessoryType(TableViewCellAccessoryType::None);
    cell.setAccessoryView(nullptr);
    cell.textLabel().setTextAlignment(TextAlignment::Left);
    cell.textLabel().setNumberOfLines(1);
    // A long text beside a switch ("Décomposer les valeurs") shrinks to fit its row.
    cell.textLabel().setAdjustsFontSizeToFitWidth(true);
    cell.textLabel().setMinimumFontSize(kRowMinimumFontSize);
    cell.imageView().setImage(nullptr);
    cell.imageView().layer()->removeAnimation("transform.rotation.z");
    const Row* row = rowAt(indexPath);
    // An index outside the table leaves the cell in its reset state, with no text.
    if (!row) return;
    cell.setIdentifier(std::string("preferences.row.") + row->key);
    cell.textLabel().setText(localized(row->key));
    if (row->centred) cell.textLabel().setTextAlignment(TextAlignment::Center);

    switch (indexPath.section) {
        case kGeneralSection:
            // Row 0 opens the category list and row 2 is the digits row. Rows 1 and 3 carry the
            // sounds and normalize-input switches.
            if (indexPath.row == 0) cell.setAccessoryType(TableViewCellAccessoryType::DisclosureIndicator);
            if (indexPath.row == 1) cell.setAccessoryView(soundsSwitch_);
            if (indexPath.row == 3) cell.setAccessoryView(normalizeInputSwitch_);
            // The check skips the badge on a cell that has no detail label.
            if (indexPath.row == 2 && cell.detailTextLabel()) {
                Label& badge = *cell.detailTextLabel();
                const auto digits =
                    platform::UserDefaults::standardUserDefaults().integerForKey(kQVNumberOfDigitsKey);
                // The spaces pad the text inside the bordered badge: 2 decimals show as "   2   ".
                badge.setText("   " + std::to_string(digits) + "   ");
                badge.setBackgroundColor(QVAppVisuals::preferencesDecimalsBackgroundColor());
                badge.setFont(QVAppVisuals::preferencesFontOfSize(16));
                badge.setTextColor(Color::white(1));
                badge.layer()->setBorderWidth(2);
                badge.layer()->setBorderColor(QVAppVisuals::preferencesDecimalsBorderColor());
                badge.layer()->setCornerRadius(4);
            }
            break;
        case kCurrenciesSection: {
            cell.textLabel().setNumberOfLines(3);
            std::shared_ptr<Image> person;
            // Decoded no larger than the row shows it.
            const int side = static_cast<int>(
                std::lround(kPersonPictureSide * platform::ui::DeviceProfile::current().screenScale()));
            // The size asked for is in pixels: kPersonPictureSide points times the screen scale,
            // rounded, so a scale of 2 asks for twice the side. No stored picture, or one that
            // does not decode, leaves the row without an image.
            if (auto bytes = QVAppPreferences::personImage()) person = decodePhoto(*bytes, nullptr, side);
            if (person) {
                cell.imageView().setImage(QVAppVisuals::framedImageFromUIImage(
                    person, {kPersonPictureSide, kPersonPictureSide}, {100, 100}, 4, true));
            }
            // The wobble is added whether or not a picture was set.
            pulseAnimationForLayer(*cell.imageView().layer());
            break;
        }
        case kKeyboardSection:
            cell.setAccessoryView(indexPath.row == 0 ? extendedKeyboardSwitch_ : freshKeyboardStyleSwitch_);
            break;
        default:
            break;
    }
}

std::optional<float> QVPreferencesViewController::heightForRow(TableView&, IndexPath indexPath) {
    // Only the picture section's rows use the taller height.
    return indexPath.section == kCurrenciesSection ? kPictureRowHeight : kRowHeight;
}

std::optional<float> QVPreferencesViewController::heightForFooter(TableView&, int section) {
    // Every section but the review one, which holds the sharing buttons, gets a zero footer
    // height.
    return section == kReviewSection ? kFooterHeight : 0.0f;
}

std::shared_ptr<View> QVPreferencesViewController::viewForHeader(TableView& table, int section) {
    if (section < 0 || section >= kSectionCount) return nullptr;
    // The table's width: the view's may be ahead of it while a container resizes the screen.
    const Rect frame{0, 0, table.bounds().width(), kHeaderHeight};
    auto header = View::create(frame);
    header->setBackgroundColor(QVAppVisuals::preferencesTableViewHeaderBackgroundColor());
    // Inset like the grouped rows below it, so that the text does not touch the screen's edge.
    auto label = Label::create(frame.insetBy(10, 0));
    label->setBackgroundColor(QVAppVisuals::preferencesTableViewHeaderBackgroundColor());
    label->setTextColor(QVAppVisuals::preferencesTableViewHeaderTextColor());
    label->setFont(QVAppVisuals::preferencesBoldFontOfSize(15));
    label->setText(localized(kHeaderKeys[section]));
    label->setIdentifier(std::string("preferences.header.") + kHeaderKeys[section]);
    header->addSubview(label);
    return header;
}

std::shared_ptr<View> QVPreferencesViewController::viewForFooter(TableView& table, int section) {
    if (section != kReviewSection) return nullptr;
    const float width = table.bounds().width();
    auto footer = View::create({0, 0, width, kFooterHeight});
    footer->setBackgroundColor(QVAppVisuals::preferencesTableViewFooterBackgroundColor());
    struct FooterButton {
        float x;
        const char* image;
        const char* label;
        const char* identifier;
        void (QVPreferencesViewController::*action)();
    };
    // Three 40-point buttons sit across the footer. For a 320-wide table half is 160, and the
    // buttons sit at x 55, 140 and 215: the middle one centred at 160, the outer ones at 75 and
    // 235.
    const float half = width / 2;
    const FooterButton buttons[] = {
        {(half - 50) / 2, "social-email", "TELL_FRIEND_BUTTON_TITLE", "preferences.tellFriend",
         &QVPreferencesViewController::aboutTellFriend},
        {half - 20, "social-twitter", "TWITTER_BUTTON_TITLE", "preferences.tweet",
         &QVPreferencesViewController::twitterPageAction},
        {half + (half - 50) / 2, "social-facebook", "FACEBOOK_BUTTON_TITLE", "preferences.social",
         &QVPreferencesViewController::facebookPageAction},
    };
    for (const FooterButton& spec : buttons) {
        auto button = Button::create(ButtonType::Custom, {spec.x, 2, 40, 40});
        button->setImage(QVImageLoader::sharedImageLoader().resourceImageNamed(spec.image, "png", true));
        button->setAccessibilityLabel(localized(spec.label));
        button->setIdentifier(spec.identifier);
        button->addTarget(this, kControlEventTouchUpInside,
                          [this, action = spec.action](Control&) { (this->*action)(); });
        footer->addSubview(button);
    }
    return footer;
}

void QVPreferencesViewController::didSelectRow(TableView&, IndexPath indexPath) {
    // The tick plays for every tapped row, including switch rows and rows with no action here.
    QVAppAudio::playTickSound();
    switch (indexPath.section) {
        case kApplicationSection:
            if (indexPath.row == 0) showAbout();
            if (indexPath.row == 1) showFeedback();
            if (indexPath.row == 2) sendFeedbackMail();
            if (indexPath.row == 3) aboutWebSiteAction();
            break;
        case kGeneralSection:
            if (indexPath.row == 0) showCategoryList();
            if (indexPath.row == 2) showDecimalsSheet();
            break;
        case kCurrenciesSection:
            // Any row of this section opens the sheet; the section has one row.
            showPictureSheet();
            break;
        case kReviewSection:
            if (indexPath.row == 0) reviewPageAction();
            if (indexPath.row == 1) runCriticDialog();
            break;
        default:
            break;
    }
}

void QVPreferencesViewController::didShowViewController(NavigationController&, ViewController&, bool) {
    // Runs after any page shows, so settings changed on a pushed page are redrawn when the screen
    // comes back.
    if (theTableView_) theTableView_->reloadData();
}

void QVPreferencesViewController::pulseAnimationForLayer(Layer& layer) {
    // Eight rotation values: two swings each way, the second smaller, then four at rest. The
    // animation reverses, repeats without end, and uses the key that configureCell removes on
    // reuse.
    KeyframeAnimation wobble("transform.rotation.z");
    wobble.setValues({LayerValue(-0.0698132), LayerValue(0.0698132), LayerValue(-0.0349066),
                      LayerValue(0.0349066), LayerValue(0.0), LayerValue(0.0), LayerValue(0.0),
                      LayerValue(0.0)});
    wobble.setDuration(0.75);
    wobble.setAutoreverses(true);
    wobble.setRepeatCount(INFINITY);
    wobble.setRemovedOnCompletion(true);
    layer.addAnimation(wobble, "transform.rotation.z");
}

// ---------------------------------------------------------------- leaving, category list

void QVPreferencesViewController::backToMainView() {
    // A tablet ticks as other taps do; the phone plays the settings' own sound.
    if (QVScreen::isTablet())
        QVAppAudio::playTickSound();
    else
        QVAppAudio::playPreferencesSound();
    // didChangePreferences_ tells whether anything changed while the screen was up.
    if (delegate_) delegate_->preferencesViewControllerDidFinish(*this, didChangePreferences_);
}

void QVPreferencesViewController::didChangePreferences() {
    // On a tablet the delegate hears each change as it comes; on a phone it learns only from the
    // flag when the screen is left.
    if (QVScreen::isTablet() && delegate_) delegate_->didChangePreferences();
    didChangePreferences_ = true;
}

// ---------------------------------------------------------------- switches

namespace {
void storeSwitch(const Switch& sender, const char* key) {
    auto& defaults = platform::UserDefaults::standardUserDefaults();
    defaults.setBool(sender.isOn(), key);
    // Written through at once, every time a switch changes.
    defaults.synchronize();
}
}  // namespace

void QVPreferencesViewController::updateSounds(Switch& sender) {
    storeSwitch(sender, kQVSoundsKey);
}

void QVPreferencesViewController::updateNormalizeInput(Switch& sender) {
    storeSwitch(sender, kQVNormalizeInputKey);
}

void QVPreferencesViewController::updateExtendedKeyboard(Switch& sender) {
    storeSwitch(sender, kQVExtendedKeyboardKey);
}

void QVPreferencesViewController::updateKeyboardStyle(Switch& sender) {
    storeSwitch(sender, kQVFreshKeyboardStyleKey);
}

void QVPreferencesViewController::updateInternetUpdates(Switch& sender) {
    storeSwitch(sender, kQVInternetUpdatesKey);
}

// ---------------------------------------------------------------- digits

void QVPreferencesViewController::showDecimalsSheet() {
    // The title's empty lines make room for the picker inside the sheet.
    theActionSheet_ = ActionSheet::create(std::string(14, '\n'), nullptr, std::nullopt, std::nullopt);
    theActionSheet_->setActionSheetStyle(PanelStyle::BlackOpaque);
    // A fresh picker each time: it opens on the number stored now.
    auto picker = QVDecimalsView::create({0, 0, view().bounds().width(), 260});
    picker->setIdentifier("preferences.decimals");
    picker->setDelegate(this);
    theActionSheet_->addSubview(picker);
    theActionSheet_->showInView(view());
    // The sheet has no Cancel button: Escape closes it as the picker's own way out does.
    theActionSheet_->setEscapeAction([weak = weak_from_this()] {
        // The weak pointer keeps the sheet from holding this screen; once the screen is gone,
        // Escape does nothing.
        if (auto self = std::static_pointer_cast<QVPreferencesViewController>(weak.lock()))
            self->closeDecimalsSheet();
    });
}

void QVPreferencesViewController::didSelectDecimals(int decimals) {
    auto& defaults = platform::UserDefaults::standardUserDefaults();
    // Stored first, so the reload shows the new badge and listeners to the notification read the
    // new value. The sheet closes in between.
    defaults.setInteger(decimals, kQVNumberOfDigitsKey);
    defaults.synchronize();
    if (theTableView_) theTableView_->reloadData();
    closeDecimalsSheet();
    platform::NotificationCenter::defaultCenter().post(kQVNumberOfDigitsDidChangeNotification);
}

void QVPreferencesViewController::didDismissDecimalsComponent() {
    closeDecimalsSheet();
}

void QVPreferencesViewController::closeDecimalsSheet() {
    // A second call, such as Escape after Done, finds the member already emptied and returns.
    if (!theActionSheet_) return;
    theActionSheet_->dismissWithClickedButtonIndex(0, true);
    silenceDecimalsPicker(*theActionSheet_);
    // The member is emptied now, so showDecimalsSheet can make a new sheet at once.
    releaseLater(theActionSheet_);
}

// ---------------------------------------------------------------- the picture

void QVPreferencesViewController::showPictureSheet() {
    // The sheet's buttons are matched by index in actionSheetClickedButtonAtIndex through the
    // restore, address-book and photo-library constants.
    pictureSheet_ =
        ActionSheet::create(localized("PREFERENCES_GET_A_PICTURE"), this, localized("BUTTON_CANCEL"),
                            localized("BUTTON_RESTORE_DEFAULT"),
                            {localized("BUTTON_ADDRESS_BOOK"), localized("BUTTON_PHOTO_LIBRARY")});
    pictureSheet_->setActionSheetStyle(PanelStyle::BlackTranslucent);
    pictureSheet_->showInView(view());
}

void QVPreferencesViewController::actionSheetClickedButtonAtIndex(ActionSheet& sheet, int index) {
    // Taps from any sheet other than the picture sheet are ignored.
    if (&sheet != pictureSheet_.get()) return;
    switch (index) {
        case kRestoreDefaultButton:
            loadingPicFromDefault();
            break;
        case kAddressBookButton:
            loadingPicFromAddressBook();
            break;
        case kPhotoLibraryButton:
            loadingPicFromPhotoLibrary();
            break;
        default:
            break;
    }
}

void QVPreferencesViewController::loadingPicFromDefault() {
    // Clears the stored picture; on reload nothing is decoded and the row shows no image.
    QVAppPreferences::setPersonImageData(std::nullopt);
    if (theTableView_) theTableView_->reloadData();
}

void QVPreferencesViewController::loadingPicFromAddressBook() {
    // A fresh picker over the address book's folder of cards, replacing any earlier one held here.
    peoplePicker_ = std::make_unique<PeoplePickerNavigationController>(std::make_shared<AddressBookPeople>());
    peoplePicker_->setBarStyleBlack(true);
    // The picker decodes the picture chosen, off the main thread, at the size kept.
    peoplePicker_->setPictureSideNeeded(QVPersonPicture::kLongestSide);
    peoplePicker_->setPeoplePickerDelegate(this);
    presentPicker(peoplePicker_->view(), addressBookPopover_);
}

void QVPreferencesViewController::loadingPicFromPhotoLibrary() {
    imagePicker_ = std::make_unique<ImagePickerController>();
    imagePicker_->setDelegate(this);
    imagePicker_->setAllowsEditing(true);
    // The photo is handed over no larger than the side that is kept.
    imagePicker_->setPhotoSideNeeded(QVPersonPicture::kLongestSide);
    presentPicker(imagePicker_->view(), imagePickerPopover_);
}

void QVPreferencesViewController::presentPicker(std::shared_ptr<View> pickerView,
                                                std::shared_ptr<PopoverController>& popover) {
    // A tablet shows the picker in a pop-over held in the caller's member. The phone presents it
    // modally and keeps its screen for dismissPicker.
    auto screen = screenFor(std::move(pickerView));
    if (QVScreen::isTablet()) {
        // A square as wide as the settings.
        screen->setContentSizeForViewInPopover({kWidth, kWidth});
        popover = PopoverController::create(screen);
        popover->setDelegate(this);
        // Above the settings where there is room for it; in landscape the settings reach the top of
        // the window, and it goes beside them rather than squeezed into the strip above.
        popover->presentFromRect(
            {0, 0, 320, 320}, view(),
            kPopoverArrowDirectionDown | kPopoverArrowDirectionLeft | kPopoverArrowDirectionRight, true);
        return;
    }
    pickerScreen_ = screen;
    presentModalViewController(screen, true);
}

void QVPreferencesViewController::dismissPicker(std::shared_ptr<PopoverController>& popover) {
    if (popover) {
        // The pop-over is unhooked before its release, so nothing more from it reaches this
        // screen. The reload afterwards shows a picture just kept.
        popover->dismiss(true);
        popover->setDelegate(nullptr);
        releaseLater(popover);
    } else if (pickerScreen_) {
        pickerScreen_->dismissModalViewController(true);
        pickerScreen_.reset();
    }
    if (theTableView_) theTableView_->reloadData();
}

bool QVPreferencesViewController::shouldContinueAfterSelectingPerson(PeoplePickerNavigationController& picker,
                                                                     const Person& person) {
    // Only a picture that decoded comes (a card's bytes are outside input); one that cannot be kept is
    // said in the picker, which stays for another choice.
    if (person.picture && !QVPersonPicture::store(personCopyImageData(person), *person.picture)) {
        picker.showNotice(localized("PREFERENCES_PICTURE_NOT_KEPT"));
        return false;
    }
    // A person without a picture also closes the picker, changing nothing.
    dismissPicker(addressBookPopover_);
    releaseLater(peoplePicker_);
    // Returns false in both outcomes, so the picker never goes on to the person's details; closing
    // is done here instead.
    return false;
}

void QVPreferencesViewController::peoplePickerNavigationControllerDidCancel(
    PeoplePickerNavigationController&) {
    dismissPicker(addressBookPopover_);
    releaseLater(peoplePicker_);
}

void QVPreferencesViewController::didFinishPickingMedia(ImagePickerController& picker,
                                                        const ImagePickerMediaInfo& info) {
    // No edited image means nothing to keep, and the picker closes as on success. The edited image
    // is the one used because editing is allowed.
    if (info.editedImage && !QVPersonPicture::store(*info.editedImage)) {
        picker.showNotice(localized("PREFERENCES_PICTURE_NOT_KEPT"));
        return;
    }
    dismissPicker(imagePickerPopover_);
    releaseLater(imagePicker_);
}

void QVPreferencesViewController::imagePickerControllerDidCancel(ImagePickerController&) {
    dismissPicker(imagePickerPopover_);
    releaseLater(imagePicker_);
}

void QVPreferencesViewController::popoverControllerDidDismissPopover(PopoverController& popover) {
    // A tap outside closed a picker's pop-over: the picker goes with it.
    if (&popover == addressBookPopover_.get()) {
        releaseLater(addressBookPopover_);
        releaseLater(peoplePicker_);
    } else if (&popover == imagePickerPopover_.get()) {
        releaseLater(imagePickerPopover_);
        releaseLater(imagePicker_);
    }
}

// ---------------------------------------------------------------- feedback, sharing, web pages

ViewController& QVPreferencesViewController::modalPresenter() {
    // On a tablet the settings are a pop-over over the main screen: a sheet the main screen presented
    // would lie under it, so the sheet opens inside, as the feedback composer does.
    ViewController* presenter = QVScreen::isTablet() ? nullptr : dynamic_cast<ViewController*>(delegate_);
    if (presenter == nullptr) presenter = navigationController();
    // Then walks to the topmost screen presented from the chosen one, so the sheet opens above
    // everything already shown.
    if (presenter == nullptr) presenter = this;
    while (presenter->modalViewController() != nullptr) presenter = presenter->modalViewController();
    return *presenter;
}

void QVPreferencesViewController::openURL(const std::string& url) {
    // Does nothing when there is no application object.
    if (Application* application = Application::shared()) application->openURL(url);
}

void QVPreferencesViewController::showFeedback() {
    // Without a tracker the composer would queue the text for ever and thank the person all the same.
    if (!FC::instance().url()) {
        platform::Alert::create(localized("FEEDBACK_NOT_SET_UP_TITLE"),
                                localized("FEEDBACK_NOT_SET_UP_MESSAGE"), nullptr, localized("BUTTON_OK"))
            ->show();
        return;
    }
    auto screen = FC::instance().viewController();
    if (!screen) return;  // no feedback screens in this program
    presentModalViewController(screen, true);
}

void QVPreferencesViewController::sendFeedbackMail() {
    if (!MailComposeViewController::canSendMail()) {
        platform::Alert::create(localized("SHARE_INFORMATION"), localized("SHARE_NO_EMAIL"), nullptr,
                                localized("BUTTON_OK"))
            ->show();
        return;
    }
    // A bundle without the version key gives an empty version in the subject.
    const std::string version = platform::Bundle::mainBundle().infoString("CFBundleVersion").value_or("");
    const std::string subject =
        platform::formatStringsTableText(localized("ABOUT_FEEDBACK_TITLE"), {version});
    // The machine name is escaped because the body is passed on as markup.
    const std::string body =
        platform::formatStringsTableText(localized("ABOUT_FEEDBACK_BODY_MESSAGE"),
                                         {platform::escapedMarkupText(UIDeviceHardware::machineName())});
    // The recipient is looked up through QVServiceSettings, with kFeedbackMailRecipient as the
    // last argument to fall back on.
    displayComposerSheetWithSubject(
        subject, body,
        QVServiceSettings::stringForKey("FeedbackMailRecipient", "QV_FEEDBACK_MAIL", kFeedbackMailRecipient),
        kMailPurposeSupport);
}

void QVPreferencesViewController::aboutTellFriend() {
    const std::string subject = localized(QVScreen::isTablet() ? "ABOUT_EMAILFEEDBACK_TITLE_IPAD"
                                                               : "ABOUT_EMAILFEEDBACK_TITLE_IPHONE");
    const std::string body = platform::formatStringsTableText(
        localized("ABOUT_TELLFRIEND_MSG"), {platform::escapedMarkupText(localized("APPLICATION_URL"))});
    // Subject and body are built before the check but are used only when mail can be sent.
    if (!MailComposeViewController::canSendMail()) {
        platform::Alert::create(localized("SHARE_INFORMATION"), localized("SHARE_NO_EMAIL"), nullptr,
                                localized("BUTTON_OK"))
            ->show();
        return;
    }
    displayComposerSheetWithSubject(subject, body, std::nullopt, kMailPurposeFriend);
}

void QVPreferencesViewController::displayComposerSheetWithSubject(const std::string& subject,
                                                                  const std::string& body,
                                                                  const std::optional<std::string>& to,
                                                                  const char* purpose) {
    // Each call makes a new composer, dropping any earlier one held here.
    mailComposer_ = std::make_shared<MailComposeViewController>();
    mailComposer_->setMailComposeDelegate(this);
    mailComposer_->setPurpose(purpose);
    mailComposer_->setSubject(subject);
    mailComposer_->setMessageBody(body, true);
    // A recipient that is refused is logged, and the composer still opens without it.
    if (to && !mailComposer_->setToRecipients({*to}))
        platform::log(platform::LogLevel::Warning,
                      "settings: the feedback mail's recipient is not an address");
    // A mail of the same kind left unsent comes back as a draft, or is offered beside this one.
    mailComposer_->takeUpOrOfferDraft();
    mailScreen_ = screenFor(mailComposer_->view());
    mailScreen_->setModalTransitionStyle(ModalTransitionStyle::CrossDissolve);
    modalPresenter().presentModalViewController(mailScreen_, true);
}

void QVPreferencesViewController::mailComposeControllerDidFinish(MailComposeViewController& sheet,
                                                                 MailComposeResult result,
                                                                 const platform::Error*) {
    // The composer is released on a later pass, because this runs inside its own callback.
    if (mailScreen_) mailScreen_->dismissModalViewController(true);
    mailScreen_.reset();
    showMailResultNotice(sheet, result);
    releaseLater(mailComposer_);
}

void QVPreferencesViewController::mailComposeControllerDidCloseWhileHandingOver(
    MailComposeViewController& sheet) {
    // A composer other than the current one is ignored.
    if (&sheet != mailComposer_.get()) return;
    // The notice comes when the mail program answers, whether or not these settings still show.
    showMailNoticeWhenHandedOver(mailComposer_);
    if (mailScreen_) mailScreen_->dismissModalViewController(true);
    mailScreen_.reset();
    releaseLater(mailComposer_);
}

void QVPreferencesViewController::twitterPageAction() {
    // Without the tweet service the web page opens instead. With the service but no way to send,
    // an alert is shown.
    if (!TweetComposeViewController::isAvailable()) {
        openURL(localized("TWITTER_URL"));
        return;
    }
    if (!TweetComposeViewController::canSendTweet()) {
        platform::Alert::create(localized("ALERT_TWEET_CONFIG_TITLE"),
                                localized("ALERT_TWEET_CONFIG_MESSAGE"), nullptr,
                                localized("ALERT_TWEET_CONFIG_CLOSE"))
            ->show();
        return;
    }
    tweetComposer_ = std::make_unique<TweetComposeViewController>();
    tweetComposer_->setInitialText(localized("TWEET_MESSAGE"));
    // The handler captures this, which is why the destructor clears it.
    tweetComposer_->setCompletionHandler([this](TweetComposeResult) {
        if (tweetScreen_) tweetScreen_->dismissModalViewController(true);
        tweetScreen_.reset();
        releaseLater(tweetComposer_);
    });
    tweetScreen_ = screenFor(tweetComposer_->view());
    tweetScreen_->setTitle(localized("TWEET_TITLE"));
    presentModalViewController(tweetScreen_, true);
}

void QVPreferencesViewController::facebookPageAction() {
    openURL(localized("FACEBOOK_URL"));
}

void QVPreferencesViewController::aboutWebSiteAction() {
    openURL(localized("APPLICATION_URL"));
}

void QVPreferencesViewController::reviewPageAction() {
    openURL(localized("TARIMO_ITUNES_URL"));
}

// ---------------------------------------------------------------- reviews, pushed screens

void QVPreferencesViewController::runCriticDialog() {
    // The window keeps the dialog until it is dismissed, and it leaves by itself: as its delegate this
    // screen would have nothing to do, and might be gone before it.
    CriticDialog::create()->show();
}

void QVPreferencesViewController::showAbout() {
    pushPage(std::make_shared<QVAboutApplicationViewController>());
}

void QVPreferencesViewController::showCategoryList() {
    // Needs a navigation controller to push onto; the list gets this screen as its delegate.
    if (!navigationController()) return;
    auto list = std::make_shared<QVUnitsTableViewController>();
    list->setDelegate(this);
    pushPage(list);
}

void QVPreferencesViewController::pushPage(const std::shared_ptr<ViewController>& page) {
    NavigationController* navigation = navigationController();
    if (!navigation) return;
    navigation->pushViewController(page, true);
    // Escape goes back as the page's back button does, while the page is the one in front (on a
    // tablet, before it closes the pop-over).
    page->view().setEscapeAction([weak = std::weak_ptr<ViewController>(page)] {
        const auto shown = weak.lock();
        NavigationController* holder = shown ? shown->navigationController() : nullptr;
        if (holder && holder->topViewController() == shown.get()) holder->popViewController(true);
    });
}

void QVPreferencesViewController::didCloseAboutView() {
    Transition fade;
    fade.setDuration(0.5);
    // The fade animates the removal that follows.
    view().layer()->addAnimation(fade, "transition");
    // The settings table itself is never taken away.
    const auto& subviews = view().subviews();
    // Only the last subview is removed, and nothing when the table is last or there are no
    // subviews.
    if (!subviews.empty() && subviews.back() != theTableView_) subviews.back()->removeFromSuperview();
}
