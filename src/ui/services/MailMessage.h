// A mail message as a MIME file (.eml): headers folded to ASCII (the subject as RFC 2047 encoded
// words), the body as base64 text/html or text/plain in UTF-8, CRLF line ends; with attachments, a
// multipart/mixed message whose parts follow the body. The headers come only from the fields given
// here, never from the body. parseMailMessage reads such a file back (a draft the person reopens).
#pragma once

#include "platform/Clock.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::ui {

struct MailAttachment {
    std::vector<uint8_t> data;
    std::string mimeType;  // "type/subtype"
    std::string fileName;  // a plain file name (isAttachmentFileName)
};

struct MailMessage {
    std::string from;             // an address, or empty
    std::vector<std::string> to;  // recipients (isValidMailRecipient)
    std::vector<std::string> cc;  // recipients
    std::string subject;          // UTF-8, one line
    std::string body;             // UTF-8
    bool bodyIsHTML = false;
    Clock::Date date;
    std::string messageId;  // "<...@...>"
    std::vector<MailAttachment> attachments;
    // Of a draft: what its sheet was opened for ("result", "friend"...) and a fingerprint of what the
    // program filled it with (MailComposeViewController.h); empty on a message to send. Written as the
    // headers X-QAX-Draft-Purpose and X-QAX-Draft-Origin, and read back only as tokens (isDraftToken).
    std::string draftPurpose;
    std::string draftOrigin;
};

// A recipient as a person writes one: an address, or a name and the address in angle brackets
// ("Jean Dupont <jean@example.org>", "\"Dupont, Jean\" <jean@example.org>", "<jean@example.org>").
struct MailRecipient {
    std::string name;  // UTF-8, one line; empty: none
    std::string address;
};
// nullopt for what is no recipient: no valid address, a name with a line break or an angle bracket,
// text after the closing bracket, a quote left open.
std::optional<MailRecipient> parseMailRecipient(std::string_view text);
bool isValidMailRecipient(std::string_view text);
// The recipient as a field shows it: the name quoted when it holds a comma, a semicolon or a quote.
std::string mailRecipientText(const MailRecipient& recipient);
// The address of a recipient; the text itself when it is none.
std::string mailAddressOf(std::string_view recipient);
// The entries of an address field: split at commas and semicolons outside quotes and angle brackets,
// and an entry without angle brackets at its blanks too ("a@b.c d@e.f" is two), trimmed.
std::vector<std::string> mailRecipientEntries(std::string_view text);

// Letters, digits and "-._", 1 to 64 of them.
bool isDraftToken(std::string_view text);

// True for an address "local@domain" without blanks, controls, angle brackets or a second "@".
bool isValidMailAddress(std::string_view address);
// True for a text that can go in one header line (no CR, LF or other control character).
bool isSingleLineHeaderText(std::string_view text);
// True for a MIME type "type/subtype" of letters, digits and "+-.".
bool isMimeType(std::string_view type);
// True for a file name without a folder: no "/", no control character, not "." or "..", not empty.
bool isAttachmentFileName(std::string_view name);

// The text a person reads in an HTML body: its paragraphs and other blocks apart by a blank line, a
// link's address after its text in brackets (once, when the text is the address).
std::string plainTextOfHtml(std::string_view html);

// The date as a mail header writes it, in UTC: "Sun, 13 Dec 2026 13:40:05 +0000".
std::string mailDate(Clock::Date date);
// "=?UTF-8?B?...?=" words of at most 75 characters, split between characters, joined by CRLF and a
// blank; plain ASCII text without "=?" as it is.
std::string encodeHeaderWords(std::string_view text);

std::string formatMailMessage(const MailMessage& message);

// A file of at most this many bytes is read back; a bigger one is not a draft of ours.
constexpr size_t kLongestMailFile = 16 * 1024 * 1024;
// The fields of a message as formatMailMessage writes it (LF line ends too, as an editor may leave
// them): From, To, Cc (names with their encoded words decoded), Subject (encoded words decoded), a
// draft's purpose and origin, the body (base64, or as it stands; its charset
// taken as UTF-8) and, of a multipart/mixed message, the first text part as the
// body and the others as attachments. Recipients that are not recipients, attachments without a MIME
// type or a plain file name, and text that is not UTF-8 are left out; nullopt for what is no message
// at all (no header, too long, more than kMostMailParts parts). The date and identifier are not read.
constexpr size_t kMostMailParts = 64;
std::optional<MailMessage> parseMailMessage(std::string_view text);

}  // namespace platform::ui
