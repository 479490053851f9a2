// One HTTP/1.x message head: a request (method, URL or target, version) or a response (status code,
// reason, version), with header fields in order and with their case kept. Bodies travel separately
// (HttpReadStream sends and reads them). Fields are refused when their name is not a token or their
// name or value holds CR, LF or NUL, so outside text cannot add a header or end the head.
#pragma once

#include "net/Url.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::net {

inline constexpr std::string_view kHttpVersion10 = "HTTP/1.0";
inline constexpr std::string_view kHttpVersion11 = "HTTP/1.1";

struct HeaderField {
    std::string name;
    std::string value;
    bool operator==(const HeaderField&) const = default;
};

class HttpMessage {
public:
    enum class Kind { Request, Response };

    // A request for url; the target of its request line is url.requestTarget(). nullopt when the
    // method is not a token.
    static std::optional<HttpMessage> request(std::string_view method, const Url& url,
                                              std::string_view version = kHttpVersion11);
    // A request as a server reads it: the target as written (path, absolute URL, or "host:port").
    static HttpMessage parsedRequest(std::string method, std::string target, std::string version);
    static HttpMessage response(int statusCode, std::string reasonPhrase = {},
                                std::string_view version = kHttpVersion11);

    Kind kind() const { return kind_; }
    bool isRequest() const { return kind_ == Kind::Request; }

    // --- Requests ---
    const std::string& method() const { return method_; }
    // The URL of a request made with request(); for a parsed request, its target parsed as a URL
    // reference (relative for "/path", absolute when a proxy is asked).
    const std::optional<Url>& url() const { return url_; }
    const std::string& target() const { return target_; }

    // --- Responses ---
    int statusCode() const { return statusCode_; }
    const std::string& reasonPhrase() const { return reason_; }
    // "HTTP/1.1 200 OK"
    std::string statusLine() const;

    // "HTTP/1.0" or "HTTP/1.1".
    const std::string& version() const { return version_; }
    bool isVersion10() const { return version_ == kHttpVersion10; }

    // --- Header fields ---
    const std::vector<HeaderField>& headerFields() const { return fields_; }
    // The value of the field named name (any case); several fields of that name are joined with
    // ", ". nullopt when there is none.
    std::optional<std::string> headerField(std::string_view name) const;
    // Every value of the fields named name, in order (for "Set-Cookie", which cannot be joined).
    std::vector<std::string> headerFieldValues(std::string_view name) const;
    // Whether the comma-separated values of the field hold token (any case): "Connection: close".
    bool headerFieldHasToken(std::string_view name, std::string_view token) const;
    // Sets the field, replacing every field of that name (the first keeps its place). False, and
    // nothing changed, when the name or value is refused.
    bool setHeaderField(std::string_view name, std::string_view value);
    // Appends a field even when one of that name exists. False when refused.
    bool addHeaderField(std::string_view name, std::string_view value);
    void removeHeaderField(std::string_view name);

    // The head as sent: request line (with target, or this message's own target) or status line,
    // the fields, and the empty line.
    std::string serializeHead(std::optional<std::string_view> target = std::nullopt) const;

    static bool isToken(std::string_view text);
    static bool isAcceptableFieldValue(std::string_view value);

private:
    Kind kind_ = Kind::Request;
    std::string method_;
    std::optional<Url> url_;
    std::string target_;
    int statusCode_ = 0;
    std::string reason_;
    std::string version_;
    std::vector<HeaderField> fields_;
};

}  // namespace platform::net
