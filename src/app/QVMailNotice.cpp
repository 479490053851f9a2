/*
 * Builds the alert shown when a mail sheet ends: a title naming the mail by its subject and first
 * recipient, and a message chosen from the result and, for a mail left in the outbox, from why it
 * stayed there. Sheets closed while their mail program still holds the message are kept by one
 * object that lives until the program ends. That object shows their notice when the program
 * answers, then lets them go.
 */
#include "app/QVMailNotice.h"

#include "app/QVLocalized.h"
#include "platform/Alert.h"
#include "platform/RunLoop.h"
#include "platform/StringFormat.h"
#include "ui/services/Outbox.h"

#include <algorithm>
#include <vector>

namespace {

// At most this many characters of a subject or a recipient in a notice's title.
constexpr size_t kLongestNamePart = 40;

// Counts UTF-8 characters by skipping continuation bytes (10xxxxxx), so a multi-byte character
// counts once and the cut never falls inside one. A 45-character subject keeps its first 40
// characters plus an ellipsis; one of 40 or fewer comes back unchanged.
std::string shortened(const std::string& text) {
    size_t characters = 0;
    for (size_t at = 0; at < text.size(); ++at) {
        if ((static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) continue;
        // at is the first byte of the 41st character, so substr keeps exactly 40 whole characters.
        if (++characters > kLongestNamePart) return text.substr(0, at) + "\u2026";
    }
    return text;
}

}  // namespace

std::string mailResultTitle(const platform::ui::MailComposeViewController& sheet) {
    std::string recipient;
    // Only the first recipient of the first non-empty list counts: the To list, else the Cc list.
    for (const auto* list : {&sheet.toRecipients(), &sheet.ccRecipients()}) {
        if (list->empty()) continue;
        const auto parsed = platform::ui::parseMailRecipient(list->front());
        // Text that does not parse is shown as written; a parsed recipient gives its name, or its
        // address when the name is empty.
        recipient = !parsed ? list->front() : parsed->name.empty() ? parsed->address : parsed->name;
        break;
    }
    const std::string& subject = sheet.subject();
    // Four titles: neither part, subject only, recipient only, or both, each filled in with the
    // shortened parts.
    if (subject.empty() && recipient.empty()) return localized("SHARE_RESULT");
    if (recipient.empty())
        return platform::formatStringsTableText(localized("SHARE_RESULT_SUBJECT"), {shortened(subject)});
    if (subject.empty())
        return platform::formatStringsTableText(localized("SHARE_RESULT_TO"), {shortened(recipient)});
    return platform::formatStringsTableText(localized("SHARE_RESULT_SUBJECT_TO"),
                                            {shortened(subject), shortened(recipient)});
}

std::optional<std::string> mailResultMessage(const platform::ui::MailComposeViewController& sheet,
                                             platform::ui::MailComposeResult result) {
    using platform::ui::MailComposeResult;
    using platform::ui::MailOutboxReason;
    // Fills a strings-table text with a folder's path, for the messages that tell a person where
    // the mail is.
    auto naming = [](const char* key, const std::filesystem::path& folder) {
        return platform::formatStringsTableText(localized(key), {folder.string()});
    };
    switch (result) {
        case MailComposeResult::Cancelled:
            return std::nullopt;
        case MailComposeResult::Saved:
            return naming("SHARE_STATUS_SAVED", platform::ui::mailDraftsFolder());
        case MailComposeResult::Sent:
            // Only a sent mail left in the outbox gets a reason; any other delivery is told as
            // sent.
            if (sheet.delivery() != platform::ui::MailDelivery::Outbox) return localized("SHARE_STATUS_SENT");
            // Why it stayed in the outbox, and where that is.
            switch (sheet.outboxReason()) {
                case MailOutboxReason::NoMailProgram:
                    return naming("SHARE_STATUS_NO_MAIL_PROGRAM", platform::ui::mailOutboxFolder());
                case MailOutboxReason::NoMailTool:
                    return naming("SHARE_STATUS_NO_MAIL_TOOL", platform::ui::mailOutboxFolder());
                case MailOutboxReason::MailProgramFailed:
                    return naming("SHARE_STATUS_NOT_TAKEN", platform::ui::mailOutboxFolder());
                case MailOutboxReason::TooLong:
                    return naming("SHARE_STATUS_TOO_LONG", platform::ui::mailOutboxFolder());
                // These two reasons have no message of their own and get the general outbox
                // message below.
                case MailOutboxReason::None:
                case MailOutboxReason::NoDesktop:
                    break;
            }
            return naming("SHARE_STATUS_IN_OUTBOX", platform::ui::mailOutboxFolder());
        case MailComposeResult::Failed:
            return localized("SHARE_STATUS_FAILED");
    }
    // Reached only by a result value outside the four cases above.
    return localized("SHARE_STATUS_UNKNOWN");
}

void showMailResultNotice(const platform::ui::MailComposeViewController& sheet,
                          platform::ui::MailComposeResult result) {
    // A cancelled mail gives no message and so no alert; the alert has no delegate and only the OK
    // button.
    if (const auto message = mailResultMessage(sheet, result))
        platform::Alert::create(mailResultTitle(sheet), *message, nullptr, localized("BUTTON_OK"))->show();
}

namespace {

// The sheets closed while their mail program has the message, until it answers.
class HandedOverMail : public platform::ui::MailComposeViewControllerDelegate {
public:
    // The sheet's delegate becomes this object, so its later result arrives here; the shared
    // pointer keeps the sheet alive after its screen lets it go.
    void keep(std::shared_ptr<platform::ui::MailComposeViewController> sheet) {
        sheet->setMailComposeDelegate(this);
        sheets_.push_back(std::move(sheet));
    }

private:
    void mailComposeControllerDidFinish(platform::ui::MailComposeViewController& sheet,
                                        platform::ui::MailComposeResult result,
                                        const platform::Error*) override {
        // The notice is shown before the sheet is looked up, so a sheet not kept here still gets
        // its notice.
        showMailResultNotice(sheet, result);
        const auto it = std::find_if(sheets_.begin(), sheets_.end(),
                                     [&](const auto& kept) { return kept.get() == &sheet; });
        if (it == sheets_.end()) return;
        // The sheet is inside its own callback: it goes on the loop's next pass.
        platform::RunLoop::main().perform([gone = std::move(*it)] {});
        sheets_.erase(it);
    }
    // A kept sheet is already held here, so this close changes nothing.
    void mailComposeControllerDidCloseWhileHandingOver(platform::ui::MailComposeViewController&) override {}

    std::vector<std::shared_ptr<platform::ui::MailComposeViewController>> sheets_;
};

}  // namespace

void showMailNoticeWhenHandedOver(std::shared_ptr<platform::ui::MailComposeViewController> sheet) {
    // Made on the first call and kept until the program ends, so kept sheets outlive every screen;
    // a null sheet is ignored.
    static HandedOverMail handedOver;
    if (sheet) handedOver.keep(std::move(sheet));
}
