/*
 * Writes a MailMessage as MIME text and reads such text back into one, and holds the checks both
 * sides share: addresses, recipients, MIME types, attachment file names and draft tokens.
 * formatMailMessage writes CRLF header lines (non-ASCII text as UTF-8 encoded words) and a base64
 * body; with attachments it writes a multipart/mixed message whose first part is the body.
 * parseMailMessage undoes this through splitPart, multipartPieces and the header decoders, and
 * leaves empty any field that does not check out rather than refusing the message. The drafts
 * store relies on that round trip, and on its limits (kLongestMailFile, kMostMailParts,
 * kMostHeaderLines), to read back what it wrote.
 */
#include "ui/services/MailMessage.h"

#include "platform/Base64.h"
#include "platform/Text.h"
#include "ui/services/WebPage.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <ctime>

namespace platform::ui {

namespace {

constexpr std::string_view kCrlf = "\r\n";

// Only 0x20 to 0x7e count, so a tab or any byte of a UTF-8 sequence makes text non-printable and
// sends it to encoded words.
bool isAsciiPrintable(std::string_view text) {
    for (unsigned char c : text)
        if (c < 0x20 || c > 0x7e) return false;
    return true;
}

// The length of the UTF-8 sequence that starts with lead (1 for a stray byte).
size_t sequenceLength(unsigned char lead) {
    if (lead >= 0xf0) return 4;
    if (lead >= 0xe0) return 3;
    if (lead >= 0xc0) return 2;
    return 1;
}

bool isAsciiAlphanumeric(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

// Refuses every control byte below 0x20 (tab, CR and LF too) and DEL; bytes from 0x80 up pass, so
// UTF-8 text is single-line text.
bool isSingleLineHeaderText(std::string_view text) {
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7f) return false;
    return true;
}

// Exactly one slash with text on both sides: a second slash fails the loop, as '/' is not among
// the allowed bytes. "text/plain" and "application/vnd.ms-excel" pass; "text/" and "a/b/c" do not.
bool isMimeType(std::string_view type) {
    const size_t slash = type.find('/');
    if (slash == std::string_view::npos || slash == 0 || slash + 1 == type.size()) return false;
    for (size_t i = 0; i < type.size(); ++i) {
        const unsigned char c = type[i];
        if (i != slash && !isAsciiAlphanumeric(c) && c != '+' && c != '-' && c != '.') return false;
    }
    return true;
}

// A backslash passes; only '/', control bytes and the names "." and ".." are refused, so the name
// cannot leave the folder it is saved in.
bool isAttachmentFileName(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    return name.find('/') == std::string_view::npos && isSingleLineHeaderText(name);
}

std::string plainTextOfHtml(std::string_view html) {
    const WebPage page = WebPage::parse(html, {}, {});
    std::string out;
    for (const WebBlock& block : page.blocks) {
        if (block.kind != WebBlock::Kind::Text || block.text.empty()) continue;
        if (!out.empty()) out += "\n\n";
        if (!block.marker.empty()) out += block.marker + " ";
        // A link's text may be cut into spans (a bold word inside it): its address follows the last.
        struct LinkRange {
            size_t start, end;
            int link;
        };
        std::vector<LinkRange> links;
        for (const WebSpan& span : block.spans) {
            // Spans without a link (link below 0) or running past the block's text are left out of
            // the link ranges.
            if (span.link < 0 || span.end > block.text.size()) continue;
            // A span of the same link that starts at or before the end of the previous range
            // extends it, so a link cut into spans gets its address once.
            if (!links.empty() && links.back().link == span.link && span.start <= links.back().end)
                links.back().end = std::max(links.back().end, span.end);
            else
                links.push_back({span.start, span.end, span.link});
        }
        size_t at = 0;
        for (const LinkRange& range : links) {
            // A range that ends before text already written adds nothing; one that starts earlier
            // but ends later only adds its remainder.
            if (range.end < at) continue;
            const std::string& address = page.links[static_cast<size_t>(range.link)];
            const std::string shown = block.text.substr(range.start, range.end - range.start);
            out.append(block.text, at, range.end - at);
            at = range.end;
            if (shown != address && "mailto:" + shown != address) out += " (" + address + ")";
        }
        out.append(block.text, at);
    }
    return out;
}

bool isValidMailAddress(std::string_view address) {
    const size_t at = address.find('@');
    if (at == std::string_view::npos || at == 0 || at + 1 == address.size()) return false;
    if (address.find('@', at + 1) != std::string_view::npos) return false;
    for (unsigned char c : address)
        if (c <= 0x20 || c == 0x7f || c == '<' || c == '>' || c == ',' || c == ';' || c == '"') return false;
    const std::string_view domain = address.substr(at + 1);
    return domain.front() != '.' && domain.back() != '.' && domain.find("..") == std::string_view::npos;
}

namespace {

// Only spaces and tabs are trimmed; line breaks stay.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// The pieces of text between separators that stand outside quotes and angle brackets.
std::vector<std::string_view> splitOutsideQuotes(std::string_view text, std::string_view separators) {
    std::vector<std::string_view> pieces;
    bool quoted = false, angled = false;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                quoted = false;
        } else if (c == '"') {
            quoted = true;
        } else if (c == '<') {
            angled = true;
        } else if (c == '>') {
            angled = false;
        } else if (!angled && separators.find(c) != std::string_view::npos) {
            pieces.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    // A separator at the very end leaves an empty last piece, which callers skip or refuse.
    pieces.push_back(text.substr(std::min(start, text.size())));
    return pieces;
}

// A quoted string's text without its quotes and escapes; nullopt when it is not one quoted string.
std::optional<std::string> unquoted(std::string_view text) {
    if (text.size() < 2 || text.front() != '"' || text.back() != '"') return std::nullopt;
    std::string out;
    for (size_t i = 1; i + 1 < text.size(); ++i) {
        if (text[i] == '"') return std::nullopt;
        if (text[i] == '\\') {
            if (i + 2 >= text.size()) return std::nullopt;
            ++i;
        }
        out += text[i];
    }
    return out;
}

// The letters, digits and specials a name may hold unquoted; a dot is not among them, so "J. Doe"
// is written quoted.
bool isPlainPhraseCharacter(unsigned char c) {
    return isAsciiAlphanumeric(c) || c == ' ' ||
           std::string_view("!#$%&'*+-/=?^_`{|}~").find(static_cast<char>(c)) != std::string_view::npos;
}

// The text in quotes, its quotes and backslashes escaped (what unquoted reads back).
std::string quotedString(std::string_view text) {
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted + '"';
}

// How a header writes a recipient: the name as it stands when it is plain, quoted when it holds
// specials, in encoded words when it is not ASCII; the address in angle brackets after it.
std::string headerRecipient(std::string_view text) {
    const auto recipient = parseMailRecipient(text);
    if (!recipient) return std::string(text);
    if (recipient->name.empty()) return recipient->address;
    const std::string& name = recipient->name;
    std::string phrase;
    if (!isAsciiPrintable(name) || name.find("=?") != std::string::npos) {
        phrase = encodeHeaderWords(name);
    } else if (std::all_of(name.begin(), name.end(),
                           [](unsigned char c) { return isPlainPhraseCharacter(c); })) {
        phrase = name;
    } else {
        phrase = quotedString(name);
    }
    return phrase + " <" + recipient->address + ">";
}

}  // namespace

std::optional<MailRecipient> parseMailRecipient(std::string_view text) {
    text = trimmed(text);
    const size_t open = text.rfind('<');
    if (open == std::string_view::npos) {
        if (!isValidMailAddress(text)) return std::nullopt;
        return MailRecipient{{}, std::string(text)};
    }
    if (text.back() != '>') return std::nullopt;
    const std::string_view address = text.substr(open + 1, text.size() - open - 2);
    if (!isValidMailAddress(address)) return std::nullopt;
    std::string_view phrase = trimmed(text.substr(0, open));
    std::string name;
    if (!phrase.empty() && phrase.front() == '"') {
        auto inner = unquoted(phrase);
        if (!inner) return std::nullopt;
        name = std::move(*inner);
    } else {
        if (phrase.find('"') != std::string_view::npos) return std::nullopt;
        name = std::string(phrase);
    }
    if (!isSingleLineHeaderText(name) || !isValidUtf8(name) || name.find_first_of("<>") != std::string::npos)
        return std::nullopt;
    return MailRecipient{std::move(name), std::string(address)};
}

bool isValidMailRecipient(std::string_view text) {
    return parseMailRecipient(text).has_value();
}

// Quotes the name only when it holds , ; " or \, the bytes that would break how a field splits or
// reads entries back; this is the form the fields show, looser than what headerRecipient writes.
std::string mailRecipientText(const MailRecipient& recipient) {
    if (recipient.name.empty()) return recipient.address;
    if (recipient.name.find_first_of(",;\"\\") == std::string::npos)
        return recipient.name + " <" + recipient.address + ">";
    return quotedString(recipient.name) + " <" + recipient.address + ">";
}

// Text that is no recipient is taken as its own address.
std::string mailAddressOf(std::string_view recipient) {
    const auto parsed = parseMailRecipient(recipient);
    return parsed ? parsed->address : std::string(recipient);
}

std::vector<std::string> mailRecipientEntries(std::string_view text) {
    std::vector<std::string> entries;
    for (std::string_view piece : splitOutsideQuotes(text, ",;")) {
        piece = trimmed(piece);
        if (piece.empty()) continue;
        if (piece.find_first_of("<\"") != std::string_view::npos) {
            entries.emplace_back(piece);
            continue;
        }
        for (std::string_view word : splitText(piece, ' '))
            if (!word.empty()) entries.emplace_back(word);
    }
    return entries;
}

// One to 64 letters, digits, '-', '.' or '_'; a purpose or origin that is not one is neither
// written as a header nor read from one.
bool isDraftToken(std::string_view text) {
    if (text.empty() || text.size() > 64) return false;
    return std::all_of(text.begin(), text.end(), [](unsigned char c) {
        return isAsciiAlphanumeric(c) || c == '-' || c == '.' || c == '_';
    });
}

// English day and month names whatever the locale, always in UTC with the zone +0000.
std::string mailDate(Clock::Date date) {
    static constexpr std::array<const char*, 7> kDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::time_t seconds = std::chrono::system_clock::to_time_t(date);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[64];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d +0000", kDays[utc.tm_wday], utc.tm_mday,
                  kMonths[utc.tm_mon], utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec);
    return text;
}

// Text that needs no encoding is returned as it stands. Otherwise it is cut into B words of at
// most 45 bytes, each cut at the start of a UTF-8 sequence, joined by CRLF and a blank: 50 ASCII
// bytes holding a tab give words of 45 and 5 bytes. Reading back, splitPart unfolds them and
// decodedHeaderText drops the blank between the words.
std::string encodeHeaderWords(std::string_view text) {
    if (isAsciiPrintable(text) && text.find("=?") == std::string_view::npos) return std::string(text);
    // 75 characters less "=?UTF-8?B?" and "?=" leave 63, so 45 bytes of text (60 in base64) a word.
    constexpr size_t kBytesPerWord = 45;
    std::string out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = start;
        while (end < text.size()) {
            const size_t next = end + sequenceLength(static_cast<unsigned char>(text[end]));
            if (next - start > kBytesPerWord) break;
            end = next;
        }
        // A lead byte near the end that claims more bytes than are left would set end past the
        // text; it is held to the text's end.
        if (end > text.size()) end = text.size();
        if (!out.empty()) out += "\r\n ";
        out += "=?UTF-8?B?" + base64Encode(text.substr(start, end - start)) + "?=";
        start = end;
    }
    return out;
}

