// Whether a host, an address, the internet or the local link can be reached now, and over which kind
// of interface: a network status from the reachability flags of platform::net (NetworkReachability.h).
// A started notifier posts "NetworkReachabilityChangedNotification" (object: the Reachability) on the
// run loop of the thread that started it whenever the flags change; observers ask the object again.
//
//     auto internet = Reachability::reachabilityForInternetConnection();
//     if (internet->isReachableViaWiFi()) ...          // the rate download's rule
//
// Flags come from ReachabilityService::shared(): the system's (netlink routes), or in tests a scripted
// service (tests/support/ScriptedReachability.h), set before the objects are made.
#pragma once

#include "http/HttpNotifications.h"
#include "net/NetworkReachability.h"

#include <netinet/in.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

enum NetworkStatus { StatusNotReachable = 0, StatusViaWWAN = 1, StatusViaWiFi = 2 };

inline constexpr const char* kInternetConnectionKey = "InternetConnection";
inline constexpr const char* kLocalWiFiConnectionKey = "LocalWiFiConnection";

class Reachability {
public:
    // Objects for a name, an IPv4 address, the internet (0.0.0.0) and the link-local network
    // (169.254.0.0); nullptr when the platform cannot make the target.
    static std::unique_ptr<Reachability> reachabilityWithHostName(const std::string& hostName);
    static std::unique_ptr<Reachability> reachabilityWithAddress(const sockaddr_in& address);
    static std::unique_ptr<Reachability> reachabilityForInternetConnection();
    static std::unique_ptr<Reachability> reachabilityForLocalWiFi();
    // "a.b.c.d" of an address in network byte order.
    static std::string makeAddressKey(std::uint32_t address);

    // Takes the target (which may be null: then every query asserts).
    explicit Reachability(std::unique_ptr<platform::net::ReachabilityTarget> reachabilityRef);
    // Stops the notifier.
    ~Reachability();
    Reachability(const Reachability&) = delete;
    Reachability& operator=(const Reachability&) = delete;

    // Watches the target on the calling thread's run loop (default mode); false when it cannot.
    bool startNotifier();
    void stopNotifier();

    // Equal keys.
    bool isEqual(const Reachability& other) const { return key() == other.key(); }

    NetworkStatus networkStatusForFlags(std::uint32_t flags) const;
    // Unreadable flags answer as for an unreachable target.
    NetworkStatus currentReachabilityStatus() const;
    bool isReachable() const;
    bool isReachableViaWWAN() const;
    bool isReachableViaWiFi() const;
    bool isConnectionRequired() const;
    bool connectionRequired() const { return isConnectionRequired(); }
    bool isConnectionOnDemand() const;
    bool isInterventionRequired() const;
    std::uint32_t reachabilityFlags() const;

    std::string key() const;
    void setKey(std::string key);

private:
    std::optional<std::uint32_t> readFlags(const char* caller) const;

    std::unique_ptr<platform::net::ReachabilityTarget> reachabilityRef_;
    mutable std::mutex keyMutex_;
    std::string key_;         // guarded by keyMutex_
    bool localWiFi_ = false;  // guarded by keyMutex_; the key is the local Wi-Fi object's own
};
