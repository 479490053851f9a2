// The settings screen as the main screen shows it (flipped in over the window on a phone, in a
// pop-over on a tablet), in an application on the virtual clock: the table's sections, rows, heights,
// headers and footer; the switches and the keys they write; the digits; the picture from the default,
// a contact or a photo; feedback by mail, telling a friend, the tweet sheet and the web pages; the
// feedback screen; leaving, and the category list's changes. It leaves its pictures in
// build/<tree>/test-output/ui/settings-*.png.
#include "app/settings/QVPreferencesViewController.h"

#include "app/AppNotifications.h"
#include "app/settings/QVAboutApplicationViewController.h"
#include "app/settings/QVDecimalsView.h"
#include "app/settings/QVPersonPicture.h"
#include "app/settings/QVTorvenmarkTableHeaderView.h"
#include "app/settings/QVUnitsTableViewController.h"
#include "feedback/FC.h"
#include "feedback/ui/FCScreenFactory.h"
#include "model/services/QVAppPreferences.h"
#include "model/services/QVPreferenceKeys.h"
#include "platform/Alert.h"
#include "platform/Base64.h"
#include "platform/Bundle.h"
#include "platform/Files.h"
#include "platform/Folders.h"
#include "platform/Languages.h"
#include "platform/NotificationCenter.h"
#include "platform/StringFormat.h"
#include "platform/UserDefaults.h"
#include "platform/Value.h"
#include "support/TempHome.h"
#include "support/toolkit/LoopbackSounds.h"
#include "support/ui/CameraPhoto.h"
#include "support/ui/UiTestSupport.h"
#include "toolkit/device/UIDeviceHardware.h"
#include "toolkit/images/QVImageLoader.h"
#include "ui/DeviceProfile.h"
#include "ui/Image.h"
#include "ui/TouchSynthesizer.h"
#include "ui/Transaction.h"
#include "ui/controls/Button.h"
#include "ui/controls/Label.h"
#include "ui/present/AlertPresenter.h"
#include "ui/present/Application.h"
#include "ui/services/Outbox.h"
#include "ui/services/Photos.h"
#include "ui/services/Pickers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using namespace platform::ui;

namespace {

DeviceProfile device(Idiom idiom) {
    DeviceProfile profile;
    profile.setIdiom(idiom);
    profile.setScreenScale(1);
    if (idiom == Idiom::Tablet) profile.setScreenSize({768, 1024});
    return profile;
}

std::string localized(const std::string& key) {
    return platform::Bundle::mainBundle().localizedString(key);
}

// What the main screen does for the settings screen: it presents it and hears from it.
class MainScreenStandIn : public ViewController, public QVPreferencesProtocol {
public:
    void didChangePreferences() override { events.push_back("changed"); }
    void preferencesViewControllerDidFinish(QVPreferencesViewController&, bool changed) override {
        events.push_back(changed ? "finished changed" : "finished unchanged");
    }
    std::vector<std::string> events;
};

class PreferencesTest : public LoopbackSounds {
protected:
    void SetUp() override {
        LoopbackSounds::SetUp();
        platform::setPreferredLanguages({"en"});
        platform::Bundle::mainBundle().setLocalizationForTesting("en");
        TweetComposeViewController::setAvailable(true);
        TweetComposeViewController::setAccount("");
    }
    void TearDown() override {
        closeAlerts();
        if (controller_) controller_->setDelegate(nullptr);
        popover_.reset();
        navigation_.reset();
        controller_.reset();
        alerts_.reset();
        application_.reset();
        TweetComposeViewController::setAvailable(true);
        TweetComposeViewController::setAccount("");
        Transaction::flush();
        runFor(0);
        LoopbackSounds::TearDown();
    }

    // The application with the main screen's stand-in, then the settings screen as the main screen
    // opens it: flipped in on a phone, in a pop-over from the settings button on a tablet.
    QVPreferencesViewController& open() {
        application_ = std::make_unique<Application>(nullptr);
        main_ = std::make_shared<MainScreenStandIn>();
        application_->setRootViewController(main_);
        alerts_ = std::make_unique<AlertPresenter>(application_->overlayView());
        alerts_->install();
        controller_ = std::make_shared<QVPreferencesViewController>();
        controller_->setDelegate(main_.get());
        navigation_ = NavigationController::create(controller_);
        navigation_->setDelegate(controller_.get());
        if (DeviceProfile::current().isTablet()) {
            popover_ = PopoverController::create(navigation_);
            popover_->presentFromRect({700, 950, 40, 40}, main_->view(), kPopoverArrowDirectionDown, false);
        } else {
            navigation_->setModalTransitionStyle(ModalTransitionStyle::FlipHorizontal);
            main_->presentModalViewController(navigation_, false);
        }
        settle();
        return *controller_;
    }

    static void runFor(double seconds) {
        platform::RunLoop::main().runUntil(
            platform::Clock::now() +
            std::chrono::duration_cast<platform::Clock::duration>(std::chrono::duration<double>(seconds)));
    }
    static void settle() {
        Transaction::flush();
        runFor(1);
        Transaction::flush();
    }
    // Chooses the picker's photo at index, and lets it be decoded and kept.
    void choosePhoto(size_t index) {
        ImagePickerController* picker = controller_->imagePicker();
        ASSERT_NE(picker, nullptr);
        picker->choosePhoto(index);
        while (picker->isChoosing()) platform::RunLoop::main().runOnce();
        settle();
        EXPECT_EQ(controller_->imagePicker(), nullptr) << "the picker is closed";
    }

