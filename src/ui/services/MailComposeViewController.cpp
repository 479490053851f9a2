#include "ui/services/MailComposeViewController.h"

#include "platform/Clock.h"
#include "platform/Digest.h"
#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/PlatformNotifications.h"
#include "platform/Random.h"
#include "platform/RunLoop.h"
#include "ui/InterfaceOrientation.h"
#include "ui/Window.h"
#include "ui/controls/ActivityIndicatorView.h"
#include "ui/controls/BarButtonItem.h"
#include "ui/controls/Keyboard.h"
#include "ui/controls/Label.h"
#include "ui/controls/NavigationBar.h"
#include "ui/controls/PlatformStrings.h"
#include "ui/controls/Toolbar.h"
#include "ui/present/ViewAnimation.h"
#include "ui/services/DesktopCommand.h"
#include "ui/services/Outbox.h"

#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <utility>

namespace platform::ui {

namespace {

constexpr float kMailSheetWidth = 320, kMailSheetHeight = 460, kFieldHeight = 36, kMailSheetMargin = 10,
                kFieldLabelWidth = 70;
constexpr int kMailFieldCount = 3;  // To, Cc, Subject
constexpr float kTitleSize = 20, kSmallestOneLineTitleSize = 15, kTwoLineTitleSize = 14;
constexpr size_t kLongestTitle = 256;

// The sender as far as this machine knows one: the login name at this host.
std::string localSender() {
    const char* user = std::getenv("USER");
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) != 0 || !host[0]) std::snprintf(host, sizeof host, "localhost");
    std::string address = std::string(user && *user ? user : "user") + "@" + host;
    return isValidMailAddress(address) ? address : std::string();
}

std::string hostPart(const std::string& address) {
    const size_t at = address.find('@');
    return at == std::string::npos ? "localhost" : address.substr(at + 1);
}

std::string joined(const std::vector<std::string>& addresses) {
    std::string text;
    for (const auto& address : addresses) text += (text.empty() ? "" : ", ") + address;
    return text;
}

bool allRecipients(const std::vector<std::string>& entries) {
    return std::all_of(entries.begin(), entries.end(),
                       [](const std::string& e) { return isValidMailRecipient(e); });
}

std::string withoutTrailingBlanks(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

// A mail program takes a plain body: an HTML one goes as the text it reads as.
std::string plainBody(const MailMessage& message) {
    return message.bodyIsHTML ? plainTextOfHtml(message.body) : message.body;
}

// xdg-email's arguments for a message, its body given apart (none when it goes as a file). Every value
// follows its option, so that nothing the person typed can be read as an option or a mailto: URI,
// whatever its first character. A recipient goes as its address alone: a mailto: URI has no room for
// a name (the outbox copy keeps it).
std::vector<std::string> mailProgramArguments(const MailMessage& message, const std::string& body,
                                              const std::vector<std::filesystem::path>& attachments) {
    std::vector<std::string> arguments{"--utf8"};
    auto add = [&](const char* option, const std::string& value) {
        if (value.empty()) return;  // xdg-email refuses an option without its value
        arguments.emplace_back(option);
        arguments.push_back(value);
    };
    for (const auto& recipient : message.to) add("--to", mailAddressOf(recipient));
    for (const auto& recipient : message.cc) add("--cc", mailAddressOf(recipient));
    add("--subject", message.subject);
    add("--body", body);
    for (const auto& path : attachments) add("--attach", path.string());
    return arguments;
}

// What the program filled a sheet with, as a draft remembers it.
std::string fingerprintOf(const MailMessage& message) {
    std::string text = message.subject + '\0' + message.body + '\0' + (message.bodyIsHTML ? "h" : "t");
    for (const auto* list : {&message.to, &message.cc}) text += '\0' + joined(*list);
    return Digest::hexHash(Digest::Algorithm::SHA256, text).substr(0, 32);
}

}  // namespace

