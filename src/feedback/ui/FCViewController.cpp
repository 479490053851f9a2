/*
 * The feedback composer: a text view filling the screen, a recording panel over it, and a keyboard
 * toolbar that carries attachment thumbnails, an optional unsent-draft note, then the picture and
 * voice buttons. attachments_ and the leading toolbar items are kept in step: each is inserted at
 * the front of both lists and reindexAllItems tags every item with its position, so a tapped
 * thumbnail's tag is its attachment's index. Pictures come from a picker and can be reopened in
 * the sketch editor, voice notes from FCRecorder, and sending hands the text and attachments to
 * the issue or reply transport. keeper_ writes the unsent draft through unsentDraft, and a draft
 * of the earlier file form is read once and later removed through removeEarlierDraft. Callbacks
 * built with guarded hold the controller weakly and do nothing once it is gone.
 */
#include "feedback/ui/FCViewController.h"
#include "feedback/FCLocalized.h"

#include "feedback/FC.h"
#include "feedback/FCRecorder.h"
#include "feedback/JsonCoding.h"
#include "feedback/ui/FCImageUtils.h"
#include "feedback/ui/FCScreenFactory.h"
#include "platform/Bundle.h"
#include "platform/Digest.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/OwnFolder.h"
#include "platform/PlatformNotifications.h"
#include "platform/RunLoop.h"
#include "platform/Text.h"
#include "ui/DeviceProfile.h"
#include "ui/InterfaceOrientation.h"
#include "ui/controls/Label.h"
#include "ui/present/NavigationController.h"
#include "ui/present/ViewAnimation.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>

using namespace platform::ui;
using platform::Value;