    TableView& table() { return controller_->tableView(); }
    // The cell of the row, brought into sight.
    TableViewCell& cell(IndexPath indexPath) {
        table().scrollToRow(indexPath, TableViewScrollPosition::Middle, false);
        Transaction::flush();
        TableViewCell* cell = table().cellForRow(indexPath);
        EXPECT_NE(cell, nullptr) << indexPath.section << "," << indexPath.row;
        return *cell;
    }
    // A finger on the row, as a person taps it.
    void tapRow(IndexPath indexPath) {
        TableViewCell& row = cell(indexPath);
        const Rect frame = row.convertRectTo(row.bounds(), nullptr);
        TouchSynthesizer(application_->keyWindow()).tap({frame.midX(), frame.midY()});
        settle();
    }
    // A finger on one of the sharing buttons under the last section, brought into sight.
    void tapFooterButton(const std::string& identifier) {
        cell({4, 1});
        View* button = find(identifier);
        ASSERT_NE(button, nullptr) << identifier;
        tapView(*button);
    }
    void tapView(View& view) {
        const Rect frame = view.convertRectTo(view.bounds(), nullptr);
        TouchSynthesizer(application_->keyWindow()).tap({frame.midX(), frame.midY()});
        settle();
    }
    View* find(const std::string& identifier) {
        return findIn(application_->keyWindow().rootView(), identifier);
    }
    static View* findIn(View& view, const std::string& identifier) {
        if (view.isHidden()) return nullptr;
        if (view.identifier() == identifier) return &view;
        for (const auto& subview : view.subviews())
            if (View* found = findIn(*subview, identifier)) return found;
        return nullptr;
    }
    // The category-list row pushes the list, reporting to this screen; a tap on its first row (every
    // category is shown at first) hides that category there.
    void hideACategoryInTheList() {
        tapRow({1, 0});
        auto* list = dynamic_cast<QVUnitsTableViewController*>(navigation_->topViewController());
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->delegate(), controller_.get());
        EXPECT_FALSE(controller_->didChangePreferencesFlag());
        TableViewCell* row = list->tableView().cellForRow({0, 0});
        ASSERT_NE(row, nullptr);
        tapView(*row);
        EXPECT_TRUE(controller_->didChangePreferencesFlag());
    }
    // The alert showing now, as "title / message / buttons".
    static std::string alertShown() {
        const auto alerts = platform::Alert::visibleAlerts();
        if (alerts.empty()) return "";
        std::string text = alerts.back()->title() + " / " + alerts.back()->message() + " /";
        for (const auto& button : alerts.back()->buttonTitles()) text += " " + button;
        return text;
    }
    static void closeAlerts() {
        for (const auto& alert : platform::Alert::visibleAlerts()) alert->dismissWithClickedButtonIndex(0);
        settle();
    }
    // The screen presented over the window now (the one on top), or null.
    ViewController* topModal() {
        ViewController* top = main_.get();
        while (top->modalViewController()) top = top->modalViewController();
        return top == main_.get() ? nullptr : top;
    }
    // What is saved on disk under key (null when nothing is), read afresh from the settings file.
    static platform::Value storedOnDisk(const std::string& key) {
        platform::UserDefaults fresh(platform::UserDefaults::defaultFilePath());
        return fresh.objectForKey(key);
    }
    // The picture as the settings on disk keep it: the bytes of the file they name, beside them (null
    // when they name none); the settings themselves hold no picture.
    static platform::Value storedPicture() {
        EXPECT_TRUE(storedOnDisk(kQVPersonPictureKey).isNull()) << "no picture inside the settings";
        const platform::Value name = storedOnDisk(kQVPersonPictureFileKey);
        if (name.isNull()) return {};
        const auto bytes =
            platform::readWholeFile(platform::UserDefaults::defaultFilePath().parent_path() / name.string());
        if (!bytes) return {};
        return platform::Value(std::vector<uint8_t>(bytes->begin(), bytes->end()));
    }
    void choosesAPortraitStoredOnItsSide(const std::string& device) {
        constexpr int kWidth = 600, kHeight = 800;  // upright: red above, blue below
        // Stored 800 × 600: its first column is the top (its first row the right-hand side).
        std::vector<uint8_t> jpeg = uitest::jpegOf(kHeight, kWidth, [](int, uint8_t* rgb) {
            for (int x = 0; x < kHeight; ++x) {
                const bool red = x < kHeight / 2;
                rgb[3 * x] = red ? 255 : 0, rgb[3 * x + 1] = 0, rgb[3 * x + 2] = red ? 0 : 255;
            }
        });
        const std::vector<uint8_t> exif = {0xFF, 0xE1, 0, 34, 'E', 'x', 'i', 'f', 0,    0, 'I', 'I',
                                           42,   0,    8, 0,  0,   0,   1,   0,   0x12, 1, 3,   0,
                                           1,    0,    0, 0,  6,   0,   0,   0,   0,    0, 0,   0};
        jpeg.insert(jpeg.begin() + 2, exif.begin(), exif.end());
        const auto photos = platform::Folders::applicationSupport() / "Photos";
        std::filesystem::create_directories(photos);
        std::ofstream(photos / "portrait.jpg", std::ios::binary)
            .write(reinterpret_cast<const char*>(jpeg.data()), static_cast<std::streamsize>(jpeg.size()));
        open();
        tapRow({2, 0});
        tapView(*find("sheet.button.2"));
        ASSERT_NE(controller_->imagePicker(), nullptr);
        while (controller_->imagePicker()->isLoading()) platform::RunLoop::main().runOnce();
        snapshot("settings-" + device + "-photo-picker-upright.png");
        choosePhoto(0);
        const platform::Value stored = storedPicture();
        ASSERT_TRUE(stored.isData());
        const auto picture = Image::fromPNGData(stored.bytes());
        ASSERT_NE(picture, nullptr);
        EXPECT_EQ(picture->pixelWidth(), QVPersonPicture::kLongestSide);
        EXPECT_EQ(picture->pixelHeight(), QVPersonPicture::kLongestSide);
        EXPECT_TRUE(uitest::near(picture->pixel(128, 20), {255, 0, 0, 255}, 12))
            << uitest::show(picture->pixel(128, 20));
        EXPECT_TRUE(uitest::near(picture->pixel(128, 235), {0, 0, 255, 255}, 12));
        const auto shown = cell({2, 0}).imageView().image();
        EXPECT_TRUE(uitest::near(shown->pixel(50, 30), {255, 0, 0, 255}, 24))
            << uitest::show(shown->pixel(50, 30));
        EXPECT_TRUE(uitest::near(shown->pixel(50, 70), {0, 0, 255, 255}, 24))
            << uitest::show(shown->pixel(50, 70));
        snapshot("settings-" + device + "-photo-upright.png");
    }
    void snapshot(const std::string& name) {
        Transaction::flush();
        application_->keyWindow().snapshot().writePNG(uitest::outputPath(name));
    }