// A view that lays the sheet out whenever its size changes (full screen, a pop-over, a turn).
class MailComposeViewController::SheetView : public View {
public:
    explicit SheetView(MailComposeViewController* owner) : owner_(owner) {}
    void release() { owner_ = nullptr; }

protected:
    void layoutSubviews() override {
        if (owner_) owner_->layOut();
    }

private:
    MailComposeViewController* owner_;
};

// A message handed to the mail program, in its outbox file until the program answers, which may be
// after the sheet has gone: taken, the file goes.
struct MailComposeViewController::HandOver {
    std::filesystem::path outboxFile;
    MailComposeViewController* sheet = nullptr;  // while it waits for the answer

    void ended(int status) {
        if (status == 0) {
            std::error_code ec;
            if (!std::filesystem::remove(outboxFile, ec) && ec)
                log(LogLevel::Warning,
                    "mail: the mail program took the mail; its outbox copy stays: " + ec.message());
        } else {
            log(LogLevel::Warning,
                "mail: the mail program did not take the mail; it is kept in " + outboxFile.string());
        }
        if (sheet) sheet->handOverEnded(status);
    }
};

MailComposeViewController::MailComposeViewController()
    : keeper_("mail", [this]() -> std::optional<MailMessage> {
          // Nothing of a sheet the person did not change, or one that has ended or hands its message over.
          if (finished_ || handOver_ || !edited_) return std::nullopt;
          return draftOfSheet();
      }) {
    message_.from = localSender();
}

MailComposeViewController::~MailComposeViewController() {
    // Taken away while open: what was typed stays.
    keeper_.keep();
    NotificationCenter::defaultCenter().removeObserver(this);
    if (handOver_) handOver_->sheet = nullptr;
    if (handingOverTimer_) handingOverTimer_->invalidate();
    if (discardSheet_) discardSheet_->setDelegate(nullptr);
    // The sheet may be kept a little longer by the screen that showed it.
    if (view_) view_->release();
    for (auto* field : {toField_.get(), ccField_.get(), subjectField_.get()})
        if (field) field->setDelegate(nullptr);
    if (body_) body_->setDelegate(nullptr);
}

bool MailComposeViewController::canSendMail() {
    return canWriteToFolder(mailOutboxFolder());
}

bool MailComposeViewController::setSubject(std::string subject) {
    if (!isSingleLineHeaderText(subject)) {
        log(LogLevel::Warning, "mail: a subject with a line break is refused");
        message_.subject.clear();
        updateView();
        return false;
    }
    message_.subject = std::move(subject);
    updateView();
    return true;
}

void MailComposeViewController::setMessageBody(std::string body, bool isHTML) {
    message_.body = std::move(body);
    message_.bodyIsHTML = isHTML;
    updateView();
}

bool MailComposeViewController::setToRecipients(std::vector<std::string> addresses) {
    return setRecipients(message_.to, std::move(addresses));
}

bool MailComposeViewController::setCcRecipients(std::vector<std::string> addresses) {
    return setRecipients(message_.cc, std::move(addresses));
}

bool MailComposeViewController::setRecipients(std::vector<std::string>& list,
                                              std::vector<std::string> addresses) {
    const bool taken = allRecipients(addresses);
    if (!taken)
        log(LogLevel::Warning,
            "mail: a recipient that is not an address (local@domain, or a name and <local@domain>) is "
            "refused");
    list = taken ? std::move(addresses) : std::vector<std::string>{};
    updateView();
    return taken;
}

bool MailComposeViewController::addAttachmentData(std::vector<uint8_t> data, std::string mimeType,
                                                  std::string fileName) {
    if (!isMimeType(mimeType) || !isAttachmentFileName(fileName)) {
        log(LogLevel::Warning, "mail: an attachment without a MIME type or a plain file name is refused");
        return false;
    }
    message_.attachments.push_back({std::move(data), std::move(mimeType), std::move(fileName)});
    return true;
}

bool MailComposeViewController::canSend() const {
    return !finished_ && !handOver_ && message_.to.size() + message_.cc.size() > 0 &&
           allRecipients(message_.to) && allRecipients(message_.cc);
}