namespace {

// Used by summaryFor: a text of up to 80 units is its own summary; a longer one is cut to 80
// units, or 79 when the 80th would be half of a surrogate pair, and followed by "...".
constexpr size_t kSummaryLength = 80;           // characters (UTF-16 units) of a summary
// The portrait height is set again on each keyboard show; in landscape the panel's height is
// worked out from the room left instead.
constexpr float kCountdownPortraitHeight = 80;  // the recording panel, in points
constexpr float kCountdownWidth = 220;

// A screen showing a view made elsewhere (the photo picker's).
class ViewScreen : public ViewController {
public:
    // Keeps the given view alive until loadView hands it over, so a view built by another object
    // can be presented like any other screen.
    explicit ViewScreen(std::shared_ptr<View> view) : shown_(std::move(view)) {}
    void loadView() override { setView(shown_); }

private:
    std::shared_ptr<View> shown_;
};

// Frees what a callback's caller still runs in once the loop comes round again.
template <class T>
void releaseLater(T owned) {
    // An empty owner has nothing to free and needs no trip round the loop.
    if (!owned) return;
    // Moved into a shared holder so the copyable closure can own it; reset runs on the next loop
    // turn, after the current callback has returned. For a shared_ptr, other owners can still keep
    // the object alive past that.
    auto parked = std::make_shared<T>(std::move(owned));
    platform::RunLoop::main().perform([parked] { parked->reset(); });
}

// The thumbnail helper takes shared pointers, so the picture is wrapped with a deleter that does
// nothing: the caller keeps ownership and the picture only has to live through this call.
std::shared_ptr<const Image> thumbnailOf(const Image& picture) {
    std::shared_ptr<const Image> source(&picture, [](const Image*) {});
    return fcui::thumbnailImage({source}, FCViewController::kThumbnailSize, 0, 0,
                                fcui::InterpolationQuality::Default);
}

// The MIME type "image/png" given here is what unsentDraft and restoreDraftAttachments use to tell
// pictures from voice notes.
FCAttachmentItem screenshotItem(Value::Data png) {
    return {"screenshot", std::move(png), FCAttachmentItem::kImage, "image/png", "screenshot-%d.png"};
}

FCAttachmentItem screenshotItem(const Image& image) {
    // Encodes the image afresh each call, so an edited picture fully replaces the bytes of the one
    // it came from.
    const std::vector<uint8_t> png = image.pngData();
    return screenshotItem(Value::Data(png.begin(), png.end()));
}

// Stored with MIME type "audio/aac"; unsentDraft gives every attachment that is not an image this
// type.
FCAttachmentItem recordingItem(Value::Data audio) {
    return {"recording", std::move(audio), FCAttachmentItem::kVoiceNote, "audio/aac", "recording-%d.aac"};
}

// A draft's attachment file: its place, "-", its kind and extension.
std::string draftAttachmentName(size_t index, const FCAttachmentItem& item) {
    // For the items screenshotItem and recordingItem make, place 0 gives "0-screenshot.png" and
    // place 1 "1-recording.aac": the names placeOfEarlierAttachment accepts.
    return std::to_string(index) + "-" + item.name() +
           (item.type() == FCAttachmentItem::kImage ? ".png" : ".aac");
}

// A draft as released versions kept it, before the store of drafts: its text in a file of its own
// ("<stem>.txt") and each attachment in "<stem>.attachments/" beside it, named as draftAttachmentName
// names it. Read as a draft of the store, with the files it was read from.
struct EarlierDraft {
    platform::ui::MailMessage message;
    std::vector<std::filesystem::path> files;  // the text's, then each attachment's in its place
};

// What a person typed and attached: a far bigger file is none of ours.
constexpr std::size_t kLongestEarlierDraftText = 1024 * 1024;
// Each attachment file is read up to 16 MiB and the text up to 1 MiB; a file past its cap is set
// aside by the store instead of being read.
constexpr std::size_t kLongestEarlierDraftAttachment = 16 * 1024 * 1024;

// The drafts of the earlier form in the facade's data folder, as that store was declared: a new issue's
// text "draft.txt" and each reply's "reply-<escaped issue key>.txt". Only read and removed now.
platform::OwnFolder earlierDrafts(const std::filesystem::path& folder) {
    // Only these names count as files of this store: "reply-AB.txt" is one, while "reply.txt" and
    // "notes.txt" are not.
    return platform::OwnFolder(folder, {"the earlier drafts", [](std::string_view name) {
                                            return name == "draft.txt" ||
                                                   (name.starts_with("reply-") && name.ends_with(".txt"));
                                        }});
}

// The place of an earlier draft's attachment file of that name ("<place>-screenshot.png",
// "<place>-recording.aac"); nullopt for any other name.
std::optional<size_t> placeOfEarlierAttachment(std::string_view name) {
    // Examples: "3-screenshot.png" gives 3; "3-photo.png", "-screenshot.png" (no digits), "12"
    // (nothing after the number) and "3_recording.aac" give nullopt.
    size_t place = 0;
    // from_chars takes only leading decimal digits with no sign, and reports result_out_of_range
    // for a number too big for size_t, which is refused below.
    const auto [end, failed] = std::from_chars(name.data(), name.data() + name.size(), place);
    if (failed != std::errc() || end == name.data() || end == name.data() + name.size() || *end != '-')
        return std::nullopt;
    // Everything after the "-", which must be one of the two exact kinds with nothing before or
    // after it.
    const std::string_view kind(end + 1, static_cast<size_t>(name.data() + name.size() - end - 1));
    if (kind != "screenshot.png" && kind != "recording.aac") return std::nullopt;
    return place;
}

// The attachments folder of one earlier draft.
platform::OwnFolder earlierDraftAttachments(const std::filesystem::path& folder) {
    // readEarlierDraft dereferences placeOfEarlierAttachment for each name this folder lists, so
    // this filter is what keeps that value present.
    return platform::OwnFolder(folder, {"the earlier draft's attachments", [](std::string_view name) {
                                            return placeOfEarlierAttachment(name).has_value();
                                        }});
}

// The draft of the earlier form at file; nullopt when there is none, or when it cannot be read (said
// in the log): then it is left as it is. The files were the composer's own and are read as such:
// what is no file of ours at their names (a link, a hard link, a FIFO, a folder), or past its cap, is
// set aside (said), and an attachment that is left out. Past what the store can hold (its parts and
// bytes), the draft is refused whole rather than taken up in part.
std::optional<EarlierDraft> readEarlierDraft(const std::filesystem::path& file) {
    using Found = platform::OwnFolder::Found;
    // Read through the store of earlier drafts, so only a name that store accepts is read, and at
    // most the text cap of bytes.
    const auto read =
        earlierDrafts(file.parent_path()).read(file.filename().native(), kLongestEarlierDraftText);
    // No file, or one the store has already set aside, quietly means no draft.
    if (read.found == Found::Missing || read.found == Found::SetAside) return std::nullopt;
    // The store's reason for an unreadable file is kept; a file that reads but is not valid UTF-8
    // is given its own reason.
    std::string why = read.why;
    if (read.found == Found::File && !platform::isValidUtf8(read.bytes))
        why = file.string() + " is not UTF-8 text";
    // Any reason leaves the draft on disk untouched and shows nothing of it.
    if (!why.empty()) {
        platform::log(platform::LogLevel::Warning, "feedback: an earlier draft is left as it is: " + why);
        return std::nullopt;
    }
    EarlierDraft draft;
    draft.message.body = read.bytes;
    // files[0] is always the text; removeEarlierDraft treats the front entry as the text and
    // removes it through the drafts store.
    draft.files.push_back(file);

    // Only the draft's own folder: one a link leads elsewhere holds nothing of it.
    const auto folder = file.parent_path() / (file.stem().string() + ".attachments");
    std::error_code ec;
    // symlink_status does not follow a link, so a link to a folder, a missing folder or a plain
    // file gives a draft of its text only; ec keeps a failed status from throwing.
    if (std::filesystem::symlink_status(folder, ec).type() != std::filesystem::file_type::directory)
        return draft;
    const platform::OwnFolder attachments = earlierDraftAttachments(folder);
    std::vector<std::pair<size_t, std::string>> found;
    for (auto& name : attachments.names()) {
        // The +1 counts the text as a part: the draft holds at most kMostMailParts − 1
        // attachments, and one name more refuses it whole. Names are counted before reading, so a
        // file that later proves unreadable still counts.
        if (found.size() + 1 >= platform::ui::kMostMailParts) {
            platform::log(platform::LogLevel::Warning,
                          "feedback: an earlier draft with more attachments than a draft holds is left as "
                          "it is: " +
                              file.string());
            return std::nullopt;
        }
        // The filter on this folder guarantees the place is present.
        const size_t place = *placeOfEarlierAttachment(name);
        found.emplace_back(place, std::move(name));
    }
    // Sorted by place, then name, so attachments come back in their saved order whatever order the
    // folder lists them; "0-recording.aac" and "0-screenshot.png" would both be kept, the
    // recording first.
    std::sort(found.begin(), found.end());
    std::size_t bytesRead = 0;
    for (const auto& [place, name] : found) {
        const auto part = attachments.read(name, kLongestEarlierDraftAttachment);
        // An unreadable attachment is only left out; a missing or set-aside one is skipped without
        // a word here.
        if (part.found == Found::Unreadable)
            platform::log(platform::LogLevel::Warning,
                          "feedback: an unsent attachment is left out: " + part.why);
        if (part.found != Found::File) continue;
        // Only attachment bytes are summed, not the text, and only files actually read.
        bytesRead += part.bytes.size();
        // Crossing the store's file limit refuses the whole draft even after earlier attachments
        // were read.
        if (bytesRead > platform::ui::kLongestMailFile) {
            platform::log(
                platform::LogLevel::Warning,
                "feedback: an earlier draft larger than a draft holds is left as it is: " + file.string());
            return std::nullopt;
        }
        // The MIME type comes from the extension and the saved file name becomes the attachment's
        // name.
        draft.message.attachments.push_back({std::vector<uint8_t>(part.bytes.begin(), part.bytes.end()),
                                             name.ends_with(".png") ? "image/png" : "audio/aac", name});
        // Pushed in step with attachments, so files[i + 1] is the file of attachments[i];
        // takeUpEarlierDraft relies on that pairing.
        draft.files.push_back(attachments.file(name));
    }
    return draft;
}

}  // namespace