    platform::VirtualTimeScope virtualTime_;
    DeviceProfileScope device_{device(Idiom::Phone)};
    std::unique_ptr<Application> application_;
    std::unique_ptr<AlertPresenter> alerts_;
    std::shared_ptr<MainScreenStandIn> main_;
    std::shared_ptr<QVPreferencesViewController> controller_;
    std::shared_ptr<NavigationController> navigation_;
    std::shared_ptr<PopoverController> popover_;
};

class PreferencesTabletTest : public PreferencesTest {
protected:
    DeviceProfileScope tablet_{device(Idiom::Tablet)};
};

// A PNG of width × height: red, with a blue band along the left side when wide (so that the centred
// square of a wide photo is all red).
std::vector<uint8_t> pngOf(int width, int height) {
    ImageContext context({static_cast<float>(width), static_cast<float>(height)}, 1);
    context.setFillColor(Color::rgba(1, 0, 0, 1));
    context.fillRect({0, 0, static_cast<float>(width), static_cast<float>(height)});
    if (width > height) {
        context.setFillColor(Color::rgba(0, 0, 1, 1));
        context.fillRect({0, 0, static_cast<float>(width - height) / 2, static_cast<float>(height)});
    }
    return context.image()->pngData();
}

void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace

TEST_F(PreferencesTest, TheTableHasItsFiveSectionsRowsHeightsHeadersAndFooter) {
    open();
    struct Expected {
        const char* header;
        std::vector<std::pair<const char*, const char*>> rows;  // text key, reuse identifier
    };
    const Expected sections[] = {
        {"PREFERENCES_APPLICATION",
         {{"ABOUT_APPLICATION", "defaultCellType"},
          {"ABOUT_DIRECTFEEDBACK", "defaultCellType"},
          {"ABOUT_EMAILFEEDBACK", "defaultCellType"},
          {"ABOUT_WEBSITE", "defaultCellType"}}},
        {"PREFERENCES_GENERAL",
         {{"PREFERENCES_CONVERSION_TYPES", "defaultCellType"},
          {"PREFERENCES_SOUNDS", "switchCellType"},
          {"PREFERENCES_DECIMAL_PLACES", "numberCellType"},
          {"PREFERENCES_NORMALIZE_INPUT", "switchCellType"}}},
        {"PREFERENCES_CURRENCIES", {{"PREFERENCES_PICTURE", "defaultCellType"}}},
        {"PREFERENCES_KEYBOARD",
         {{"PREFERENCES_EXT_KEYBOARD", "switchCellType"}, {"PREFERENCES_FRESH_KEYBOARD", "switchCellType"}}},
        {"PREFERENCES_REVIEW", {{"ABOUT_ITUNES", "defaultCellType"}, {"ABOUT_CRITIC", "defaultCellType"}}},
    };
    ASSERT_EQ(table().numberOfSections(), 5);
    for (int s = 0; s < 5; ++s) {
        const Expected& expected = sections[s];
        EXPECT_EQ(table().rectForHeader(s).height(), 40) << s;
        EXPECT_EQ(table().rectForFooter(s).height(), s == 4 ? 44 : 0) << s;
        ASSERT_EQ(table().numberOfRows(s), static_cast<int>(expected.rows.size())) << s;
        EXPECT_NE(find(std::string("preferences.header.") + expected.header), nullptr) << expected.header;
        for (int r = 0; r < table().numberOfRows(s); ++r) {
            TableViewCell& row = cell({s, r});
            EXPECT_EQ(row.reuseIdentifier(), expected.rows[r].second) << s << "," << r;
            EXPECT_EQ(row.textLabel().text(), localized(expected.rows[r].first)) << s << "," << r;
            EXPECT_FALSE(row.textLabel().text().empty()) << expected.rows[r].first;
            EXPECT_EQ(table().rectForRow({s, r}).height(), s == 2 ? 100 : 44) << s << "," << r;
            // The application and review rows are centred, the others left-aligned.
            EXPECT_EQ(row.textLabel().textAlignment() == TextAlignment::Center, s == 0 || s == 4);
        }
    }
    // Accessories: the category list's chevron, the switches, the digits badge and the picture.
    EXPECT_EQ(cell({1, 0}).accessoryType(), TableViewCellAccessoryType::DisclosureIndicator);
    EXPECT_EQ(cell({1, 1}).accessoryView().get(), &controller_->soundsSwitch());
    EXPECT_EQ(cell({1, 3}).accessoryView().get(), &controller_->normalizeInputSwitch());
    EXPECT_EQ(cell({3, 0}).accessoryView().get(), &controller_->extendedKeyboardSwitch());
    EXPECT_EQ(cell({3, 1}).accessoryView().get(), &controller_->freshKeyboardStyleSwitch());
    ASSERT_NE(cell({1, 2}).detailTextLabel(), nullptr);
    EXPECT_EQ(cell({1, 2}).detailTextLabel()->text(), "   2   ");
    EXPECT_EQ(cell({2, 0}).textLabel().numberOfLines(), 3);
    ASSERT_NE(cell({2, 0}).imageView().image(), nullptr);
    EXPECT_EQ(cell({2, 0}).imageView().image()->size(), (Size{100, 100}));
    auto wobble = cell({2, 0}).imageView().layer()->animationForKey("transform.rotation.z");
    ASSERT_NE(wobble, nullptr);
    EXPECT_EQ(wobble->duration(), 0.75);
    EXPECT_TRUE(wobble->autoreverses());
    EXPECT_TRUE(std::isinf(wobble->repeatCount()));
    EXPECT_EQ(cell({2, 0}).textLabel().textAlignment(), TextAlignment::Left);

    // The footer's three buttons, 40 x 40 at y 2, centred on the quarters of the width.
    struct FooterButton {
        const char* identifier;
        float x;
        const char* label;
    };
    const float width = controller_->view().bounds().width();
    const FooterButton buttons[] = {
        {"preferences.tellFriend", (width / 2 - 50) / 2, "TELL_FRIEND_BUTTON_TITLE"},
        {"preferences.tweet", width / 2 - 20, "TWITTER_BUTTON_TITLE"},
        {"preferences.social", width / 2 + (width / 2 - 50) / 2, "FACEBOOK_BUTTON_TITLE"},
    };
    cell({4, 1});
    for (const FooterButton& expected : buttons) {
        auto* button = dynamic_cast<Button*>(find(expected.identifier));
        ASSERT_NE(button, nullptr) << expected.identifier;
        EXPECT_EQ(button->frame(), (Rect{expected.x, 2, 40, 40})) << expected.identifier;
        EXPECT_EQ(button->accessibilityLabel(), localized(expected.label));
        EXPECT_NE(button->imageForState(kControlStateNormal), nullptr) << expected.identifier;
    }
    // The branding above the first section, seen when the table is pulled down.
    ASSERT_NE(controller_->torvenmarkHeaderView(), nullptr);
    EXPECT_EQ(controller_->torvenmarkHeaderView()->frame(), (Rect{0, -50, width, 50}));
    EXPECT_EQ(controller_->navigationItem().title(), localized("PREFERENCES_TITLE"));
    EXPECT_EQ(navigation_->navigationBar().barStyle(), BarStyle::Black);

    table().setContentOffset({0, 0});
    snapshot("settings-phone.png");
    table().setContentOffset({0, -50});
    snapshot("settings-phone-pulled.png");
}

