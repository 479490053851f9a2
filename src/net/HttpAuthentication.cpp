/*
 * Parses WWW-Authenticate or Proxy-Authenticate values into challenges, rates them, and builds an
 * object for the highest-ranked Basic, Digest or NTLM one. apply signs a message from the stored
 * challenge state and sets signedSinceLastResponse_, and isValid then weighs the next response
 * once: it renews a stale Digest nonce, loads an NTLM challenge message, or marks the object
 * invalid. NTLM runs as a step machine: an apply without a challenge message sends a negotiate
 * message, a challenge message in the answer moves it to HaveChallenge, and the next apply sends
 * the NTLMv2 authenticate message. All mutable state sits behind mutex_, and the private helpers
 * expect it held.
 */
#include "net/HttpAuthentication.h"

#include "net/Url.h"
#include "platform/Base64.h"
#include "platform/Clock.h"
#include "platform/Digest.h"
#include "platform/Random.h"
#include "platform/Text.h"

#include <unicode/ustring.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <utility>

namespace platform::net {

namespace {

// ---------------------------------------------------------------- Challenge syntax

bool isTokenChar(char c) {
    // The cast to unsigned char keeps isalnum defined for bytes above 0x7F, which are then
    // rejected.
    return std::isalnum(static_cast<unsigned char>(c)) ||
           std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// Covers base64 characters so a whole token68 reads as one run; trailing "=" padding is taken
// separately in token68().
bool isToken68Char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) ||
           std::string_view("-._~+/").find(c) != std::string_view::npos;
}

// Walks one header value with the cursor at_ and appends each challenge it finds, since one value
// may hold several comma-separated challenges.
class ChallengeReader {
public:
    explicit ChallengeReader(std::string_view text) : s_(text) {}

    void readAll(std::vector<AuthenticationChallenge>& out) {
        for (;;) {
            skip(" \t,");
            if (at_ >= s_.size()) return;
            std::string scheme = token();
            if (scheme.empty()) {
                // Stepping past a character that starts no token guarantees progress, so a stray
                // quote or "=" cannot stall the loop.
                ++at_;  // not a challenge: look further
                continue;
            }
            AuthenticationChallenge challenge;
            challenge.scheme = std::move(scheme);
            skip(" \t");
            // "Digest realm=\"a\"" goes to readParameters, while "NTLM TlRM==" has no "name =
            // value" ahead and is read as a token68.
            if (startsParameter())
                readParameters(challenge);
            else
                challenge.token68 = token68();
            out.push_back(std::move(challenge));
        }
    }

private:
    void skip(std::string_view characters) {
        while (at_ < s_.size() && characters.find(s_[at_]) != std::string_view::npos) ++at_;
    }

    std::string token() {
        std::size_t start = at_;
        while (at_ < s_.size() && isTokenChar(s_[at_])) ++at_;
        return std::string(s_.substr(start, at_ - start));
    }

    std::string token68() {
        std::size_t start = at_;
        while (at_ < s_.size() && isToken68Char(s_[at_])) ++at_;
        while (at_ < s_.size() && s_[at_] == '=') ++at_;
        return std::string(s_.substr(start, at_ - start));
    }

    // "name = value" ahead (as opposed to a token68, whose "=" are padding, or a new challenge).
    bool startsParameter() const {
        std::size_t i = at_;
        std::size_t start = i;
        while (i < s_.size() && isTokenChar(s_[i])) ++i;
        if (i == start) return false;
        while (i < s_.size() && (s_[i] == ' ' || s_[i] == '\t')) ++i;
        if (i >= s_.size() || s_[i] != '=') return false;
        ++i;
        while (i < s_.size() && (s_[i] == ' ' || s_[i] == '\t')) ++i;
        // Needing a quote or token character after "=" keeps padding out: "abc==" fails here
        // because the second "=" is neither.
        return i < s_.size() && (s_[i] == '"' || isTokenChar(s_[i]));
    }

