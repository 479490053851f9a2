/*
 * Computes reachability flags by asking the kernel's routing table over netlink for the route a
 * packet to an address would take, then checking that route's interface and type. Names are first
 * resolved through a NameLookup, waited for on the current run loop in a private mode. Each target
 * wraps a function that reads its flags. When scheduled, it watches a netlink socket subscribed to
 * link, address and route groups and calls back only when a fresh read differs from the last. The
 * shared service is a mutex-guarded process-wide pointer, created lazily as the system service.
 */
#include "net/NetworkReachability.h"

#include "net/Resolver.h"
#include "net/Socket.h"

#include <arpa/inet.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fstream>
#include <mutex>

namespace platform::net {

namespace {

// The lookup and the loop run in flagsForName both use this mode, keeping the wait apart from
// sources of other modes.
constexpr std::string_view kLookupMode = "ReachabilityNameLookupMode";

// ---------------------------------------------------------------- The routing table

struct Route {
    // Stays 0 when the message has no RTA_OIF, and no interface has index 0, so such a route is
    // never up.
    int interfaceIndex = 0;
    bool gateway = false;
    unsigned char type = RTN_UNSPEC;
    // Stays 0 when the route carries no RTA_PRIORITY, which ranks it first among default routes.
    std::uint32_t priority = 0;
};

// With groups 0 the socket only carries requests and answers; nonzero groups subscribe it to
// kernel change broadcasts. A failed bind resets the descriptor, so callers see an invalid one.
UniqueFd openNetlink(std::uint32_t groups) {
    UniqueFd fd(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE));
    if (!fd.valid()) return fd;
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    local.nl_groups = groups;
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) fd.reset();
    return fd;
}

// RTA_NEXT shrinks length as it walks, so RTA_OK stops at the end of this message's payload. The
// data are copied out with memcpy after a size check rather than read through a cast pointer.
Route routeOf(const nlmsghdr* header) {
    const auto* message = static_cast<const rtmsg*>(NLMSG_DATA(header));
    Route route;
    route.type = message->rtm_type;
    int length = static_cast<int>(RTM_PAYLOAD(header));
    for (const rtattr* attribute = RTM_RTA(message); RTA_OK(attribute, length);
         attribute = RTA_NEXT(attribute, length)) {
        if (attribute->rta_type == RTA_OIF && RTA_PAYLOAD(attribute) >= sizeof(int))
            std::memcpy(&route.interfaceIndex, RTA_DATA(attribute), sizeof(int));
        else if (attribute->rta_type == RTA_GATEWAY || attribute->rta_type == RTA_VIA)
            route.gateway = true;
        else if (attribute->rta_type == RTA_PRIORITY && RTA_PAYLOAD(attribute) >= sizeof(std::uint32_t))
            std::memcpy(&route.priority, RTA_DATA(attribute), sizeof(std::uint32_t));
    }
    return route;
}

// A default route: zero prefix length, main table, unicast type.
bool isDefaultMainRoute(const nlmsghdr* header) {
    const auto* message = static_cast<const rtmsg*>(NLMSG_DATA(header));
    return message->rtm_dst_len == 0 && message->rtm_table == RT_TABLE_MAIN &&
           message->rtm_type == RTN_UNICAST;
}

// Sends one request and hands every route message of the answer to take; false when the kernel
// could not be asked. A refusal (no route) ends the answer without routes.
template <class Take>
bool askRoutes(const void* request, std::size_t length, Take take) {
    // Each request uses a fresh socket with no groups, so no broadcast can mix into the answer.
    UniqueFd fd = openNetlink(0);
    if (!fd.valid()) return false;
    // A zeroed netlink address with pid 0 is the kernel.
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(fd.get(), request, length, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0)
        return false;
    // Aligned so that the buffer's start can be read as an nlmsghdr.
    alignas(nlmsghdr) std::array<char, 16384> buffer{};
    for (;;) {
        pollfd waiting{fd.get(), POLLIN, 0};
        if (::poll(&waiting, 1, 1000) <= 0) return false;  // the kernel answers at once or not at all
        ssize_t got = ::recv(fd.get(), buffer.data(), buffer.size(), 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        int left = static_cast<int>(got);
        for (auto* header = reinterpret_cast<nlmsghdr*>(buffer.data()); NLMSG_OK(header, left);
             header = NLMSG_NEXT(header, left)) {
            // NLMSG_ERROR, which is how the kernel refuses a lookup with no route, ends the answer
            // like NLMSG_DONE.
            if (header->nlmsg_type == NLMSG_DONE || header->nlmsg_type == NLMSG_ERROR) return true;
            if (header->nlmsg_type == RTM_NEWROUTE) take(header);
            // A single-message answer has no NLM_F_MULTI and ends here; a dump keeps the flag
            // until NLMSG_DONE.
            if (!(header->nlmsg_flags & NLM_F_MULTI)) return true;
        }
    }
}

// The 64 bytes of attributes hold the one RTA_DST, at most 20 bytes for an IPv6 address.
struct RouteRequest {
    nlmsghdr header;
    rtmsg route;
    std::array<char, 64> attributes;
};

// The outer nullopt means the kernel could not be asked; an empty inner value means it knows no
// route.
std::optional<std::optional<Route>> routeTo(int family, const std::string& addressBytes) {
    RouteRequest request{};
    request.header.nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg));
    request.header.nlmsg_type = RTM_GETROUTE;
    request.header.nlmsg_flags = NLM_F_REQUEST;
    request.header.nlmsg_seq = 1;
    request.route.rtm_family = static_cast<unsigned char>(family);
    // The prefix length in bits: 32 for the 4 IPv4 bytes, 128 for IPv6, asking for that exact
    // host.
    request.route.rtm_dst_len = static_cast<unsigned char>(addressBytes.size() * 8);
    auto* attribute =
        reinterpret_cast<rtattr*>(reinterpret_cast<char*>(&request) + NLMSG_ALIGN(request.header.nlmsg_len));
    attribute->rta_type = RTA_DST;
    attribute->rta_len = static_cast<unsigned short>(RTA_LENGTH(addressBytes.size()));
    std::memcpy(RTA_DATA(attribute), addressBytes.data(), addressBytes.size());
    // For IPv4: NLMSG_LENGTH(12) is 28, already aligned, and RTA_LENGTH(4) is 8, so the request is
    // 36 bytes long; for IPv6 it is 28 + 20 = 48.
    request.header.nlmsg_len = NLMSG_ALIGN(request.header.nlmsg_len) + RTA_ALIGN(attribute->rta_len);

    std::optional<Route> found;
    if (!askRoutes(&request, request.header.nlmsg_len,
                   [&](const nlmsghdr* header) { found = routeOf(header); }))
        return std::nullopt;
    return found;
}

