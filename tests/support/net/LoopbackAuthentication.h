// The server side of HTTP authentication for the loopback server: guards that answer 401 with a
// challenge until a request carries the right credentials, then hand it to the wrapped handler.
// Basic (RFC 7617), Digest (RFC 7616: MD5 or SHA-256, qop "auth", nonce counts, nonces made stale
// on demand) and NTLMv2 (negotiate, challenge and authenticate on one connection). Each records
// how many challenges it sent.
//
//     testsupport::DigestGuard digest({"Mufasa", "Circle of Life"}, "realm@test");
//     server.on("GET", "/private", digest.guard(ok("secret")));
#pragma once

#include "support/net/LoopbackHttpServer.h"

#include <atomic>
#include <map>
#include <mutex>
#include <set>

namespace testsupport {

struct Account {
    std::string user;
    std::string password;
    std::string domain{};  // NTLM only
};

class BasicGuard {
public:
    BasicGuard(Account account, std::string realm) : account_(std::move(account)), realm_(std::move(realm)) {}
    LoopbackHttpServer::Handler guard(LoopbackHttpServer::Handler inner);
    int challenges() const { return challenges_; }

private:
    Account account_;
    std::string realm_;
    std::atomic<int> challenges_{0};
};

class DigestGuard {
public:
    // algorithm "MD5" or "SHA-256"; extraChallenges are offered too (another scheme, say).
    DigestGuard(Account account, std::string realm, std::string algorithm = "SHA-256",
                std::vector<std::string> extraChallenges = {});
    LoopbackHttpServer::Handler guard(LoopbackHttpServer::Handler inner);
    // Every nonce given out so far becomes stale: its next use is answered with "stale=true".
    void expireNonces();
    // The next live nonce a request uses is stale by then (a nonce that expired in between).
    void makeNextUseStale() { nextUseStale_ = true; }
    int challenges() const { return challenges_; }
    int staleChallenges() const { return staleChallenges_; }

private:
    std::string newNonce();
    HttpResponse challenge(bool stale);
    bool check(const RecordedRequest& request, bool* stale);

    Account account_;
    std::string realm_;
    std::string algorithm_;
    std::vector<std::string> extra_;
    std::mutex mutex_;
    std::map<std::string, unsigned long> nonces_;  // live nonce, last count used
    std::set<std::string> stale_;
    std::atomic<bool> nextUseStale_{false};
    int serial_ = 0;
    std::atomic<int> challenges_{0};
    std::atomic<int> staleChallenges_{0};
};

class NtlmGuard {
public:
    // A proxy's guard answers 407 and reads "Proxy-Authorization" (a loopback server serving
    // forwarded requests stands in for the proxy).
    explicit NtlmGuard(Account account, bool proxy = false) : account_(std::move(account)), proxy_(proxy) {}
    LoopbackHttpServer::Handler guard(LoopbackHttpServer::Handler inner);
    int challenges() const { return challenges_; }
    // The user and domain of the last authenticate message, and whether it was accepted.
    std::pair<std::string, std::string> lastSeen() const;
    bool lastAccepted() const;
    // Answers an authenticate message with a new challenge instead of checking it.
    void setRechallenge(bool on) { rechallenge_ = on; }

private:
    HttpResponse refuse(const std::string& challenge);

    Account account_;
    bool proxy_;
    mutable std::mutex mutex_;
    std::map<int, std::vector<std::uint8_t>> serverChallenges_;  // connection -> its challenge
    std::pair<std::string, std::string> lastSeen_;
    bool lastAccepted_ = false;
    std::atomic<bool> rechallenge_{false};
    std::atomic<int> challenges_{0};
};

// A handler that answers 200 with text.
LoopbackHttpServer::Handler ok(std::string body);

}  // namespace testsupport
