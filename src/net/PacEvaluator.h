// Runs proxy auto-configuration (PAC) scripts: JavaScript that defines FindProxyForURL(url, host)
// and answers "PROXY h:p; SOCKS h:p; DIRECT". Such scripts come from the network, so they never run
// in this process: each evaluation forks a child that runs the script (duktape, with our own library
// of the PAC helper functions, PacFunctions.js) in a 64 MiB heap, with a CPU-time limit and no more
// address space than it was born with. The child asks the parent for name lookups (the parent's
// resolver, test overrides included) and for the machine's address; the parent waits for the answer
// up to a time limit measured on platform::Clock and kills a child that is late. Whatever goes wrong
// (a loop, a crash, no memory, a nonsense answer) is an empty answer: no proxy.
#pragma once

#include "net/SystemProxySettings.h"
#include "platform/Clock.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::net {

class PacEvaluator {
public:
    static constexpr Clock::duration kMaximumTimeLimit = std::chrono::seconds(5);

    // The proxies script names for url (its host is url's), in order; nullopt when the script fails
    // or answers anything that is not a proxy list. timeLimit is capped at kMaximumTimeLimit.
    static std::optional<std::vector<ProxyEntry>> proxiesForScript(
        std::string_view script, const Url& url, Clock::duration timeLimit = kMaximumTimeLimit);
    // What FindProxyForURL returned, as text; nullopt when it failed or returned no string.
    static std::optional<std::string> evaluate(std::string_view script, const Url& url,
                                               Clock::duration timeLimit = kMaximumTimeLimit);
    // A PAC answer as entries; nullopt when an entry is not one of DIRECT, PROXY, HTTP, SOCKS, SOCKS5
    // with a valid host and port. An empty answer is an empty list.
    static std::optional<std::vector<ProxyEntry>> parseAnswer(std::string_view answer);

    // For tests: called on the evaluating thread once the child runs and the time limit counts, so
    // that a test can move virtual time past it.
    static void setEvaluationStartedHandlerForTesting(std::function<void()> handler);
};

}  // namespace platform::net
