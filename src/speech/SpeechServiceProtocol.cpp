/*
 * Builds and reads the speech service's session-free wire strings. Query values and the device
 * meta string go through the platform percent escaper, integers are parsed leniently with
 * clamping, and a reply form is split on "&" and "=" and decoded into an optional error.
 */
#include "speech/SpeechServiceProtocol.h"

#include "net/Url.h"
#include "platform/Text.h"
#include "speech/SpeechSDK.h"

#include <algorithm>
#include <climits>
#include <vector>

std::string speechQueryEscape(std::string_view value) {
    return platform::net::percentEscape(value);
}

// Each value is escaped separately, so an "&" or "=" inside a model or application name cannot
// start a new meta field.
std::string speechMetaString(std::string_view deviceId, std::string_view systemName,
                             std::string_view systemVersion, std::string_view model,
                             std::string_view provider, std::string_view application) {
    std::string os(systemName);
    os += systemVersion;
    return "meta-id=" + speechQueryEscape(deviceId) + "&meta-os=" + speechQueryEscape(os) +
           "&meta-phonetype=" + speechQueryEscape(model) + "&meta-provider=" + speechQueryEscape(provider) +
           "&meta-app=" + speechQueryEscape(application) + "&meta-ver=0.9.1";
}

// Whitespace here is only space, tab, newline and carriage return, and parsing stops at the first
// non-digit. So "  -12ms" gives -12, "" or a lone "-" gives 0, and "99999999999999999999"
// saturates at kCap and returns LONG_MAX.
long speechIntValue(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r'))
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '-' || text[at] == '+')) negative = text[at++] == '-';
    // Counted as unsigned and held just past LONG_MAX, so that LONG_MIN still fits.
    constexpr unsigned long long kCap = static_cast<unsigned long long>(LONG_MAX) + 1;
    unsigned long long value = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at)
        value = value > kCap / 10 ? kCap : std::min(value * 10 + static_cast<unsigned>(text[at] - '0'), kCap);
    // kCap is one past LONG_MAX and cannot be negated as a long, so it maps straight to LONG_MIN;
    // any smaller value fits and is negated after the cast.
    if (negative) return value == kCap ? LONG_MIN : -static_cast<long>(value);
    return value >= kCap ? LONG_MAX : static_cast<long>(value);
}

namespace {

// A form value: "+" is a space, then %XX escapes are decoded.
std::string formDecoded(std::string_view text) {
    // Plus signs become spaces before unescaping, so an escaped "%2B" survives as a literal "+".
    std::string plus(text);
    std::replace(plus.begin(), plus.end(), '+', ' ');
    return platform::net::percentUnescape(plus);
}

}  // namespace

std::optional<platform::Error> speechErrorFromReply(std::string_view form) {
    std::optional<std::string> result, code, message;
    // Pieces are split before decoding, so an escaped "%26" or "%3D" in a message cannot break the
    // form. A piece without "=" is skipped, and a repeated key keeps its last value.
    for (std::string_view piece : platform::splitText(form, '&')) {
        const std::vector<std::string_view> pair = platform::splitText(piece, '=');
        if (pair.size() < 2) continue;
        const std::string key = formDecoded(pair[0]);
        std::string value = formDecoded(pair[1]);
        if (key == "result") result = std::move(value);
        if (key == "code") code = std::move(value);
        if (key == "message") message = std::move(value);
    }
    // An absent result also compares unequal to "error". A missing code reads as 0 and a missing
    // message as an empty description.
    if (result != "error") return std::nullopt;
    return platform::Error(SpeechErrorDomain, speechIntValue(code.value_or("")), message.value_or(""));
}
