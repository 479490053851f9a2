// Whether the speech session can reach the network: the platform's reachability flags of the IPv4
// address 0.0.0.0 (the internet in general), read each time the session is asked. This is the one
// place the session learns them: until the platform's reachability service is at hand here, the
// flags say "reachable" unless a test sets a source. Wiring it means forInternetConnection() keeping
// the service's target for address 0 and flags() reading that target; the flag values below are the
// platform's own.
#pragma once

#include <cstdint>
#include <functional>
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

class SpeechReachability {
public:
    // A target for the address 0.0.0.0.
    static std::unique_ptr<SpeechReachability> forInternetConnection();

    // The current flags; nullopt when they cannot be read.
    std::optional<std::uint32_t> flags() const;

    // For tests: where the flags come from (nullptr: "reachable" again).
    using FlagsSource = std::function<std::optional<std::uint32_t>()>;
    static void setFlagsSourceForTesting(FlagsSource source);
};
