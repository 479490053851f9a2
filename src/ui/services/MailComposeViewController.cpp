#include "ui/services/MailComposeViewController.h"

#include "platform/Clock.h"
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

namespace platform::ui {

namespace {

constexpr float kMailSheetWidth = 320, kMailSheetHeight = 460, kFieldHeight = 36, kMailSheetMargin = 10,
                kFieldLabelWidth = 70;
constexpr int kMailFieldCount = 3;  // To, Cc, Subject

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

// The entries of an address field: what stands between commas, semicolons and blanks.
std::vector<std::string> entriesOf(std::string_view text) {
    std::vector<std::string> entries;
    std::string entry;
    for (char c : text) {
        if (c == ',' || c == ';' || c == ' ') {
            if (!entry.empty()) entries.push_back(std::move(entry));
            entry.clear();
        } else {
            entry += c;
        }
    }
    if (!entry.empty()) entries.push_back(std::move(entry));
    return entries;
}

std::string joined(const std::vector<std::string>& addresses) {
    std::string text;
    for (const auto& address : addresses) text += (text.empty() ? "" : ", ") + address;
    return text;
}

bool allAddresses(const std::vector<std::string>& entries) {
    return std::all_of(entries.begin(), entries.end(),
                       [](const std::string& e) { return isValidMailAddress(e); });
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
// whatever its first character.
std::vector<std::string> mailProgramArguments(const MailMessage& message, const std::string& body,
                                              const std::vector<std::filesystem::path>& attachments) {
    std::vector<std::string> arguments{"--utf8"};
    auto add = [&](const char* option, const std::string& value) {
        if (value.empty()) return;  // xdg-email refuses an option without its value
        arguments.emplace_back(option);
        arguments.push_back(value);
    };
    for (const auto& address : message.to) add("--to", address);
    for (const auto& address : message.cc) add("--cc", address);
    add("--subject", message.subject);
    add("--body", body);
    for (const auto& path : attachments) add("--attach", path.string());
    return arguments;
}

// The newest file of the drafts folder first, by the time it was written (then by name).
std::vector<std::filesystem::path> draftsNewestFirst() {
    struct Draft {
        std::filesystem::file_time_type time;
        std::filesystem::path path;
    };
    std::vector<Draft> drafts;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(mailDraftsFolder(), ec)) {
        if (entry.path().extension() != ".eml" || !entry.is_regular_file(ec)) continue;
        drafts.push_back({entry.last_write_time(ec), entry.path()});
    }
    std::sort(drafts.begin(), drafts.end(), [](const Draft& a, const Draft& b) {
        return a.time != b.time ? a.time > b.time : a.path > b.path;
    });
    std::vector<std::filesystem::path> paths;
    for (auto& draft : drafts) paths.push_back(std::move(draft.path));
    return paths;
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

    void ended(bool taken) {
        if (taken) {
            std::error_code ec;
            if (!std::filesystem::remove(outboxFile, ec) && ec)
                log(LogLevel::Warning,
                    "mail: the mail program took the mail; its outbox copy stays: " + ec.message());
        } else {
            log(LogLevel::Warning,
                "mail: the mail program did not take the mail; it is kept in " + outboxFile.string());
        }
        if (sheet) sheet->handOverEnded(taken);
    }
};

MailComposeViewController::MailComposeViewController() {
    message_.from = localSender();
    NotificationCenter::defaultCenter().addObserver(
        kApplicationWillTerminateNotification, nullptr, [this](const Notification&) { keepAsDraft(); }, this);
}

MailComposeViewController::~MailComposeViewController() {
    // Taken away while open: what was typed stays.
    keepAsDraft();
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
    const bool taken = allAddresses(addresses);
    if (!taken) log(LogLevel::Warning, "mail: a recipient that is not an address (local@domain) is refused");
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
           allAddresses(message_.to) && allAddresses(message_.cc);
}

void MailComposeViewController::cancel() {
    if (finished_ || handOver_) return;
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
    if (finished_ || handOver_ || !edited_) return;
    if (writeDraft(nullptr))
        log(LogLevel::Info, "mail: the unsent mail is kept as a draft: " + draftFile_->string());
}

bool MailComposeViewController::writeDraft(std::optional<Error>* error) {
    stamp();
    const std::string bytes = formatMailMessage(message_);
    // A draft opened again is written over, not copied.
    auto result = draftFile_
                      ? writeMessageFile(draftFile_->parent_path(), draftFile_->filename().string(), bytes)
                      : writeNewMessageFile(mailDraftsFolder(), "eml", bytes);
    if (auto* failure = std::get_if<Error>(&result)) {
        log(LogLevel::Error, "mail: cannot write the draft: " + failure->debugDescription());
        if (error) *error = *failure;
        return false;
    }
    written_ = draftFile_ = std::get<std::filesystem::path>(result);
    return true;
}

void MailComposeViewController::removeDraftFile() {
    if (!draftFile_) return;
    std::error_code ec;
    std::filesystem::remove(*draftFile_, ec);
    draftFile_.reset();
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
    const bool started = runDesktopCommand(
        "xdg-email", mailProgramArguments(message_, body, files),
        [handOver](bool taken) { handOver->ended(taken); }, &startError);
    if (!started) {
        return keptInOutbox(startError == E2BIG    ? MailOutboxReason::TooLong
                            : startError == ENOENT ? MailOutboxReason::NoMailProgram
                                                   : MailOutboxReason::MailProgramFailed);
    }
    handOver_ = std::move(handOver);
    // Nothing more can change or end the sheet until the mail program answers.
    for (auto* item : {cancelItem_.get(), saveItem_.get()})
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
    bar_->topItem()->setTitle(platformString("Sending"));
    layOut();
}

void MailComposeViewController::handOverEnded(bool taken) {
    if (handingOverTimer_) handingOverTimer_->invalidate();
    handingOverTimer_.reset();
    if (!handOver_) return;
    handOver_->sheet = nullptr;
    handOver_.reset();
    if (spinner_) spinner_->stopAnimating();
    if (!taken) return keptInOutbox(MailOutboxReason::MailProgramFailed);
    delivery_ = MailDelivery::MailProgram;
    written_.reset();
    finish(MailComposeResult::Sent, nullptr);
}

bool MailComposeViewController::openLatestDraft() {
    for (const auto& path : draftsNewestFirst()) {
        std::error_code ec;
        const auto size = std::filesystem::file_size(path, ec);
        if (ec || size > kLongestMailFile) continue;
        std::string why;
        const auto text = readWholeFile(path, &why);
        auto draft = text ? parseMailMessage(*text) : std::nullopt;
        if (!draft) {
            log(LogLevel::Warning,
                "mail: a draft that reads as no message is left as it is: " + path.string());
            continue;
        }
        draft->from = message_.from;
        message_ = std::move(*draft);
        draftFile_ = path;
        edited_ = true;
        updateView();
        return true;
    }
    return false;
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
    // Drawn afresh at each size the sheet gives it (a pop-over, a full screen, a turn), not stretched.
    body_->setContentMode(ContentMode::Redraw);
    body_->setFont(Font::systemFont(15));
    body_->setDelegate(this);
    view_->addSubview(body_);

    toolbar_ = Toolbar::create(Rect{0, 0, kMailSheetWidth, Toolbar::kHeight});
    saveItem_ = BarButtonItem::create(platformString("Save draft"), BarButtonItemStyle::Bordered,
                                      [this](BarButtonItem&) { saveDraft(); });
    saveItem_->setIdentifier("mail.save");
    toolbar_->setItems({BarButtonItem::createSystem(BarButtonSystemItem::FlexibleSpace), saveItem_});
    view_->addSubview(toolbar_);

    observeKeyboardSlides(this, [this](const Notification& n, bool up) { keyboardMoved(n, up); });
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
    const float fieldsEnd = NavigationBar::kHeight + kMailFieldCount * kFieldHeight;
    bottom = std::max(bottom, fieldsEnd + Toolbar::kHeight);
    bar_->setFrame({0, 0, width, NavigationBar::kHeight});
    TextField* const fields[kMailFieldCount] = {toField_.get(), ccField_.get(), subjectField_.get()};
    for (int i = 0; i < kMailFieldCount; ++i) {
        const float y = NavigationBar::kHeight + static_cast<float>(i) * kFieldHeight;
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
    bar_->topItem()->setTitle(message_.subject.empty() ? platformString("New Message") : message_.subject);
    updateSendButton();
}

void MailComposeViewController::updateSendButton() {
    if (sendItem_) sendItem_->setEnabled(canSend());
}

void MailComposeViewController::fieldChanged(TextField& field) {
    if (&field == toField_.get()) message_.to = entriesOf(field.text());
    if (&field == ccField_.get()) message_.cc = entriesOf(field.text());
    if (&field == subjectField_.get()) {
        // A field holds no line break: the text is a header's as it stands.
        message_.subject = field.text();
        bar_->topItem()->setTitle(message_.subject.empty() ? platformString("New Message")
                                                           : message_.subject);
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
    if (!allAddresses(entriesOf(field.text()))) field.setTextColor(Color::rgba(0.8f, 0.1f, 0.1f));
}

void MailComposeViewController::textViewDidChange(TextView& view) {
    message_.body = withoutTrailingBlanks(view.text());
    message_.bodyIsHTML = false;
    edited_ = true;
}

}  // namespace platform::ui