void MailComposeViewController::cancel() {
    if (finished_ || closedWhileHandingOver_) return;
    if (handOver_) return closeWhileHandingOver();
    if (!edited_) return finish(MailComposeResult::Cancelled, nullptr);
    if (discardSheet_ && discardSheet_->isVisible()) return;
    // One asked before may still be sliding away: it has nothing more to tell.
    if (discardSheet_) discardSheet_->setDelegate(nullptr);
    // What the person typed goes only when they say so.
    discardSheet_ = ActionSheet::create({}, this, platformString("Cancel"), platformString("Delete draft"),
                                        {platformString("Save draft")});
    discardSheet_->setIdentifier("mail.discard");
    discardSheet_->showInView(*view());
}

void MailComposeViewController::actionSheetClickedButtonAtIndex(ActionSheet& sheet, int index) {
    if (&sheet != discardSheet_.get() || index == sheet.cancelButtonIndex()) return;
    if (index == sheet.destructiveButtonIndex()) {
        removeDraftFile();
        finish(MailComposeResult::Cancelled, nullptr);
    } else {
        saveDraft();
    }
}

void MailComposeViewController::saveDraft() {
    if (finished_ || handOver_) return;
    std::optional<Error> error;
    if (!writeDraft(&error)) return finish(MailComposeResult::Failed, &*error);
    finish(MailComposeResult::Saved, nullptr);
}

void MailComposeViewController::keepAsDraft() {
    keeper_.keep();
    if (keeper_.file()) written_ = keeper_.file();
    updateDraftItems();
}

MailMessage MailComposeViewController::draftOfSheet() {
    stamp();
    noteOrigin();
    MailMessage draft = message_;
    draft.draftPurpose = purpose_;
    draft.draftOrigin = origin_;
    return draft;
}

bool MailComposeViewController::writeDraft(std::optional<Error>* error) {
    auto result = platform::ui::writeDraft(draftOfSheet(), keeper_.file());
    if (auto* failure = std::get_if<Error>(&result)) {
        log(LogLevel::Error, "mail: cannot write the draft: " + failure->debugDescription());
        if (error) *error = *failure;
        return false;
    }
    keeper_.setFile(std::get<std::filesystem::path>(result));
    written_ = keeper_.file();
    updateDraftItems();
    return true;
}

void MailComposeViewController::removeDraftFile() {
    if (keeper_.file()) removeDraft(*keeper_.file());
    keeper_.setFile(std::nullopt);
}

void MailComposeViewController::send() {
    if (!canSend()) return;
    stamp();
    // In the outbox before anything else: whatever happens next, the message is not lost.
    auto result = writeNewMessageFile(mailOutboxFolder(), "eml", formatMailMessage(message_));
    if (auto* error = std::get_if<Error>(&result)) {
        log(LogLevel::Error, "mail: cannot write the message: " + error->debugDescription());
        finish(MailComposeResult::Failed, error);
        return;
    }
    written_ = std::get<std::filesystem::path>(result);
    removeDraftFile();
    if (!isDesktopSession()) return keptInOutbox(MailOutboxReason::NoDesktop);
    handOverToMailProgram(*written_);
}

void MailComposeViewController::stamp() {
    message_.date = Clock::currentDate();
    message_.messageId = "<" + uuidString() + "@" + hostPart(message_.from) + ">";
}

void MailComposeViewController::keptInOutbox(MailOutboxReason reason) {
    delivery_ = MailDelivery::Outbox;
    outboxReason_ = reason;
    finish(MailComposeResult::Sent, nullptr);
}