// Fails for an index with no name, such as 0. The interface must be both administratively up and
// running, meaning it has a carrier.
bool interfaceIsUp(int index) {
    char name[IF_NAMESIZE] = {};
    if (!::if_indextoname(static_cast<unsigned>(index), name)) return false;
    UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!fd.valid()) return false;
    ifreq request{};
    static_assert(sizeof(request.ifr_name) == sizeof(name));
    std::memcpy(request.ifr_name, name, sizeof(name));  // the name ends within its buffer
    if (::ioctl(fd.get(), SIOCGIFFLAGS, &request) != 0) return false;
    return (request.ifr_flags & IFF_UP) && (request.ifr_flags & IFF_RUNNING);
}

// The default route of the main table through an interface that is up, the lowest priority first.
std::optional<std::optional<Route>> defaultRoute() {
    RouteRequest request{};
    request.header.nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg));
    request.header.nlmsg_type = RTM_GETROUTE;
    // A dump of every IPv4 route, which the lambda then filters.
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = 1;
    request.route.rtm_family = AF_INET;
    std::optional<Route> best;
    bool asked = askRoutes(&request, request.header.nlmsg_len, [&](const nlmsghdr* header) {
        if (!isDefaultMainRoute(header)) return;
        Route route = routeOf(header);
        // Strict less-than keeps the first route seen when priorities tie.
        if (interfaceIsUp(route.interfaceIndex) && (!best || route.priority < best->priority)) best = route;
    });
    if (!asked) return std::nullopt;
    return best;
}

// ---------------------------------------------------------------- Targets

class SystemTarget : public ReachabilityTarget {
public:
    using Reader = std::function<std::optional<std::uint32_t>()>;
    explicit SystemTarget(Reader reader) : reader_(std::move(reader)) {}
    // Unscheduling here keeps the loop from calling the lambda, which captures this, after the
    // target is gone.
    ~SystemTarget() override { unschedule(); }

    std::optional<std::uint32_t> flags() override { return reader_(); }

    bool schedule(RunLoop& loop, std::string_view mode, Callback callback) override {
        // Replaces any earlier watch, as the interface requires.
        unschedule();
        UniqueFd fd = openNetlink(RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_IFADDR |
                                  RTMGRP_IPV6_ROUTE);
        if (!fd.valid()) return false;
        socket_ = std::move(fd);
        // The baseline, so the first callback comes only on a real change.
        last_ = reader_();
        source_ = loop.addFileDescriptor(
            socket_.get(), POLLIN,
            [this, callback = std::move(callback)](short) {
                // Any change of links, addresses or routes: drain the socket and read the flags again.
                std::array<char, 8192> buffer{};
                // The messages only signal that something changed; their content is discarded
                // until the nonblocking socket is empty.
                while (::recv(socket_.get(), buffer.data(), buffer.size(), MSG_DONTWAIT) > 0) {
                }
                auto now = reader_();
                // Compares optionals: from a value to nullopt it calls back with 0, but from
                // nullopt to nullopt it stays silent.
                if (now == last_) return;
                last_ = now;
                callback(now.value_or(0));
            },
            mode);
        return true;
    }

    void unschedule() override {
        // The source is invalidated before the socket it watches is closed.
        if (source_) source_->invalidate();
        source_.reset();
        socket_.reset();
    }

private:
    Reader reader_;
    UniqueFd socket_;
    std::shared_ptr<FileSource> source_;
    std::optional<std::uint32_t> last_;
};

