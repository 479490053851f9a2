/*
 * Builds, queries and serializes HTTP/1.x message heads. The three factories fill only the fields
 * of their kind, and `serializeHead` later writes those fields as the request line or the status
 * line. Header fields live in `fields_` in insertion order. Every lookup compares names without
 * regard to case. `setHeaderField` and `addHeaderField` run `isToken` and `isAcceptableFieldValue`
 * before touching `fields_`, so a refused call leaves the message unchanged. `serializeHead`
 * writes the start line, each field as "name: value" with CRLF, and the closing blank line.
 */
#include "net/HttpMessage.h"

namespace platform::net {

std::optional<HttpMessage> HttpMessage::request(std::string_view method, const Url& url,
                                                std::string_view version) {
    // The method goes straight into the request line, so anything outside the token characters is
    // refused here rather than at send time.
    if (!isToken(method)) return std::nullopt;
    HttpMessage message;
    message.kind_ = Kind::Request;
    message.method_ = std::string(method);
    message.url_ = url;
    // The target is captured now, so `serializeHead` without an argument writes exactly what
    // `url.requestTarget()` gave when the request was built.
    message.target_ = url.requestTarget();
    message.version_ = std::string(version);
    return message;
}

// No checks are made here; the caller passes parts that were already validated. `url_` holds
// whatever `Url::parse` makes of the target, while `target_` keeps the bytes as written.
HttpMessage HttpMessage::parsedRequest(std::string method, std::string target, std::string version) {
    HttpMessage message;
    message.kind_ = Kind::Request;
    message.method_ = std::move(method);
    message.url_ = Url::parse(target);
    message.target_ = std::move(target);
    message.version_ = std::move(version);
    return message;
}

HttpMessage HttpMessage::response(int statusCode, std::string reasonPhrase, std::string_view version) {
    HttpMessage message;
    message.kind_ = Kind::Response;
    message.statusCode_ = statusCode;
    message.reason_ = std::move(reasonPhrase);
    message.version_ = std::string(version);
    return message;
}

std::string HttpMessage::statusLine() const {
    std::string line = version_ + " " + std::to_string(statusCode_);
    // An empty reason drops its separating space too, so code 204 with version "HTTP/1.1" gives
    // "HTTP/1.1 204".
    if (!reason_.empty()) line += " " + reason_;
    return line;
}

std::optional<std::string> HttpMessage::headerField(std::string_view name) const {
    std::optional<std::string> value;
    for (const auto& field : fields_) {
        if (!equalsIgnoringCase(field.name, name)) continue;
        // Later fields of the same name are appended in order, so "Accept: a" followed by "accept:
        // b" yields "a, b".
        if (value)
            *value += ", " + field.value;
        else
            value = field.value;
    }
    return value;
}

std::vector<std::string> HttpMessage::headerFieldValues(std::string_view name) const {
    std::vector<std::string> values;
    for (const auto& field : fields_)
        if (equalsIgnoringCase(field.name, name)) values.push_back(field.value);
    return values;
}

bool HttpMessage::headerFieldHasToken(std::string_view name, std::string_view token) const {
    for (const auto& value : headerFieldValues(name)) {
        std::size_t start = 0;
        // The `<=` bound also checks the item after the last comma, and the whole value when there
        // is no comma; "keep-alive, Close" matches the token "close".
        while (start <= value.size()) {
            std::size_t comma = value.find(',', start);
            if (comma == std::string::npos) comma = value.size();
            std::string_view item(value.data() + start, comma - start);
            while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
            while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
            if (equalsIgnoringCase(item, token)) return true;
            // When no comma was found, comma equals `value.size()`, so `start` becomes `size() +
            // 1` and the loop ends.
            start = comma + 1;
        }
    }
    return false;
}

bool HttpMessage::setHeaderField(std::string_view name, std::string_view value) {
    if (!isToken(name) || !isAcceptableFieldValue(value)) return false;
    bool placed = false;
    // The first matching field is overwritten in place, taking the new name's spelling. Each later
    // match is erased; `erase` returns the next iterator, so the loop does not advance on that
    // branch.
    for (auto it = fields_.begin(); it != fields_.end();) {
        if (!equalsIgnoringCase(it->name, name)) {
            ++it;
        } else if (!placed) {
            *it = {std::string(name), std::string(value)};
            placed = true;
            ++it;
        } else {
            it = fields_.erase(it);
        }
    }
    // No field of that name existed, so the new one goes at the end.
    if (!placed) fields_.push_back({std::string(name), std::string(value)});
    return true;
}

bool HttpMessage::addHeaderField(std::string_view name, std::string_view value) {
    if (!isToken(name) || !isAcceptableFieldValue(value)) return false;
    fields_.push_back({std::string(name), std::string(value)});
    return true;
}

void HttpMessage::removeHeaderField(std::string_view name) {
    std::erase_if(fields_, [&](const HeaderField& field) { return equalsIgnoringCase(field.name, name); });
}

std::string HttpMessage::serializeHead(std::optional<std::string_view> target) const {
    std::string head;
    // The 256 bytes are only an initial capacity for a typical head; longer heads still grow the
    // string.
    head.reserve(256);
    if (isRequest()) {
        head += method_;
        head += ' ';
        // The override lets a caller send a different target, such as an absolute URL for a proxy,
        // without changing the stored `target_`.
        head += target ? std::string(*target) : target_;
        head += ' ';
        head += version_;
    } else {
        head += statusLine();
    }
    head += "\r\n";
    for (const auto& field : fields_) {
        head += field.name;
        head += ": ";
        head += field.value;
        head += "\r\n";
    }
    head += "\r\n";
    return head;
}

// The empty string is not a token. Otherwise every byte must be an ASCII letter, a digit or one of
// the listed symbols.
bool HttpMessage::isToken(std::string_view text) {
    if (text.empty()) return false;
    for (unsigned char c : text) {
        bool alphanumeric = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!alphanumeric &&
            std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) == std::string_view::npos)
            return false;
    }
    return true;
}

bool HttpMessage::isAcceptableFieldValue(std::string_view value) {
    // The explicit length of 3 is what keeps NUL in the searched set; a plain literal would end
    // the view at the NUL.
    return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

}  // namespace platform::net