void MailComposeViewController::handOverToMailProgram(const std::filesystem::path& outboxFile) {
    if (message_.subject.size() > kLongestHeaderArgument ||
        joined(message_.to).size() + joined(message_.cc).size() > kLongestHeaderArgument) {
        log(LogLevel::Warning,
            "mail: the subject or the recipients are too long for xdg-email's command line");
        return keptInOutbox(MailOutboxReason::TooLong);
    }
    // The mail program reads the attached files by name, after xdg-email has ended.
    std::vector<std::filesystem::path> files;
    const std::filesystem::path folder = mailAttachmentsFolder() / uuidString();
    auto attach = [&](const std::string& name, std::string_view bytes) {
        auto written = writeMessageFile(folder, name, bytes);
        if (auto* error = std::get_if<Error>(&written)) {
            log(LogLevel::Error, "mail: cannot write an attachment: " + error->debugDescription());
            return false;
        }
        files.push_back(std::get<std::filesystem::path>(written));
        return true;
    };
    std::string body = plainBody(message_);
    if (body.size() > kLongestBodyArgument) {
        if (!attach("message.txt", body)) return keptInOutbox(MailOutboxReason::MailProgramFailed);
        body.clear();
    }
    for (const MailAttachment& attachment : message_.attachments) {
        const std::string_view bytes(reinterpret_cast<const char*>(attachment.data.data()),
                                     attachment.data.size());
        if (!attach(attachment.fileName, bytes)) return keptInOutbox(MailOutboxReason::MailProgramFailed);
    }
    auto handOver = std::make_shared<HandOver>();
    handOver->outboxFile = outboxFile;
    handOver->sheet = this;
    int startError = 0;
    const bool started = runDesktopCommandForStatus(
        "xdg-email", mailProgramArguments(message_, body, files), true,
        [handOver](int status) { handOver->ended(status); }, &startError);
    if (!started) {
        return keptInOutbox(startError == E2BIG    ? MailOutboxReason::TooLong
                            : startError == ENOENT ? MailOutboxReason::NoMailProgram
                                                   : MailOutboxReason::MailProgramFailed);
    }
    handOver_ = std::move(handOver);
    // Nothing more can change the sheet until the mail program answers; Cancel only closes it.
    for (auto* item : {saveItem_.get(), openDraftItem_.get()})
        if (item) item->setEnabled(false);
    for (View* input : {static_cast<View*>(toField_.get()), static_cast<View*>(ccField_.get()),
                        static_cast<View*>(subjectField_.get()), static_cast<View*>(body_.get())}) {
        if (!input) continue;
        input->resignFirstResponder();
        input->setUserInteractionEnabled(false);
    }
    updateSendButton();
    handingOverTimer_ = Timer::create(
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(kHandingOverDelay)), false,
        [this](Timer&) { showHandingOver(); });
    RunLoop::main().addTimer(handingOverTimer_, RunLoop::kCommonModes);
}

void MailComposeViewController::showHandingOver() {
    handingOverTimer_.reset();
    if (!view_ || !handOver_) return;
    handingOverView_ = View::create();
    handingOverView_->setIdentifier("mail.handingOver");
    handingOverView_->setBackgroundColor(Color::white(1, 0.85f));
    spinner_ = ActivityIndicatorView::create(ActivityIndicatorViewStyle::Gray);
    handingOverView_->addSubview(spinner_);
    auto label = Label::create();
    label->setFont(Font::systemFont(15));
    label->setTextColor(Color::white(0.3f));
    label->setTextAlignment(TextAlignment::Center);
    label->setNumberOfLines(0);
    label->setText(platformString("Handing over"));
    handingOverView_->addSubview(label);
    view_->addSubview(handingOverView_);
    spinner_->startAnimating();
    showTitle(platformString("Sending"));
    layOut();
}

void MailComposeViewController::handOverEnded(int status) {
    if (handingOverTimer_) handingOverTimer_->invalidate();
    handingOverTimer_.reset();
    if (!handOver_) return;
    handOver_->sheet = nullptr;
    handOver_.reset();
    if (spinner_) spinner_->stopAnimating();
    // xdg-email's status 3: it found no program of the desktop to hand the mail to.
    if (status == 3) return keptInOutbox(MailOutboxReason::NoMailTool);
    if (status != 0) return keptInOutbox(MailOutboxReason::MailProgramFailed);
    delivery_ = MailDelivery::MailProgram;
    written_.reset();
    finish(MailComposeResult::Sent, nullptr);
}

