// The mail sheet: a message the program prefills (subject, an HTML or plain body, To and Cc,
// attachments) and the person edits, then cancels, saves as a draft or sends. To, Cc and Subject are
// text fields, the body a text view (an HTML body shows as the text it reads as; once the person
// edits it, the body is that plain text). Send is enabled while To and Cc hold at least one
// recipient and nothing that is not an address.
//
// Where a sent message goes: it is written to the outbox (Outbox.h) first, as a MIME file; in a
// window session it is then handed to the desktop's mail program through xdg-email
// (DesktopCommand.h), and leaves the outbox only once that has taken it (exit status 0). The sheet
// waits for that answer (showing that it hands the message over once it takes longer than
// kHandingOverDelay): the outcome it reports is never a guess, and a run that ends meanwhile leaves the
// message in the outbox. The sheet still answers meanwhile: Cancel (and Escape) closes it, the message
// staying in the outbox for the mail program that may still take it, and the outcome follows when the
// program ends. Where no mail program takes it (none found, one that fails, values too long
// for a command line) it stays in the outbox, for a mail program or a person to take from there; a
// body too long for a command line goes to the mail program as an attached text file. The delegate
// hears the result once; delivery() and outboxReason() say where a sent message went and why.
//
// Nothing the person typed goes unsaid: Cancel on a sheet they changed asks whether to delete or save
// it as a draft (in the drafts folder); a sheet they changed that ends otherwise (the application
// quits, the sheet is taken away) keeps it there as a draft. A draft belongs to what its sheet was
// opened for (setPurpose): only a sheet of the same purpose takes it up again or offers it
// (takeUpOrOfferDraft), and never in place of what the person just asked to send. MailDrafts.h is the
// store of drafts.
#pragma once

#include "platform/Error.h"
#include "ui/View.h"
#include "ui/controls/TextField.h"
#include "ui/controls/TextView.h"
#include "ui/present/ActionSheet.h"
#include "ui/services/MailDrafts.h"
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

class ActivityIndicatorView;
class BarButtonItem;
class Label;
class NavigationBar;
class Toolbar;

enum class MailComposeResult { Cancelled = 0, Saved = 1, Sent = 2, Failed = 3 };

// Where a sent message went: nowhere yet, to the desktop's mail program, or into the outbox.
enum class MailDelivery { None, MailProgram, Outbox };

// Why a sent message stayed in the outbox: no window session (nothing to hand it to), no mail program
// (xdg-email missing), no program xdg-email could hand it to (its status 3: a tool it needs is
// missing), the mail program did not take it (it failed), or a value too long for its command line (a
// subject or the recipients).
enum class MailOutboxReason { None, NoDesktop, NoMailProgram, NoMailTool, MailProgramFailed, TooLong };

class MailComposeViewController;

class MailComposeViewControllerDelegate {
public:
    virtual ~MailComposeViewControllerDelegate() = default;
    // error: why a message could not be written (Failed only), else nullptr.
    virtual void mailComposeControllerDidFinish(MailComposeViewController& controller,
                                                MailComposeResult result, const Error* error) = 0;
    // The person closed the sheet while the mail program still has the message, which stays in the
    // outbox for it: the sheet is to go now, the controller to be kept until
    // mailComposeControllerDidFinish tells the outcome, once the program ends.
    virtual void mailComposeControllerDidCloseWhileHandingOver(MailComposeViewController& controller) = 0;
};

