#include "ui/services/MailComposeViewController.h"

#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/Random.h"
#include "platform/StringFormat.h"
#include "ui/controls/Button.h"
#include "ui/controls/Label.h"
#include "ui/controls/NavigationBar.h"
#include "ui/controls/PlatformStrings.h"
#include "ui/services/Outbox.h"
#include "ui/services/SheetBar.h"
#include "ui/services/WebView.h"

#include <unistd.h>
#include <algorithm>

namespace platform::ui {

namespace {

constexpr float kWidth = 320, kHeight = 460, kBarHeight = 44, kLineHeight = 40;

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

}  // namespace

MailComposeViewController::MailComposeViewController() {
    message_.from = localSender();
}

MailComposeViewController::~MailComposeViewController() = default;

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
    for (const auto& address : addresses) {
        if (!isValidMailAddress(address)) {
            log(LogLevel::Warning, "mail: a recipient that is not an address (local@domain) is refused");
            message_.to.clear();
            updateView();
            return false;
        }
    }
    message_.to = std::move(addresses);
    updateView();
    return true;
}

void MailComposeViewController::cancel() {
    finish(MailComposeResult::Cancelled, nullptr);
}

void MailComposeViewController::saveDraft() {
    write(mailDraftsFolder(), MailComposeResult::Saved);
}

void MailComposeViewController::send() {
    write(mailOutboxFolder(), MailComposeResult::Sent);
}

void MailComposeViewController::write(const std::filesystem::path& folder, MailComposeResult success) {
    if (finished_) return;
    message_.date = Clock::currentDate();
    message_.messageId = "<" + uuidString() + "@" + hostPart(message_.from) + ">";
    auto result = writeNewMessageFile(folder, "eml", formatMailMessage(message_));
    if (auto* error = std::get_if<Error>(&result)) {
        log(LogLevel::Error, "mail: cannot write the message: " + error->debugDescription());
        finish(MailComposeResult::Failed, error);
        return;
    }
    written_ = std::get<std::filesystem::path>(result);
    finish(success, nullptr);
}

void MailComposeViewController::finish(MailComposeResult result, const Error* error) {
    if (finished_) return;
    finished_ = true;
    if (delegate_) delegate_->mailComposeControllerDidFinish(*this, result, error);
}

std::shared_ptr<View> MailComposeViewController::view() {
    if (view_) return view_;
    view_ = View::create(Rect{0, 0, kWidth, kHeight});
    view_->setBackgroundColor(Color::white(1));
    bar_ = makeSheetBar(
        kWidth, {}, [this] { cancel(); }, platformString("Send"), [this] { send(); });
    view_->addSubview(bar_);

    auto line = [&](float y) {
        auto label = Label::create(Rect{10, y, kWidth - 20, kLineHeight});
        label->setFont(Font::systemFont(15));
        view_->addSubview(label);
        auto rule = View::create(Rect{0, y + kLineHeight - 1, kWidth, 1});
        rule->setBackgroundColor(Color::white(0.8f));
        view_->addSubview(rule);
        return label;
    };
    toLabel_ = line(kBarHeight);
    subjectLabel_ = line(kBarHeight + kLineHeight);
    auto save = Button::create(ButtonType::RoundedRect);
    save->setFrame(Rect{kWidth - 130, kBarHeight + 2 * kLineHeight + 8, 120, 32});
    save->setTitle(platformString("Save draft"));
    save->addTarget(this, kControlEventTouchUpInside, [this](Control&) { saveDraft(); });
    view_->addSubview(save);
    const float top = kBarHeight + 2 * kLineHeight + 44;
    body_ = WebView::create(Rect{0, top, kWidth, kHeight - top});
    view_->addSubview(body_);
    updateView();
    return view_;
}

void MailComposeViewController::updateView() {
    if (!view_) return;
    std::string to;
    for (const auto& address : message_.to) to += (to.empty() ? "" : ", ") + address;
    toLabel_->setText(platformString("To") + " " + to);
    subjectLabel_->setText(platformString("Subject") + " " + message_.subject);
    bar_->topItem()->setTitle(message_.subject.empty() ? platformString("New Message") : message_.subject);
    // The body shows as the recipient will see it; a plain body is shown as it is.
    if (message_.bodyIsHTML)
        body_->loadHTMLString(message_.body, {});
    else
        body_->loadHTMLString("<pre>" + escapedMarkupText(message_.body) + "</pre>", {});
}

}  // namespace platform::ui