TEST_F(PreferencesTest, EachSwitchWritesAndSynchronisesItsKeyWithNeitherFlagNorNotification) {
    open();
    std::vector<std::string> posted;
    auto token = platform::NotificationCenter::defaultCenter().addObserver(
        "", nullptr, [&](const platform::Notification& note) { posted.push_back(note.name); });
    struct Case {
        const char* key;
        Switch& control;
    };
    const Case cases[] = {
        {kQVSoundsKey, controller_->soundsSwitch()},
        {kQVNormalizeInputKey, controller_->normalizeInputSwitch()},
        {kQVExtendedKeyboardKey, controller_->extendedKeyboardSwitch()},
        {kQVFreshKeyboardStyleKey, controller_->freshKeyboardStyleSwitch()},
        {kQVInternetUpdatesKey, controller_->internetUpdatesSwitch()},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(c.control.isOn()) << c.key;  // every one defaults to on
        EXPECT_TRUE(storedOnDisk(c.key).isNull()) << c.key;
        if (c.control.superview()) {
            tapView(c.control);  // a finger on the switches a row shows
        } else {
            c.control.setOn(false);
            c.control.sendActionsForControlEvents(kControlEventValueChanged);
        }
        EXPECT_FALSE(c.control.isOn()) << c.key;
        EXPECT_FALSE(platform::UserDefaults::standardUserDefaults().boolForKey(c.key)) << c.key;
        EXPECT_EQ(storedOnDisk(c.key), platform::Value(false)) << c.key;
    }
    EXPECT_TRUE(posted.empty()) << posted.front();
    EXPECT_FALSE(controller_->didChangePreferencesFlag());
    EXPECT_TRUE(main_->events.empty());
    platform::NotificationCenter::defaultCenter().removeObserver(token);

    // A screen made afresh starts from the stored values.
    QVPreferencesViewController again;
    again.view();
    EXPECT_FALSE(again.soundsSwitch().isOn());
    EXPECT_FALSE(again.freshKeyboardStyleSwitch().isOn());
}