// type_identity_t stops Args being deduced from body, so callers name them and a plain lambda
// converts to the std::function.
template <class... Args>
std::function<void(Args...)> FCViewController::guarded(
    std::type_identity_t<std::function<void(FCViewController&, Args...)>> body) {
    // Weak, so a toolbar button, timer or observer that outlives the controller does not keep it
    // alive.
    std::weak_ptr<ViewController> weak = weak_from_this();
    return [weak, body = std::move(body)](Args... args) {
        // Once the controller is gone the call does nothing; the cast relies on weak_from_this
        // being this FCViewController.
        if (auto self = weak.lock()) body(static_cast<FCViewController&>(*self), args...);
    };
}

// keeper_ is handed the two steps it calls back: unsentDraft for what to write and
// removeEarlierDraft.
FCViewController::FCViewController()
    : issueTransport_(std::make_unique<FCIssueTransport>(std::make_unique<FCCreateIssueDelegate>())),
      replyTransport_(std::make_unique<FCReplyTransport>(std::make_unique<FCReplyDelegate>())),
      keeper_(
          "feedback", [this] { return unsentDraft(); }, [this] { removeEarlierDraft(); }) {}

// keepDraft comes first, while the text view and attachments still exist for unsentDraft to read.
FCViewController::~FCViewController() {
    // Taken away with text unsent: the text stays.
    keepDraft();
    // Removes the keyboard observer registered with this as its key in viewDidLoad.
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    if (locationManager_) {
        // The delegate is cleared before stop so nothing stop reports reaches a controller being
        // destroyed.
        locationManager_->setDelegate(nullptr);
        locationManager_->stop();
    }
    // Stops the repeating progress timer added to the main run loop in addVoice.
    if (timer_) timer_->invalidate();
    // Only a recorder this composer listened to is asked for: asking makes one.
    if (listensToRecorder_) {
        // Only cleared while it still points here, so another composer that took the recorder over
        // keeps it.
        if (FCRecorder* recorder = FCRecorder::instance();
            recorder && recorder->recorder().delegate() == this)
            recorder->recorder().setDelegate(nullptr);
    }
    // alert_ is weak: an alert already gone, or one now told elsewhere, is left alone.
    if (auto alert = alert_.lock(); alert && alert->delegate() == this) alert->setDelegate(nullptr);
    // The picker, popover and sketch can outlive this controller through releaseLater, so none is
    // left pointing at it.
    if (picker_) picker_->setDelegate(nullptr);
    if (popover_) popover_->setDelegate(nullptr);
    if (sketch_) sketch_->setDelegate(nullptr);
}

TextView& FCViewController::descriptionField() {
    // view() loads the view when needed, which creates the member returned; the same holds for the
    // three accessors below.
    view();
    return *descriptionField_;
}

ProgressView& FCViewController::progressView() {
    view();
    return *progressView_;
}

View& FCViewController::countdownView() {
    view();
    return *countdownView_;
}

Toolbar& FCViewController::toolbar() {
    view();
    return *toolbar_;
}

void FCViewController::loadView() {
    // The text fills the screen; the recording panel floats over its middle.
    const Size screen = interfaceScreenSize();
    // Sized to the interface's screen; the text view is later shortened to sit above the keyboard.
    auto root = View::create({{0, 0}, screen});
    root->setBackgroundColor(Color::white(1));
    descriptionField_ = TextView::create(root->bounds());
    descriptionField_->setIdentifier("composer.text");
    descriptionField_->setFont(Font::systemFont(16));
    root->addSubview(descriptionField_);

    // Placed at the origin; viewWillAppear and keyboardWillShow centre it over the text.
    countdownView_ = View::create({0, 0, kCountdownWidth, kCountdownPortraitHeight});
    countdownView_->setIdentifier("composer.countdown");
    // Black at 75% opacity; hidden until a recording starts.
    countdownView_->setBackgroundColor(Color::white(0, 0.75f));
    countdownView_->setHidden(true);
    // Inset 10 points each side, 200 points wide in a 220-point panel.
    auto title = Label::create({10, 14, kCountdownWidth - 20, 22});
    title->setBackgroundColor(Color::clear());
    title->setTextColor(Color::white(1));
    title->setFont(Font::boldSystemFont(16));
    title->setTextAlignment(TextAlignment::Center);
    title->setText(fcLocalized("Voice Recording"));
    countdownView_->addSubview(title);
    progressView_ = ProgressView::create(ProgressViewStyle::Bar);
    progressView_->setIdentifier("composer.progress");
    // Inset 20 points each side: 180 points wide, below the title.
    progressView_->setFrame({20, 50, kCountdownWidth - 40, ProgressView::kHeight});
    countdownView_->addSubview(progressView_);
    root->addSubview(countdownView_);
    setView(root);
}

