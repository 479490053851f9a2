#include "app/QVMailNotice.h"

#include "app/QVLocalized.h"
#include "platform/StringFormat.h"
#include "ui/services/Outbox.h"

std::optional<std::string> mailResultMessage(const platform::ui::MailComposeViewController& sheet,
                                             platform::ui::MailComposeResult result) {
    using platform::ui::MailComposeResult;
    using platform::ui::MailOutboxReason;
    auto naming = [](const char* key, const std::filesystem::path& folder) {
        return platform::formatStringsTableText(localized(key), {folder.string()});
    };
    switch (result) {
        case MailComposeResult::Cancelled:
            return std::nullopt;
        case MailComposeResult::Saved:
            return naming("SHARE_STATUS_SAVED", platform::ui::mailDraftsFolder());
        case MailComposeResult::Sent:
            if (sheet.delivery() != platform::ui::MailDelivery::Outbox) return localized("SHARE_STATUS_SENT");
            // Why it stayed in the outbox, and where that is.
            switch (sheet.outboxReason()) {
                case MailOutboxReason::NoMailProgram:
                    return naming("SHARE_STATUS_NO_MAIL_PROGRAM", platform::ui::mailOutboxFolder());
                case MailOutboxReason::MailProgramFailed:
                    return naming("SHARE_STATUS_NOT_TAKEN", platform::ui::mailOutboxFolder());
                case MailOutboxReason::TooLong:
                    return naming("SHARE_STATUS_TOO_LONG", platform::ui::mailOutboxFolder());
                case MailOutboxReason::None:
                case MailOutboxReason::NoDesktop:
                    break;
            }
            return naming("SHARE_STATUS_IN_OUTBOX", platform::ui::mailOutboxFolder());
        case MailComposeResult::Failed:
            return localized("SHARE_STATUS_FAILED");
    }
    return localized("SHARE_STATUS_UNKNOWN");
}