// Header order is fixed; Subject, Date and Message-ID are always written, even when empty. The
// body is always base64, so no line of it can be read as a header or a boundary. From is written
// as it stands, To and Cc through headerRecipient.
std::string formatMailMessage(const MailMessage& message) {
    std::string out;
    auto header = [&](std::string_view name, std::string_view value) {
        out.append(name).append(": ").append(value).append(kCrlf);
    };
    auto addresses = [](const std::vector<std::string>& list) {
        std::string joined;
        for (const auto& recipient : list)
            joined += (joined.empty() ? "" : ", ") + headerRecipient(recipient);
        return joined;
    };
    // Base64 lines of 76 characters, CRLF between them and after the last.
    auto base64Part = [&](std::string_view bytes) {
        out += base64Encode(bytes, 76);
        // An empty body adds nothing after the blank line, not even a line break.
        if (!bytes.empty()) out.append(kCrlf);
    };
    const std::string_view bodyType =
        message.bodyIsHTML ? "text/html; charset=UTF-8" : "text/plain; charset=UTF-8";
    if (!message.from.empty()) header("From", message.from);
    if (!message.to.empty()) header("To", addresses(message.to));
    if (!message.cc.empty()) header("Cc", addresses(message.cc));
    header("Subject", encodeHeaderWords(message.subject));
    header("Date", mailDate(message.date));
    header("Message-ID", message.messageId);
    if (isDraftToken(message.draftPurpose)) header("X-QAX-Draft-Purpose", message.draftPurpose);
    if (isDraftToken(message.draftOrigin)) header("X-QAX-Draft-Origin", message.draftOrigin);
    header("MIME-Version", "1.0");
    if (message.attachments.empty()) {
        header("Content-Type", bodyType);
        header("Content-Transfer-Encoding", "base64");
        out.append(kCrlf);
        base64Part(message.body);
        return out;
    }
    // Every part is base64, whose alphabet has no "_": no part can hold the boundary.
    constexpr std::string_view kBoundary = "=_QAX_part";
    header("Content-Type", "multipart/mixed; boundary=\"" + std::string(kBoundary) + "\"");
    out.append(kCrlf);
    auto part = [&](std::string_view type, std::string_view disposition, std::string_view bytes) {
        out.append("--").append(kBoundary).append(kCrlf);
        header("Content-Type", type);
        if (!disposition.empty()) header("Content-Disposition", disposition);
        header("Content-Transfer-Encoding", "base64");
        out.append(kCrlf);
        base64Part(bytes);
    };
    // The body always comes first and without a disposition, which is how parseMailMessage tells
    // it from the attachments.
    part(bodyType, {}, message.body);
    for (const MailAttachment& attachment : message.attachments) {
        const std::string_view bytes(reinterpret_cast<const char*>(attachment.data.data()),
                                     attachment.data.size());
        // The file name goes in the filename* form with an empty language, which parseMailMessage
        // reads back by its "utf-8''" prefix.
        part(attachment.mimeType, "attachment; filename*=UTF-8''" + percentEscape(attachment.fileName),
             bytes);
    }
    // The closing delimiter's trailing "--" is what stops multipartPieces.
    out.append("--").append(kBoundary).append("--").append(kCrlf);
    return out;
}

