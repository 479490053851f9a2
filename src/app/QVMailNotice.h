// What the main screen and the settings say when a mail sheet ends (the alert "SHARE_RESULT"): a
// sent mail handed to the mail program, or kept in the outbox and why (the folder named, for a person
// to take it from there), a draft saved (and in which folder), a mail that could not be written.
#pragma once

#include "ui/services/MailComposeViewController.h"

#include <optional>
#include <string>

// The notice's message in the interface language; none for a cancelled mail.
std::optional<std::string> mailResultMessage(const platform::ui::MailComposeViewController& sheet,
                                             platform::ui::MailComposeResult result);
