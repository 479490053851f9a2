// URLs (RFC 3986) as the HTTP layer uses them: parsed into their parts, resolved against a base
// ("Location" answers), and percent-escaped. Parsing is uriparser's; a Url is an immutable value.
#pragma once

#include "platform/Text.h"

#include <optional>
#include <string>
#include <string_view>

namespace platform::net {

class Url {
public:
    // Any URI reference, absolute or relative; nullopt when it is not one (spaces, bad port...).
    static std::optional<Url> parse(std::string_view text);

    // The reference resolved against this URL, which must be absolute; nullopt otherwise.
    std::optional<Url> resolve(std::string_view reference) const;

    bool isAbsolute() const { return !scheme_.empty(); }
    // The text of the URL (as given, or as composed when resolved).
    const std::string& absoluteString() const { return text_; }

    const std::string& scheme() const { return scheme_; }
    // The host without brackets: "example.org", "127.0.0.1", "::1". Empty when there is none.
    const std::string& host() const { return host_; }
    bool hostIsIpv6() const { return hostIsIpv6_; }
    std::optional<int> port() const { return port_; }
    // The explicit port, else 443 for https, 80 for http, 0 for other schemes.
    int effectivePort() const;
    // The user and password of the user information, percent-decoded.
    const std::optional<std::string>& user() const { return user_; }
    const std::optional<std::string>& password() const { return password_; }
    // The path percent-decoded; encodedPath() as written.
    std::string path() const;
    const std::string& encodedPath() const { return encodedPath_; }
    // The query and fragment as written, without "?" and "#"; nullopt when absent.
    const std::optional<std::string>& query() const { return query_; }
    const std::optional<std::string>& fragment() const { return fragment_; }
    // The last path component, decoded ("b" for "/a/b/", "/" for "/", "" without a path).
    std::string lastPathComponent() const;
    // The extension of the last path component ("gz" of "rates.tar.gz"), without the dot.
    std::string pathExtension() const;

    // What a request line names: the encoded path ("/" when empty) and the query.
    std::string requestTarget() const;
    // The value of a "Host" header: the host (IPv6 in brackets) and the port when it is not the
    // scheme's default.
    std::string hostHeader() const;

    bool operator==(const Url& other) const { return text_ == other.text_; }

private:
    std::string text_;
    std::string scheme_;
    std::string host_;
    bool hostIsIpv6_ = false;
    std::optional<int> port_;
    std::optional<std::string> user_;
    std::optional<std::string> password_;
    std::string encodedPath_;
    std::optional<std::string> query_;
    std::optional<std::string> fragment_;
};

// Percent-escapes every byte of text but ASCII letters, digits and the kept characters.
using platform::percentEscape;
// Decodes %XX escapes; a "%" not followed by two hex digits stays as it is.
std::string percentUnescape(std::string_view text);

// ASCII lower case, for schemes, host names and header names.
std::string asciiLowercase(std::string_view text);
bool equalsIgnoringCase(std::string_view a, std::string_view b);

}  // namespace platform::net