// ---------------------------------------------------------------- reading a message back

namespace {

// Counted per part, folded lines included.
constexpr size_t kMostHeaderLines = 256;

struct Header {
    std::string name;  // lower case
    std::string value;
};

struct Part {
    std::vector<Header> headers;
    std::string_view content;
};

std::string lowerCase(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

// The header lines up to the first empty line, unfolded, and what follows it; nullopt past
// kMostHeaderLines lines. Lines end with CRLF or LF.
std::optional<Part> splitPart(std::string_view text) {
    Part part;
    size_t at = 0, lines = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        const size_t next = end == std::string_view::npos ? text.size() : end + 1;
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        at = next;
        if (line.empty()) break;
        if (++lines > kMostHeaderLines) return std::nullopt;
        if (line.front() == ' ' || line.front() == '\t') {
            if (!part.headers.empty()) part.headers.back().value += line;
            continue;
        }
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0) continue;
        part.headers.push_back(
            {lowerCase(trimmed(line.substr(0, colon))), std::string(line.substr(colon + 1))});
    }
    part.content = text.substr(std::min(at, text.size()));
    return part;
}

// The first header of the name wins; an absent header and an empty one both give "".
std::string headerValue(const std::vector<Header>& headers, std::string_view name) {
    for (const Header& header : headers)
        if (header.name == name) return std::string(trimmed(header.value));
    return {};
}

