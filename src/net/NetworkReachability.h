// Reachability flags of a host name or an address, as the platform's reachability service gives
// them: whether a packet sent there now would leave the machine (or stay on it), how, and a watch
// that calls back when they change. The HTTP library's Reachability class (http/Reachability.h)
// reads its flags through the shared ReachabilityService.
//
// The system service asks the kernel's routing table over netlink: a target is reachable when a
// route to it leaves through an interface that is up and running; direct when that route has no
// gateway; a local address when it is one of the machine's own; cellular (WWAN) when the interface
// is a WWAN device in sysfs. The zero address stands for the internet: the default route. Names go
// through the Resolver; one that does not resolve within 2 s (of platform::Clock) is not reachable.
// A watch is a netlink socket on the link, address and route groups, scheduled on a run loop.
//
// Tests and demos replace the shared service (setShared) with a scripted one
// (tests/support/ScriptedReachability.h) whose flags they set.
#pragma once

#include "platform/RunLoop.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform::net {

enum ReachabilityFlag : std::uint32_t {
    kReachabilityFlagTransientConnection = 0x1,
    kReachabilityFlagReachable = 0x2,
    kReachabilityFlagConnectionRequired = 0x4,
    kReachabilityFlagConnectionOnTraffic = 0x8,
    kReachabilityFlagInterventionRequired = 0x10,
    kReachabilityFlagConnectionOnDemand = 0x20,
    kReachabilityFlagIsLocalAddress = 0x10000,
    kReachabilityFlagIsDirect = 0x20000,
    kReachabilityFlagIsWWAN = 0x40000,
};

// One watched target (a name or an address).
class ReachabilityTarget {
public:
    using Callback = std::function<void(std::uint32_t flags)>;

    virtual ~ReachabilityTarget() = default;
    // The flags now; nullopt when they cannot be read.
    virtual std::optional<std::uint32_t> flags() = 0;
    // Calls callback on loop, in mode, each time the flags change, until unschedule(); false when
    // changes cannot be watched. Scheduling again replaces the earlier watch.
    virtual bool schedule(RunLoop& loop, std::string_view mode, Callback callback) = 0;
    // Stops the watch; on the loop's thread, no call follows once this returns.
    virtual void unschedule() = 0;
};

class ReachabilityService {
public:
    virtual ~ReachabilityService() = default;
    // nullptr when no target can be made.
    virtual std::unique_ptr<ReachabilityTarget> targetForName(const std::string& name) = 0;
    // An IPv4 address in network byte order (0 for the internet).
    virtual std::unique_ptr<ReachabilityTarget> targetForAddress(std::uint32_t address) = 0;

    // The service every new target comes from: the system's, unless one was set.
    static std::shared_ptr<ReachabilityService> shared();
    // Replaces the shared service (nullptr: the system's again). Targets made before keep theirs.
    static void setShared(std::shared_ptr<ReachabilityService> service);
};

// The system's service. lookup resolves names (the Resolver by default); sysfs is where network
// devices are described ("/sys/class/net").
class SystemReachabilityService : public ReachabilityService {
public:
    // Starts looking name up; the callback gets the first address, or nullopt when there is none.
    // Runs on loop in mode. The returned function cancels the lookup.
    using NameLookup =
        std::function<std::function<void()>(const std::string& name, RunLoop& loop, std::string mode,
                                            std::function<void(std::optional<std::string>)> callback)>;

    static constexpr auto kNameLookupLimit = std::chrono::seconds(2);

    explicit SystemReachabilityService(NameLookup lookup = {},
                                       std::filesystem::path sysfs = "/sys/class/net");

    std::unique_ptr<ReachabilityTarget> targetForName(const std::string& name) override;
    std::unique_ptr<ReachabilityTarget> targetForAddress(std::uint32_t address) override;

    // The flags of a numeric address ("127.0.0.1", "::1"; "0.0.0.0" is the internet); nullopt when
    // the routing table cannot be asked.
    std::optional<std::uint32_t> flagsForNumericAddress(const std::string& address) const;
    std::optional<std::uint32_t> flagsForName(const std::string& name) const;
    // Whether the network interface is a WWAN (cellular) device.
    bool isWwanInterface(const std::string& interfaceName) const;

private:
    NameLookup lookup_;
    std::filesystem::path sysfs_;
};

}  // namespace platform::net
