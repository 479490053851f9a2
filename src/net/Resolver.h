// Host names to socket addresses. Lookups run getaddrinfo on a worker thread and answer on the
// caller's run loop. A process-wide override table (names and "*.suffix" wildcards) answers first
// and sends no DNS query: tests point their names at 127.0.0.1 with it, and may switch system
// lookups off altogether so that nothing leaves the machine.
#pragma once

#include "net/Socket.h"
#include "platform/Error.h"
#include "platform/RunLoop.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform::net {

class Resolver {
public:
    struct Answer {
        std::vector<SocketAddress> addresses;  // with the port set; empty on error
        std::optional<Error> error;            // an Unresolved stream error
    };
    using Callback = std::function<void(Answer)>;

    // A lookup under way; cancel() makes sure its callback never runs.
    class Lookup {
    public:
        void cancel();

    private:
        friend class Resolver;
        std::mutex mutex_;
        bool cancelled_ = false;
    };

    // Looks host up (a name or a numeric address) for port. The callback runs on loop in mode,
    // never inside this call.
    static std::shared_ptr<Lookup> resolve(const std::string& host, int port, RunLoop& loop, std::string mode,
                                           Callback callback);
    // The same, answered on the calling thread (blocking for a system lookup).
    static Answer resolveNow(const std::string& host, int port);

    // Makes host ("name" or "*.suffix", any case) resolve to the numeric addresses given; no
    // addresses makes it a name that does not exist.
    static void setOverride(const std::string& pattern, std::vector<std::string> addresses);
    static void removeOverride(const std::string& pattern);
    static void clearOverrides();
    // With true, names outside the table fail as unresolved without any DNS query.
    static void setOverridesOnly(bool only);
    // How many system lookups (getaddrinfo calls) were made; for tests.
    static std::uint64_t systemLookupCount();
};

}  // namespace platform::net