TEST_F(PreferencesTest, DigitsDoneWritesAndPostsEvenWhenUnchangedAndCancelOnlyDismisses) {
    open();
    int posted = 0;
    auto token = platform::NotificationCenter::defaultCenter().addObserver(
        kQVNumberOfDigitsDidChangeNotification, nullptr, [&](const platform::Notification&) { ++posted; });
    struct Step {
        int wheel;    // the row the wheel is turned to in the sheet
        bool done;    // Done, or else Cancel
        int opensOn;  // the row the sheet's picker opens on
        int shown;    // the badge afterwards
        int posts;    // notifications so far
    };
    const Step steps[] = {{15, true, 2, 15, 1},
                          {4, false, 15, 15, 1},
                          {15, true, 15, 15, 2},
                          {0, true, 15, 0, 3},
                          {9, false, 0, 0, 3}};
    for (const Step& step : steps) {
        tapRow({1, 2});
        ASSERT_NE(controller_->theActionSheet(), nullptr);
        EXPECT_TRUE(controller_->theActionSheet()->isVisible());
        auto* picker = dynamic_cast<QVDecimalsView*>(find("preferences.decimals"));
        ASSERT_NE(picker, nullptr);
        EXPECT_EQ(picker->delegate(), controller_.get());
        EXPECT_EQ(picker->decimalPickerView().selectedRow(0), step.opensOn);
        if (&step == steps) snapshot("settings-phone-digits.png");
        picker->decimalPickerView().selectRow(step.wheel, 0, false);
        // Cancel is the toolbar's first item, Done its third.
        View* button = picker->toolbar().viewForItem(*picker->toolbar().items().at(step.done ? 2 : 0));
        ASSERT_NE(button, nullptr);
        tapView(*button);
        EXPECT_EQ(controller_->theActionSheet(), nullptr);
        EXPECT_EQ(find("preferences.decimals"), nullptr);
        EXPECT_EQ(posted, step.posts);
        EXPECT_EQ(cell({1, 2}).detailTextLabel()->text(), "   " + std::to_string(step.shown) + "   ");
        // Cancel writes nothing: the key is saved from the first Done on.
        EXPECT_EQ(storedOnDisk(kQVNumberOfDigitsKey), platform::Value(static_cast<long long>(step.shown)));
    }
    platform::NotificationCenter::defaultCenter().removeObserver(token);
    EXPECT_FALSE(controller_->didChangePreferencesFlag());
}

TEST_F(PreferencesTest, RestoringTheDefaultPictureRemovesTheKeyAndTheRowShowsTheFallback) {
    QVAppPreferences::setPersonImageData(pngOf(60, 60));
    open();
    // The framed picture's middle: the stored red picture, then the bundle's unknown contact.
    auto middle = [&] { return cell({2, 0}).imageView().image()->pixel(50, 50); };
    EXPECT_TRUE(uitest::near(middle(), {255, 0, 0, 255})) << uitest::show(middle());
    tapRow({2, 0});
    ASSERT_NE(controller_->pictureSheet(), nullptr);
    EXPECT_EQ(controller_->pictureSheet()->buttonTitles(),
              (std::vector<std::string>{localized("BUTTON_RESTORE_DEFAULT"), localized("BUTTON_ADDRESS_BOOK"),
                                        localized("BUTTON_PHOTO_LIBRARY"), localized("BUTTON_CANCEL")}));
    snapshot("settings-phone-picture-sheet.png");
    ASSERT_NE(find("sheet.button.0"), nullptr);
    tapView(*find("sheet.button.0"));
    EXPECT_TRUE(storedPicture().isNull());
    ASSERT_NE(cell({2, 0}).imageView().image(), nullptr);
    EXPECT_FALSE(uitest::near(middle(), {255, 0, 0, 255}));
    // The fallback is the bundle's unknown contact.
    auto fallback = QVAppPreferences::personImage();
    ASSERT_TRUE(fallback);
    auto unknown = platform::Bundle::mainBundle().pathForResource("contact-unknown", "png");
    ASSERT_TRUE(unknown);
    EXPECT_EQ(fallback->size(), std::filesystem::file_size(*unknown));
}