std::mutex sharedMutex;
std::shared_ptr<ReachabilityService> sharedService;  // guarded by sharedMutex; nullptr: the system's

// The default NameLookup: resolves with port 0 and hands on the text of the first address. The
// returned function cancels that lookup.
std::function<void()> resolverLookup(const std::string& name, RunLoop& loop, std::string mode,
                                     std::function<void(std::optional<std::string>)> callback) {
    auto lookup = Resolver::resolve(name, 0, loop, std::move(mode), [callback](Resolver::Answer answer) {
        if (answer.addresses.empty())
            callback(std::nullopt);
        else
            callback(answer.addresses.front().addressText());
    });
    return [lookup] { lookup->cancel(); };
}

}  // namespace

std::shared_ptr<ReachabilityService> ReachabilityService::shared() {
    std::lock_guard<std::mutex> lock(sharedMutex);
    // After setShared(nullptr) the next call makes a fresh system service.
    if (!sharedService) sharedService = std::make_shared<SystemReachabilityService>();
    return sharedService;
}

void ReachabilityService::setShared(std::shared_ptr<ReachabilityService> service) {
    std::lock_guard<std::mutex> lock(sharedMutex);
    sharedService = std::move(service);
}

SystemReachabilityService::SystemReachabilityService(NameLookup lookup, std::filesystem::path sysfs)
    : lookup_(lookup ? std::move(lookup) : NameLookup(resolverLookup)), sysfs_(std::move(sysfs)) {}

std::unique_ptr<ReachabilityTarget> SystemReachabilityService::targetForName(const std::string& name) {
    // An empty name cannot be a target.
    if (name.empty()) return nullptr;
    // Targets keep a copy of the service: they may outlive it.
    return std::make_unique<SystemTarget>([service = *this, name] { return service.flagsForName(name); });
}

std::unique_ptr<ReachabilityTarget> SystemReachabilityService::targetForAddress(std::uint32_t address) {
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &address, text, sizeof text);
    return std::make_unique<SystemTarget>(
        [service = *this, numeric = std::string(text)] { return service.flagsForNumericAddress(numeric); });
}

std::optional<std::uint32_t> SystemReachabilityService::flagsForNumericAddress(
    const std::string& address) const {
    auto parsed = SocketAddress::fromNumeric(address, 0);
    // Text that does not parse is treated as not reachable (0), not as unreadable (nullopt).
    if (!parsed) return 0;
    std::string bytes = parsed->addressBytes();
    // Only the IPv4 zero address means the internet; "::" is 16 bytes and is looked up as a route
    // like any other address.
    bool internet = bytes == std::string(4, '\0');
    auto route = internet ? defaultRoute() : routeTo(parsed->family(), bytes);
    if (!route) return std::nullopt;
    // Routes of other types, such as unreachable or blackhole ones, count as no route, as does one
    // whose interface is down.
    if (!*route || ((*route)->type != RTN_UNICAST && (*route)->type != RTN_LOCAL) ||
        !interfaceIsUp((*route)->interfaceIndex))
        return 0;
    std::uint32_t flags = kReachabilityFlagReachable;
    if (!(*route)->gateway) flags |= kReachabilityFlagIsDirect;
    // A local route with no gateway gives Reachable, IsDirect and IsLocalAddress: 0x2 | 0x20000 |
    // 0x10000 = 0x30002.
    if ((*route)->type == RTN_LOCAL) flags |= kReachabilityFlagIsLocalAddress;
    char name[IF_NAMESIZE] = {};
    if (::if_indextoname(static_cast<unsigned>((*route)->interfaceIndex), name) && isWwanInterface(name))
        flags |= kReachabilityFlagIsWWAN;
    return flags;
}

std::optional<std::uint32_t> SystemReachabilityService::flagsForName(const std::string& name) const {
    if (isNumericAddress(name)) return flagsForNumericAddress(name);
    // The outer optional is empty until the callback runs; the inner one is empty when the name
    // has no address. The answer is held in a shared_ptr, so the callback always writes to live
    // storage.
    auto answer = std::make_shared<std::optional<std::optional<std::string>>>();
    RunLoop& loop = RunLoop::current();
    auto deadline = Clock::now() + kNameLookupLimit;
    auto cancel = lookup_(name, loop, std::string(kLookupMode),
                          [answer](std::optional<std::string> address) { *answer = std::move(address); });
    while (!*answer && Clock::now() < deadline) loop.runOnce(kLookupMode, deadline);
    // Cancels the lookup whether or not it answered.
    if (cancel) cancel();
    if (!*answer || !**answer) return 0;  // no answer in time, or no such name: not reachable
    return flagsForNumericAddress(***answer);
}

bool SystemReachabilityService::isWwanInterface(const std::string& interfaceName) const {
    // Reads sysfs_/name/uevent line by line; a missing file reads no lines and gives false.
    std::ifstream uevent(sysfs_ / interfaceName / "uevent");
    std::string line;
    while (std::getline(uevent, line))
        if (line == "DEVTYPE=wwan") return true;
    return false;
}

}  // namespace platform::net