void FCViewController::viewDidLoad() {
    auto& center = platform::NotificationCenter::defaultCenter();
    // Keyed by this, which the destructor removes; guarded makes a late notification a no-op.
    center.addObserver(
        kKeyboardWillShowNotification, nullptr,
        guarded<const platform::Notification&>(
            [](FCViewController& self, const platform::Notification& n) { self.keyboardWillShow(n); }),
        this);
    // A tracker is only made when the facade allows location and no off source is installed; its
    // absence also skips location in sendFeedback.
    if (shouldTrackLocation()) {
        locationManager_ = std::make_unique<UserLocationTracker>();
        locationManager_->setDelegate(this);
        locationManager_->start();
    }
    // Set here rather than in loadView, once the loaded view and its layer exist.
    countdownView_->layer()->setCornerRadius(7);

    NavigationItem& item = navigationItem();
    item.setLeftBarButtonItem(BarButtonItem::create(
        fcLocalized("Close"), BarButtonItemStyle::Bordered,
        guarded<BarButtonItem&>([](FCViewController& self, BarButtonItem&) { self.dismiss(); })));
    setTitle(fcLocalized("Feedback"));
    // Kept in sendButton_ so updateSendButton can enable it only when there is something to send.
    sendButton_ = BarButtonItem::create(
        fcLocalized("Send"), BarButtonItemStyle::Done,
        guarded<BarButtonItem&>([](FCViewController& self, BarButtonItem&) { self.sendFeedback(); }));
    sendButton_->setIdentifier("composer.send");
    item.setRightBarButtonItem(sendButton_);
    // The escape key closes the composer like the Close button.
    view().setEscapeAction(guarded<>([](FCViewController& self) { self.dismiss(); }));

    attachments_.reserve(1);
    fcui::setWidth(*descriptionField_, view().bounds().width());
    // As wide as the view and clipped, so items sliding in or out while reindexed do not draw
    // outside it.
    toolbar_ = Toolbar::create({0, 0, view().bounds().width(), Toolbar::kHeight});
    toolbar_->setClipsToBounds(true);
    toolbar_->setBarStyle(FCScreenFactory::barStyle());

    // The flexible space comes first and attachments are inserted before it, so thumbnails sit at
    // the left and the picture and voice buttons at the right.
    systemToolbarItems_ = {BarButtonItem::createSystem(BarButtonSystemItem::FlexibleSpace)};
    FC& facade = FC::instance();
    if (facade.isPhotosEnabled()) {
        screenshotButton_ =
            barButtonFor("icon_capture", guarded<>([](FCViewController& self) { self.addScreenshot(); }));
        screenshotButton_->customView()->setIdentifier("composer.picture");
        systemToolbarItems_.push_back(screenshotButton_);
    }
    if (facade.isVoiceEnabled()) {
        voiceButton_ =
            barButtonFor("icon_record", guarded<>([](FCViewController& self) { self.addVoice(); }));
        voiceButton_->customView()->setIdentifier("composer.voice");
        systemToolbarItems_.push_back(voiceButton_);
    }
    // The starting set of items, which sendFeedback restores after a message is queued.
    toolbar_->setItems(systemToolbarItems_);
    // As the text view's accessory, the toolbar rides just above the keyboard.
    descriptionField_->setInputAccessoryView(toolbar_);
    descriptionField_->setDelegate(this);
}

void FCViewController::viewWillAppear(bool) {
    view();
    // The kept draft goes in before updateSendButton, so restored text or attachments enable Send.
    showKeptDraft();
    updateSendButton();
    descriptionField_->setFrame(view().bounds());
    // Re-centred on the text view's new frame.
    countdownView_->setCenter(descriptionField_->center());
    // Tried here as well as in viewDidAppear.
    descriptionField_->becomeFirstResponder();
    // Restarts the tracker that viewDidDisappear stopped.
    if (locationManager_) locationManager_->start();
}

void FCViewController::viewDidAppear(bool) {
    // Only a view in its window takes the keyboard, and this one is only now.
    descriptionField_->becomeFirstResponder();
}

void FCViewController::viewDidDisappear(bool) {
    // Location is only followed while the composer is on screen.
    if (locationManager_) locationManager_->stop();
}

// --- Toolbar

std::shared_ptr<BarButtonItem> FCViewController::barButtonFor(const std::string& imageName,
                                                              std::function<void()> action) {
    // A 41 × 31 point button over the shared base image; the action is kept in the target closure.
    auto button = FCToolbarButton::create({0, 0, 41, 31});
    button->setBackgroundImage(Image::named("button_base"));
    button->setImage(Image::named(imageName));
    button->addTarget(this, kControlEventTouchUpInside, [action = std::move(action)](Control&) { action(); });
    return BarButtonItem::createWithCustomView(button);
}

// A copy: callers edit it and hand it back through reindexAllItems, which sets the toolbar.
std::vector<std::shared_ptr<BarButtonItem>> FCViewController::toolbarItems() const {
    return toolbar_->items();
}

void FCViewController::addAttachmentItem(FCAttachmentItem item, std::shared_ptr<const Image> icon,
                                         std::function<void(Button&)> action) {
    // A square of kThumbnailSize points, with rounded corners on the thumbnail it shows.
    auto button = Button::create(ButtonType::Custom, {0, 0, kThumbnailSize, kThumbnailSize});
    button->setBackgroundImage(Image::named("button_base"));
    button->addTarget(this, kControlEventTouchUpInside, [action = std::move(action)](Control& sender) {
        action(static_cast<Button&>(sender));
    });
    button->imageView().layer()->setCornerRadius(5);
    button->imageView().layer()->setMasksToBounds(true);
    button->setImage(std::move(icon));
    auto items = toolbarItems();
    // The newest attachment goes first in both lists so toolbar item i stays the button of
    // attachments_[i].
    items.insert(items.begin(), BarButtonItem::createWithCustomView(button));
    attachments_.insert(attachments_.begin(), std::move(item));
    reindexAllItems(std::move(items));
}

// Stores the picture as PNG bytes and shows its thumbnail; a tap opens the sketch editor.
void FCViewController::addImageAttachmentItem(const Image& image) {
    addAttachmentItem(
        screenshotItem(image), thumbnailOf(image),
        guarded<Button&>([](FCViewController& self, Button& b) { self.imageAttachmentTapped(b); }));
}

void FCViewController::removeAttachmentItemAtIndex(size_t index) {
    // An index past the end is ignored, so a stale index from an alert or the sketch editor does
    // nothing.
    if (index >= attachments_.size()) return;
    attachments_.erase(attachments_.begin() + static_cast<std::ptrdiff_t>(index));
    auto items = toolbarItems();
    // The button at the same index goes too, keeping the two lists aligned.
    items.erase(items.begin() + static_cast<std::ptrdiff_t>(index));
    reindexAllItems(std::move(items));
}

