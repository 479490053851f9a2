/*
 * Turns host names into socket addresses for a port, trying three sources in order: a numeric
 * address parsed directly, the process-wide override table, then getaddrinfo. resolve() answers
 * local cases at once and system lookups on a detached worker thread, and in both cases posts the
 * callback to the caller's run loop, guarded twice by the Lookup's cancelled flag. resolveNow()
 * takes the same path on the calling thread. The table and its overridesOnly switch are shared by
 * every thread and read under one mutex.
 */
#include "net/Resolver.h"

#include "net/NetError.h"
#include "net/Url.h"

#include <netdb.h>

#include <atomic>
#include <map>
#include <thread>

namespace platform::net {
namespace {

// Process-wide state behind one mutex; setOverride and its siblings write it, overrideFor and
// localAnswer read it.
struct OverrideTable {
    std::mutex mutex;
    std::map<std::string, std::vector<std::string>> entries;  // lower-case pattern -> addresses
    bool overridesOnly = false;
};

// Built on first use, so the table exists whatever the order of static initialisation.
OverrideTable& table() {
    static OverrideTable instance;
    return instance;
}

// Atomic because detached worker threads also bump it.
std::atomic<std::uint64_t> systemLookups{0};

// The override for host: an exact name first, then the longest matching "*.suffix".
std::optional<std::vector<std::string>> overrideFor(const std::string& host) {
    // Keys are stored lower-case, so lowering the host makes the match case-blind.
    std::string name = asciiLowercase(host);
    auto& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    if (auto it = t.entries.find(name); it != t.entries.end()) return it->second;
    const std::vector<std::string>* best = nullptr;
    std::size_t bestLength = 0;
    for (const auto& [pattern, addresses] : t.entries) {
        // Skips exact names and the bare "*.", which has no suffix.
        if (pattern.size() < 3 || pattern.compare(0, 2, "*.") != 0) continue;
        std::string_view suffix = std::string_view(pattern).substr(1);  // ".suffix"
        // The name must be strictly longer than ".suffix", so "*.example.test" matches
        // "a.example.test" but not "example.test"; with "*.test" also present, ".example.test" (13
        // characters) beats ".test" (5).
        if (name.size() > suffix.size() &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0 &&
            suffix.size() > bestLength) {
            best = &addresses;
            bestLength = suffix.size();
        }
    }
    if (best) return *best;
    return std::nullopt;
}

Resolver::Answer unresolved(const std::string& host, std::string why) {
    return {{},
            streamError(StreamErrorClass::Unresolved,
                        "The host name " + host + " could not be resolved (" + why + ")")};
}

Resolver::Answer systemLookup(const std::string& host, int port) {
    // Counted before the call, so failed lookups count too.
    ++systemLookups;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // One socket type keeps getaddrinfo from listing each address once per type; AI_ADDRCONFIG
    // leaves out families with no configured local address.
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_ADDRCONFIG;
    addrinfo* list = nullptr;
    // No service is given, so the port is written into each result afterwards.
    int status = getaddrinfo(host.c_str(), nullptr, &hints, &list);
    if (status != 0) return unresolved(host, gai_strerror(status));
    Resolver::Answer answer;
    for (addrinfo* entry = list; entry != nullptr; entry = entry->ai_next) {
        SocketAddress address(entry->ai_addr, entry->ai_addrlen);
        address.setPort(port);
        answer.addresses.push_back(address);
    }
    freeaddrinfo(list);
    if (answer.addresses.empty()) return unresolved(host, "no address");
    return answer;
}

// The answer when it needs no system lookup; nullopt when one is needed.
std::optional<Resolver::Answer> localAnswer(const std::string& host, int port) {
    if (auto numeric = SocketAddress::fromNumeric(host, port))
        return Resolver::Answer{{*numeric}, std::nullopt};
    if (auto addresses = overrideFor(host)) {
        // An empty list is how setOverride marks a name that does not exist.
        if (addresses->empty()) return unresolved(host, "no such name");
        Resolver::Answer answer;
        for (const auto& text : *addresses)
            if (auto address = SocketAddress::fromNumeric(text, port)) answer.addresses.push_back(*address);
        return answer;
    }
    // The lock is taken again because overrideFor released it on return.
    std::lock_guard<std::mutex> lock(table().mutex);
    if (table().overridesOnly) return unresolved(host, "system lookups are switched off");
    return std::nullopt;
}

}  // namespace

void Resolver::Lookup::cancel() {
    std::lock_guard<std::mutex> lock(mutex_);
    cancelled_ = true;
}

std::shared_ptr<Resolver::Lookup> Resolver::resolve(const std::string& host, int port, RunLoop& loop,
                                                    std::string mode, Callback callback) {
    auto lookup = std::make_shared<Lookup>();
    // deliver owns a shared_ptr to the lookup, so the Lookup outlives a caller that drops it; loop
    // is held by reference and must outlive the post.
    auto deliver = [lookup, callback = std::move(callback), &loop, mode](Answer answer) {
        // Under the lookup's lock, so that a cancel() that returned has stopped this post.
        std::lock_guard<std::mutex> lock(lookup->mutex_);
        if (lookup->cancelled_) return;
        loop.perform(
            [lookup, callback, answer = std::move(answer)]() mutable {
                {
                    // Checked again on the loop: a cancel() that lands after the post but before
                    // this runs still stops the callback.
                    std::lock_guard<std::mutex> inner(lookup->mutex_);
                    if (lookup->cancelled_) return;
                }
                callback(std::move(answer));
            },
            mode);
    };
    // Local answers are posted too, so the callback never runs inside resolve().
    if (auto answer = localAnswer(host, port)) {
        deliver(std::move(*answer));
        return lookup;
    }
    // cancel() does not stop getaddrinfo, only the delivery of its result.
    std::thread([host, port, deliver = std::move(deliver)]() mutable {
        deliver(systemLookup(host, port));
    }).detach();
    return lookup;
}

Resolver::Answer Resolver::resolveNow(const std::string& host, int port) {
    if (auto answer = localAnswer(host, port)) return *answer;
    // Blocks for as long as getaddrinfo takes.
    return systemLookup(host, port);
}

void Resolver::setOverride(const std::string& pattern, std::vector<std::string> addresses) {
    std::lock_guard<std::mutex> lock(table().mutex);
    // Replaces any earlier list for the same pattern, whatever its case.
    table().entries[asciiLowercase(pattern)] = std::move(addresses);
}

void Resolver::removeOverride(const std::string& pattern) {
    std::lock_guard<std::mutex> lock(table().mutex);
    table().entries.erase(asciiLowercase(pattern));
}

void Resolver::clearOverrides() {
    std::lock_guard<std::mutex> lock(table().mutex);
    table().entries.clear();
}

void Resolver::setOverridesOnly(bool only) {
    std::lock_guard<std::mutex> lock(table().mutex);
    table().overridesOnly = only;
}

std::uint64_t Resolver::systemLookupCount() {
    return systemLookups;
}

}  // namespace platform::net
