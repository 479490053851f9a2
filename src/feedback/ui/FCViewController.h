// The feedback composer: the user writes a new issue (or a reply to one) in a text view, attaches
// pictures from the photo folder (each can be sketched over, FCSketchViewController.h) and a voice note
// (FCRecorder.h; a panel counts the recording's progress), and sends it all through the issue or reply
// transport (FCTransport.h). The attachment buttons sit, newest first, on the toolbar the keyboard
// carries; Send is on while there is text that is not all blanks, or an attachment. Escape closes the
// composer as Close does. The facade keeps one composer for new issues (FCScreenFactory.h); the issue
// thread makes one per reply. What the person typed outlives the application: given a draft purpose
// (the new issue's, or a reply's to one issue), a composer keeps its text and its attachments as a
// draft of the store of drafts (MailDrafts.h) when the application quits or the composer goes with them
// unsent, and shows them again when it next opens empty, the toolbar saying that it shows a draft
// ("composer.draftNote"). Where the store holds no draft of its purpose, it takes up the one a
// released version kept in the facade's data folder (a text file, its attachments in a folder beside
// it), whose files go once the store holds what the composer shows.
#pragma once

#include "audio/AudioRecorder.h"
#include "feedback/FCAttachmentItem.h"
#include "feedback/FCIssue.h"
#include "feedback/FCTransport.h"
#include "feedback/ui/FCSketchViewController.h"
#include "platform/Alert.h"
#include "ui/controls/Button.h"
#include "ui/controls/ProgressView.h"
#include "ui/controls/TextView.h"
#include "ui/controls/Toolbar.h"
#include "ui/present/PopoverController.h"
#include "ui/present/ViewController.h"
#include "ui/services/Location.h"
#include "ui/services/MailDrafts.h"
#include "ui/services/Pickers.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace platform {
class Timer;
struct Notification;
}  // namespace platform