void FCViewController::reindexAllItems(std::vector<std::shared_ptr<BarButtonItem>> items) {
    for (size_t i = 0; i < items.size(); ++i) {
        // Tags are positions: tagOf reads them back to find which attachment a tapped button
        // stands for.
        items[i]->setTag(static_cast<int>(i));
        if (const auto& button = items[i]->customView())
            button->setIdentifier("composer.item." + std::to_string(i));
    }
    // The picture and voice buttons keep the names scenarios find them by.
    if (screenshotButton_) screenshotButton_->customView()->setIdentifier("composer.picture");
    if (voiceButton_) voiceButton_->customView()->setIdentifier("composer.voice");
    // Set with animation; Send is re-checked because the attachment count may have changed.
    toolbar_->setItems(std::move(items), true);
    updateSendButton();
}

namespace {
// The tag of the toolbar item whose view is button; -1 when none is.
int tagOf(const std::vector<std::shared_ptr<BarButtonItem>>& items, const Button& button) {
    // Found by view identity; -1 when the button is no longer in the toolbar.
    for (const auto& item : items) {
        if (item->customView().get() == &button) return item->tag();
    }
    return -1;
}
}  // namespace

// --- Pictures

void FCViewController::addScreenshot() {
    // A tap on the picture button while its popover shows closes the picker instead of opening
    // another.
    if (popover_ && popover_->isPopoverVisible()) {
        popover_->dismiss(true);
        popover_.reset();
        closePicker();
        return;
    }
    // A fresh picker each time; closePicker frees the previous one.
    picker_ = std::make_unique<ImagePickerController>();
    picker_->setDelegate(this);
    // A picture is sent no taller than the screen: a larger photo is decoded no larger than that needs.
    picker_->setPhotoSideNeeded(static_cast<int>(std::ceil(DeviceProfile::current().screenSize().height)));
    // Checks picker_ because the escape can come after closePicker has handed it off.
    picker_->view()->setEscapeAction(guarded<>([](FCViewController& self) {
        if (self.picker_) self.picker_->cancel();
    }));
    pickerScreen_ = std::make_shared<ViewScreen>(picker_->view());
    View* button = screenshotButton_ ? toolbar_->viewForItem(*screenshotButton_) : nullptr;
    // On a tablet with the picture button on screen the picker pops over from that button;
    // otherwise it is presented full screen.
    if (DeviceProfile::current().isTablet() && button != nullptr) {
        popover_ = PopoverController::create(pickerScreen_);
        popover_->setDelegate(this);
        popover_->presentFromRect(button->bounds(), *button, kPopoverArrowDirectionDown, true);
    } else {
        presentModalViewController(pickerScreen_, true);
    }
}

void FCViewController::closePicker() {
    // Undoes whichever of the two presentations addScreenshot made.
    if (popover_ && popover_->isPopoverVisible()) {
        popover_->dismiss(true);
    } else if (pickerScreen_ && pickerScreen_->presentingViewController() != nullptr) {
        pickerScreen_->dismissModalViewController(true);
    }
    // Delegates are cleared so nothing further from the picker or popover reaches this controller.
    if (popover_) popover_->setDelegate(nullptr);
    if (picker_) picker_->setDelegate(nullptr);
    // The picker is still running the callback that brought us here.
    releaseLater(std::move(picker_));
    releaseLater(std::move(popover_));
    releaseLater(std::move(pickerScreen_));
}

void FCViewController::didFinishPickingMedia(ImagePickerController&, const ImagePickerMediaInfo& info) {
    // Closed first, so a missing image still closes the picker.
    closePicker();
    if (!info.originalImage) return;
    std::shared_ptr<const Image> picture = info.originalImage;
    // A picture taller than the screen is brought down to the screen's height.
    const float screenHeight = DeviceProfile::current().screenSize().height;
    const Size size = picture->size();
    if (size.height > screenHeight) {
        // Width keeps the aspect ratio: with a screen 800 high, a 3000 × 4000 photo becomes 600 ×
        // 800. Narrower or equally tall pictures keep their size.
        const Size scaled{std::round(screenHeight / size.height * size.width), screenHeight};
        // When resizing fails the full-size picture is attached instead.
        if (auto resized = fcui::resizedImage({picture}, scaled, fcui::InterpolationQuality::Medium))
            picture = std::move(resized);
    }
    addImageAttachmentItem(*picture);
}

void FCViewController::imagePickerControllerDidCancel(ImagePickerController&) {
    closePicker();
}

void FCViewController::popoverControllerDidDismissPopover(PopoverController&) {
    closePicker();
}

void FCViewController::imageAttachmentTapped(Button& button) {
    // The button's tag is its attachment's index; a button not found, or an index past the
    // attachments, opens nothing.
    const int tag = tagOf(toolbarItems(), button);
    if (tag < 0 || static_cast<size_t>(tag) >= attachments_.size()) return;
    const auto& data = attachments_[static_cast<size_t>(tag)].data();
    // Whole: the sketch is drawn over the picture as it is sent.
    auto picture = decodePhoto(std::vector<uint8_t>(data.begin(), data.end()));
    if (!picture) return;
    // The index travels with the editor and returns as imageId in its delegate calls.
    sketch_ = std::make_shared<FCSketchViewController>(std::move(picture), static_cast<unsigned>(tag));
    sketch_->setDelegate(this);
    currentAttachmentItemIndex_ = static_cast<unsigned>(tag);
    presentModalViewController(sketch_, true);
}

void FCViewController::closeSketch() {
    // Dismissed only while presented; the editor itself is released on the next loop turn, as its
    // callback is still running.
    if (sketch_ && sketch_->presentingViewController() != nullptr) sketch_->dismissModalViewController(true);
    if (sketch_) sketch_->setDelegate(nullptr);
    releaseLater(std::move(sketch_));
}

void FCViewController::sketchControllerDidFinishSketchingImage(FCSketchViewController&,
                                                               std::shared_ptr<Image> image,
                                                               unsigned imageId) {
    closeSketch();
    // A missing image or an index no longer among the attachments only closes the editor.
    if (!image || imageId >= attachments_.size()) return;
    // The edited picture replaces the old bytes at the same place, so toolbar order is unchanged.
    attachments_[imageId] = screenshotItem(*image);
    const auto items = toolbarItems();
    // Only the thumbnail is swapped; the button and its tag stay.
    if (imageId < items.size()) {
        if (auto* button = dynamic_cast<Button*>(items[imageId]->customView().get()))
            button->setImage(thumbnailOf(*image));
    }
}

