#include "app/QVMailNotice.h"

#include "app/QVLocalized.h"
#include "platform/StringFormat.h"
#include "ui/services/Outbox.h"

std::optional<std::string> mailResultMessage(const platform::ui::MailComposeViewController& sheet,
                                             platform::ui::MailComposeResult result) {
    using platform::ui::MailComposeResult;
    switch (result) {
        case MailComposeResult::Cancelled:
            return std::nullopt;
        case MailComposeResult::Saved:
            return localized("SHARE_STATUS_SAVED");
        case MailComposeResult::Sent:
            if (sheet.delivery() != platform::ui::MailDelivery::Outbox) return localized("SHARE_STATUS_SENT");
            return platform::formatStringsTableText(localized("SHARE_STATUS_IN_OUTBOX"),
                                                    {platform::ui::mailOutboxFolder().string()});
        case MailComposeResult::Failed:
            return localized("SHARE_STATUS_FAILED");
    }
    return localized("SHARE_STATUS_UNKNOWN");
}
