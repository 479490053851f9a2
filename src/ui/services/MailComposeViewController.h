// The mail sheet: a message the program prefills (subject, an HTML or plain body, To and Cc,
// attachments) and the person edits, then cancels, saves as a draft or sends. To, Cc and Subject are
// text fields, the body a text view (an HTML body shows as the text it reads as; once the person
// edits it, the body is that plain text). Send is enabled while To and Cc hold at least one
// recipient and nothing that is not an address.
//
// Where a sent message goes: in a window session, to the desktop's mail program through xdg-email
// (DesktopCommand.h); where none takes it (xdg-email missing or failing) it is kept as a MIME file in
// the outbox (Outbox.h), as every headless run keeps it, for a mail program or a person to take from
// there. Saving puts it in the drafts. The delegate hears the result once; delivery() says where a
// sent message went. MailMessage.h writes the file.
#pragma once

#include "platform/Error.h"
#include "ui/View.h"
#include "ui/controls/TextField.h"
#include "ui/controls/TextView.h"
#include "ui/services/MailMessage.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {
class Timer;
struct Notification;
}  // namespace platform

namespace platform::ui {

class BarButtonItem;
class NavigationBar;
class Toolbar;

enum class MailComposeResult { Cancelled = 0, Saved = 1, Sent = 2, Failed = 3 };

// Where a sent message went: nowhere yet, to the desktop's mail program, or into the outbox.
enum class MailDelivery { None, MailProgram, Outbox };

class MailComposeViewController;

class MailComposeViewControllerDelegate {
public:
    virtual ~MailComposeViewControllerDelegate() = default;
    // error: why a message could not be written (Failed only), else nullptr.
    virtual void mailComposeControllerDidFinish(MailComposeViewController& controller,
                                                MailComposeResult result, const Error* error) = 0;
};

class MailComposeViewController : private TextFieldDelegate, private TextViewDelegate {
public:
    // A mail program still running this long after it was handed a message has taken it: one that
    // starts in the foreground keeps xdg-email until it is closed. Should it fail after all, the
    // message is kept in the outbox then.
    static constexpr double kHandOverWait = 3;

    MailComposeViewController();
    ~MailComposeViewController() override;
    MailComposeViewController(const MailComposeViewController&) = delete;
    MailComposeViewController& operator=(const MailComposeViewController&) = delete;

    // Mail can be sent when the outbox, where it is kept when no mail program takes it, can be written.
    static bool canSendMail();

    void setMailComposeDelegate(MailComposeViewControllerDelegate* delegate) { delegate_ = delegate; }

    // A subject holding a line break (or another control character) is refused: it stays empty and
    // the answer is false.
    bool setSubject(std::string subject);
    const std::string& subject() const { return message_.subject; }
    void setMessageBody(std::string body, bool isHTML);
    const std::string& messageBody() const { return message_.body; }
    bool isBodyHTML() const { return message_.bodyIsHTML; }
    // Every address must be "local@domain" on one line, or none is taken (false).
    bool setToRecipients(std::vector<std::string> addresses);
    bool setCcRecipients(std::vector<std::string> addresses);
    // The entries of the fields (the person's, which Send checks, once the sheet shows).
    const std::vector<std::string>& toRecipients() const { return message_.to; }
    const std::vector<std::string>& ccRecipients() const { return message_.cc; }
    // A file sent with the message; false (nothing added) for a type that is not "type/subtype" or a
    // name that is not a plain file name.
    bool addAttachmentData(std::vector<uint8_t> data, std::string mimeType, std::string fileName);
    const std::vector<MailAttachment>& attachments() const { return message_.attachments; }

    // Whether Send acts: at least one recipient, every one an address, and no hand-over under way.
    bool canSend() const;

    // The sheet's buttons: each ends the sheet with its result (the first call only); send() does
    // nothing while Send is disabled.
    void cancel();
    void saveDraft();
    void send();
    // The file the last Save or Send wrote (a Send the mail program took writes none).
    const std::optional<std::filesystem::path>& writtenFile() const { return written_; }
    MailDelivery delivery() const { return delivery_; }

    // The sheet, laid out to its bounds: a navigation bar (Cancel, the subject or "New Message",
    // Send), the To, Cc and Subject fields ("mail.to", "mail.cc", "mail.subject"), the body
    // ("mail.body") and a bar with Save Draft at the bottom, which rides on the keyboard while it is
    // up. Made on first use.
    std::shared_ptr<View> view();

private:
    struct HandOver;
    class SheetView;

    bool setRecipients(std::vector<std::string>& list, std::vector<std::string> addresses);
    void finish(MailComposeResult result, const Error* error);
    void write(const std::filesystem::path& folder, MailComposeResult success);
    void stamp();
    void handOverToMailProgram();
    void handOverEnded(bool taken);
    void updateView();
    void layOut();
    void updateSendButton();
    // The text of the body view for the message's body.
    std::string bodyText() const;

    bool textFieldShouldReturn(TextField& field) override;
    void textFieldDidEndEditing(TextField& field) override;
    void textViewDidChange(TextView& view) override;
    void fieldChanged(TextField& field);
    void keyboardMoved(const Notification& notification, bool up);

    MailComposeViewControllerDelegate* delegate_ = nullptr;
    MailMessage message_;
    bool finished_ = false;
    MailDelivery delivery_ = MailDelivery::None;
    std::optional<std::filesystem::path> written_;
    std::shared_ptr<HandOver> handOver_;  // while the mail program has not answered
    std::shared_ptr<Timer> handOverTimer_;

    std::shared_ptr<SheetView> view_;
    std::shared_ptr<NavigationBar> bar_;
    std::shared_ptr<BarButtonItem> cancelItem_, sendItem_, saveItem_;
    std::shared_ptr<Toolbar> toolbar_;
    std::vector<std::shared_ptr<View>> fieldLabels_, rules_;
    std::shared_ptr<TextField> toField_, ccField_, subjectField_;
    std::shared_ptr<TextView> body_;
    float keyboardHeight_ = 0;  // in the interface's orientation; 0 while the keyboard is down
};

}  // namespace platform::ui
