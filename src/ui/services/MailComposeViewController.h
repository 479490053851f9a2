// The mail sheet: a message made by the program (subject, HTML or plain body, To) that the person
// cancels, saves as a draft or sends. This machine has no mail account: sending puts the message as a
// MIME file in the outbox (Outbox.h), saving puts it in the drafts, for a mail program or a person to
// take from there. The delegate hears the result once; MailMessage.h writes the file.
#pragma once

#include "platform/Error.h"
#include "ui/View.h"
#include "ui/services/MailMessage.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::ui {

class Label;
class NavigationBar;
class WebView;

enum class MailComposeResult { Cancelled = 0, Saved = 1, Sent = 2, Failed = 3 };

class MailComposeViewController;

class MailComposeViewControllerDelegate {
public:
    virtual ~MailComposeViewControllerDelegate() = default;
    // error: why a message could not be written (Failed only), else nullptr.
    virtual void mailComposeControllerDidFinish(MailComposeViewController& controller,
                                                MailComposeResult result, const Error* error) = 0;
};

class MailComposeViewController {
public:
    MailComposeViewController();
    ~MailComposeViewController();

    // Mail can be sent when the outbox can be written.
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
    const std::vector<std::string>& toRecipients() const { return message_.to; }

    // The sheet's buttons: each ends the sheet with its result (the first call only).
    void cancel();
    void saveDraft();
    void send();
    // The file the last Save or Send wrote.
    const std::optional<std::filesystem::path>& writtenFile() const { return written_; }

    // The sheet: a navigation bar (Cancel, the subject or "New Message", Send), the To and Subject
    // lines, Save draft and the body in a web view (shown once the main loop runs). Made on first use.
    std::shared_ptr<View> view();

private:
    void finish(MailComposeResult result, const Error* error);
    void write(const std::filesystem::path& folder, MailComposeResult success);
    void updateView();

    MailComposeViewControllerDelegate* delegate_ = nullptr;
    MailMessage message_;
    bool finished_ = false;
    std::optional<std::filesystem::path> written_;
    std::shared_ptr<View> view_;
    std::shared_ptr<NavigationBar> bar_;
    std::shared_ptr<Label> toLabel_, subjectLabel_;
    std::shared_ptr<WebView> body_;
};

}  // namespace platform::ui