    void readParameters(AuthenticationChallenge& challenge) {
        while (startsParameter()) {
            std::string name = asciiLowercase(token());
            skip(" \t");
            // startsParameter has just confirmed that this character is "=".
            ++at_;  // "="
            skip(" \t");
            // startsParameter also confirmed a character after "=", so this index is in range.
            std::string value = s_[at_] == '"' ? quotedString() : token();
            challenge.parameters.emplace_back(std::move(name), std::move(value));
            skip(" \t");
            // Anything but a comma ends the list; readAll then skips ahead and looks for the next
            // scheme.
            if (at_ >= s_.size() || s_[at_] != ',') return;
            // If the next item is a new scheme with no "=", startsParameter fails and the scheme
            // is left for readAll.
            skip(" \t,");
        }
    }

    std::string quotedString() {
        std::string value;
        ++at_;
        while (at_ < s_.size() && s_[at_] != '"') {
            // A backslash escapes the following character; a backslash at the very end is kept as
            // itself.
            if (s_[at_] == '\\' && at_ + 1 < s_.size()) ++at_;
            value += s_[at_++];
        }
        // An unterminated string runs to the end of the value and is still returned.
        if (at_ < s_.size()) ++at_;
        return value;
    }

    std::string_view s_;
    std::size_t at_ = 0;
};

// The inverse of quotedString: a"b becomes "a\"b".
std::string quoted(std::string_view value) {
    std::string out = "\"";
    for (char c : value) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

bool hasListToken(std::string_view list, std::string_view wanted) {
    std::size_t start = 0;
    // Using <= lets an empty final item after a trailing comma be checked before the loop stops.
    while (start <= list.size()) {
        std::size_t comma = list.find(',', start);
        std::string_view item =
            list.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
        while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
        // Whole items are compared, so "auth-int, auth" matches "auth" but "auth-int" alone does
        // not.
        if (equalsIgnoringCase(item, wanted)) return true;
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return false;
}

// How much a challenge is worth; 0 for one this side cannot answer.
struct Rated {
    int rank = 0;
    HttpAuthentication::Scheme scheme = HttpAuthentication::Scheme::Basic;
};

// Ranks Basic 1, NTLM 2, Digest with MD5 3 and Digest with SHA-256 4; a Digest challenge without a
// nonce, with a qop lacking "auth", or with another algorithm scores 0.
Rated rate(const AuthenticationChallenge& challenge) {
    const std::string& name = challenge.scheme;
    if (equalsIgnoringCase(name, "Basic")) return {1, HttpAuthentication::Scheme::Basic};
    if (equalsIgnoringCase(name, "NTLM")) return {2, HttpAuthentication::Scheme::Ntlm};
    if (!equalsIgnoringCase(name, "Digest") || !challenge.parameter("nonce")) return {};
    // A challenge with no qop at all is still accepted and answered in the form without a nonce
    // count.
    if (auto qop = challenge.parameter("qop"); qop && !hasListToken(*qop, "auth")) return {};
    std::string algorithm = asciiLowercase(challenge.parameter("algorithm").value_or("MD5"));
    if (algorithm == "sha-256" || algorithm == "sha-256-sess") return {4, HttpAuthentication::Scheme::Digest};
    if (algorithm == "md5" || algorithm == "md5-sess") return {3, HttpAuthentication::Scheme::Digest};
    return {};
}

std::vector<std::string> challengeValues(const HttpMessage& response, bool proxy) {
    return response.headerFieldValues(proxy ? "Proxy-Authenticate" : "WWW-Authenticate");
}

// ---------------------------------------------------------------- NTLM messages

constexpr std::uint32_t kNtlmUnicode = 0x00000001;
constexpr std::uint32_t kNtlmOem = 0x00000002;
constexpr std::uint32_t kNtlmRequestTarget = 0x00000004;
constexpr std::uint32_t kNtlmNtlm = 0x00000200;
constexpr std::uint32_t kNtlmAlwaysSign = 0x00008000;
constexpr std::uint32_t kNtlmExtendedSessionSecurity = 0x00080000;
constexpr std::uint32_t kNtlm128 = 0x20000000;
constexpr std::uint32_t kNtlm56 = 0x80000000;
// Everything this client offers; the authenticate message keeps only the bits the server also set.
constexpr std::uint32_t kNtlmClientFlags = kNtlmUnicode | kNtlmOem | kNtlmRequestTarget | kNtlmNtlm |
                                           kNtlmAlwaysSign | kNtlmExtendedSessionSecurity | kNtlm128 |
                                           kNtlm56;
constexpr std::string_view kNtlmSignature("NTLMSSP\0", 8);
constexpr std::uint16_t kAvTimestamp = 7;
constexpr std::uint16_t kAvEol = 0;

using Bytes = std::vector<std::uint8_t>;

void put16(Bytes& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void put32(Bytes& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void put64(Bytes& out, std::uint64_t value) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

std::uint32_t read32(std::span<const std::uint8_t> bytes, std::size_t at) {
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
           static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

std::uint16_t read16(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

Bytes concat(std::initializer_list<std::span<const std::uint8_t>> parts) {
    Bytes out;
    for (auto part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// A 32-byte message: signature, type 1, flags, then empty domain and workstation fields whose
// offset 32 points at the message's end.
Bytes negotiateMessage() {
    Bytes out(kNtlmSignature.begin(), kNtlmSignature.end());
    put32(out, 1);
    put32(out, kNtlmClientFlags);
    for (int field = 0; field < 2; ++field) {  // no domain, no workstation
        put16(out, 0);
        put16(out, 0);
        put32(out, 32);
    }
    return out;
}

// A challenge message's server challenge, flags and target information; false when damaged.
bool parseChallengeMessage(std::span<const std::uint8_t> message, Bytes& challenge, std::uint32_t& flags,
                           Bytes& targetInfo) {
    // Type 2 is the challenge message; anything shorter than its 32-byte fixed part is rejected
    // before any field is read.
    if (message.size() < 32 || !std::equal(kNtlmSignature.begin(), kNtlmSignature.end(), message.begin()) ||
        read32(message, 8) != 2)
        return false;
    // Flags sit at byte 20 and the 8-byte server challenge at bytes 24 to 31.
    flags = read32(message, 20);
    challenge.assign(message.begin() + 24, message.begin() + 32);
    targetInfo.clear();
    // The target information fields at bytes 40 to 47 are read only when the message reaches 48
    // bytes; shorter messages leave targetInfo empty.
    if (message.size() >= 48) {
        std::size_t length = read16(message, 40);
        std::size_t offset = read32(message, 44);
        // Comparing length with size minus offset avoids overflow; flags and challenge are already
        // written when this check fails.
        if (offset > message.size() || length > message.size() - offset) return false;
        targetInfo.assign(message.begin() + static_cast<std::ptrdiff_t>(offset),
                          message.begin() + static_cast<std::ptrdiff_t>(offset + length));
    }
    return true;
}

// The server's time from the target information, when it gave one.
std::optional<std::uint64_t> targetInfoTimestamp(std::span<const std::uint8_t> info) {
    std::size_t at = 0;
    // Each pair is a 2-byte id, a 2-byte length and the value; the walk stops at the end marker or
    // at a pair that would overrun the buffer.
    while (at + 4 <= info.size()) {
        std::uint16_t id = read16(info, at);
        std::size_t length = read16(info, at + 2);
        if (id == kAvEol || at + 4 + length > info.size()) break;
        if (id == kAvTimestamp && length == 8) {
            std::uint64_t value = 0;
            // Builds the value little-endian from the last byte down, so bytes 01 00 00 00 00 00
            // 00 00 give 1.
            for (int i = 7; i >= 0; --i) value = value << 8 | info[at + 4 + static_cast<std::size_t>(i)];
            return value;
        }
        at += 4 + length;
    }
    return std::nullopt;
}

std::uint64_t fileTimeNow() {
    auto since1970 =
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::currentDate().time_since_epoch());
    // Microseconds since 1970 plus a fixed offset, times ten, gives 100-nanosecond ticks; a clock
    // at 1970 itself yields 116444736000000000.
    return (static_cast<std::uint64_t>(since1970.count()) + 11644473600ULL * 1000000ULL) * 10ULL;
}

Bytes hmacMd5(std::span<const std::uint8_t> key, std::span<const std::uint8_t> data) {
    return Digest::hmac(Digest::Algorithm::MD5, key, data);
}

}  // namespace

std::optional<std::string> AuthenticationChallenge::parameter(std::string_view name) const {
    for (const auto& [key, value] : parameters)
        if (equalsIgnoringCase(key, name)) return value;
    return std::nullopt;
}

std::vector<AuthenticationChallenge> parseAuthenticationChallenges(const std::vector<std::string>& values) {
    std::vector<AuthenticationChallenge> challenges;
    for (const auto& value : values) ChallengeReader(value).readAll(challenges);
    return challenges;
}

namespace ntlm {

// Without a byte-order mark, as the hashes below need raw UTF-16LE.
std::vector<std::uint8_t> utf16le(std::string_view utf8) {
    return utf16LittleEndianBytes(utf8, ByteOrderMark::Absent);
}

std::string uppercase(std::string_view utf8) {
    std::u16string text = utf16FromUtf8(utf8);
    // Upper-casing can lengthen text ("ß" becomes "SS"), so the buffer allows three units per
    // input unit plus one.
    std::u16string upper(text.size() * 3 + 1, u'\0');
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = u_strToUpper(upper.data(), static_cast<int32_t>(upper.size()), text.data(),
                                  static_cast<int32_t>(text.size()), "", &status);
    // On an ICU failure the user name is used unchanged rather than dropped.
    if (U_FAILURE(status)) return std::string(utf8);
    upper.resize(static_cast<std::size_t>(length));
    return utf8FromUtf16(upper);
}

std::vector<std::uint8_t> responseKey(std::string_view user, std::string_view password,
                                      std::string_view domain) {
    Bytes ntHash = Digest::hash(Digest::Algorithm::MD4, utf16le(password));
    // Only the user is upper-cased; the domain is appended exactly as given.
    return hmacMd5(ntHash, utf16le(uppercase(user) + std::string(domain)));
}

}  // namespace ntlm

// ---------------------------------------------------------------- The object

std::shared_ptr<HttpAuthentication> HttpAuthentication::createFromResponse(const HttpMessage& response) {
    // Only a response with status 401 or 407 carries a challenge this object answers.
    if (response.isRequest() || (response.statusCode() != 401 && response.statusCode() != 407))
        return nullptr;
    bool proxy = response.statusCode() == 407;
    const AuthenticationChallenge* best = nullptr;
    Rated bestRating;
    auto challenges = parseAuthenticationChallenges(challengeValues(response, proxy));
    for (const auto& challenge : challenges) {
        Rated rating = rate(challenge);
        // Strict > keeps the first of equally ranked challenges and never picks a rank-0 one.
        if (rating.rank > bestRating.rank) {
            best = &challenge;
            bestRating = rating;
        }
    }
    if (!best) return nullptr;
    auto made = std::make_shared<HttpAuthentication>(Passkey{}, bestRating.scheme, proxy, *best);
    // A first response that already carries an NTLM challenge message is loaded now, and a damaged
    // one yields no object; a bare "NTLM" leaves the step at Start so the first apply sends a
    // negotiate message.
    if (bestRating.scheme == Scheme::Ntlm && !best->token68.empty()) {
        std::lock_guard<std::mutex> lock(made->mutex_);
        if (!made->takeNtlmChallenge(*best)) return nullptr;
    }
    return made;
}

HttpAuthentication::HttpAuthentication(Passkey, Scheme scheme, bool proxy,
                                       const AuthenticationChallenge& challenge)
    : scheme_(scheme), proxy_(proxy) {
    // NTLM challenges carry no realm parameter, so realm_ stays empty for them.
    if (scheme_ != Scheme::Ntlm) realm_ = challenge.parameter("realm");
    if (scheme_ == Scheme::Digest) takeDigestChallenge(challenge);
}

std::string HttpAuthentication::method() const {
    switch (scheme_) {
        case Scheme::Basic:
            return kHttpAuthenticationSchemeBasic;
        case Scheme::Digest:
            return kHttpAuthenticationSchemeDigest;
        case Scheme::Ntlm:
            return kHttpAuthenticationSchemeNTLM;
    }
    return {};
}

std::optional<std::string> HttpAuthentication::realm() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return realm_;
}

bool HttpAuthentication::requiresAccountDomain() const {
    return scheme_ == Scheme::Ntlm;
}

std::string HttpAuthentication::digestAlgorithm() const {
    if (scheme_ != Scheme::Digest) return {};
    std::lock_guard<std::mutex> lock(mutex_);
    // "SHA-256-sess" stays "SHA-256-sess", while a challenge with no algorithm reports "MD5".
    return std::string(sha256_ ? "SHA-256" : "MD5") + (session_ ? "-sess" : "");
}

void HttpAuthentication::takeDigestChallenge(const AuthenticationChallenge& challenge) {
    // A new nonce also resets nonceCount_, so the next nc restarts at 00000001.
    nonce_ = challenge.parameter("nonce").value_or("");
    opaque_ = challenge.parameter("opaque");
    algorithm_ = challenge.parameter("algorithm").value_or("");
    std::string lower = asciiLowercase(algorithm_);
    // Anything not starting with sha-256 hashes with MD5; rate has already refused other
    // algorithms.
    sha256_ = lower.starts_with("sha-256");
    session_ = lower.ends_with("-sess");
    auto qop = challenge.parameter("qop");
    qopAuth_ = qop && hasListToken(*qop, "auth");
    userhash_ = equalsIgnoringCase(challenge.parameter("userhash").value_or(""), "true");
    nonceCount_ = 0;
}

bool HttpAuthentication::takeNtlmChallenge(const AuthenticationChallenge& challenge) {
    Bytes message = base64Decode(challenge.token68);
    // On failure ntlmStep_ is left unchanged.
    if (!parseChallengeMessage(message, serverChallenge_, serverFlags_, targetInfo_)) return false;
    ntlmStep_ = NtlmStep::HaveChallenge;
    return true;
}

bool HttpAuthentication::isValid(const HttpMessage& response, int* error) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Only the first response after a signing is weighed; later calls return the stored verdict
    // until apply signs again.
    if (signedSinceLastResponse_) {
        signedSinceLastResponse_ = false;
        auto invalidate = [&](int reason) {
            valid_ = false;
            invalidity_ = reason;
        };
        const AuthenticationChallenge* same = nullptr;
        auto challenges = parseAuthenticationChallenges(challengeValues(response, proxy_));
        for (const auto& challenge : challenges)
            if (!same && rate(challenge).rank > 0 && rate(challenge).scheme == scheme_) same = &challenge;
        if (!same) {
            invalidate(kHttpAuthenticationTypeUnsupported);
        } else if (scheme_ == Scheme::Digest &&
                   equalsIgnoringCase(same->parameter("stale").value_or(""), "true")) {
            takeDigestChallenge(*same);  // the credentials were right; only the nonce expired
        } else if (scheme_ == Scheme::Ntlm && !same->token68.empty()) {
            if (!takeNtlmChallenge(*same)) invalidate(kHttpAuthenticationTypeUnsupported);
        } else if (scheme_ == Scheme::Ntlm && ntlmStep_ == NtlmStep::SentNegotiate) {
            invalidate(kHttpAuthenticationTypeUnsupported);  // no challenge message: no handshake
        } else {
            // Reached by a repeated Basic challenge, a Digest challenge without stale=true, or a
            // bare NTLM challenge after the authenticate message.
            invalidate(kHttpAuthenticationBadPassword);
        }
    }
    // A valid object reports 0.
    if (error) *error = valid_ ? 0 : invalidity_;
    return valid_;
}

bool HttpAuthentication::apply(HttpMessage& message, const CredentialDictionary& credentials) {
    auto user = credentials.find(kHttpAuthenticationUsername);
    auto password = credentials.find(kHttpAuthenticationPassword);
    // Missing names return before locking, leaving every state unchanged.
    if (user == credentials.end() || password == credentials.end()) return false;
    auto domain = credentials.find(kHttpAuthenticationAccountDomain);

    std::lock_guard<std::mutex> lock(mutex_);
    std::optional<std::string> value;
    switch (scheme_) {
        case Scheme::Basic:
            // User "u" with password "p" encodes "u:p" and gives "Basic dTpw".
            value = "Basic " + base64Encode(user->second + ":" + password->second);
            break;
        case Scheme::Digest:
            value = digestAuthorization(message, user->second, password->second);
            break;
        case Scheme::Ntlm:
            value = ntlmAuthorization(user->second, password->second,
                                      domain == credentials.end() ? std::string() : domain->second);
            break;
    }
    // When the header is refused, signedSinceLastResponse_ stays unset, so the next response is
    // not weighed against this signing.
    if (!value || !message.setHeaderField(proxy_ ? "Proxy-Authorization" : "Authorization", *value))
        return false;
    signedSinceLastResponse_ = true;
    return true;
}

std::optional<std::string> HttpAuthentication::digestAuthorization(const HttpMessage& message,
                                                                   const std::string& user,
                                                                   const std::string& password) {
    auto algorithm = sha256_ ? Digest::Algorithm::SHA256 : Digest::Algorithm::MD5;
    auto H = [algorithm](std::string_view text) { return Digest::hexHash(algorithm, text); };
    std::string realm = realm_.value_or("");
    // The URL's request target when the message has a URL, otherwise the raw target, so ha2 hashes
    // the same uri the header sends.
    std::string uri = message.url() ? message.url()->requestTarget() : message.target();

    // A test nonce is used once and then cleared, after which random 16-byte nonces in hex return.
    std::string cnonce = std::exchange(testCnonce_, std::string());
    if (cnonce.empty()) {
        std::array<std::uint8_t, 16> random{};
        randomBytes(random);
        cnonce = Digest::hex(random);
    }
    char count[9];
    // Eight hex digits counted per nonce: the first signing sends 00000001 and the tenth 0000000a.
    std::snprintf(count, sizeof count, "%08x", ++nonceCount_);

    std::string ha1 = H(user + ":" + realm + ":" + password);
    // With "-sess" the first hash also binds the server and client nonces.
    if (session_) ha1 = H(ha1 + ":" + nonce_ + ":" + cnonce);
    std::string ha2 = H(message.method() + ":" + uri);
    // With qop "auth" the count, client nonce and "auth" enter the hash; without it only ha1,
    // nonce and ha2 do.
    std::string response = qopAuth_ ? H(ha1 + ":" + nonce_ + ":" + count + ":" + cnonce + ":auth:" + ha2)
                                    : H(ha1 + ":" + nonce_ + ":" + ha2);

    // With userhash the username sent is the hash of "user:realm", not the name itself.
    std::string value = "Digest username=" + quoted(userhash_ ? H(user + ":" + realm) : user) +
                        ", realm=" + quoted(realm) + ", uri=" + quoted(uri);
    // Echoed exactly as the server wrote it, and left out when the challenge named none.
    if (!algorithm_.empty()) value += ", algorithm=" + algorithm_;
    value += ", nonce=" + quoted(nonce_);
    if (qopAuth_) value += std::string(", nc=") + count + ", cnonce=" + quoted(cnonce) + ", qop=auth";
    value += ", response=" + quoted(response);
    if (opaque_) value += ", opaque=" + quoted(*opaque_);
    if (userhash_) value += ", userhash=true";
    return value;
}

std::optional<std::string> HttpAuthentication::ntlmAuthorization(const std::string& user,
                                                                 const std::string& password,
                                                                 const std::string& domain) {
    // Any step but HaveChallenge, including after an authenticate, starts over with a negotiate
    // message.
    if (ntlmStep_ != NtlmStep::HaveChallenge) {
        ntlmStep_ = NtlmStep::SentNegotiate;
        return "NTLM " + base64Encode(negotiateMessage());
    }
    ntlmStep_ = NtlmStep::SentAuthenticate;

    Bytes clientChallenge = std::exchange(testClientChallenge_, Bytes());
    // A test challenge of any length but 8 is ignored and random bytes are used.
    if (clientChallenge.size() != 8) {
        clientChallenge.assign(8, 0);
        randomBytes(clientChallenge);
    }
    // The time comes from the test hook first, then the server's timestamp pair, then the local
    // clock.
    std::uint64_t time = testFileTime_ ? *std::exchange(testFileTime_, std::nullopt)
                                       : targetInfoTimestamp(targetInfo_).value_or(fileTimeNow());

    Bytes key = ntlm::responseKey(user, password, domain);
    // The blob is header bytes, timestamp, client challenge, four zero bytes, target information
    // and four closing zero bytes.
    Bytes blob = {1, 1, 0, 0, 0, 0, 0, 0};
    put64(blob, time);
    blob.insert(blob.end(), clientChallenge.begin(), clientChallenge.end());
    put32(blob, 0);
    blob.insert(blob.end(), targetInfo_.begin(), targetInfo_.end());
    put32(blob, 0);
    // The proof is HMAC-MD5 over server challenge plus blob; the NT response is the proof followed
    // by the blob.
    Bytes proof = hmacMd5(key, concat({serverChallenge_, blob}));
    Bytes ntResponse = concat({proof, blob});
    // The LM response is HMAC-MD5 over both challenges followed by the client challenge.
    Bytes lmResponse = concat({hmacMd5(key, concat({serverChallenge_, clientChallenge})), clientChallenge});

    // The NTLM bit is always kept; other client flags survive only when the server set them.
    std::uint32_t flags = kNtlmClientFlags & (serverFlags_ | kNtlmNtlm);
    // Without Unicode agreed, OEM is forced on and the text fields below are sent as raw bytes.
    if (!(flags & kNtlmUnicode)) flags |= kNtlmOem;
    bool unicode = flags & kNtlmUnicode;
    auto text = [unicode](const std::string& value) {
        return unicode ? ntlm::utf16le(value) : Bytes(value.begin(), value.end());
    };
    // Order fixes the header layout: LM response, NT response, domain, user, then empty
    // workstation and session key.
    Bytes fields[] = {lmResponse, ntResponse, text(domain), text(user), Bytes{}, Bytes{}};

    Bytes out(kNtlmSignature.begin(), kNtlmSignature.end());
    put32(out, 3);
    // The payload starts after the 64-byte header: 8 signature, 4 type, six 8-byte field
    // descriptors and 4 flag bytes.
    std::uint32_t offset = 64;
    for (const auto& field : fields) {
        // Field lengths are 16-bit, so a longer field yields no header at all.
        if (field.size() > 0xFFFF) return std::nullopt;
        put16(out, static_cast<std::uint16_t>(field.size()));
        put16(out, static_cast<std::uint16_t>(field.size()));
        put32(out, offset);
        offset += static_cast<std::uint32_t>(field.size());
    }
    put32(out, flags);
    for (const auto& field : fields) out.insert(out.end(), field.begin(), field.end());
    return "NTLM " + base64Encode(out);
}

void HttpAuthentication::setClientNonceForTesting(std::string cnonce) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Consumed by the next Digest signature only.
    testCnonce_ = std::move(cnonce);
}

void HttpAuthentication::setNtlmClientChallengeForTesting(std::vector<std::uint8_t> challenge,
                                                          std::uint64_t fileTime) {
    std::lock_guard<std::mutex> lock(mutex_);
    testClientChallenge_ = std::move(challenge);
    // Consumed together by the next authenticate message only.
    testFileTime_ = fileTime;
}

}  // namespace platform::net
