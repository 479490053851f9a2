/*
 * Wraps loopback handlers in Basic, Digest and NTLM authentication so that client code can be
 * driven through each handshake. Each guard returns a lambda that captures this, so the guard must
 * outlive the handler it returns. Every failure goes through a refusal that bumps a challenge
 * counter. The Digest guard keeps live nonces with their last nonce count, plus a set of stale
 * ones, under a mutex. The NTLM guard keeps one server challenge per connection between the type 1
 * and type 3 messages. It also records the last user and domain it saw and whether they were
 * accepted.
 */
#include "support/net/LoopbackAuthentication.h"

#include "net/HttpAuthentication.h"
#include "net/Url.h"
#include "platform/Base64.h"
#include "platform/Digest.h"
#include "platform/Random.h"
#include "platform/Text.h"

#include <cstdio>

namespace testsupport {

using platform::Digest;
using platform::net::equalsIgnoringCase;

namespace {

// Each challenge becomes its own WWW-Authenticate header, in the order given.
HttpResponse unauthorized(const std::vector<std::string>& challenges) {
    auto response = HttpResponse::text(401, "authentication required");
    response.reason = "Unauthorized";
    for (const auto& challenge : challenges) response.header("WWW-Authenticate", challenge);
    return response;
}

// The credentials are parsed with the challenge parser, since both share the
// scheme-plus-parameters shape. More than one item, or a different scheme, counts as no answer.
std::optional<platform::net::AuthenticationChallenge> authorization(
    const RecordedRequest& request, std::string_view scheme, std::string_view header = "Authorization") {
    auto value = request.header(header);
    if (!value) return std::nullopt;
    auto parsed = platform::net::parseAuthenticationChallenges({*value});
    if (parsed.size() != 1 || !equalsIgnoringCase(parsed[0].scheme, scheme)) return std::nullopt;
    return parsed[0];
}

// Reads an NTLM security buffer: a little-endian 16-bit length at `at` and a 32-bit offset at
// at+4. Example: bytes 18 00 18 00 40 00 00 00 give 24 bytes from offset 64. A short header or a
// buffer running past the message gives an empty field.
std::vector<std::uint8_t> field(const std::vector<std::uint8_t>& message, std::size_t at) {
    if (message.size() < at + 8) return {};
    std::size_t length = message[at] | message[at + 1] << 8;
    std::size_t offset = message[at + 4] | message[at + 5] << 8 | message[at + 6] << 16 |
                         static_cast<std::size_t>(message[at + 7]) << 24;
    if (offset > message.size() || length > message.size() - offset) return {};
    return {message.begin() + static_cast<std::ptrdiff_t>(offset),
            message.begin() + static_cast<std::ptrdiff_t>(offset + length)};
}

// Appends value little-endian, keeping only its low 16 bits.
void put16(std::vector<std::uint8_t>& out, std::size_t value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void put32(std::vector<std::uint8_t>& out, std::size_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

}  // namespace

// A handler that answers every request with 200 and body, for use as the protected inner handler.
LoopbackHttpServer::Handler ok(std::string body) {
    return [body](const RecordedRequest&) { return HttpResponse::text(200, body); };
}

// ---------------------------------------------------------------- Basic

LoopbackHttpServer::Handler BasicGuard::guard(LoopbackHttpServer::Handler inner) {
    // The expected header is rebuilt on each request and must match exactly. Any other value, or
    // none at all, counts as a challenge and answers 401.
    return [this, inner](const RecordedRequest& request) {
        std::string expected = "Basic " + platform::base64Encode(account_.user + ":" + account_.password);
        if (request.header("Authorization") == expected) return inner(request);
        ++challenges_;
        return unauthorized({"Basic realm=\"" + realm_ + "\", charset=\"UTF-8\""});
    };
}

// ---------------------------------------------------------------- Digest

DigestGuard::DigestGuard(Account account, std::string realm, std::string algorithm,
                         std::vector<std::string> extraChallenges)
    : account_(std::move(account)),
      realm_(std::move(realm)),
      algorithm_(std::move(algorithm)),
      extra_(std::move(extraChallenges)) {}

// The serial keeps nonces distinct and ordered in tests. A new nonce starts with count 0, so its
// first accepted nc must be at least 1.
std::string DigestGuard::newNonce() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string nonce = "nonce-" + std::to_string(++serial_) + "-" + platform::uuidString();
    nonces_[nonce] = 0;
    return nonce;
}

// Every live nonce becomes stale, so a client's next request with one of them gets a fresh
// challenge marked stale=true, not a plain refusal.
void DigestGuard::expireNonces() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& [nonce, count] : nonces_) stale_.insert(nonce);
    nonces_.clear();
}

