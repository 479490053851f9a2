// The URL credential storage: one default credential (user name and password) per protection space,
// a server (host, port, protocol, realm, authentication method) or an HTTP proxy (host, port, realm,
// method). Credentials are secrets: the storage keeps them in this process's memory only, never on
// disk and never in a log, and forgets them when the process ends.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>

namespace platform::net {

inline constexpr const char* kAuthenticationMethodDefault = "NSURLAuthenticationMethodDefault";
inline constexpr const char* kProtectionSpaceHTTPProxy = "http";

struct ProtectionSpace {
    std::string host;
    int port = 0;
    std::string protocol;  // the URL scheme for a server; the proxy type for a proxy
    std::string realm;     // "" for none
    std::string authenticationMethod = kAuthenticationMethodDefault;
    bool isProxy = false;

    static ProtectionSpace server(std::string host, int port, std::string protocol, std::string realm);
    static ProtectionSpace httpProxy(std::string host, int port, std::string realm);

    auto key() const { return std::tie(isProxy, host, port, protocol, realm, authenticationMethod); }
    friend bool operator<(const ProtectionSpace& a, const ProtectionSpace& b) { return a.key() < b.key(); }
    friend bool operator==(const ProtectionSpace& a, const ProtectionSpace& b) { return a.key() == b.key(); }
};

struct URLCredential {
    enum class Persistence { None = 0, ForSession = 1, Permanent = 2 };
    std::string user;
    std::string password;
    Persistence persistence = Persistence::ForSession;

    friend bool operator==(const URLCredential&, const URLCredential&) = default;
};

class CredentialStorage {
public:
    static CredentialStorage& sharedCredentialStorage();

    // Makes credential the space's default (replacing any earlier one).
    void setDefaultCredential(const URLCredential& credential, const ProtectionSpace& space);
    std::optional<URLCredential> defaultCredential(const ProtectionSpace& space) const;
    // Removes the space's credential when it is this one.
    void removeCredential(const URLCredential& credential, const ProtectionSpace& space);
    void removeAllCredentials();
    std::size_t count() const;

private:
    mutable std::mutex mutex_;
    std::map<ProtectionSpace, URLCredential> defaults_;  // guarded by mutex_
};

}  // namespace platform::net