void MailComposeViewController::closeWhileHandingOver() {
    closedWhileHandingOver_ = true;
    if (cancelItem_) cancelItem_->setEnabled(false);
    log(LogLevel::Info, "mail: the sheet closed while the mail program has the mail; it is kept in " +
                            handOver_->outboxFile.string() + " until the program takes it");
    if (delegate_) delegate_->mailComposeControllerDidCloseWhileHandingOver(*this);
}

void MailComposeViewController::setPurpose(std::string purpose) {
    if (!purpose.empty() && !isDraftToken(purpose)) {
        log(LogLevel::Warning, "mail: a purpose that is not a token is ignored");
        return;
    }
    purpose_ = std::move(purpose);
}

void MailComposeViewController::noteOrigin() {
    if (origin_.empty()) origin_ = fingerprintOf(message_);
}

MailComposeViewController::DraftOffer MailComposeViewController::takeUpOrOfferDraft() {
    noteOrigin();
    if (purpose_.empty() || keeper_.file()) return DraftOffer::None;
    std::optional<std::filesystem::path> newest;
    for (auto& draft : draftsOfPurpose(purpose_)) {
        // A draft of this very mail is what the person was writing: it takes the sheet.
        if (draft.message.draftOrigin == origin_) {
            takeDraft(draft.file, std::move(draft.message));
            return DraftOffer::Opened;
        }
        if (!newest) newest = draft.file;
    }
    offeredDraft_ = newest;
    updateDraftItems();
    return offeredDraft_ ? DraftOffer::Offered : DraftOffer::None;
}

bool MailComposeViewController::openOfferedDraft() {
    if (!offeredDraft_ || finished_ || handOver_) return false;
    const std::filesystem::path path = *offeredDraft_;
    // What the person typed in the mail they asked for stays, as a draft of its own.
    if (edited_ && !writeDraft(nullptr)) return false;
    auto draft = readDraft(path);
    if (!draft || draft->draftPurpose != purpose_) {
        // Gone or damaged since it was offered: the sheet stays as it was.
        offeredDraft_.reset();
        updateDraftItems();
        return false;
    }
    takeDraft(path, std::move(*draft));
    updateDraftItems();
    return true;
}

void MailComposeViewController::takeDraft(const std::filesystem::path& path, MailMessage draft) {
    draft.from = message_.from;
    origin_ = draft.draftOrigin;
    message_ = std::move(draft);
    keeper_.setFile(path);
    offeredDraft_.reset();
    edited_ = true;
    updateView();
}

void MailComposeViewController::updateDraftItems() {
    if (!toolbar_) return;
    std::vector<std::shared_ptr<BarButtonItem>> items;
    if (keeper_.file()) {
        items.push_back(draftNoteItem_);
    } else if (offeredDraft_) {
        items.push_back(openDraftItem_);
    }
    items.push_back(BarButtonItem::createSystem(BarButtonSystemItem::FlexibleSpace));
    items.push_back(saveItem_);
    toolbar_->setItems(std::move(items));
}

void MailComposeViewController::finish(MailComposeResult result, const Error* error) {
    if (finished_) return;
    finished_ = true;
    updateSendButton();
    if (delegate_) delegate_->mailComposeControllerDidFinish(*this, result, error);
}

// ---------------------------------------------------------------- the sheet

