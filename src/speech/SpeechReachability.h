// Whether the speech session can reach the network: the platform's reachability flags of the IPv4
// address 0.0.0.0 (the internet in general: the default route), read each time the session is
// asked. This is the one place the session learns them; tests replace the platform's reachability
// service with one whose flags they set.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

// The reachability flags the session reads (the platform's values).
enum : std::uint32_t {
    kSpeechReachabilityTransientConnection = 0x1,
    kSpeechReachabilityReachable = 0x2,
    kSpeechReachabilityConnectionRequired = 0x4,
    kSpeechReachabilityConnectionOnTraffic = 0x8,
    kSpeechReachabilityInterventionRequired = 0x10,
    kSpeechReachabilityConnectionOnDemand = 0x20,
};

namespace platform::net {
class ReachabilityTarget;
}

class SpeechReachability {
public:
    SpeechReachability();
    ~SpeechReachability();

    // A target for the address 0.0.0.0.
    static std::unique_ptr<SpeechReachability> forInternetConnection();

    // The current flags; nullopt when they cannot be read.
    std::optional<std::uint32_t> flags() const;

private:
    std::unique_ptr<platform::net::ReachabilityTarget> target_;  // nullptr when none could be made
};