// A parameter of a structured header ("boundary" of "multipart/mixed; boundary=\"x\""), unquoted.
std::string parameterOf(std::string_view value, std::string_view name) {
    size_t at = value.find(';');
    while (at != std::string_view::npos) {
        const size_t end = value.find(';', at + 1);
        const std::string_view item =
            trimmed(value.substr(at + 1, end == std::string_view::npos ? end : end - at - 1));
        const size_t equals = item.find('=');
        if (equals != std::string_view::npos && lowerCase(trimmed(item.substr(0, equals))) == name) {
            std::string_view text = trimmed(item.substr(equals + 1));
            if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
                text = text.substr(1, text.size() - 2);
            return std::string(text);
        }
        at = end;
    }
    return {};
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// text with each escape followed by two hexadecimal digits made the byte they name ("%41", or "=41"
// in an encoded word, is "A"); in an encoded word's Q form "_" stands for a blank too.
std::string hexUnescaped(std::string_view text, char escape, bool underscoreIsBlank = false) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == escape && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
            hexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            out += underscoreIsBlank && text[i] == '_' ? ' ' : text[i];
        }
    }
    return out;
}

// One encoded word's text ("=?UTF-8?B?...?=", or Q), or nullopt for what is none.
std::optional<std::string> decodedWord(std::string_view word) {
    if (!word.starts_with("=?") || !word.ends_with("?=") || word.size() < 8) return std::nullopt;
    const std::string_view inner = word.substr(2, word.size() - 4);
    const size_t first = inner.find('?');
    if (first == std::string_view::npos || first + 2 >= inner.size() || inner[first + 2] != '?')
        return std::nullopt;
    if (lowerCase(inner.substr(0, first)) != "utf-8") return std::nullopt;
    const char encoding = static_cast<char>(std::toupper(static_cast<unsigned char>(inner[first + 1])));
    const std::string_view data = inner.substr(first + 3);
    if (encoding == 'B') {
        const auto bytes = base64Decode(data);
        return std::string(bytes.begin(), bytes.end());
    }
    if (encoding != 'Q') return std::nullopt;
    return hexUnescaped(data, '=', true);
}