// A contact without a picture closes the picker and changes nothing; one whose picture is damaged
// changes nothing either, and the picker says so in one line and stays for another choice.
TEST_F(PreferencesTest, AContactsPictureIsStoredAndAContactWithoutOneOrWithADamagedOneChangesNothing) {
    const std::vector<uint8_t> ann = pngOf(30, 30);
    std::string damaged = "\x89PNG\r\n\x1A\n";
    damaged += "not a picture at all";
    writeFile(platform::Folders::applicationSupport() / "Contacts" / "people.vcf",
              "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Ann Example\r\nPHOTO:data:image/png;base64," +
                  platform::base64Encode(ann) +
                  "\r\nEND:VCARD\r\n"
                  "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Bob Example\r\nEND:VCARD\r\n"
                  "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Cy Example\r\nPHOTO;ENCODING=b;TYPE=PNG:" +
                  platform::base64Encode(damaged) + "\r\nEND:VCARD\r\n");
    open();
    struct Case {
        size_t person;
        bool stores;
        bool said;  // the picker stays and says the picture cannot be used
    };
    for (const Case c : {Case{1, false, false}, Case{2, false, true}, Case{0, true, false}}) {
        if (!controller_->peoplePicker()) {
            tapRow({2, 0});
            tapView(*find("sheet.button.1"));
        }
        ASSERT_NE(controller_->peoplePicker(), nullptr);
        ASSERT_NE(topModal(), nullptr);  // on a phone the picker covers the window
        const auto& people = controller_->peoplePicker()->people();
        ASSERT_EQ(people.size(), 3u);
        EXPECT_EQ(people[c.person].name,
                  std::vector<std::string>({"Ann Example", "Bob Example", "Cy Example"})[c.person]);
        if (c.person == 0) snapshot("settings-phone-people.png");
        PeoplePickerNavigationController* picker = controller_->peoplePicker();
        picker->selectPerson(c.person);
        // The picture is decoded off the main thread; its end wakes the loop.
        while (picker->isChoosing()) platform::RunLoop::main().runOnce();
        settle();
        if (c.said) {
            ASSERT_EQ(controller_->peoplePicker(), picker) << "the picker stays";
            auto* notice = dynamic_cast<Label*>(find("picker.notice"));
            ASSERT_NE(notice, nullptr);
            EXPECT_EQ(notice->text(), "This picture is damaged or too large to use.");
            snapshot("settings-phone-people-damaged.png");
        } else {
            EXPECT_EQ(controller_->peoplePicker(), nullptr);
            EXPECT_EQ(topModal(), navigation_.get());
        }
        if (c.stores)
            EXPECT_EQ(storedPicture(), platform::Value(ann)) << c.person;
        else
            EXPECT_TRUE(storedPicture().isNull()) << c.person;
    }
    // Cancel changes nothing either.
    tapRow({2, 0});
    tapView(*find("sheet.button.1"));
    controller_->peoplePicker()->cancel();
    settle();
    EXPECT_EQ(controller_->peoplePicker(), nullptr);
    EXPECT_EQ(storedPicture(), platform::Value(ann));
    EXPECT_TRUE(uitest::near(cell({2, 0}).imageView().image()->pixel(50, 50), {255, 0, 0, 255}));
}

TEST_F(PreferencesTest, APhotoStoresThePngOfItsCentredSquare) {
    const std::vector<uint8_t> wide = pngOf(120, 80);
    writeFile(platform::Folders::applicationSupport() / "Photos" / "wide.png",
              std::string(wide.begin(), wide.end()));
    open();
    tapRow({2, 0});
    tapView(*find("sheet.button.2"));
    ASSERT_NE(controller_->imagePicker(), nullptr);
    EXPECT_TRUE(controller_->imagePicker()->allowsEditing());
    ASSERT_EQ(controller_->imagePicker()->photos().size(), 1u);
    choosePhoto(0);
    EXPECT_EQ(controller_->imagePicker(), nullptr);
    const platform::Value stored = storedPicture();
    ASSERT_TRUE(stored.isData());
    auto picture = Image::fromPNGData(stored.bytes());
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->pixelWidth(), 80);
    EXPECT_EQ(picture->pixelHeight(), 80);
    EXPECT_TRUE(uitest::near(picture->pixel(0, 40), {255, 0, 0, 255}));  // the blue band is cut off
    snapshot("settings-phone-photo-chosen.png");
}

// A portrait photo as a phone stores it: on its side, with an EXIF orientation of 6 (to be turned a
// quarter clockwise). The picture kept and shown stands upright (red above blue), on a phone and a
// tablet; the photo, larger than the picture, is kept at its size.
TEST_F(PreferencesTest, APhotoStoredOnItsSideIsKeptUpright) {
    choosesAPortraitStoredOnItsSide("phone");
}
TEST_F(PreferencesTabletTest, APhotoStoredOnItsSideIsKeptUpright) {
    choosesAPortraitStoredOnItsSide("tablet");
}

// The picture kept is scaled down with filtering: a 1-pixel checkerboard larger than it is kept as grey,
// not as moiré.
TEST_F(PreferencesTest, TheKeptPictureIsScaledDownWithoutMoire) {
    auto board = Image::create(700, 500, platform::ui::PixelFormat::RGB24);
    ASSERT_NE(board, nullptr);
    cairo_surface_t* surface = board->surface();
    cairo_surface_flush(surface);
    for (int y = 0; y < 500; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(surface) +
                                                y * cairo_image_surface_get_stride(surface));
        for (int x = 0; x < 700; ++x) row[x] = (x + y) % 2 ? 0xffffffffu : 0xff000000u;
    }
    cairo_surface_mark_dirty(surface);
    ASSERT_TRUE(QVPersonPicture::store(board->pngData()));
    const auto picture = Image::fromPNGData(storedPicture().bytes());
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->pixelWidth(), 256);
    EXPECT_EQ(picture->pixelHeight(), 183);
    int worst = 0;
    for (int y = 0; y < picture->pixelHeight(); ++y)
        for (int x = 0; x < picture->pixelWidth(); ++x)
            worst = std::max(worst, std::abs(picture->pixel(x, y).r - 128));
    EXPECT_LE(worst, 16) << "the farthest from grey";
}

