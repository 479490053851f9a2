// Named steps of work that must survive an end at any moment (a flush of the outbox, the caching of a
// crash report, a tool rewriting a file). A test names one step in the environment, as STEP or STEP:N
// (the Nth time the step is reached), and the process ends there:
//   QV_KILL_AT  by SIGKILL, as a power cut or `kill -9` would end it (killPoint);
//   QV_END_AT   by SIGTERM, as a person pressing ctrl+c would stop it, handled as any end signal (endPoint).
// What the next run finds, or how the stopped one ended, is then checked. Without the variable a step
// costs one comparison.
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
    std::string step;              // empty: no step named
    long count = 1;                // the time it is reached at which the process ends
    std::atomic<long> reached{0};  // how often it was reached so far
};

inline void parse(Target& t, const char* variable) {
    const char* value = std::getenv(variable);
    if (!value) return;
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
}

// Whether this is the time the step named in variable ends the process.
template <const char* Variable>
bool reachedNamed(std::string_view step) {
    static Target named;  // read once: the steps are reached at every turn of a loop
    static const bool parsed = (parse(named, Variable), true);
    (void)parsed;
    return !named.step.empty() && named.step == step && ++named.reached == named.count;
}

inline constexpr char kKillVariable[] = "QV_KILL_AT";
inline constexpr char kEndVariable[] = "QV_END_AT";

}  // namespace killpoint_detail

inline void killPoint(std::string_view step) {
    if (killpoint_detail::reachedNamed<killpoint_detail::kKillVariable>(step)) ::kill(::getpid(), SIGKILL);
}

inline void endPoint(std::string_view step) {
    if (killpoint_detail::reachedNamed<killpoint_detail::kEndVariable>(step)) ::raise(SIGTERM);
}

}  // namespace platform
