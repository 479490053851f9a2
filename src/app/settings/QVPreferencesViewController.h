// The settings screen: one grouped table of five sections (the application: about, feedback, feedback
// mail, web site; general: the category list, sounds, decimal places, input normalisation; the
// picture the currency view shows; the keyboard bar and its style; reviews) with three sharing
// buttons under the last. Switches write their keys (QVPreferenceKeys.h) at once; the digits sheet writes the
// number of decimal places and posts kQVNumberOfDigitsDidChangeNotification; the picture sheet restores the
// default or takes a contact's or a photo's picture. It is the root of a navigation controller (whose
// delegate it is, to reload on return from a pushed screen) that the main screen flips in on a phone and
// shows in a pop-over on a tablet; the delegate (QVPreferencesProtocol.h) hears when it is left and when the
// category list changed. QVTorvenmarkTableHeaderView.h is the branding strip above the table.
#pragma once

#include "app/review/CriticDialog.h"
#include "app/settings/QVDecimalsView.h"
#include "app/settings/QVPreferencesProtocol.h"
#include "app/settings/QVUnitPreferencesProtocol.h"
#include "ui/controls/Switch.h"
#include "ui/controls/TableView.h"
#include "ui/present/ActionSheet.h"
#include "ui/present/NavigationController.h"
#include "ui/present/PopoverController.h"
#include "ui/present/ViewController.h"
#include "ui/services/MailComposeViewController.h"
#include "ui/services/Pickers.h"
#include "ui/services/TweetComposeViewController.h"

#include <memory>
#include <optional>
#include <string>

class QVTorvenmarkTableHeaderView;

