// Named steps of work that must survive a kill at any moment (a flush of the outbox, the caching of a
// crash report). A test names one step in the environment, QV_KILL_AT=STEP or STEP:N (the Nth time
// the step is reached), and the process ends there by SIGKILL, as a power cut or `kill -9` would end
// it; what the next run finds is then checked. Without QV_KILL_AT a step costs one comparison.
#pragma once

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <cstdlib>
#include <string>
#include <string_view>

namespace platform {

namespace killpoint_detail {

struct Target {
    std::string step;  // empty: no step named
    long count = 1;    // the time it is reached at which the process ends
};

inline const Target& target() {
    static const Target named = [] {
        Target t;
        const char* value = std::getenv("QV_KILL_AT");
        if (!value) return t;
        std::string_view text(value);
        if (const auto colon = text.rfind(':'); colon != std::string_view::npos) {
            const auto digits = text.substr(colon + 1);
            long count = 0;
            const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), count);
            if (error == std::errc() && end == digits.data() + digits.size() && count > 0) {
                t.count = count;
                text = text.substr(0, colon);
            }
        }
        t.step = text;
        return t;
    }();
    return named;
}

}  // namespace killpoint_detail

inline void killPoint(std::string_view step) {
    const auto& named = killpoint_detail::target();
    if (named.step.empty() || named.step != step) return;
    static std::atomic<long> reached{0};
    if (++reached == named.count) ::kill(::getpid(), SIGKILL);
}

}  // namespace platform