TEST_F(PreferencesTest, FeedbackMailCarriesTheVersionThisMachineAndTheSetRecipient) {
    setenv("QV_FEEDBACK_MAIL", "support@example.net", 1);
    open();
    tapRow({0, 2});
    unsetenv("QV_FEEDBACK_MAIL");
    MailComposeViewController* mail = controller_->mailComposer();
    ASSERT_NE(mail, nullptr);
    const std::string version = platform::Bundle::mainBundle().infoString("CFBundleVersion").value_or("");
    EXPECT_FALSE(version.empty());
    EXPECT_EQ(mail->subject(),
              platform::formatStringsTableText(localized("ABOUT_FEEDBACK_TITLE"), {version}));
    // The device is this machine as uname names it, not the handset the screen stands in for.
    const std::string machine = UIDeviceHardware::machineName();
    EXPECT_TRUE(machine.starts_with("Linux ")) << machine;
    EXPECT_EQ(machine.find('_'), std::string::npos) << machine;
    EXPECT_NE(mail->messageBody().find("Device: " + platform::escapedMarkupText(machine)), std::string::npos)
        << mail->messageBody();
    EXPECT_EQ(mail->messageBody().find(UIDeviceHardware::platformString()), std::string::npos)
        << mail->messageBody();
    EXPECT_TRUE(mail->isBodyHTML());
    EXPECT_EQ(mail->toRecipients(), (std::vector<std::string>{"support@example.net"}));
    ASSERT_NE(topModal(), nullptr);
    EXPECT_EQ(&topModal()->view(), mail->view().get());
    snapshot("settings-phone-feedback-mail.png");

    const std::string subject = mail->subject();
    mail->send();
    settle();
    EXPECT_EQ(controller_->mailComposer(), nullptr);
    EXPECT_EQ(topModal(), navigation_.get());
    // Named after the mail it is about.
    EXPECT_EQ(alertShown(), platform::formatStringsTableText(localized("SHARE_RESULT_SUBJECT_TO"),
                                                             {subject, "support@example.net"}) +
                                " / " +
                                platform::formatStringsTableText(localized("SHARE_STATUS_IN_OUTBOX"),
                                                                 {mailOutboxFolder().string()}) +
                                " / " + localized("BUTTON_OK"));
    closeAlerts();

    // Telling a friend: no recipient, the address in the body; Cancel shows no alert.
    tapFooterButton("preferences.tellFriend");
    mail = controller_->mailComposer();
    ASSERT_NE(mail, nullptr);
    EXPECT_EQ(mail->subject(), localized("ABOUT_EMAILFEEDBACK_TITLE_IPHONE"));
    EXPECT_TRUE(mail->toRecipients().empty());
    EXPECT_NE(mail->messageBody().find("href=\"" + localized("APPLICATION_URL") + "\""), std::string::npos);
    mail->cancel();
    settle();
    EXPECT_EQ(controller_->mailComposer(), nullptr);
    EXPECT_EQ(alertShown(), "");
}

TEST_F(PreferencesTest, WithoutMailBothMailActionsShowTheNoMailAlert) {
    // A file where the outbox folder should be: nothing can be sent.
    writeFile(mailOutboxFolder(), "in the way");
    open();
    const std::string expected =
        localized("SHARE_INFORMATION") + " / " + localized("SHARE_NO_EMAIL") + " / " + localized("BUTTON_OK");
    tapRow({0, 2});
    EXPECT_EQ(controller_->mailComposer(), nullptr);
    EXPECT_EQ(alertShown(), expected);
    closeAlerts();
    tapFooterButton("preferences.tellFriend");
    EXPECT_EQ(controller_->mailComposer(), nullptr);
    EXPECT_EQ(alertShown(), expected);
}

TEST_F(PreferencesTest, WebPagesTheTweetSheetAndItsFallbacks) {
    open();
    // Rows and buttons that open a page.
    struct Link {
        std::optional<IndexPath> row;
        const char* button;
        const char* urlKey;
    };
    TweetComposeViewController::setAvailable(false);  // no tweet sheet on this system: its page instead
    const Link links[] = {{IndexPath{0, 3}, nullptr, "APPLICATION_URL"},
                          {IndexPath{4, 0}, nullptr, "TARIMO_ITUNES_URL"},
                          {std::nullopt, "preferences.social", "FACEBOOK_URL"},
                          {std::nullopt, "preferences.tweet", "TWITTER_URL"}};
    for (const Link& link : links) {
        if (link.row)
            tapRow(*link.row);
        else
            tapFooterButton(link.button);
        ASSERT_FALSE(application_->openedURLs().empty());
        EXPECT_EQ(application_->openedURLs().back(), localized(link.urlKey));
    }
    const size_t opened = application_->openedURLs().size();

    // The sheet exists but no account is set: the alert.
    TweetComposeViewController::setAvailable(true);
    tapFooterButton("preferences.tweet");
    EXPECT_EQ(alertShown(), localized("ALERT_TWEET_CONFIG_TITLE") + " / " +
                                localized("ALERT_TWEET_CONFIG_MESSAGE") + " / " +
                                localized("ALERT_TWEET_CONFIG_CLOSE"));
    EXPECT_EQ(controller_->tweetComposer(), nullptr);
    closeAlerts();

    // With an account: the sheet with the message, gone once sent.
    TweetComposeViewController::setAccount("qax");
    tapFooterButton("preferences.tweet");
    ASSERT_NE(controller_->tweetComposer(), nullptr);
    EXPECT_EQ(controller_->tweetComposer()->text(), localized("TWEET_MESSAGE"));
    ASSERT_NE(topModal(), nullptr);
    snapshot("settings-phone-tweet.png");
    controller_->tweetComposer()->send();
    settle();
    EXPECT_EQ(controller_->tweetComposer(), nullptr);
    EXPECT_EQ(topModal(), navigation_.get());
    EXPECT_EQ(application_->openedURLs().size(), opened);
    EXPECT_EQ(alertShown(), "");
}

