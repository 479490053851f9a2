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
    std::vector<std::string> to;  // addresses (local@domain)
    std::vector<std::string> cc;  // addresses
    std::string subject;          // UTF-8, one line
    std::string body;             // UTF-8
    bool bodyIsHTML = false;
    Clock::Date date;
    std::string messageId;  // "<...@...>"
    std::vector<MailAttachment> attachments;
};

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
// them): From, To, Cc, Subject (encoded words decoded), the body (base64, or as it stands; its charset
// taken as UTF-8) and, of a multipart/mixed message, the first text part as the
// body and the others as attachments. Addresses that are not addresses, attachments without a MIME
// type or a plain file name, and text that is not UTF-8 are left out; nullopt for what is no message
// at all (no header, too long, more than kMostMailParts parts). The date and identifier are not read.
constexpr size_t kMostMailParts = 64;
std::optional<MailMessage> parseMailMessage(std::string_view text);

}  // namespace platform::ui
