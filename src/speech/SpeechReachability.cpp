/*
 * Wraps one platform reachability target for address 0, made at construction, and reads its flags
 * at each call. The answer is nullopt when no target could be made. The static_asserts below check
 * that the session's flag constants equal the platform's, so flags pass through untranslated.
 */
#include "speech/SpeechReachability.h"

#include "net/NetworkReachability.h"

#include <memory>

SpeechReachability::SpeechReachability()
    : target_(platform::net::ReachabilityService::shared()->targetForAddress(0)) {}

SpeechReachability::~SpeechReachability() = default;

std::unique_ptr<SpeechReachability> SpeechReachability::forInternetConnection() {
    return std::make_unique<SpeechReachability>();
}

std::optional<std::uint32_t> SpeechReachability::flags() const {
    if (!target_) return std::nullopt;
    return target_->flags();
}

namespace {
// A constexpr comparison, so a mismatch fails the build rather than misreading flags at run time.
constexpr bool same(std::uint32_t session, std::uint32_t platform) {
    return session == platform;
}
}  // namespace

// The session reads the platform's flags as they are.
static_assert(same(kSpeechReachabilityReachable, platform::net::kReachabilityFlagReachable));
static_assert(same(kSpeechReachabilityConnectionRequired,
                   platform::net::kReachabilityFlagConnectionRequired));
static_assert(same(kSpeechReachabilityConnectionOnTraffic,
                   platform::net::kReachabilityFlagConnectionOnTraffic));
static_assert(same(kSpeechReachabilityInterventionRequired,
                   platform::net::kReachabilityFlagInterventionRequired));
static_assert(same(kSpeechReachabilityConnectionOnDemand,
                   platform::net::kReachabilityFlagConnectionOnDemand));