void FCViewController::sketchControllerDidCancel(FCSketchViewController&) {
    closeSketch();
}

void FCViewController::sketchControllerDidDeleteImageWithId(FCSketchViewController&, unsigned imageId) {
    closeSketch();
    // Out-of-range ids are ignored by removeAttachmentItemAtIndex.
    removeAttachmentItemAtIndex(imageId);
}

// --- Voice

void FCViewController::addVoice() {
    FCRecorder* recorder = FCRecorder::instance();
    // Without a recorder only a notice is shown; nothing else changes.
    if (recorder == nullptr) {
        auto alert =
            platform::Alert::create(fcLocalized("Voice Recording"),
                                    fcLocalized("FCVoiceRecordingNotSupported"), nullptr, fcLocalized("OK"));
        alert->show();
        return;
    }
    recorder->recorder().setDelegate(this);
    // Lets the destructor know to clear the recorder's delegate only when this composer set it.
    listensToRecorder_ = true;
    // A second tap stops the recording; hiding the panel and attaching the sound happen in
    // audioRecorderDidFinishRecording.
    if (recorder->recorder().isRecording()) {
        recorder->stop();  // the finish callback follows
        return;
    }
    recorder->start();
    // Repeats every kProgressInterval seconds, converted to the clock's duration type.
    timer_ = platform::Timer::create(
        std::chrono::duration_cast<platform::Clock::duration>(
            std::chrono::duration<double>(kProgressInterval)),
        true,
        guarded<platform::Timer&>([](FCViewController& self, platform::Timer&) { self.updateProgress(); }));
    platform::RunLoop::main().addTimer(timer_);
    // The bar starts empty each recording.
    progressView_->setProgress(0);
    countdownView_->setHidden(false);
    if (!voiceButton_) return;
    if (auto* button = dynamic_cast<Button*>(voiceButton_->customView().get())) {
        std::vector<std::shared_ptr<const Image>> frames;
        // Eight frames, "icon_record_1" to "icon_record_8", cycled every 0.85 s while recording.
        for (int i = 1; i <= 8; ++i) frames.push_back(Image::named("icon_record_" + std::to_string(i)));
        button->imageView().setAnimationImages(std::move(frames));
        button->imageView().setAnimationDuration(0.85);
        button->imageView().startAnimating();
    }
}

void FCViewController::updateProgress() {
    FCRecorder* recorder = FCRecorder::instance();
    // The !(x > 0) form also rejects a NaN record time, so the division below never divides by
    // zero.
    if (recorder == nullptr || !(recorder->recordTime() > 0)) return;
    // Example: 12 s recorded of a 30 s limit shows 0.4.
    progressView_->setProgress(recorder->currentDuration() / recorder->recordTime());
}

void FCViewController::hideAudioProgress() {
    // Undoes everything addVoice showed: panel, bar, button animation and timer.
    countdownView_->setHidden(true);
    progressView_->setProgress(0);
    if (voiceButton_) {
        if (auto* button = dynamic_cast<Button*>(voiceButton_->customView().get())) {
            button->imageView().stopAnimating();
            button->imageView().setAnimationImages({});
        }
    }
    if (timer_) timer_->invalidate();
    timer_.reset();
}

void FCViewController::audioRecorderDidFinishRecording(platform::audio::AudioRecorder&, bool) {
    // The panel goes whether or not any sound came of the recording.
    hideAudioProgress();
    FCRecorder* recorder = FCRecorder::instance();
    // A recording without playable sound is not attached: there would be nothing to send or hear.
    auto data = recorder ? recorder->audioData() : std::nullopt;
    if (!data) return;
    // Added at the front like any attachment, with a fixed icon in place of a thumbnail.
    addAttachmentItem(
        recordingItem(std::move(*data)), Image::named("icon_record_2"),
        guarded<Button&>([](FCViewController& self, Button& b) { self.voiceAttachmentTapped(b); }));
}

void FCViewController::voiceAttachmentTapped(Button& button) {
    const int tag = tagOf(toolbarItems(), button);
    if (tag < 0) return;
    // Kept for alertDidDismissWithButtonIndex, which removes the attachment at this index on Yes.
    currentAttachmentItemIndex_ = static_cast<unsigned>(tag);
    auto alert =
        platform::Alert::create(fcLocalized("RemoveRecording"), fcLocalized("AlertBeforeDeletingRecording"),
                                this, fcLocalized("No"), {fcLocalized("Yes")});
    // Held weakly so the destructor can detach from it if it still shows.
    alert_ = alert;
    alert->show();
}

void FCViewController::alertDidDismissWithButtonIndex(platform::Alert&, int index) {
    // Index 1 is the Yes button given after No; any other answer keeps the recording.
    if (index == 1) removeAttachmentItemAtIndex(currentAttachmentItemIndex_);
    // Reset so a later stray answer cannot target this attachment.
    currentAttachmentItemIndex_ = 0;
}

// --- Sending

std::string FCViewController::summaryFor(const std::string& description) {
    // Length is counted in UTF-16 units, not bytes: an 80-character text of two-byte UTF-8
    // characters is still kept whole.
    const std::u16string units = platform::utf16FromUtf8(description);
    // Exactly 80 units is returned without "...".
    if (units.size() <= kSummaryLength) return description;
    size_t cut = kSummaryLength;
    // Never half a character: a pair of surrogates stays whole.
    if (units[cut - 1] >= 0xD800 && units[cut - 1] <= 0xDBFF) --cut;
    return platform::utf8FromUtf16(std::u16string_view(units).substr(0, cut)) + "...";
}