std::shared_ptr<View> MailComposeViewController::view() {
    if (view_) return view_;
    view_ = std::make_shared<SheetView>(this);
    view_->setFrame(Rect{0, 0, kMailSheetWidth, kMailSheetHeight});
    view_->setBackgroundColor(Color::white(1));
    view_->setClipsToBounds(true);
    view_->setEscapeAction([this] { cancel(); });

    bar_ = NavigationBar::create(Rect{0, 0, kMailSheetWidth, NavigationBar::kHeight});
    auto item = NavigationItem::create({});
    // The subject is the title: one too long for a line between the buttons takes two, smaller.
    titleLabel_ = Label::create();
    titleLabel_->setBackgroundColor(Color::clear());
    titleLabel_->setTextColor(Color::white(1));
    titleLabel_->setShadowColor(Color::black().withAlpha(0.5f));
    titleLabel_->setTextAlignment(TextAlignment::Center);
    titleLabel_->setAdjustsFontSizeToFitWidth(true);  // on one line
    titleLabel_->setMinimumFontSize(kSmallestOneLineTitleSize);
    titleLabel_->setAccessibilityTraits(kAccessibilityTraitStaticText | kAccessibilityTraitHeader);
    item->setTitleView(titleLabel_);
    cancelItem_ =
        BarButtonItem::createSystem(BarButtonSystemItem::Cancel, [this](BarButtonItem&) { cancel(); });
    cancelItem_->setIdentifier("mail.cancel");
    sendItem_ = BarButtonItem::create(platformString("Send"), BarButtonItemStyle::Done,
                                      [this](BarButtonItem&) { send(); });
    sendItem_->setIdentifier("mail.send");
    item->setLeftBarButtonItem(cancelItem_);
    item->setRightBarButtonItem(sendItem_);
    bar_->setItems({item});
    view_->addSubview(bar_);

    const char* const kLabels[kMailFieldCount] = {"To", "Cc", "Subject"};
    const char* const kIdentifiers[kMailFieldCount] = {"mail.to", "mail.cc", "mail.subject"};
    std::shared_ptr<TextField>* const fields[kMailFieldCount] = {&toField_, &ccField_, &subjectField_};
    auto& center = NotificationCenter::defaultCenter();
    for (int i = 0; i < kMailFieldCount; ++i) {
        auto label = Label::create();
        label->setFont(Font::systemFont(15));
        label->setTextColor(Color::white(0.5f));
        label->setText(platformString(kLabels[i]));
        view_->addSubview(label);
        fieldLabels_.push_back(label);
        auto field = TextField::create();
        field->setIdentifier(kIdentifiers[i]);
        field->setAccessibilityLabel(platformString(kLabels[i]));
        field->setFont(Font::systemFont(15));
        field->setContentVerticalAlignment(VerticalAlignment::Center);
        field->setKeyboardType(i < 2 ? KeyboardType::EmailAddress : KeyboardType::Default);
        field->setReturnKeyType(ReturnKeyType::Next);
        field->setDelegate(this);
        view_->addSubview(field);
        center.addObserver(
            kTextFieldTextDidChangeNotification, field.get(),
            [this, raw = field.get()](const Notification&) { fieldChanged(*raw); }, this);
        *fields[i] = std::move(field);
        auto rule = View::create();
        rule->setBackgroundColor(Color::white(0.8f));
        view_->addSubview(rule);
        rules_.push_back(rule);
    }

    body_ = TextView::create();
    body_->setIdentifier("mail.body");
    body_->setFont(Font::systemFont(15));
    body_->setDelegate(this);
    view_->addSubview(body_);

    toolbar_ = Toolbar::create(Rect{0, 0, kMailSheetWidth, Toolbar::kHeight});
    saveItem_ = BarButtonItem::create(platformString("Save draft"), BarButtonItemStyle::Bordered,
                                      [this](BarButtonItem&) { saveDraft(); });
    saveItem_->setIdentifier("mail.save");
    openDraftItem_ = BarButtonItem::create(platformString("Open draft"), BarButtonItemStyle::Bordered,
                                           [this](BarButtonItem&) { openOfferedDraft(); });
    openDraftItem_->setIdentifier("mail.openDraft");
    // Says that the sheet shows a draft rather than the mail as the program filled it.
    draftNoteItem_ = BarButtonItem::create(platformString("Unsent draft"), BarButtonItemStyle::Plain);
    draftNoteItem_->setIdentifier("mail.draftNote");
    view_->addSubview(toolbar_);
    updateDraftItems();

    // Fields that slide up go under the bar.
    view_->addSubview(bar_);
    observeKeyboardSlides(this, [this](const Notification& n, bool up) { keyboardMoved(n, up); });
    // A turn moves a pop-over showing the sheet once it is over: the keyboard's edge is then elsewhere.
    center.addObserver(
        kApplicationDidChangeStatusBarOrientationNotification, nullptr,
        [weak = std::weak_ptr<View>(view_)](const Notification&) {
            RunLoop::main().perform([weak] {
                if (const auto view = weak.lock()) view->setNeedsLayout();
            });
        },
        this);
    updateView();
    layOut();
    return view_;
}

