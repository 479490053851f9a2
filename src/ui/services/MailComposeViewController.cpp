#include "ui/services/MailComposeViewController.h"

#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/PlatformNotifications.h"
#include "platform/Random.h"
#include "platform/RunLoop.h"
#include "ui/InterfaceOrientation.h"
#include "ui/Window.h"
#include "ui/controls/BarButtonItem.h"
#include "ui/controls/Label.h"
#include "ui/controls/NavigationBar.h"
#include "ui/controls/PlatformStrings.h"
#include "ui/controls/Toolbar.h"
#include "ui/present/ViewAnimation.h"
#include "ui/services/DesktopCommand.h"
#include "ui/services/Outbox.h"

#include <unistd.h>
#include <algorithm>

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

// xdg-email's arguments for a message. Every value follows its option, so that nothing the person
// typed can be read as an option or a mailto: URI, whatever its first character.
std::vector<std::string> mailProgramArguments(const MailMessage& message,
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
    // A mail program takes a plain body: an HTML one goes as the text it reads as.
    add("--body", message.bodyIsHTML ? plainTextOfHtml(message.body) : message.body);
    for (const auto& path : attachments) add("--attach", path.string());
    return arguments;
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

// A message handed to the mail program, kept until the program answers, which may be after the
// sheet has gone.
struct MailComposeViewController::HandOver {
    MailMessage message;
    MailComposeViewController* sheet = nullptr;  // while it waits for the answer

    void ended(bool taken) {
        if (sheet) return sheet->handOverEnded(taken);
        if (taken) return;
        // The sheet has already said the mail program took it: the message is not lost all the same.
        auto written = writeNewMessageFile(mailOutboxFolder(), "eml", formatMailMessage(message));
        if (auto* error = std::get_if<Error>(&written))
            log(LogLevel::Error, "mail: the mail program failed and the outbox cannot be written: " +
                                     error->debugDescription());
        else
            log(LogLevel::Warning, "mail: the mail program failed; the message is kept in " +
                                       std::get<std::filesystem::path>(written).string());
    }
};

MailComposeViewController::MailComposeViewController() {
    message_.from = localSender();
}

MailComposeViewController::~MailComposeViewController() {
    NotificationCenter::defaultCenter().removeObserver(this);
    if (handOver_) handOver_->sheet = nullptr;
    if (handOverTimer_) handOverTimer_->invalidate();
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
    if (handOver_) return;
    finish(MailComposeResult::Cancelled, nullptr);
}

void MailComposeViewController::saveDraft() {
    if (handOver_) return;
    write(mailDraftsFolder(), MailComposeResult::Saved);
}

void MailComposeViewController::send() {
    if (!canSend()) return;
    if (isDesktopSession()) return handOverToMailProgram();
    write(mailOutboxFolder(), MailComposeResult::Sent);
}

void MailComposeViewController::stamp() {
    message_.date = Clock::currentDate();
    message_.messageId = "<" + uuidString() + "@" + hostPart(message_.from) + ">";
}

void MailComposeViewController::write(const std::filesystem::path& folder, MailComposeResult success) {
    if (finished_) return;
    stamp();
    auto result = writeNewMessageFile(folder, "eml", formatMailMessage(message_));
    if (auto* error = std::get_if<Error>(&result)) {
        log(LogLevel::Error, "mail: cannot write the message: " + error->debugDescription());
        finish(MailComposeResult::Failed, error);
        return;
    }
    written_ = std::get<std::filesystem::path>(result);
    if (success == MailComposeResult::Sent) delivery_ = MailDelivery::Outbox;
    finish(success, nullptr);
}

void MailComposeViewController::handOverToMailProgram() {
    stamp();
    // The mail program reads the attached files by name, after xdg-email has ended.
    std::vector<std::filesystem::path> files;
    const std::filesystem::path folder = mailAttachmentsFolder() / uuidString();
    for (const MailAttachment& attachment : message_.attachments) {
        const std::string_view bytes(reinterpret_cast<const char*>(attachment.data.data()),
                                     attachment.data.size());
        auto written = writeMessageFile(folder, attachment.fileName, bytes);
        if (auto* error = std::get_if<Error>(&written)) {
            log(LogLevel::Error, "mail: cannot write an attachment: " + error->debugDescription());
            return write(mailOutboxFolder(), MailComposeResult::Sent);
        }
        files.push_back(std::get<std::filesystem::path>(written));
    }
    auto handOver = std::make_shared<HandOver>();
    handOver->message = message_;
    handOver->sheet = this;
    const bool started = runDesktopCommand("xdg-email", mailProgramArguments(message_, files),
                                           [handOver](bool taken) { handOver->ended(taken); });
    if (!started) return write(mailOutboxFolder(), MailComposeResult::Sent);
    handOver_ = std::move(handOver);
    for (auto* item : {cancelItem_.get(), saveItem_.get()})
        if (item) item->setEnabled(false);
    updateSendButton();
    handOverTimer_ = Timer::create(
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(kHandOverWait)), false,
        [this](Timer&) { handOverEnded(true); });
    RunLoop::main().addTimer(handOverTimer_, RunLoop::kCommonModes);
}

void MailComposeViewController::handOverEnded(bool taken) {
    if (handOverTimer_) handOverTimer_->invalidate();
    handOverTimer_.reset();
    if (!handOver_) return;
    handOver_->sheet = nullptr;
    handOver_.reset();
    if (!taken) return write(mailOutboxFolder(), MailComposeResult::Sent);
    delivery_ = MailDelivery::MailProgram;
    finish(MailComposeResult::Sent, nullptr);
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
    body_->setFont(Font::systemFont(15));
    body_->setDelegate(this);
    view_->addSubview(body_);

    toolbar_ = Toolbar::create(Rect{0, 0, kMailSheetWidth, Toolbar::kHeight});
    saveItem_ = BarButtonItem::create(platformString("Save draft"), BarButtonItemStyle::Bordered,
                                      [this](BarButtonItem&) { saveDraft(); });
    saveItem_->setIdentifier("mail.save");
    toolbar_->setItems({BarButtonItem::createSystem(BarButtonSystemItem::FlexibleSpace), saveItem_});
    view_->addSubview(toolbar_);

    center.addObserver(
        kKeyboardWillShowNotification, nullptr, [this](const Notification& n) { keyboardMoved(n, true); },
        this);
    center.addObserver(
        kKeyboardWillHideNotification, nullptr, [this](const Notification& n) { keyboardMoved(n, false); },
        this);
    updateView();
    layOut();
    return view_;
}

void MailComposeViewController::layOut() {
    if (!view_) return;
    const Rect bounds = view_->bounds();
    const float width = bounds.width();
    // While the keyboard is up, the sheet ends on its top edge.
    float bottom = bounds.height();
    if (keyboardHeight_ > 0 && view_->window() != nullptr) {
        const float top = view_->convertPointTo({0, 0}, nullptr).y;
        bottom = std::min(bottom, view_->window()->size().height - keyboardHeight_ - top);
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
}

void MailComposeViewController::keyboardMoved(const Notification& notification, bool up) {
    keyboardHeight_ = 0;
    if (up) {
        // The keyboard's frame is the screen's, which does not turn with the interface.
        const Value& end = notification.userInfo[kKeyboardFrameEndUserInfoKey];
        keyboardHeight_ = static_cast<float>(isInterfacePortrait() ? end[3].toDouble() : end[2].toDouble());
    }
    const double duration = notification.userInfo[kKeyboardAnimationDurationUserInfoKey].toDouble();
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
}

}  // namespace platform::ui
