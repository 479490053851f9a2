/*
 * The SMS sheet's controller: setRecipients and setBody store the message and, once view() has
 * built the labels, show it there. send writes the recipients as "To:" lines, a blank line and the
 * body to a new file in the SMS outbox. Both send and cancel end through finish, which tells the
 * delegate only on the first call. view() builds the sheet on first use and keeps it; until then
 * the labels are null and the setters only store values.
 */
#include "ui/services/MessageComposeViewController.h"

#include "platform/Log.h"
#include "ui/controls/Label.h"
#include "ui/controls/NavigationBar.h"
#include "ui/controls/PlatformStrings.h"
#include "ui/services/Outbox.h"
#include "ui/services/SheetBar.h"

#include <algorithm>

namespace platform::ui {

namespace {

// The To line sits under the bar at y 44 to 84 with its rule on y 83, and the body starts at y 94
// with a first height of 460 - 44 - 40 - 20 = 356.
constexpr float kSheetWidth = 320, kSheetHeight = 460, kSheetBarHeight = 44, kSheetLineHeight = 40;

// Any byte below 0x20 or DEL counts, so a tab, CR or LF all make a recipient invalid.
bool hasControlCharacter(const std::string& text) {
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

}  // namespace

MessageComposeViewController::MessageComposeViewController() = default;
MessageComposeViewController::~MessageComposeViewController() = default;

bool MessageComposeViewController::canSendText() {
    return canWriteToFolder(smsOutboxFolder());
}

bool MessageComposeViewController::setRecipients(std::vector<std::string> recipients) {
    // All or nothing: one bad entry clears the recipients set before as well.
    if (std::any_of(recipients.begin(), recipients.end(), hasControlCharacter)) {
        recipients_.clear();
        return false;
    }
    recipients_ = std::move(recipients);
    // Only the first recipient is shown on the To line.
    if (toLabel_) toLabel_->setText(platformString("To") + " " + (recipients_.empty() ? "" : recipients_[0]));
    return true;
}

void MessageComposeViewController::setBody(std::string body) {
    body_ = std::move(body);
    if (!bodyLabel_) return;
    bodyLabel_->setText(body_);
    fitBody();
}

void MessageComposeViewController::fitBody() {
    // From the top, as tall as the text.
    const Rect frame = bodyLabel_->frame();
    // The width stays as built and the height the text needs is asked for with the sheet height as
    // the limit.
    const Size fitted = bodyLabel_->sizeThatFits({frame.width(), kSheetHeight});
    bodyLabel_->setFrame(Rect{frame.origin.x, frame.origin.y, frame.width(), fitted.height});
}

void MessageComposeViewController::cancel() {
    finish(MessageComposeResult::Cancelled);
}

void MessageComposeViewController::send() {
    // The guard keeps a second Send from writing a second file after the sheet has ended.
    if (finished_) return;
    std::string text;
    // With recipients {"+1", "+2"} and body "hi" the file reads "To: +1\nTo: +2\n\nhi"; with no
    // recipients it is "\nhi".
    for (const std::string& recipient : recipients_) text += "To: " + recipient + "\n";
    text += "\n" + body_;
    auto result = writeNewMessageFile(smsOutboxFolder(), "txt", text);
    if (const Error* error = std::get_if<Error>(&result)) {
        log(LogLevel::Error, "sms: cannot write the message: " + error->debugDescription());
        // On failure written_ keeps the file of any earlier Send.
        finish(MessageComposeResult::Failed);
        return;
    }
    written_ = std::get<std::filesystem::path>(result);
    finish(MessageComposeResult::Sent);
}

void MessageComposeViewController::finish(MessageComposeResult result) {
    if (finished_) return;
    finished_ = true;
    if (delegate_) delegate_->messageComposeViewControllerDidFinish(*this, result);
}

std::shared_ptr<View> MessageComposeViewController::view() {
    if (view_) return view_;
    view_ = View::create(Rect{0, 0, kSheetWidth, kSheetHeight});
    view_->setBackgroundColor(Color::white(1));
    // The bar's buttons capture this, so they call into the controller that made the view.
    view_->addSubview(makeSheetBar(
        kSheetWidth, platformString("New Message"), [this] { cancel(); }, platformString("Send"),
        [this] { send(); }));
    toLabel_ = Label::create(Rect{10, kSheetBarHeight, kSheetWidth - 20, kSheetLineHeight});
    toLabel_->setFont(Font::systemFont(15));
    toLabel_->setText(platformString("To") + " " + (recipients_.empty() ? "" : recipients_[0]));
    view_->addSubview(toLabel_);
    auto rule = View::create(Rect{0, kSheetBarHeight + kSheetLineHeight - 1, kSheetWidth, 1});
    rule->setBackgroundColor(Color::white(0.8f));
    view_->addSubview(rule);
    bodyLabel_ = Label::create(Rect{10, kSheetBarHeight + kSheetLineHeight + 10, kSheetWidth - 20,
                                    kSheetHeight - kSheetBarHeight - kSheetLineHeight - 20});
    bodyLabel_->setFont(Font::systemFont(15));
    bodyLabel_->setNumberOfLines(0);
    bodyLabel_->setText(body_);
    fitBody();
    view_->addSubview(bodyLabel_);
    return view_;
}

}  // namespace platform::ui