void MailComposeViewController::layOut() {
    if (!view_) return;
    const Rect bounds = view_->bounds();
    const float width = bounds.width();
    // While the keyboard is up, the sheet ends on its top edge, wherever a turn has put it.
    float bottom = bounds.height();
    if (const Window* window = view_->window()) {
        // The keyboard spans the window's foot: its top is the window's height less its own.
        std::optional<float> top;
        if (keyboardHeight_) top = window->size().height - *keyboardHeight_;
        if (!top && window->keyboard() && window->keyboard()->isUp())
            top = window->keyboard()->frame().minY();
        if (top) bottom = std::min(bottom, view_->convertPointFrom({0, *top}, nullptr).y);
    }
    // The body keeps room for its lines: where the keyboard leaves less, the fields slide up under the
    // bar while the body is written in (else the bar at the foot goes under the keyboard).
    const float fieldsHeight = kMailFieldCount * kFieldHeight;
    const float bodyHeight = kBodyLines * body_->font().lineHeight() + 2 * TextView::kInset;
    const float short_ = NavigationBar::kHeight + fieldsHeight + bodyHeight + Toolbar::kHeight - bottom;
    const float slide = body_->isFirstResponder() ? std::clamp(short_, 0.0f, fieldsHeight) : 0;
    const float fieldsEnd = NavigationBar::kHeight + fieldsHeight - slide;
    bottom = std::max(bottom, fieldsEnd + bodyHeight + Toolbar::kHeight);
    bar_->setFrame({0, 0, width, NavigationBar::kHeight});
    fitTitle();
    TextField* const fields[kMailFieldCount] = {toField_.get(), ccField_.get(), subjectField_.get()};
    for (int i = 0; i < kMailFieldCount; ++i) {
        const float y = NavigationBar::kHeight - slide + static_cast<float>(i) * kFieldHeight;
        fieldLabels_[i]->setFrame({kMailSheetMargin, y, kFieldLabelWidth, kFieldHeight});
        fields[i]->setFrame({kMailSheetMargin + kFieldLabelWidth, y,
                             std::max(0.0f, width - 2 * kMailSheetMargin - kFieldLabelWidth), kFieldHeight});
        rules_[i]->setFrame({0, y + kFieldHeight - 1, width, 1});
    }
    toolbar_->setFrame({0, bottom - Toolbar::kHeight, width, Toolbar::kHeight});
    body_->setFrame({0, fieldsEnd, width, bottom - Toolbar::kHeight - fieldsEnd});
    if (handingOverView_) {
        const Rect cover{0, NavigationBar::kHeight, width, bottom - NavigationBar::kHeight};
        handingOverView_->setFrame(cover);
        const float side = ActivityIndicatorView::sideFor(ActivityIndicatorViewStyle::Gray);
        spinner_->setFrame({(width - side) / 2, 60, side, side});
        for (const auto& subview : handingOverView_->subviews())
            if (subview != spinner_) subview->setFrame({20, 60 + side + 12, std::max(0.0f, width - 40), 60});
    }
}

void MailComposeViewController::keyboardMoved(const Notification& notification, bool up) {
    // The keyboard's height where it comes to rest (a turn posts it again). Its frame is the screen's,
    // which does not turn with the interface: in landscape its width is the keyboard's height.
    keyboardHeight_.reset();
    if (up) {
        const Value& end = notification.userInfo[kKeyboardFrameEndUserInfoKey];
        keyboardHeight_ = static_cast<float>(isInterfacePortrait() ? end[3].toDouble() : end[2].toDouble());
    }
    const double duration = notification.userInfo[kKeyboardAnimationDurationUserInfoKey].toDouble();
    if (duration <= 0) return layOut();
    ViewAnimation::animate(duration, [this] { layOut(); });
}