TEST_F(PreferencesTest, OnAPhoneBackHandsTheFlagAndReturningFromAPushedScreenReloads) {
    open();
    const auto& back = controller_->navigationItem().leftBarButtonItem();
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->title(), localized("PREFERENCES_BACK_BUTTON"));

    // A change the category list reports is kept for the return.
    controller_->didChangePreferences();
    EXPECT_TRUE(controller_->didChangePreferencesFlag());
    EXPECT_TRUE(main_->events.empty());

    // A value changed while another screen was on top shows on return.
    navigation_->pushViewController(std::make_shared<ViewController>(), false);
    settle();
    platform::UserDefaults::standardUserDefaults().setInteger(7, kQVNumberOfDigitsKey);
    navigation_->popViewController(false);
    settle();
    EXPECT_EQ(cell({1, 2}).detailTextLabel()->text(), "   7   ");

    ASSERT_NE(navigation_->navigationBar().leftView(), nullptr);
    tapView(*navigation_->navigationBar().leftView());
    EXPECT_EQ(main_->events, (std::vector<std::string>{"finished changed"}));
}

TEST_F(PreferencesTest, TheRowsPushTheAboutScreenAndTheCategoryListWhoseChangesBackHandsOver) {
    open();
    tapRow({0, 0});
    EXPECT_NE(dynamic_cast<QVAboutApplicationViewController*>(navigation_->topViewController()), nullptr);
    navigation_->popViewController(false);
    settle();

    hideACategoryInTheList();
    EXPECT_TRUE(main_->events.empty()) << "a phone keeps the change for the return";
    navigation_->popViewController(false);
    settle();
    tapView(*navigation_->navigationBar().leftView());
    EXPECT_EQ(main_->events, (std::vector<std::string>{"finished changed"}));
}

TEST_F(PreferencesTest, TheFeedbackRowPresentsTheFeedbackClientsScreenOrSaysFeedbackIsNotSetUp) {
    FC::resetForTesting();
    FCScreenFactory::install();
    open();
    // No tracker: an alert says so, and no composer opens to queue the text for ever.
    tapRow({0, 1});
    EXPECT_EQ(topModal(), navigation_.get());
    EXPECT_EQ(alertShown(), localized("FEEDBACK_NOT_SET_UP_TITLE") + " / " +
                                localized("FEEDBACK_NOT_SET_UP_MESSAGE") + " / " + localized("BUTTON_OK"));
    closeAlerts();

    // A tracker (never reached here: nothing is sent).
    FCOptions options;
    options.setUrl("http://127.0.0.1:9/tracker");
    options.setCrashReportingEnabled(false);
    FC::instance().configureWithOptions(options);
    tapRow({0, 1});
    ViewController* shown = topModal();
    ASSERT_NE(shown, nullptr);
    EXPECT_NE(shown, navigation_.get());
    EXPECT_EQ(alertShown(), "");
    snapshot("settings-phone-feedback.png");
    shown->dismissModalViewController(false);
    settle();
    EXPECT_EQ(topModal(), navigation_.get());
    FC::instance().shutDown();
    FC::resetForTesting();
}

TEST_F(PreferencesTabletTest, InAPopoverChangesAreForwardedAtOnceAndPickersShowInPopovers) {
    open();
    EXPECT_EQ(controller_->navigationItem().leftBarButtonItem(), nullptr);
    EXPECT_EQ(controller_->contentSizeForViewInPopover(), (Size{320, 486}));
    controller_->didChangePreferences();
    EXPECT_EQ(main_->events, (std::vector<std::string>{"changed"}));
    EXPECT_TRUE(controller_->didChangePreferencesFlag());
    snapshot("settings-tablet.png");

    tapRow({2, 0});
    tapView(*find("sheet.button.2"));
    ASSERT_NE(controller_->imagePickerPopover(), nullptr);
    EXPECT_TRUE(controller_->imagePickerPopover()->isPopoverVisible());
    // The settings here reach the window's top: the picker goes beside them, whole, rather than into
    // the strip above them.
    EXPECT_EQ(controller_->imagePickerPopover()->popoverArrowDirection(), kPopoverArrowDirectionRight);
    EXPECT_EQ(controller_->imagePickerPopover()->bubbleView()->frame().height(),
              320 + 2 * PopoverController::kBorder);
    EXPECT_EQ(topModal(), nullptr);
    controller_->imagePicker()->cancel();
    settle();
    EXPECT_EQ(controller_->imagePickerPopover(), nullptr);
    EXPECT_EQ(controller_->imagePicker(), nullptr);

    // Telling a friend from a tablet: the sheet opens inside the pop-over, not under it.
    tapFooterButton("preferences.tellFriend");
    ASSERT_NE(controller_->mailComposer(), nullptr);
    EXPECT_EQ(controller_->mailComposer()->subject(), localized("ABOUT_EMAILFEEDBACK_TITLE_IPAD"));
    ASSERT_NE(navigation_->modalViewController(), nullptr);
    EXPECT_EQ(&navigation_->modalViewController()->view(), controller_->mailComposer()->view().get());
    EXPECT_EQ(main_->modalViewController(), nullptr);
    snapshot("settings-tablet-tell-a-friend.png");
    controller_->mailComposer()->cancel();
    settle();
}

TEST_F(PreferencesTabletTest, AChangeInTheCategoryListIsForwardedAtOnce) {
    open();
    hideACategoryInTheList();
    EXPECT_EQ(main_->events, (std::vector<std::string>{"changed"}));
}
