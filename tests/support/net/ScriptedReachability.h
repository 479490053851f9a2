// A reachability service whose flags a test (or a demo) sets: targets are named by their keys (the
// host name, or the dotted address, "0.0.0.0" for the internet), unknown ones have no flags until
// set. Setting flags tells every scheduled target of that key whose flags changed, on its run loop,
// as the system's watch would.
//
//     auto reachability = std::make_shared<testsupport::ScriptedReachability>();
//     platform::net::ReachabilityService::setShared(reachability);
//     reachability->setFlags("0.0.0.0", kReachabilityFlagReachable | kReachabilityFlagIsWWAN);
//     ... ReachabilityService::setShared(nullptr);
#pragma once

#include "net/NetworkReachability.h"

#include <map>
#include <mutex>
#include <vector>

namespace testsupport {

class ScriptedReachability : public platform::net::ReachabilityService {
public:
    ScriptedReachability();
    ~ScriptedReachability() override;

    // nullopt: the flags cannot be read.
    void setFlags(const std::string& key, std::optional<std::uint32_t> flags);
    // When set, no target can be made (the factories answer nullptr).
    void setRefusesTargets(bool refuses);
    // Targets scheduled now.
    int scheduledCount() const;

    std::unique_ptr<platform::net::ReachabilityTarget> targetForName(const std::string& name) override;
    std::unique_ptr<platform::net::ReachabilityTarget> targetForAddress(std::uint32_t address) override;

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace testsupport
