// A challenge a server (401, "WWW-Authenticate") or a proxy (407, "Proxy-Authenticate") sent, as an
// object that signs later messages with credentials: Digest (SHA-256 or MD5, qop "auth", with a
// nonce count; a stale nonce is renewed), NTLM (NTLMv2: negotiate, then authenticate on the same
// connection) and Basic (UTF-8). Of the challenges a response offers, the strongest of these is
// taken; a response that offers none of them (only Negotiate, say) gives no object. HttpRequest
// keeps one object per challenged request and stores it with the credentials that worked.
//
// An object is shared by the requests that reuse stored credentials, so every call locks.
#pragma once

#include "net/HttpMessage.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::net {

// Credentials as a dictionary of these keys (the account domain only for schemes that need one).
using CredentialDictionary = std::map<std::string, std::string>;
inline constexpr const char* kHttpAuthenticationUsername = "Username";
inline constexpr const char* kHttpAuthenticationPassword = "Password";
inline constexpr const char* kHttpAuthenticationAccountDomain = "AccountDomain";

inline constexpr const char* kHttpAuthenticationSchemeBasic = "Basic";
inline constexpr const char* kHttpAuthenticationSchemeDigest = "Digest";
inline constexpr const char* kHttpAuthenticationSchemeNTLM = "NTLM";

// Why an object is no longer valid (the stream error codes of the HTTP domain).
enum HttpAuthenticationError {
    kHttpAuthenticationTypeUnsupported = -1000,  // the challenge went away or the handshake stopped
    kHttpAuthenticationBadUserName = -1001,
    kHttpAuthenticationBadPassword = -1002,  // the same challenge came back: the credentials were refused
};

// One challenge of a header value: its scheme, and a token68 or parameters (names lower case).
struct AuthenticationChallenge {
    std::string scheme;
    std::string token68;
    std::vector<std::pair<std::string, std::string>> parameters;

    std::optional<std::string> parameter(std::string_view name) const;
};
// Every challenge of the given header values, in order; malformed parts are skipped.
std::vector<AuthenticationChallenge> parseAuthenticationChallenges(const std::vector<std::string>& values);

class HttpAuthentication {
public:
    // The object for the strongest supported challenge of a 401 or 407 response; nullptr when the
    // response is neither or offers no supported scheme.
    static std::shared_ptr<HttpAuthentication> createFromResponse(const HttpMessage& response);

    // "Basic", "Digest" or "NTLM".
    std::string method() const;
    // The challenge's realm; nullopt for NTLM (which has none) or a challenge without one.
    std::optional<std::string> realm() const;
    bool requiresUserNameAndPassword() const { return true; }
    bool requiresAccountDomain() const;
    bool isProxy() const { return proxy_; }
    // The hash a Digest object uses ("SHA-256", "MD5", with "-sess"); "" for the others.
    std::string digestAlgorithm() const;

    // Whether the object may still sign messages, given response, the latest answer to a message it
    // signed: a Basic challenge that comes back means the credentials were refused; a Digest one
    // with "stale=true" renews the nonce and stays valid; an NTLM challenge message continues the
    // handshake. A response is weighed once; later calls answer the same. *error gets the reason.
    bool isValid(const HttpMessage& response, int* error = nullptr);

    // Sets "Authorization" (or "Proxy-Authorization" for a proxy's challenge) on message, signed
    // with credentials. False when a user name or password is missing or the header is refused.
    bool apply(HttpMessage& message, const CredentialDictionary& credentials);

    // For tests: the client nonce of the next Digest signature and the client challenge and time of
    // the next NTLM one (random and now otherwise).
    void setClientNonceForTesting(std::string cnonce);
    void setNtlmClientChallengeForTesting(std::vector<std::uint8_t> challenge, std::uint64_t fileTime);

    enum class Scheme { Basic, Ntlm, Digest };
    struct Passkey {};
    HttpAuthentication(Passkey, Scheme scheme, bool proxy, const AuthenticationChallenge& challenge);

private:
    enum class NtlmStep { Start, SentNegotiate, HaveChallenge, SentAuthenticate };

    void takeDigestChallenge(const AuthenticationChallenge& challenge);  // mutex_ held
    bool takeNtlmChallenge(const AuthenticationChallenge& challenge);    // mutex_ held
    std::optional<std::string> digestAuthorization(const HttpMessage& message, const std::string& user,
                                                   const std::string& password);  // mutex_ held
    std::optional<std::string> ntlmAuthorization(const std::string& user, const std::string& password,
                                                 const std::string& domain);  // mutex_ held

    const Scheme scheme_;
    const bool proxy_;
    mutable std::mutex mutex_;
    std::optional<std::string> realm_;  // guarded by mutex_ (as are all below)
    bool signedSinceLastResponse_ = false;
    bool valid_ = true;
    int invalidity_ = 0;

    // Digest
    std::string nonce_;
    std::optional<std::string> opaque_;
    std::string algorithm_;  // as the server wrote it
    bool sha256_ = false;
    bool session_ = false;  // "-sess": the first hash takes the nonces too
    bool qopAuth_ = false;  // qop "auth" offered (otherwise the old form without nonce count)
    bool userhash_ = false;
    std::uint32_t nonceCount_ = 0;
    std::string testCnonce_;

    // NTLM
    NtlmStep ntlmStep_ = NtlmStep::Start;
    std::vector<std::uint8_t> serverChallenge_;  // 8 bytes
    std::vector<std::uint8_t> targetInfo_;
    std::uint32_t serverFlags_ = 0;
    std::vector<std::uint8_t> testClientChallenge_;
    std::optional<std::uint64_t> testFileTime_;
};

// NTLMv2 pieces, shared with whoever checks them (the tests' loopback server).
namespace ntlm {
// NTOWFv2: HMAC-MD5 keyed with the MD4 of the UTF-16LE password, over UTF-16LE (upper-case user + domain).
std::vector<std::uint8_t> responseKey(std::string_view user, std::string_view password,
                                      std::string_view domain);
std::vector<std::uint8_t> utf16le(std::string_view utf8);
std::string uppercase(std::string_view utf8);
}  // namespace ntlm

}  // namespace platform::net