namespace {

bool isBlank(const std::string& text) {
    // Only ASCII whitespace counts; an empty text is blank too.
    return text.find_first_not_of(" \t\r\n\v\f") == std::string::npos;
}

}  // namespace

bool FCViewController::canSend() const {
    // Before the view loads there is no text view, so only attachments can make it sendable.
    return (descriptionField_ && !isBlank(descriptionField_->text())) || !attachments_.empty();
}

void FCViewController::updateSendButton() {
    if (sendButton_) sendButton_->setEnabled(canSend());
}

void FCViewController::sendFeedback() {
    // descriptionField() loads the view if needed; the text is read before the check.
    const std::string text = descriptionField().text();
    if (!canSend()) return;

    FC& facade = FC::instance();
    Value::Dictionary fields = facade.getCustomFields();
    // A copy, so attachments_ stays intact if the message is not queued.
    std::vector<FCAttachmentItem> list = attachments_;
    if (FCCustomDataSource* source = facade.customDataSource()) {
        if (auto custom = source->customAttachment()) list.push_back(std::move(*custom));
    }
    if (shouldTrackLocation()) {
        if (const auto location = currentLocation()) {
            // Example: latitude 1.5 and longitude -2.25 give "1.500000,-2.250000" beside the two
            // numbers.
            char text[64];
            std::snprintf(text, sizeof text, "%f,%f", location->latitude, location->longitude);
            fields["lat"] = Value(location->latitude);
            fields["lng"] = Value(location->longitude);
            fields["location"] = Value(std::string(text));
        }
    }
    // When the fields cannot be written as JSON an empty object is sent.
    const std::string json = JSONRepresentation(Value(fields)).value_or("{}");
    // Always the last attachment, after any custom one.
    list.emplace_back("customfields", Value::Data(json.begin(), json.end()), FCAttachmentItem::kPayload,
                      "application/json", "customfields.json");

    std::string why;
    // A reply when the composer was opened for an issue; otherwise a new issue titled by
    // summaryFor's cut of the same text.
    const bool queued = replyToIssue_ ? replyTransport_->sendReply(*replyToIssue_, text, list, &why)
                                      : issueTransport_->send(summaryFor(text), text, list, &why);
    if (!queued) {
        // Not kept for sending: the message stays in the composer, and its draft with it.
        platform::log(platform::LogLevel::Error, "feedback not queued: " + why);
        auto alert = platform::Alert::create(fcLocalized("FCRequestPermErrorTitle"),
                                             fcLocalized("FCNotQueuedMessage"), nullptr, fcLocalized("OK"));
        alert->show();
        keepDraft();
        return;
    }

    dismiss();
    // Cleared after dismissing; keepDraft runs after this clearing so unsentDraft finds no text
    // and no attachments.
    descriptionField_->setText("");
    attachments_.clear();
    draftNote_.reset();
    // Back to the starting items: thumbnails and the draft note go.
    toolbar_->setItems(systemToolbarItems_, true);
    updateSendButton();
    // Sent: no draft is left of it.
    keepDraft();
}

// --- Drafts

std::string FCViewController::replyDraftPurpose(const FCIssue& issue) {
    // The tracker's key, whatever it holds, as a token of its own.
    return "feedback-reply-" +
           platform::Digest::hexHash(platform::Digest::Algorithm::SHA256, issue.key()).substr(0, 32);
}

std::optional<platform::ui::MailMessage> FCViewController::unsentDraft() const {
    // No purpose means drafts are not kept for this composer; no text view means nothing has been
    // typed.
    if (draftPurpose_.empty() || !descriptionField_) return std::nullopt;
    platform::ui::MailMessage draft;
    draft.body = descriptionField_->text();
    draft.draftPurpose = draftPurpose_;
    // In attachments_ order, newest first, each named by its position.
    for (size_t i = 0; i < attachments_.size(); ++i) {
        const FCAttachmentItem& item = attachments_[i];
        draft.attachments.push_back({std::vector<uint8_t>(item.data().begin(), item.data().end()),
                                     item.type() == FCAttachmentItem::kImage ? "image/png" : "audio/aac",
                                     draftAttachmentName(i, item)});
    }
    return draft;
}

void FCViewController::keepDraft() {
    keeper_.keep();
}

void FCViewController::showKeptDraft() {
    // Runs once: after the first call the keeper has a file, so later appearances do not reload
    // it.
    if (draftPurpose_.empty() || keeper_.file()) return;
    auto drafts = platform::ui::draftsOfPurpose(draftPurpose_);
    // With no draft in the store, a draft of the earlier file form is looked for instead.
    if (drafts.empty()) {
        takeUpEarlierDraft();
        return;
    }
    // The newest is the composer's draft from now on, shown or written over.
    keeper_.setFile(drafts.front().file);
    // Text or attachments already in the composer are not overwritten; the draft file is still
    // taken over and will be written over by the next keep.
    if (!isBlank(descriptionField_->text()) || !attachments_.empty()) return;
    descriptionField_->setText(drafts.front().message.body);
    restoreDraftAttachments(drafts.front().message);
    showDraftNote();
}

std::optional<std::filesystem::path> FCViewController::earlierDraftFile() const {
    const std::filesystem::path& data = FC::instance().dataDirPath();
    // A new issue's earlier draft was "draft.txt"; a reply's is found only when the purpose is
    // this issue's own.
    if (draftPurpose_ == kNewIssueDraftPurpose) return data / "draft.txt";
    if (replyToIssue_ && draftPurpose_ == replyDraftPurpose(*replyToIssue_))
        return data / ("reply-" + platform::percentEscape(replyToIssue_->key()) + ".txt");
    return std::nullopt;
}