// A header's text with its encoded words decoded; the blanks between two encoded words go.
std::string decodedHeaderText(std::string_view value) {
    std::string out;
    bool lastWasEncoded = false;
    std::string pendingBlanks;
    size_t at = 0;
    while (at < value.size()) {
        if (value[at] == ' ' || value[at] == '\t') {
            pendingBlanks += value[at++];
            continue;
        }
        size_t end = at;
        while (end < value.size() && value[end] != ' ' && value[end] != '\t') ++end;
        const std::string_view word = value.substr(at, end - at);
        const auto decoded = decodedWord(word);
        if (!(decoded && lastWasEncoded)) out += pendingBlanks;
        pendingBlanks.clear();
        out += decoded ? *decoded : std::string(word);
        lastWasEncoded = decoded.has_value();
        at = end;
    }
    return out;
}

// The recipients of a To or Cc header, as a field shows them: a name's encoded words decoded.
std::vector<std::string> addressesOf(std::string_view value) {
    std::vector<std::string> recipients;
    for (std::string_view entry : splitOutsideQuotes(value, ",")) {
        entry = trimmed(entry);
        const size_t open = entry.rfind('<');
        std::string text(entry);
        // With no '<' the phrase is empty, so the entry is parsed as a bare address.
        const std::string_view phrase = trimmed(entry.substr(0, open == std::string_view::npos ? 0 : open));
        if (!phrase.empty() && !phrase.starts_with('"') && entry.ends_with('>')) {
            // A name in encoded words reads as its text (a quoted one, as the recipient's parser reads it).
            text = mailRecipientText(
                {decodedHeaderText(phrase), std::string(entry.substr(open + 1, entry.size() - open - 2))});
        }
        if (auto recipient = parseMailRecipient(text)) recipients.push_back(mailRecipientText(*recipient));
    }
    return recipients;
}

// A part's content as bytes: base64 decoded, anything else as it stands.
std::string decodedContent(const Part& part) {
    if (lowerCase(headerValue(part.headers, "content-transfer-encoding")) == "base64") {
        const auto bytes = base64Decode(part.content);
        return std::string(bytes.begin(), bytes.end());
    }
    return std::string(part.content);
}

// The type before its first ';', in lower case; empty when the part has no Content-Type.
std::string mimeTypeOf(const Part& part) {
    const std::string value = headerValue(part.headers, "content-type");
    return lowerCase(trimmed(std::string_view(value).substr(0, value.find(';'))));
}