class MailComposeViewController : private TextFieldDelegate,
                                  private TextViewDelegate,
                                  private ActionSheetDelegate {
public:
    // A mail program that has not answered this long after it was handed a message shows the sheet
    // handing it over (a mail program started in the foreground keeps xdg-email until it is closed).
    static constexpr double kHandingOverDelay = 0.5;
    // The longest subject, and list of recipients, in bytes, handed to the mail program: xdg-email
    // passes them on percent-encoded, three bytes for one, within one argument of 128 KiB.
    static constexpr size_t kLongestHeaderArgument = 4096;
    // A longer body goes as an attached text file.
    static constexpr size_t kLongestBodyArgument = 32 * 1024;
    // The body keeps room for this many lines, whatever the keyboard leaves of the sheet.
    static constexpr int kBodyLines = 3;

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
    // Every recipient must be an address "local@domain", or a name and the address in angle brackets
    // (MailMessage.h), or none is taken (false).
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
    // nothing while Send is disabled. Cancel (and Escape) on a sheet the person changed first asks, in
    // an action sheet, whether to delete it (ending as cancelled) or save it as a draft; while the
    // message is handed over it closes the sheet (the delegate's
    // mailComposeControllerDidCloseWhileHandingOver) and nothing else acts.
    void cancel();
    void saveDraft();
    void send();
    // The file the last Save or Send wrote (the outbox's is removed once the mail program took it).
    const std::optional<std::filesystem::path>& writtenFile() const { return written_; }
    MailDelivery delivery() const { return delivery_; }
    MailOutboxReason outboxReason() const { return outboxReason_; }
    // While the mail program has not answered.
    bool isHandingOver() const { return handOver_ != nullptr; }
    // Since the person closed the sheet while the message was handed over.
    bool wasClosedWhileHandingOver() const { return closedWhileHandingOver_; }
    // The action sheet Cancel shows, while it shows.
    ActionSheet* discardSheet() const { return discardSheet_.get(); }

    // --- Drafts.
    // What the mail is for ("result", "friend", "support"...; letters, digits and "-._"): the drafts
    // the sheet leaves carry it. A sheet without one is offered no draft.
    void setPurpose(std::string purpose);
    const std::string& purpose() const { return purpose_; }
    enum class DraftOffer { None, Opened, Offered };
    // Once the program has filled the sheet: looks in the drafts folder for a draft of the sheet's
    // purpose. A draft of this very mail (begun from the same subject, body and recipients) opens in
    // the sheet at once; otherwise the newest draft of the purpose (of another result, say) is offered
    // on the bar ("Open Draft") and what the program filled stays. Either way the bar says so.
    DraftOffer takeUpOrOfferDraft();
    // The draft offered, if any.
    const std::optional<std::filesystem::path>& offeredDraft() const { return offeredDraft_; }
    // Opens the draft offered in place of what the sheet shows, which is first kept as a draft of its
    // own when the person changed it; false when none is offered or it no longer reads.
    bool openOfferedDraft();
    // The draft the sheet shows, if it was opened from one (sending or deleting it removes the file,
    // saving writes over it).
    const std::optional<std::filesystem::path>& draftFile() const { return keeper_.file(); }
    // True once the person changed a field (or the sheet shows a draft).
    bool isEdited() const { return edited_; }
    // Keeps what the person typed as a draft, when the sheet ends without their choice: the
    // application quits (its keeper listens for that) or the sheet goes while open. Nothing for a sheet
    // they did not change, or one that has ended or hands its message over; nothing more when nothing
    // changed since it was last kept.
    void keepAsDraft();

    // The sheet, laid out to its bounds: a navigation bar (Cancel, the subject or "New Message",
    // Send), the To, Cc and Subject fields ("mail.to", "mail.cc", "mail.subject"), the body
    // ("mail.body", at least kBodyLines lines high) and a bar at the bottom with Save Draft and, where
    // a draft is concerned, "Open Draft" ("mail.openDraft") or the note that the sheet shows one
    // ("mail.draftNote"); the bar rides on the keyboard while it is up. Made on first use.
    std::shared_ptr<View> view();

private:
    struct HandOver;
    class SheetView;

    bool setRecipients(std::vector<std::string>& list, std::vector<std::string> addresses);
    void finish(MailComposeResult result, const Error* error);
    // The message as a draft of the sheet's purpose, stamped now.
    MailMessage draftOfSheet();
    // Writes the message as a draft (over the draft it was opened from); false after logging why.
    bool writeDraft(std::optional<Error>* error);
    // Takes a draft, read from path, into the sheet.
    void takeDraft(const std::filesystem::path& path, MailMessage draft);
    // The fingerprint of what the program filled the sheet with, noted before the person's first change.
    void noteOrigin();
    void updateDraftItems();
    void stamp();
    // Ends a Send whose message is in the outbox file: there it stays, for reason.
    void keptInOutbox(MailOutboxReason reason);
    void handOverToMailProgram(const std::filesystem::path& outboxFile);
    void handOverEnded(int status);
    void closeWhileHandingOver();
    void showHandingOver();
    void removeDraftFile();
    void actionSheetClickedButtonAtIndex(ActionSheet& sheet, int index) override;
    void updateView();
    void layOut();
    void updateSendButton();
    void showTitle(const std::string& title);
    // One line at the bar's size when the room the bar gives the title holds it, else two smaller.
    void fitTitle();
    // The text of the body view for the message's body.
    std::string bodyText() const;

    bool textFieldShouldReturn(TextField& field) override;
    void textFieldDidEndEditing(TextField& field) override;
    void textViewDidChange(TextView& view) override;
    // The fields slide up only while the body is written in.
    void textViewDidBeginEditing(TextView&) override { layOut(); }
    void textViewDidEndEditing(TextView&) override { layOut(); }
    void fieldChanged(TextField& field);
    void keyboardMoved(const Notification& notification, bool up);

    MailComposeViewControllerDelegate* delegate_ = nullptr;
    MailMessage message_;
    bool finished_ = false;
    bool edited_ = false;
    bool closedWhileHandingOver_ = false;
    std::string purpose_;
    std::string origin_;  // what the program filled the sheet with, as a fingerprint (empty: not yet)
    std::optional<std::filesystem::path> offeredDraft_;
    MailDelivery delivery_ = MailDelivery::None;
    MailOutboxReason outboxReason_ = MailOutboxReason::None;
    std::optional<std::filesystem::path> written_;
    DraftKeeper keeper_;                  // the draft the sheet shows or last kept
    std::shared_ptr<HandOver> handOver_;  // while the mail program has not answered
    std::shared_ptr<Timer> handingOverTimer_;
    std::shared_ptr<ActionSheet> discardSheet_;

    std::shared_ptr<SheetView> view_;
    std::shared_ptr<NavigationBar> bar_;
    std::shared_ptr<Label> titleLabel_;  // the bar's title view
    std::shared_ptr<BarButtonItem> cancelItem_, sendItem_, saveItem_, openDraftItem_, draftNoteItem_;
    std::shared_ptr<Toolbar> toolbar_;
    std::vector<std::shared_ptr<View>> fieldLabels_, rules_;
    std::shared_ptr<TextField> toField_, ccField_, subjectField_;
    std::shared_ptr<TextView> body_;
    std::optional<float> keyboardHeight_;    // in the interface's orientation, while the keyboard is up
    std::shared_ptr<View> handingOverView_;  // over the fields while the message is handed over
    std::shared_ptr<ActivityIndicatorView> spinner_;
};

}  // namespace platform::ui