HttpResponse DigestGuard::challenge(bool stale) {
    ++challenges_;
    if (stale) ++staleChallenges_;
    // The extra offers go first and the Digest offer last, so a client sees several schemes in one
    // 401.
    std::vector<std::string> offers = extra_;
    offers.push_back("Digest realm=\"" + realm_ + "\", qop=\"auth\", algorithm=" + algorithm_ + ", nonce=\"" +
                     newNonce() + "\", opaque=\"opaque-value\"" + (stale ? ", stale=true" : ""));
    return unauthorized(offers);
}

bool DigestGuard::check(const RecordedRequest& request, bool* stale) {
    *stale = false;
    auto answer = authorization(request, "Digest");
    if (!answer) return false;
    auto get = [&](const char* name) { return answer->parameter(name).value_or(""); };
    auto algorithm = algorithm_ == "MD5" ? Digest::Algorithm::MD5 : Digest::Algorithm::SHA256;
    auto H = [algorithm](const std::string& text) { return Digest::hexHash(algorithm, text); };
    std::string nonce = get("nonce");
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A nonce from expireNonces is always stale. nextUseStale_ marks stale, just once, the
        // next request that uses a live nonce, and that nonce is dropped.
        if (stale_.count(nonce)) {
            *stale = true;
            return false;
        }
        if (nonces_.count(nonce) && nextUseStale_.exchange(false)) {
            nonces_.erase(nonce);
            *stale = true;
            return false;
        }
        auto live = nonces_.find(nonce);
        // nc is read as hexadecimal and must exceed the last count recorded for this nonce:
        // "00000001" passes once, and a replay of it fails. The count is recorded before the other
        // fields are checked, so a later mismatch still uses it up.
        unsigned long count = std::stoul(get("nc").empty() ? "0" : get("nc"), nullptr, 16);
        if (live == nonces_.end() || count <= live->second) return false;
        live->second = count;
    }
    // The uri parameter must equal the request target exactly, and qop must be "auth".
    if (get("username") != account_.user || get("realm") != realm_ || get("uri") != request.target ||
        get("qop") != "auth" || get("opaque") != "opaque-value")
        return false;
    // The expected response is H(H(user:realm:password):nonce:nc:cnonce:auth:H(method:uri)),
    // hashed with MD5 or SHA-256 according to algorithm_.
    std::string ha1 = H(account_.user + ":" + realm_ + ":" + account_.password);
    std::string ha2 = H(request.method + ":" + get("uri"));
    return get("response") == H(ha1 + ":" + nonce + ":" + get("nc") + ":" + get("cnonce") + ":auth:" + ha2);
}

LoopbackHttpServer::Handler DigestGuard::guard(LoopbackHttpServer::Handler inner) {
    return [this, inner](const RecordedRequest& request) {
        bool stale = false;
        if (check(request, &stale)) return inner(request);
        return challenge(stale);
    };
}

// ---------------------------------------------------------------- NTLM

