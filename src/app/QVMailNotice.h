// What the main screen and the settings say when a mail sheet ends (the alert "SHARE_RESULT", named
// after the mail it is about): a
// sent mail handed to the mail program, or kept in the outbox and why (the folder named, for a person
// to take it from there), a draft saved (and in which folder), a mail that could not be written.
#pragma once

#include "ui/services/MailComposeViewController.h"

#include <memory>
#include <optional>
#include <string>

// The notice's title in the interface language: which mail it is about, by its subject and its first
// recipient (the name a person gave, else the address), each cut to a line's length; "Mail" for a mail
// with neither. Two mails ending at once are told apart.
std::string mailResultTitle(const platform::ui::MailComposeViewController& sheet);
// The notice's message in the interface language; none for a cancelled mail.
std::optional<std::string> mailResultMessage(const platform::ui::MailComposeViewController& sheet,
                                             platform::ui::MailComposeResult result);

// Shows the notice of a mail sheet's result (nothing for a cancelled mail).
void showMailResultNotice(const platform::ui::MailComposeViewController& sheet,
                          platform::ui::MailComposeResult result);

// Keeps a sheet the person closed while its mail program still has the message, and shows its notice
// once the program answers: the screen that opened it may be gone by then.
void showMailNoticeWhenHandedOver(std::shared_ptr<platform::ui::MailComposeViewController> sheet);

// What each screen's mail sheet is for: a draft comes back only in a sheet of the same purpose.
inline constexpr const char* kMailPurposeResult = "result";
inline constexpr const char* kMailPurposeFriend = "friend";
inline constexpr const char* kMailPurposeSupport = "support";