void FCViewController::takeUpEarlierDraft() {
    // What the composer holds is never written over by it.
    if (earlierDraft_ || !isBlank(descriptionField_->text()) || !attachments_.empty()) return;
    const auto file = earlierDraftFile();
    auto draft = file ? readEarlierDraft(*file) : std::nullopt;
    if (!draft) return;
    // Only what the composer shows goes once kept: an attachment it leaves out stays where it is.
    earlierDraft_ = {draft->files.front()};
    // One that holds nothing is not shown, and goes at the next keep as an emptied one would.
    if (isBlank(draft->message.body) && draft->message.attachments.empty()) return;
    descriptionField_->setText(draft->message.body);
    const std::vector<bool> shown = restoreDraftAttachments(draft->message);
    // Each shown attachment's file joins the list through the files[i + 1] pairing; a left-out one
    // stays on disk.
    for (size_t i = 0; i < shown.size(); ++i)
        if (shown[i]) earlierDraft_->push_back(draft->files.at(i + 1));
    // The note shows only when there is something to send.
    if (canSend()) showDraftNote();
}

void FCViewController::removeEarlierDraft() {
    if (!earlierDraft_) return;
    // The first entry is the text file; the rest are attachment files.
    const std::filesystem::path& text = earlierDraft_->front();
    for (const auto& file : *earlierDraft_) {
        // Each through its store: what is no file of ours at its name by now is set aside, never removed.
        const auto store =
            &file == &text ? earlierDrafts(file.parent_path()) : earlierDraftAttachments(file.parent_path());
        if (std::string why; !store.remove(file.filename().native(), &why))
            platform::log(platform::LogLevel::Warning, "feedback: an earlier draft's file stays: " + why);
    }
    // Its folder goes with the last file; what was left out stays in it.
    const auto folder = text.parent_path() / (text.stem().string() + ".attachments");
    std::error_code ec;
    if (std::filesystem::symlink_status(folder, ec).type() == std::filesystem::file_type::directory)
        std::filesystem::remove(folder, ec);
    // Reset, so a second call removes nothing.
    earlierDraft_.reset();
}

std::vector<bool> FCViewController::restoreDraftAttachments(const platform::ui::MailMessage& draft) {
    std::vector<bool> shown(draft.attachments.size());
    // attachments_ holds the newest first, and each one added goes first: the last place comes first.
    for (auto part = draft.attachments.rbegin(); part != draft.attachments.rend(); ++part) {
        Value::Data data(part->data.begin(), part->data.end());
        // The index counted from the front: at rbegin of three parts this gives 2.
        const auto place = static_cast<size_t>(draft.attachments.rend() - part - 1);
        if (part->mimeType == "image/png") {
            // Only its thumbnail shows.
            const auto picture = decodePhoto(part->data, nullptr, kThumbnailSize);
            if (!picture) continue;
            shown[place] = true;
            addAttachmentItem(
                screenshotItem(std::move(data)), thumbnailOf(*picture),
                guarded<Button&>([](FCViewController& self, Button& b) { self.imageAttachmentTapped(b); }));
        } else if (part->mimeType == "audio/aac") {
            shown[place] = true;
            addAttachmentItem(
                recordingItem(std::move(data)), Image::named("icon_record_2"),
                guarded<Button&>([](FCViewController& self, Button& b) { self.voiceAttachmentTapped(b); }));
        }
    }
    return shown;
}

void FCViewController::showDraftNote() {
    draftNote_ = BarButtonItem::create(fcLocalized("FCUnsentDraft"), BarButtonItemStyle::Plain);
    draftNote_->setIdentifier("composer.draftNote");
    auto items = toolbarItems();
    // Placed right after the thumbnails, before the flexible space; it has no action.
    items.insert(items.begin() + static_cast<std::ptrdiff_t>(attachments_.size()), draftNote_);
    reindexAllItems(std::move(items));
}

void FCViewController::dismiss() {
    dismissModalViewController(true);
}

// --- Keyboard and location

void FCViewController::keyboardWillShow(const platform::Notification& notification) {
    // The end frame comes as x, y, width and height in that order.
    const Value& end = notification.userInfo[kKeyboardFrameEndUserInfoKey];
    const Rect keyboard{static_cast<float>(end[0].toDouble()), static_cast<float>(end[1].toDouble()),
                        static_cast<float>(end[2].toDouble()), static_cast<float>(end[3].toDouble())};
    const double duration = notification.userInfo[kKeyboardAnimationDurationUserInfoKey].toDouble();
    const Rect bounds = view().bounds();
    const bool portrait = interfaceOrientation() <= 2;
    NavigationController* navigation = navigationController();
    const float barHeight = navigation ? navigation->navigationBar().frame().height() : 0;
    float available;
    if (portrait) {
        fcui::setHeight(*countdownView_, kCountdownPortraitHeight);
        // Example: 1000 points of view above a 300-point keyboard leaves 700 for the text.
        available = bounds.height() - keyboard.height();
    } else {
        // The keyboard's frame is the screen's, which does not turn.
        available = bounds.height() - keyboard.width();
        // Example: 400 points left and a 44-point bar give a panel 320.4 points high.
        fcui::setHeight(*countdownView_, 0.9f * (available - barHeight));
    }
    // A translucent bar lies over the content, so the text starts below it.
    const float top = navigation && navigation->navigationBar().isTranslucent() ? barHeight : 0;
    ViewAnimation::animate(duration, [&] {
        // Height never goes below zero, even when the keyboard covers more than the view.
        descriptionField_->setFrame({bounds.minX(), top, bounds.width(), std::max(0.0f, available - top)});
        countdownView_->setCenter(descriptionField_->center());
    });
}

void FCViewController::dismissKeyboard() {
    descriptionField().resignFirstResponder();
}

bool FCViewController::shouldTrackLocation() const {
    if (!FC::instance().isLocationEnabled()) return false;
    // A disabled facade or an installed off source turns location off.
    return dynamic_cast<const OffLocationSource*>(LocationSource::installed().get()) == nullptr;
}

std::optional<Coordinate> FCViewController::currentLocation() const {
    // Reads and writes both hold locationLock_, so a coordinate is always read whole.
    std::lock_guard lock(locationLock_);
    return currentLocation_;
}

void FCViewController::didUpdateUserLocation(UserLocationTracker&, Coordinate coordinate) {
    std::lock_guard lock(locationLock_);
    currentLocation_ = coordinate;
}
