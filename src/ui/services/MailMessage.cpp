#include "ui/services/MailMessage.h"

#include "platform/Base64.h"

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

}  // namespace

bool isSingleLineHeaderText(std::string_view text) {
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7f) return false;
    return true;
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
    if (!message.from.empty()) header("From", message.from);
    if (!message.to.empty()) {
        std::string to;
        for (const auto& address : message.to) to += (to.empty() ? "" : ", ") + address;
        header("To", to);
    }
    header("Subject", encodeHeaderWords(message.subject));
    header("Date", mailDate(message.date));
    header("Message-ID", message.messageId);
    header("MIME-Version", "1.0");
    header("Content-Type", message.bodyIsHTML ? "text/html; charset=UTF-8" : "text/plain; charset=UTF-8");
    header("Content-Transfer-Encoding", "base64");
    out.append(kCrlf);
    // Lines of 76 characters, CRLF between them.
    out += base64Encode(message.body, 76);
    if (!message.body.empty()) out.append(kCrlf);
    return out;
}

}  // namespace platform::ui