class QVPreferencesViewController : public platform::ui::ViewController,
                                    public platform::ui::NavigationControllerDelegate,
                                    public platform::ui::TableViewDataSource,
                                    public platform::ui::TableViewDelegate,
                                    public platform::ui::ActionSheetDelegate,
                                    public platform::ui::PopoverControllerDelegate,
                                    public platform::ui::PeoplePickerNavigationControllerDelegate,
                                    public platform::ui::ImagePickerControllerDelegate,
                                    public platform::ui::MailComposeViewControllerDelegate,
                                    public QVDecimalsProtocol,
                                    public QVUnitPreferencesProtocol,
                                    public CriticDialogDelegate {
public:
    // Sections and their rows, in the table's order.
    enum Section {
        kApplicationSection,
        kGeneralSection,
        kCurrenciesSection,
        kKeyboardSection,
        kReviewSection
    };
    static constexpr int kSectionCount = 5;
    static constexpr float kRowHeight = 44;
    static constexpr float kPictureRowHeight = 100;
    static constexpr float kPersonPictureSide = 72;  // the framed picture of its row, in points
    static constexpr float kHeaderHeight = 40;
    static constexpr float kFooterHeight = 44;  // under the review section; the others have none
    static constexpr float kWidth = 320;
    static constexpr float kPhoneHeight = 436;
    static constexpr float kTabletPortraitHeight = 486;
    static constexpr float kTabletLandscapeHeight = 548;
    // The picture sheet's buttons.
    enum PictureButton { kRestoreDefaultButton = 0, kAddressBookButton = 1, kPhotoLibraryButton = 2 };

    QVPreferencesViewController();
    ~QVPreferencesViewController() override;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    QVPreferencesProtocol* delegate() const { return delegate_; }
    void setDelegate(QVPreferencesProtocol* delegate) { delegate_ = delegate; }
    bool didChangePreferencesFlag() const { return didChangePreferences_; }

    // --- The table.
    int numberOfSections(platform::ui::TableView&) override { return kSectionCount; }
    int numberOfRows(platform::ui::TableView&, int section) override;
    std::shared_ptr<platform::ui::TableViewCell> cellForRow(platform::ui::TableView& table,
                                                            platform::ui::IndexPath indexPath) override;
    std::optional<float> heightForRow(platform::ui::TableView&, platform::ui::IndexPath indexPath) override;
    std::optional<float> heightForHeader(platform::ui::TableView&, int) override { return kHeaderHeight; }
    std::optional<float> heightForFooter(platform::ui::TableView&, int section) override;
    std::shared_ptr<platform::ui::View> viewForHeader(platform::ui::TableView& table, int section) override;
    std::shared_ptr<platform::ui::View> viewForFooter(platform::ui::TableView& table, int section) override;
    void didSelectRow(platform::ui::TableView& table, platform::ui::IndexPath indexPath) override;
    // Clears and fills a cell for its row (its text, accessory, badge or picture).
    void configureCell(platform::ui::TableViewCell& cell, platform::ui::IndexPath indexPath);
    // The reuse identifier of a row's cell.
    static std::string reuseIdentifierForRow(platform::ui::IndexPath indexPath);

    // Values changed on a pushed screen (the category list, the about screen) show on return.
    void didShowViewController(platform::ui::NavigationController&, platform::ui::ViewController&,
                               bool animated) override;

    // --- Leaving and the category list.
    // The phone's back button: the sound, then the delegate hears the screen is left.
    void backToMainView();
    // From the category list: the flag is set (and a tablet's delegate told at once).
    void didChangePreferences() override;

    // --- The switches: each writes its key and synchronises the store; nothing else.
    void updateSounds(platform::ui::Switch& sender);
    void updateNormalizeInput(platform::ui::Switch& sender);
    void updateExtendedKeyboard(platform::ui::Switch& sender);
    void updateKeyboardStyle(platform::ui::Switch& sender);
    void updateInternetUpdates(platform::ui::Switch& sender);

    // --- The digits sheet.
    void showDecimalsSheet();
    void didSelectDecimals(int decimals) override;
    void didDismissDecimalsComponent() override;

    // --- The picture.
    void showPictureSheet();
    void actionSheetClickedButtonAtIndex(platform::ui::ActionSheet& sheet, int index) override;
    void loadingPicFromDefault();
    void loadingPicFromAddressBook();
    void loadingPicFromPhotoLibrary();
    bool shouldContinueAfterSelectingPerson(platform::ui::PeoplePickerNavigationController& picker,
                                            const platform::ui::Person& person) override;
    void peoplePickerNavigationControllerDidCancel(
        platform::ui::PeoplePickerNavigationController& picker) override;
    void didFinishPickingMedia(platform::ui::ImagePickerController& picker,
                               const platform::ui::ImagePickerMediaInfo& info) override;
    void imagePickerControllerDidCancel(platform::ui::ImagePickerController& picker) override;
    void popoverControllerDidDismissPopover(platform::ui::PopoverController& popover) override;

    // --- Feedback, sharing and web pages.
    void showFeedback();
    void sendFeedbackMail();
    void aboutTellFriend();
    void twitterPageAction();
    void facebookPageAction();
    void aboutWebSiteAction();
    void reviewPageAction();
    // purpose: what the mail is for (QVMailNotice.h), which its drafts keep.
    void displayComposerSheetWithSubject(const std::string& subject, const std::string& body,
                                         const std::optional<std::string>& to, const char* purpose);
    void mailComposeControllerDidFinish(platform::ui::MailComposeViewController& controller,
                                        platform::ui::MailComposeResult result,
                                        const platform::Error* error) override;
    void mailComposeControllerDidCloseWhileHandingOver(
        platform::ui::MailComposeViewController& controller) override;

    // --- Reviews and pushed screens.
    void runCriticDialog();
    // The dialog leaves the window by itself: nothing is removed here.
    void dialogDidSucceed(CriticDialog&) override {}
    void dialogDidCancel(CriticDialog&) override {}
    void showAbout();
    void showCategoryList();
    // Pushes a page of the settings (the about screen, the category list), which Escape leaves.
    void pushPage(const std::shared_ptr<platform::ui::ViewController>& page);
    void didCloseAboutView();

    // The picture's wobble: -4, 4, -2, 2 degrees and four rests over 0.75 s, back and forth for ever.
    static void pulseAnimationForLayer(platform::ui::Layer& layer);

    // --- What the screen holds, for its owner and tests.
    platform::ui::TableView& tableView();
    QVTorvenmarkTableHeaderView* torvenmarkHeaderView() const { return torvenmarkHeaderView_.get(); }
    platform::ui::Switch& soundsSwitch() const { return *soundsSwitch_; }
    platform::ui::Switch& internetUpdatesSwitch() const { return *internetUpdatesSwitch_; }
    platform::ui::Switch& normalizeInputSwitch() const { return *normalizeInputSwitch_; }
    platform::ui::Switch& extendedKeyboardSwitch() const { return *extendedKeyboardSwitch_; }
    platform::ui::Switch& freshKeyboardStyleSwitch() const { return *freshKeyboardStyleSwitch_; }
    // The digits sheet while it is shown.
    platform::ui::ActionSheet* theActionSheet() const { return theActionSheet_.get(); }
    // The picture sheet while it is shown.
    platform::ui::ActionSheet* pictureSheet() const { return pictureSheet_.get(); }
    // The pickers while they are shown, and the tablet's pop-overs that hold them.
    platform::ui::PeoplePickerNavigationController* peoplePicker() const { return peoplePicker_.get(); }
    platform::ui::ImagePickerController* imagePicker() const { return imagePicker_.get(); }
    platform::ui::PopoverController* addressBookPopover() const { return addressBookPopover_.get(); }
    platform::ui::PopoverController* imagePickerPopover() const { return imagePickerPopover_.get(); }
    // The mail and tweet sheets while they are shown.
    platform::ui::MailComposeViewController* mailComposer() const { return mailComposer_.get(); }
    platform::ui::TweetComposeViewController* tweetComposer() const { return tweetComposer_.get(); }

private:
    std::shared_ptr<platform::ui::Switch> makeSwitch(
        const char* key, const char* identifier,
        void (QVPreferencesViewController::*action)(platform::ui::Switch&));
    // Shows a picker's view: in a pop-over on a tablet, over the window on a phone.
    void presentPicker(std::shared_ptr<platform::ui::View> pickerView,
                       std::shared_ptr<platform::ui::PopoverController>& popover);
    // Takes a picker's view away again and reloads the table.
    void dismissPicker(std::shared_ptr<platform::ui::PopoverController>& popover);
    // The controller a modal sheet goes over: the delegate's screen on a phone, this one's container
    // on a tablet (inside the pop-over), or the one it already presents.
    platform::ui::ViewController& modalPresenter();
    void openURL(const std::string& url);
    void layOut();
    // Slides the digits sheet away and lets its picker go.
    void closeDecimalsSheet();

    QVPreferencesProtocol* delegate_ = nullptr;  // not owned: the main screen outlives it
    std::shared_ptr<platform::ui::TableView> theTableView_;
    std::shared_ptr<QVTorvenmarkTableHeaderView> torvenmarkHeaderView_;
    std::shared_ptr<platform::ui::Layer> background_;  // the gradient under the table
    std::shared_ptr<platform::ui::PopoverController> imagePickerPopover_;
    std::shared_ptr<platform::ui::PopoverController> addressBookPopover_;
    std::shared_ptr<platform::ui::Switch> soundsSwitch_;
    // Kept in step with kQVInternetUpdatesKey, though no row shows it.
    std::shared_ptr<platform::ui::Switch> internetUpdatesSwitch_;
    std::shared_ptr<platform::ui::ActionSheet> theActionSheet_;  // the digits sheet while shown
    bool didChangePreferences_ = false;
    std::shared_ptr<platform::ui::Switch> normalizeInputSwitch_;
    std::shared_ptr<platform::ui::Switch> extendedKeyboardSwitch_;
    std::shared_ptr<platform::ui::Switch> freshKeyboardStyleSwitch_;

    std::shared_ptr<platform::ui::ActionSheet> pictureSheet_;
    std::unique_ptr<platform::ui::PeoplePickerNavigationController> peoplePicker_;
    std::unique_ptr<platform::ui::ImagePickerController> imagePicker_;
    std::shared_ptr<platform::ui::ViewController> pickerScreen_;  // a phone's picker over the window
    std::shared_ptr<platform::ui::MailComposeViewController> mailComposer_;
    std::shared_ptr<platform::ui::ViewController> mailScreen_;
    std::unique_ptr<platform::ui::TweetComposeViewController> tweetComposer_;
    std::shared_ptr<platform::ui::ViewController> tweetScreen_;
};