LoopbackHttpServer::Handler NtlmGuard::guard(LoopbackHttpServer::Handler inner) {
    return [this, inner](const RecordedRequest& request) {
        auto answer = authorization(request, "NTLM", proxy_ ? "Proxy-Authorization" : "Authorization");
        std::vector<std::uint8_t> message =
            answer ? platform::base64Decode(answer->token68) : std::vector<std::uint8_t>{};
        // std::equal over 8 bytes compares against "NTLMSSP" together with the literal's
        // terminating zero. The message type is byte 8, and anything that is not NTLM gets type 0.
        bool isNtlm = message.size() >= 12 && std::equal(message.begin(), message.begin() + 8, "NTLMSSP");
        int type = isNtlm ? message[8] : 0;

        // A negotiate message, or an authenticate message when rechallenge_ is set, gets a new
        // challenge instead of a check.
        if (type == 1 || (type == 3 && rechallenge_)) {
            // The challenge: this connection's server challenge and the target information.
            std::vector<std::uint8_t> challenge(8);
            platform::randomBytes(challenge);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                // The challenge is kept per connection, because the client's answer arrives as a
                // later request on the same connection.
                serverChallenges_[request.connection] = challenge;
            }
            auto domain = platform::utf16LittleEndianBytes(account_.domain, platform::ByteOrderMark::Absent);
            std::vector<std::uint8_t> info;
            put16(info, 2);  // NetBIOS domain name
            put16(info, domain.size());
            info.insert(info.end(), domain.begin(), domain.end());
            put32(info, 0);  // end of list
            std::vector<std::uint8_t> out = {'N', 'T', 'L', 'M', 'S', 'S', 'P', 0};
            put32(out, 2);
            put16(out, 0);  // no target name
            put16(out, 0);
            // The fixed header is 48 bytes (signature 8, type 4, target name 8, flags 4, challenge
            // 8, reserved 8, target info 8). So both the empty target name and the target info
            // point just past it.
            put32(out, 48);
            put32(out, 0x00888205);  // unicode, NTLM, target info, extended security
            out.insert(out.end(), challenge.begin(), challenge.end());
            out.insert(out.end(), 8, 0);
            put16(out, info.size());
            put16(out, info.size());
            put32(out, 48);
            out.insert(out.end(), info.begin(), info.end());
            return refuse("NTLM " + platform::base64Encode(out));
        }
        if (type == 3) {
            std::vector<std::uint8_t> challenge;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                auto it = serverChallenges_.find(request.connection);
                if (it != serverChallenges_.end()) challenge = it->second;
                // The stored challenge is consumed, so a second authenticate message on the same
                // connection has none and is refused.
                serverChallenges_.erase(request.connection);
            }
            auto nt = field(message, 20);
            std::string domain = platform::utf8FromUtf16LittleEndianBytes(field(message, 28));
            std::string user = platform::utf8FromUtf16LittleEndianBytes(field(message, 36));
            {
                // The user and domain are recorded before verification, so a test can see what a
                // rejected client sent.
                std::lock_guard<std::mutex> lock(mutex_);
                lastSeen_ = {user, domain};
                lastAccepted_ = false;
            }
            // The first 16 bytes of the NT response are the proof, and the rest is the client's
            // blob. The proof must equal HMAC-MD5 under the response key of the server challenge
            // followed by that blob.
            if (challenge.size() == 8 && nt.size() > 16 && equalsIgnoringCase(user, account_.user) &&
                equalsIgnoringCase(domain, account_.domain)) {
                auto key = platform::net::ntlm::responseKey(user, account_.password, domain);
                std::vector<std::uint8_t> signedPart = challenge;
                signedPart.insert(signedPart.end(), nt.begin() + 16, nt.end());
                auto proof = Digest::hmac(Digest::Algorithm::MD5, key, signedPart);
                if (std::equal(proof.begin(), proof.end(), nt.begin())) {
                    {
                        std::lock_guard<std::mutex> lock(mutex_);
                        lastAccepted_ = true;
                    }
                    return inner(request);
                }
            }
        }
        return refuse("NTLM");
    };
}

// As a proxy the refusal is 407 with Proxy-Authenticate; otherwise it is a 401 carrying the
// challenge.
HttpResponse NtlmGuard::refuse(const std::string& challenge) {
    ++challenges_;
    if (!proxy_) return unauthorized({challenge});
    auto response = HttpResponse::text(407, "proxy authentication required");
    response.reason = "Proxy Authentication Required";
    return response.header("Proxy-Authenticate", challenge);
}

std::pair<std::string, std::string> NtlmGuard::lastSeen() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lastSeen_;
}

bool NtlmGuard::lastAccepted() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lastAccepted_;
}

}  // namespace testsupport
