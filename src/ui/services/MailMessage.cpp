#include "ui/services/MailMessage.h"

#include "platform/Base64.h"
#include "platform/Text.h"
#include "ui/services/WebPage.h"

#include <algorithm>
#include <array>
#include <ctime>

namespace platform::ui {

namespace {

constexpr std::string_view kCrlf = "\r\n";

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

bool isSingleLineHeaderText(std::string_view text) {
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7f) return false;
    return true;
}

bool isMimeType(std::string_view type) {
    const size_t slash = type.find('/');
    if (slash == std::string_view::npos || slash == 0 || slash + 1 == type.size()) return false;
    for (size_t i = 0; i < type.size(); ++i) {
        const unsigned char c = type[i];
        if (i != slash && !isAsciiAlphanumeric(c) && c != '+' && c != '-' && c != '.') return false;
    }
    return true;
}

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
            if (span.link < 0 || span.end > block.text.size()) continue;
            if (!links.empty() && links.back().link == span.link && span.start <= links.back().end)
                links.back().end = std::max(links.back().end, span.end);
            else
                links.push_back({span.start, span.end, span.link});
        }
        size_t at = 0;
        for (const LinkRange& range : links) {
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
        if (end > text.size()) end = text.size();
        if (!out.empty()) out += "\r\n ";
        out += "=?UTF-8?B?" + base64Encode(text.substr(start, end - start)) + "?=";
        start = end;
    }
    return out;
}

std::string formatMailMessage(const MailMessage& message) {
    std::string out;
    auto header = [&](std::string_view name, std::string_view value) {
        out.append(name).append(": ").append(value).append(kCrlf);
    };
    auto addresses = [](const std::vector<std::string>& list) {
        std::string joined;
        for (const auto& address : list) joined += (joined.empty() ? "" : ", ") + address;
        return joined;
    };
    // Base64 lines of 76 characters, CRLF between them and after the last.
    auto base64Part = [&](std::string_view bytes) {
        out += base64Encode(bytes, 76);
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
    part(bodyType, {}, message.body);
    for (const MailAttachment& attachment : message.attachments) {
        const std::string_view bytes(reinterpret_cast<const char*>(attachment.data.data()),
                                     attachment.data.size());
        part(attachment.mimeType, "attachment; filename*=UTF-8''" + percentEscape(attachment.fileName),
             bytes);
    }
    out.append("--").append(kBoundary).append("--").append(kCrlf);
    return out;
}

}  // namespace platform::ui