class FCViewController : public platform::ui::ViewController,
                         private platform::ui::TextViewDelegate,
                         private platform::ui::ImagePickerControllerDelegate,
                         private platform::ui::PopoverControllerDelegate,
                         private platform::ui::UserLocationTracker::Delegate,
                         private platform::audio::AudioRecorderDelegate,
                         private platform::AlertDelegate,
                         private FCSketchViewControllerDelegate {
public:
    // Size of the attachment buttons and of the pictures' thumbnails on them, in points.
    static constexpr int kThumbnailSize = 30;
    // The recording's progress is read this often, in seconds.
    static constexpr double kProgressInterval = 0.1;

    FCViewController();
    ~FCViewController() override;

    // --- What the screen shows.
    platform::ui::TextView& descriptionField();
    platform::ui::ProgressView& progressView();
    platform::ui::View& countdownView();
    platform::ui::Toolbar& toolbar();
    // The attachments shown, newest first; a button's tag is its attachment's index.
    const std::vector<FCAttachmentItem>& attachments() const { return attachments_; }
    const std::shared_ptr<platform::ui::BarButtonItem>& voiceButton() const { return voiceButton_; }
    const std::shared_ptr<platform::ui::BarButtonItem>& screenshotButton() const { return screenshotButton_; }
    platform::ui::PopoverController* popover() const { return popover_.get(); }
    FCIssueTransport& issueTransport() { return *issueTransport_; }
    FCReplyTransport& replyTransport() { return *replyTransport_; }
    // What the text is kept for while unsent, among the drafts (empty: it is not kept).
    void setDraftPurpose(std::string purpose) { draftPurpose_ = std::move(purpose); }
    const std::string& draftPurpose() const { return draftPurpose_; }
    // The draft purpose of the facade's composer, and of the reply to an issue.
    static constexpr const char* kNewIssueDraftPurpose = "feedback";
    static std::string replyDraftPurpose(const FCIssue& issue);
    // Keeps the text and the attachments (each a part, named by its place and kind: "0-screenshot.png",
    // "1-recording.aac") as the composer's draft, or removes the draft when the text is all blanks and
    // there is no attachment.
    void keepDraft();
    // The draft file the composer writes, once it wrote one or showed one kept before.
    const std::optional<std::filesystem::path>& draftFile() const { return keeper_.file(); }
    // Whether the composer shows a draft it was given back.
    bool showsDraft() const { return draftNote_ != nullptr; }
    // Whether Send acts: text that is not all blanks, or an attachment.
    bool canSend() const;
    const std::shared_ptr<platform::ui::BarButtonItem>& sendButton() const { return sendButton_; }

    // The issue being answered; none for a new issue.
    const std::optional<FCIssue>& replyToIssue() const { return replyToIssue_; }
    void setReplyToIssue(std::optional<FCIssue> issue) { replyToIssue_ = std::move(issue); }
    unsigned currentAttachmentItemIndex() const { return currentAttachmentItemIndex_; }
    // The picture picker or sketch editor shown now, if any.
    platform::ui::ImagePickerController* imagePicker() const { return picker_.get(); }
    FCSketchViewController* sketchController() const { return sketch_.get(); }

    // --- Life.
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(int) override { return true; }

    // --- Actions: Send, Close, the picture and voice buttons.
    void sendFeedback();
    void dismiss();
    void addScreenshot();
    void addVoice();

    // --- The toolbar.
    // A 41 × 31 button on the "button_base" picture with the named picture, running action.
    std::shared_ptr<platform::ui::BarButtonItem> barButtonFor(const std::string& imageName,
                                                              std::function<void()> action);
    // Puts item first, with a 30-point button showing icon that runs action with the button.
    void addAttachmentItem(FCAttachmentItem item, std::shared_ptr<const platform::ui::Image> icon,
                           std::function<void(platform::ui::Button&)> action);
    // The picture as a "screenshot" attachment (PNG) with its thumbnail.
    void addImageAttachmentItem(const platform::ui::Image& image);
    void removeAttachmentItemAtIndex(size_t index);
    // Sets each item's button tag to its index and shows items.
    void reindexAllItems(std::vector<std::shared_ptr<platform::ui::BarButtonItem>> items);
    void imageAttachmentTapped(platform::ui::Button& button);
    void voiceAttachmentTapped(platform::ui::Button& button);

    // --- The voice note's progress.
    void updateProgress();
    void hideAudioProgress();

    void keyboardWillShow(const platform::Notification& notification);
    void dismissKeyboard();
    // Location is followed only when the facade allows it and a location source is installed.
    bool shouldTrackLocation() const;
    std::optional<platform::ui::Coordinate> currentLocation() const;

    // The summary of a new issue: the description's first 80 characters and "..." when it is longer.
    static std::string summaryFor(const std::string& description);

private:
    // TextViewDelegate
    bool textViewShouldBeginEditing(platform::ui::TextView&) override { return true; }
    void textViewDidChange(platform::ui::TextView&) override { updateSendButton(); }
    // ImagePickerControllerDelegate
    void didFinishPickingMedia(platform::ui::ImagePickerController& picker,
                               const platform::ui::ImagePickerMediaInfo& info) override;
    void imagePickerControllerDidCancel(platform::ui::ImagePickerController& picker) override;
    // PopoverControllerDelegate: a tap outside closed it.
    void popoverControllerDidDismissPopover(platform::ui::PopoverController&) override;
    // UserLocationTracker::Delegate
    void didUpdateUserLocation(platform::ui::UserLocationTracker&,
                               platform::ui::Coordinate coordinate) override;
    // AudioRecorderDelegate
    void audioRecorderDidFinishRecording(platform::audio::AudioRecorder& recorder,
                                         bool successfully) override;
    // AlertDelegate
    void alertDidDismissWithButtonIndex(platform::Alert& alert, int index) override;
    // FCSketchViewControllerDelegate
    void sketchControllerDidFinishSketchingImage(FCSketchViewController& controller,
                                                 std::shared_ptr<platform::ui::Image> image,
                                                 unsigned imageId) override;
    void sketchControllerDidCancel(FCSketchViewController& controller) override;
    void sketchControllerDidDeleteImageWithId(FCSketchViewController& controller, unsigned imageId) override;

    // A callback that does nothing once this composer is gone.
    template <class... Args>
    std::function<void(Args...)> guarded(
        std::type_identity_t<std::function<void(FCViewController&, Args...)>> body);
    void closePicker();
    void closeSketch();
    void updateSendButton();
    // Takes the draft kept for the composer's purpose as the one it writes, and shows its text and
    // attachments when the composer is empty.
    void showKeptDraft();
    // Where a released version kept the draft of this purpose: "draft.txt" for a new issue,
    // "reply-<percent-escaped key>.txt" for a reply to replyToIssue(), in the facade's data folder.
    std::optional<std::filesystem::path> earlierDraftFile() const;
    // Shows that draft in an empty composer, once; its files go when the store holds what is shown.
    void takeUpEarlierDraft();
    void removeEarlierDraft();
    // The composer's text and attachments as a draft; nullopt before its view is made or without purpose.
    std::optional<platform::ui::MailMessage> unsentDraft() const;
    // Adds the draft's pictures and voice notes; whether each of its attachments was shown.
    std::vector<bool> restoreDraftAttachments(const platform::ui::MailMessage& draft);
    // Puts the note that the composer shows a draft on the toolbar, after the attachments.
    void showDraftNote();
    // The toolbar's items but the system ones: the attachment buttons, newest first.
    std::vector<std::shared_ptr<platform::ui::BarButtonItem>> toolbarItems() const;

    std::shared_ptr<platform::ui::TextView> descriptionField_;
    std::shared_ptr<platform::ui::ProgressView> progressView_;
    std::shared_ptr<platform::ui::View> countdownView_;
    std::shared_ptr<platform::ui::Toolbar> toolbar_;
    std::unique_ptr<FCIssueTransport> issueTransport_;
    std::unique_ptr<FCReplyTransport> replyTransport_;
    std::vector<FCAttachmentItem> attachments_;
    std::optional<FCIssue> replyToIssue_;
    std::shared_ptr<platform::Timer> timer_;  // the recording's progress, while recording
    unsigned currentAttachmentItemIndex_ = 0;
    mutable std::mutex locationLock_;  // location callbacks and sending both read currentLocation_
    std::optional<platform::ui::Coordinate> currentLocation_;
    std::unique_ptr<platform::ui::UserLocationTracker> locationManager_;
    std::shared_ptr<platform::ui::BarButtonItem> voiceButton_;
    std::shared_ptr<platform::ui::BarButtonItem> sendButton_;
    std::string draftPurpose_;
    std::shared_ptr<platform::ui::BarButtonItem> screenshotButton_;
    std::shared_ptr<platform::ui::BarButtonItem> draftNote_;  // while a draft given back shows
    std::vector<std::shared_ptr<platform::ui::BarButtonItem>> systemToolbarItems_;
    std::shared_ptr<platform::ui::PopoverController> popover_;
    std::unique_ptr<platform::ui::ImagePickerController> picker_;
    std::shared_ptr<platform::ui::ViewController> pickerScreen_;  // the picker's view as a screen
    std::shared_ptr<FCSketchViewController> sketch_;
    std::weak_ptr<platform::Alert> alert_;  // the alert this composer is the delegate of
    bool listensToRecorder_ = false;        // since it made itself the recorder's delegate
    // The files of the earlier draft taken up, until the store holds what the composer shows.
    std::optional<std::vector<std::filesystem::path>> earlierDraft_;
    platform::ui::DraftKeeper keeper_;  // keeps what is unsent; last, as it reads the rest
};