// The parts between the boundary's delimiter lines; nullopt past kMostMailParts.
std::optional<std::vector<std::string_view>> multipartPieces(std::string_view body,
                                                             const std::string& boundary) {
    std::vector<std::string_view> pieces;
    const std::string delimiter = "--" + boundary;
    std::optional<size_t> start;
    size_t at = 0;
    while (at <= body.size()) {
        size_t end = body.find('\n', at);
        // Past the last line, next is one beyond the text so the loop ends after reading it.
        const size_t next = end == std::string_view::npos ? body.size() + 1 : end + 1;
        if (end == std::string_view::npos) end = body.size();
        std::string_view line = body.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.starts_with(delimiter) &&
            trimmed(line.substr(delimiter.size())).find_first_not_of('-') == std::string_view::npos) {
            if (start) {
                // The line break before a delimiter belongs to it.
                size_t stop = at;
                if (stop > *start && body[stop - 1] == '\n') --stop;
                if (stop > *start && body[stop - 1] == '\r') --stop;
                pieces.push_back(body.substr(*start, stop - *start));
                // More parts than kMostMailParts make the whole message unreadable, matching the
                // limit writeDraft keeps with its body part counted.
                if (pieces.size() > kMostMailParts) return std::nullopt;
            }
            if (line.substr(delimiter.size()).starts_with("--")) break;
            start = std::min(next, body.size());
        }
        at = next;
    }
    return pieces;
}

}  // namespace

// Refuses only what is too long, has no header, or holds too many header lines or parts.
// Everything else is read as far as it checks out: From only as a bare valid address, the subject
// only when it decodes to one valid UTF-8 line, the body only when it is valid UTF-8.
std::optional<MailMessage> parseMailMessage(std::string_view text) {
    if (text.size() > kLongestMailFile) return std::nullopt;
    auto head = splitPart(text);
    if (!head || head->headers.empty()) return std::nullopt;
    MailMessage message;
    const std::vector<Header>& headers = head->headers;
    const std::string from = headerValue(headers, "from");
    if (isValidMailAddress(from)) message.from = from;
    message.to = addressesOf(headerValue(headers, "to"));
    message.cc = addressesOf(headerValue(headers, "cc"));
    for (auto [name, field] : {std::pair{"x-qax-draft-purpose", &message.draftPurpose},
                               std::pair{"x-qax-draft-origin", &message.draftOrigin}}) {
        const std::string value = headerValue(headers, name);
        if (isDraftToken(value)) *field = value;
    }
    const std::string subject = decodedHeaderText(headerValue(headers, "subject"));
    if (isSingleLineHeaderText(subject) && isValidUtf8(subject)) message.subject = subject;

    auto takeBody = [&](const Part& part) {
        std::string body = decodedContent(part);
        if (!isValidUtf8(body)) return;
        message.body = std::move(body);
        message.bodyIsHTML = mimeTypeOf(part) == "text/html";
    };
    const std::string type = headerValue(headers, "content-type");
    // A message that is not multipart is all body, typed by its own Content-Type.
    if (!lowerCase(type).starts_with("multipart/")) {
        takeBody(*head);
        return message;
    }
    const std::string boundary = parameterOf(type, "boundary");
    // A multipart type without a boundary gives the headers alone, with no body or attachments.
    if (boundary.empty()) return message;
    const auto pieces = multipartPieces(head->content, boundary);
    if (!pieces) return std::nullopt;
    bool bodyTaken = false;
    for (std::string_view piece : *pieces) {
        auto part = splitPart(piece);
        if (!part) continue;
        const std::string mimeType = mimeTypeOf(*part);
        const std::string disposition = headerValue(part->headers, "content-disposition");
        // The first text part, or one with no type, that is not marked as an attachment is the
        // body; one whose text is not valid UTF-8 still counts, leaving the body empty. A later
        // such part goes on as an attachment and is dropped unless it has a file name.
        if (!bodyTaken && (mimeType.empty() || mimeType.starts_with("text/")) &&
            !lowerCase(disposition).starts_with("attachment")) {
            takeBody(*part);
            bodyTaken = true;
            continue;
        }
        std::string name = parameterOf(disposition, "filename*");
        // Only an empty language between the quotes is read here; "utf-8'en'name" falls back to
        // the plain filename parameter.
        if (lowerCase(name).starts_with("utf-8''"))
            name = hexUnescaped(std::string_view(name).substr(7), '%');
        else
            name = parameterOf(disposition, "filename");
        // A part with an unusable type or file name is left out without a word; the rest of the
        // message still reads.
        if (!isMimeType(mimeType) || !isAttachmentFileName(name) || !isValidUtf8(name)) continue;
        std::string bytes = decodedContent(*part);
        message.attachments.push_back({std::vector<uint8_t>(bytes.begin(), bytes.end()), mimeType, name});
    }
    return message;
}

}  // namespace platform::ui
