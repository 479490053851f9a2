/*
 * Wraps a platform reachability target and turns its flag word into a NetworkStatus and a few
 * yes-or-no answers. Each factory asks ReachabilityService::shared() for a target, hands it to the
 * constructor and sets a key naming what is watched. The local Wi-Fi factory also marks the
 * object, so networkStatusForFlags applies a stricter rule. Every query reads fresh flags through
 * readFlags, and flags that cannot be read count as not reachable or false. The key and the local
 * Wi-Fi mark share one mutex, and setKey clears the mark.
 */
#include "http/Reachability.h"

#include "platform/Assert.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"

#include <arpa/inet.h>

using platform::net::ReachabilityService;

namespace {

constexpr std::uint32_t kReachable = platform::net::kReachabilityFlagReachable;
constexpr std::uint32_t kConnectionRequired = platform::net::kReachabilityFlagConnectionRequired;

}  // namespace

std::unique_ptr<Reachability> Reachability::reachabilityWithHostName(const std::string& hostName) {
    auto target = ReachabilityService::shared()->targetForName(hostName);
    if (!target) return nullptr;
    auto made = std::make_unique<Reachability>(std::move(target));
    made->setKey(hostName);
    return made;
}

std::unique_ptr<Reachability> Reachability::reachabilityWithAddress(const sockaddr_in& address) {
    auto target = ReachabilityService::shared()->targetForAddress(address.sin_addr.s_addr);
    if (!target) return nullptr;
    auto made = std::make_unique<Reachability>(std::move(target));
    made->setKey(makeAddressKey(address.sin_addr.s_addr));
    return made;
}

std::unique_ptr<Reachability> Reachability::reachabilityForInternetConnection() {
    sockaddr_in zero{};
    zero.sin_family = AF_INET;
    auto made = reachabilityWithAddress(zero);
    if (made) made->setKey(kInternetConnectionKey);
    return made;
}

std::unique_ptr<Reachability> Reachability::reachabilityForLocalWiFi() {
    sockaddr_in linkLocal{};
    linkLocal.sin_family = AF_INET;
    linkLocal.sin_addr.s_addr = htonl(0xA9FE0000);  // 169.254.0.0
    auto made = reachabilityWithAddress(linkLocal);
    if (made) {
        // setKey clears localWiFi_, so the mark has to be set after the key, under the same mutex.
        made->setKey(kLocalWiFiConnectionKey);
        std::lock_guard<std::mutex> lock(made->keyMutex_);
        made->localWiFi_ = true;
    }
    return made;
}

std::string Reachability::makeAddressKey(std::uint32_t address) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(&address);
    return std::to_string(bytes[0]) + "." + std::to_string(bytes[1]) + "." + std::to_string(bytes[2]) + "." +
           std::to_string(bytes[3]);
}

Reachability::Reachability(std::unique_ptr<platform::net::ReachabilityTarget> reachabilityRef)
    : reachabilityRef_(std::move(reachabilityRef)) {}

Reachability::~Reachability() {
    stopNotifier();
}

bool Reachability::startNotifier() {
    if (!reachabilityRef_) return false;
    // The callback ignores the flags it receives and posts this object. The destructor unschedules
    // the target, so the captured this is not called after destruction.
    return reachabilityRef_->schedule(
        platform::RunLoop::current(), platform::RunLoop::kDefaultMode, [this](std::uint32_t) {
            platform::NotificationCenter::defaultCenter().post(kReachabilityChangedNotification, this);
        });
}

void Reachability::stopNotifier() {
    if (reachabilityRef_) reachabilityRef_->unschedule();
}

NetworkStatus Reachability::networkStatusForFlags(std::uint32_t flags) const {
    // Without the reachable bit, no other flag matters.
    if (!(flags & kReachable)) return StatusNotReachable;
    bool localWiFi = false;
    {
        // The mark is copied out, so the lock is not held while the flags are classified.
        std::lock_guard<std::mutex> lock(keyMutex_);
        localWiFi = localWiFi_;
    }
    // The local Wi-Fi object counts only direct reachability; any other reachable flags answer not
    // reachable.
    if (localWiFi)
        return (flags & platform::net::kReachabilityFlagIsDirect) ? StatusViaWiFi : StatusNotReachable;
    // WWAN is decided before the mask tests, so a WWAN target never reaches them.
    if (flags & platform::net::kReachabilityFlagIsWWAN) return StatusViaWWAN;
    std::uint32_t rest = flags & 0xFFFCFFFD;     // without reachable, local address and direct
    // This is tested before the transient bit, so this exact combination is unreachable even
    // though the transient bit on its own answers Wi-Fi.
    if (rest == 0x5) return StatusNotReachable;  // transient and required, nothing else
    if (flags & platform::net::kReachabilityFlagTransientConnection) return StatusViaWiFi;
    if (rest == 0) return StatusViaWiFi;
    // Any other remaining bits answer Wi-Fi only when a connection is required.
    return (flags & kConnectionRequired) ? StatusViaWiFi : StatusNotReachable;
}

std::optional<std::uint32_t> Reachability::readFlags(const char* caller) const {
    // A null target asserts with the caller's name; otherwise the target's flags may come back
    // empty when they cannot be read.
    QV_ASSERT(reachabilityRef_, std::string(caller) + " called with NULL reachabilityRef");
    return reachabilityRef_->flags();
}

NetworkStatus Reachability::currentReachabilityStatus() const {
    auto flags = readFlags("currentReachabilityStatus");
    return flags ? networkStatusForFlags(*flags) : StatusNotReachable;
}

bool Reachability::isReachable() const {
    auto flags = readFlags("isReachable");
    return flags && networkStatusForFlags(*flags) != StatusNotReachable;
}

bool Reachability::isReachableViaWWAN() const {
    auto flags = readFlags("isReachableViaWWAN");
    return flags && networkStatusForFlags(*flags) == StatusViaWWAN;
}

bool Reachability::isReachableViaWiFi() const {
    auto flags = readFlags("isReachableViaWiFi");
    return flags && networkStatusForFlags(*flags) == StatusViaWiFi;
}

bool Reachability::isConnectionRequired() const {
    auto flags = readFlags("isConnectionRequired");
    return flags && (*flags & kConnectionRequired);
}

bool Reachability::isConnectionOnDemand() const {
    // Both on-demand and intervention need the connection-required bit as well as their own bit.
    auto flags = readFlags("isConnectionIsOnDemand");
    return flags && (*flags & kConnectionRequired) &&
           (*flags & (platform::net::kReachabilityFlagConnectionOnTraffic |
                      platform::net::kReachabilityFlagConnectionOnDemand));
}

bool Reachability::isInterventionRequired() const {
    auto flags = readFlags("isInterventionRequired");
    return flags && (*flags & kConnectionRequired) &&
           (*flags & platform::net::kReachabilityFlagInterventionRequired);
}

std::uint32_t Reachability::reachabilityFlags() const {
    // Flags that cannot be read come back as 0.
    return readFlags("reachabilityFlags").value_or(0);
}

std::string Reachability::key() const {
    std::lock_guard<std::mutex> lock(keyMutex_);
    return key_;
}

void Reachability::setKey(std::string key) {
    std::lock_guard<std::mutex> lock(keyMutex_);
    key_ = std::move(key);
    // A new key drops the local Wi-Fi rule, because that rule belongs only to the local Wi-Fi key.
    localWiFi_ = false;
}
