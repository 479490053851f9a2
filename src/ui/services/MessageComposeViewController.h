// The SMS sheet, beside the mail sheet (MailComposeViewController.h): a text message made by the
// program (its recipients and body) that the person cancels or sends. This machine sends no SMS:
// Send puts the message as a text file ("To: <recipient>" lines, a blank line, the body) in
// Outbox/SMS (Outbox.h), for a person to take from there. The delegate hears the result once.
#pragma once

#include "platform/Error.h"
#include "ui/View.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::ui {

class Label;
class NavigationBar;

enum class MessageComposeResult { Cancelled = 0, Sent = 1, Failed = 2 };

class MessageComposeViewController;

class MessageComposeViewControllerDelegate {
public:
    virtual ~MessageComposeViewControllerDelegate() = default;
    virtual void messageComposeViewControllerDidFinish(MessageComposeViewController& controller,
                                                       MessageComposeResult result) = 0;
};

class MessageComposeViewController {
public:
    MessageComposeViewController();
    ~MessageComposeViewController();

    // Text can be sent when the SMS outbox can be written.
    static bool canSendText();

    void setMessageComposeDelegate(MessageComposeViewControllerDelegate* delegate) { delegate_ = delegate; }
    MessageComposeViewControllerDelegate* messageComposeDelegate() const { return delegate_; }

    // A recipient holding a line break (or another control character) is refused with the rest: none
    // is taken and the answer is false.
    bool setRecipients(std::vector<std::string> recipients);
    const std::vector<std::string>& recipients() const { return recipients_; }
    void setBody(std::string body);
    const std::string& body() const { return body_; }
    // Whether the person may change the body; the sheet shows it as it is either way.
    void setEditing(bool editing) { editing_ = editing; }
    bool isEditing() const { return editing_; }

    // The sheet's buttons: each ends the sheet with its result (the first call only).
    void cancel();
    void send();
    // The file the last Send wrote.
    const std::optional<std::filesystem::path>& writtenFile() const { return written_; }

    // The sheet: a bar (Cancel, "New Message", Send), the To line and the body. Made on first use.
    std::shared_ptr<View> view();

private:
    void finish(MessageComposeResult result);
    void fitBody();

    MessageComposeViewControllerDelegate* delegate_ = nullptr;
    std::vector<std::string> recipients_;
    std::string body_;
    bool editing_ = true;
    bool finished_ = false;
    std::optional<std::filesystem::path> written_;
    std::shared_ptr<View> view_;
    std::shared_ptr<Label> toLabel_, bodyLabel_;
};

}  // namespace platform::ui