std::string MailComposeViewController::bodyText() const {
    const std::string text = message_.bodyIsHTML ? plainTextOfHtml(message_.body) : message_.body;
    // What the person adds starts on a line of its own.
    return text.empty() ? text : text + "\n\n";
}

void MailComposeViewController::updateView() {
    if (!view_) return;
    toField_->setText(joined(message_.to));
    ccField_->setText(joined(message_.cc));
    subjectField_->setText(message_.subject);
    for (auto* field : {toField_.get(), ccField_.get()}) field->setTextColor(Color::black());
    body_->setText(bodyText());
    showTitle(message_.subject.empty() ? platformString("New Message") : message_.subject);
    updateSendButton();
}

void MailComposeViewController::showTitle(const std::string& title) {
    if (!titleLabel_) return;
    titleLabel_->setText(title.size() <= kLongestTitle ? title : platformString("New Message"));
    titleLabel_->setFont(Font::boldSystemFont(kTitleSize));
    titleLabel_->setNumberOfLines(1);
    // As wide as the text wants on one line: the bar gives it the room there is between its buttons.
    titleLabel_->setFrame({{0, 0}, {titleLabel_->sizeThatFits({}).width, NavigationBar::kHeight}});
    fitTitle();
}

void MailComposeViewController::fitTitle() {
    if (!titleLabel_) return;
    bar_->setNeedsLayout();
    bar_->layoutIfNeeded();
    const float room = titleLabel_->frame().width();
    const std::string& title = titleLabel_->text();
    // On one line while a font no smaller than kSmallestOneLineTitleSize holds it, else on two; a
    // subject that not even two lines hold gives way to the plain title (the field below shows it).
    // (Beyond kLongestTitle bytes no bar holds it, and it is not measured.)
    const Font small = Font::boldSystemFont(kTwoLineTitleSize);
    const bool measured = title.size() <= kLongestTitle;
    const bool oneLine =
        measured && Font::boldSystemFont(kSmallestOneLineTitleSize).measure(title).width <= room;
    const bool twoLines =
        measured && (oneLine || small.measure(title, {room, INFINITY}, LineBreakMode::WordWrap).height <=
                                    2 * small.lineHeight() + 1);
    if (!oneLine && !twoLines && title != platformString("New Message"))
        return showTitle(platformString("New Message"));
    titleLabel_->setFont(Font::boldSystemFont(oneLine ? kTitleSize : kTwoLineTitleSize));
    titleLabel_->setNumberOfLines(oneLine ? 1 : 2);
}

void MailComposeViewController::updateSendButton() {
    if (sendItem_) sendItem_->setEnabled(canSend());
}

void MailComposeViewController::fieldChanged(TextField& field) {
    noteOrigin();
    if (&field == toField_.get()) message_.to = mailRecipientEntries(field.text());
    if (&field == ccField_.get()) message_.cc = mailRecipientEntries(field.text());
    if (&field == subjectField_.get()) {
        // A field holds no line break: the text is a header's as it stands.
        message_.subject = field.text();
        showTitle(message_.subject.empty() ? platformString("New Message") : message_.subject);
    }
    field.setTextColor(Color::black());
    edited_ = true;
    updateSendButton();
}

bool MailComposeViewController::textFieldShouldReturn(TextField& field) {
    // Return goes on to the next field, and from the subject to the body.
    if (&field == toField_.get()) ccField_->becomeFirstResponder();
    if (&field == ccField_.get()) subjectField_->becomeFirstResponder();
    if (&field == subjectField_.get()) body_->becomeFirstResponder();
    return true;
}

void MailComposeViewController::textFieldDidEndEditing(TextField& field) {
    // An entry that is not an address shows in red once the person leaves the field.
    if (&field == subjectField_.get()) return;
    if (!allRecipients(mailRecipientEntries(field.text()))) field.setTextColor(Color::rgba(0.8f, 0.1f, 0.1f));
}

void MailComposeViewController::textViewDidChange(TextView& view) {
    noteOrigin();
    message_.body = withoutTrailingBlanks(view.text());
    message_.bodyIsHTML = false;
    edited_ = true;
}

}  // namespace platform::ui
