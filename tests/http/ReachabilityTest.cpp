// Reachability: the network status of flags, the queries, keys, the notifier (over a scripted flags
// service), and the system's service reading the routing table for real.
#include "http/Reachability.h"

#include "net/Resolver.h"
#include "platform/Assert.h"
#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "support/TempHome.h"
#include "support/net/LoopbackServer.h"
#include "support/net/ScriptedReachability.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <thread>

namespace {

using namespace platform::net;

// R is the reachable bit, shortened so each table row below reads as R plus the extra bits under
// test.
constexpr std::uint32_t R = kReachabilityFlagReachable;

// The struct is value-initialised, so the port and padding stay zero and only the family and the
// IPv4 address are set from the dotted text.
sockaddr_in address(const char* dotted) {
    sockaddr_in made{};
    made.sin_family = AF_INET;
    ::inet_pton(AF_INET, dotted, &made.sin_addr);
    return made;
}

// Each test installs its scripted service as the shared one, so every Reachability made during the
// test reads flags the test scripts. The destructor sets the shared service back to null so the
// system tests below start without it.
class ReachabilityTest : public ::testing::Test {
protected:
    ReachabilityTest() { ReachabilityService::setShared(scripted_); }
    ~ReachabilityTest() override { ReachabilityService::setShared(nullptr); }

    // Shared ownership lets the fixture keep scripting flags while the registry holds the same
    // service.
    std::shared_ptr<testsupport::ScriptedReachability> scripted_ =
        std::make_shared<testsupport::ScriptedReachability>();
};

TEST_F(ReachabilityTest, StatusFromFlags) {
    auto host = Reachability::reachabilityWithHostName("h.test");
    auto wifi = Reachability::reachabilityForLocalWiFi();
    ASSERT_TRUE(host && wifi);
    struct Case {
        std::uint32_t flags;
        NetworkStatus status, localWiFi;
    };
    // Going by the rows: without R nothing is reachable; adding 0x40000 turns the host's Wi-Fi
    // into WWAN. The local Wi-Fi object reports Wi-Fi only on rows carrying 0x20000 and is
    // unreachable on every other row.
    for (const auto& c : std::vector<Case>{
             {R, StatusViaWiFi, StatusNotReachable},
             {R | 0x40000, StatusViaWWAN, StatusNotReachable},
             {R | 0x5, StatusNotReachable, StatusNotReachable},
             {R | 0x1, StatusViaWiFi, StatusNotReachable},
             {R | 0x4, StatusViaWiFi, StatusNotReachable},
             {R | 0x4 | 0x20, StatusViaWiFi, StatusNotReachable},
             {R | 0x4 | 0x8, StatusViaWiFi, StatusNotReachable},
             {R | 0x8, StatusNotReachable, StatusNotReachable},
             {R | 0x10 | 0x20, StatusNotReachable, StatusNotReachable},
             {R | 0x10000 | 0x20000, StatusViaWiFi, StatusViaWiFi},
             {R | 0x20000, StatusViaWiFi, StatusViaWiFi},
             {R | 0x40000 | 0x20000, StatusViaWWAN, StatusViaWiFi},
             {0x4, StatusNotReachable, StatusNotReachable},
             {0x20000, StatusNotReachable, StatusNotReachable},
         }) {
        // Failure messages carry the row's flags, so a failing row can be told apart from the
        // others.
        SCOPED_TRACE(c.flags);
        EXPECT_EQ(host->networkStatusForFlags(c.flags), c.status);
        EXPECT_EQ(wifi->networkStatusForFlags(c.flags), c.localWiFi);
    }
    // Only the local Wi-Fi object's own key makes the link-local rule; another key does not.
    wifi->setKey("LocalWiFiConnection");
    // The same plain R flags that gave StatusNotReachable for this object in the table now give
    // Wi-Fi, because the key was changed.
    EXPECT_EQ(wifi->networkStatusForFlags(R), StatusViaWiFi);
}

// The flags are changed after the object exists, so each query has to read the service when called
// rather than at creation. The nullopt row shows that unreadable flags make every predicate false
// and the flags read back as 0.
TEST_F(ReachabilityTest, QueriesReadTheCurrentFlags) {
    auto host = Reachability::reachabilityWithHostName("h.test");
    struct Case {
        std::optional<std::uint32_t> flags;
        NetworkStatus status;
        bool wwan, wifi, required, onDemand, intervention;
    };
    for (const auto& c : std::vector<Case>{
             {R, StatusViaWiFi, false, true, false, false, false},
             {R | 0x40000, StatusViaWWAN, true, false, false, false, false},
             {R | 0x4 | 0x8, StatusViaWiFi, false, true, true, true, false},
             {R | 0x4 | 0x20, StatusViaWiFi, false, true, true, true, false},
             {R | 0x4 | 0x10, StatusViaWiFi, false, true, true, false, true},
             {0x4 | 0x10 | 0x20, StatusNotReachable, false, false, true, true, true},
             {std::nullopt, StatusNotReachable, false, false, false, false, false},  // unreadable
         }) {
        // nullopt is traced as 0xFFFFFFFF so the unreadable row is not confused with a row whose
        // flags are 0.
        SCOPED_TRACE(c.flags.value_or(0xFFFFFFFF));
        scripted_->setFlags("h.test", c.flags);
        EXPECT_EQ(host->currentReachabilityStatus(), c.status);
        EXPECT_EQ(host->isReachable(), c.status != StatusNotReachable);
        EXPECT_EQ(host->isReachableViaWWAN(), c.wwan);
        EXPECT_EQ(host->isReachableViaWiFi(), c.wifi);
        EXPECT_EQ(host->isConnectionRequired(), c.required);
        // Both spellings of the connection-required query must agree on every row.
        EXPECT_EQ(host->connectionRequired(), c.required);
        EXPECT_EQ(host->isConnectionOnDemand(), c.onDemand);
        EXPECT_EQ(host->isInterventionRequired(), c.intervention);
        EXPECT_EQ(host->reachabilityFlags(), c.flags.value_or(0));
    }
}

TEST_F(ReachabilityTest, KeysNameWhatIsWatched) {
    auto a = Reachability::reachabilityWithHostName("h.test");
    auto b = Reachability::reachabilityWithHostName("h.test");
    EXPECT_TRUE(a->isEqual(*b));
    auto internet = Reachability::reachabilityForInternetConnection();
    auto zero = Reachability::reachabilityWithAddress(address("0.0.0.0"));
    // Both objects watch the zero address's flags, as set below, yet their keys differ and isEqual
    // calls them unequal.
    EXPECT_EQ(internet->key(), "InternetConnection");
    EXPECT_EQ(zero->key(), "0.0.0.0");
    EXPECT_FALSE(internet->isEqual(*zero));
    EXPECT_EQ(Reachability::reachabilityForLocalWiFi()->key(), "LocalWiFiConnection");
    // makeAddressKey takes the address in network byte order, as stored in sin_addr, and gives
    // back its dotted text.
    EXPECT_EQ(Reachability::makeAddressKey(address("192.168.0.1").sin_addr.s_addr), "192.168.0.1");

    // The internet is the zero address's flags, the link-local network 169.254.0.0's.
    scripted_->setFlags("0.0.0.0", R | 0x40000);
    scripted_->setFlags("169.254.0.0", R | 0x20000);
    EXPECT_TRUE(internet->isReachableViaWWAN());
    EXPECT_TRUE(Reachability::reachabilityForLocalWiFi()->isReachableViaWiFi());

    // Once the service refuses to create targets, each factory returns null instead of an object.
    scripted_->setRefusesTargets(true);
    EXPECT_FALSE(Reachability::reachabilityWithHostName("h.test"));
    EXPECT_FALSE(Reachability::reachabilityForInternetConnection());
    EXPECT_FALSE(Reachability::reachabilityForLocalWiFi());
}

// An object built on a null target asserts in every query, and the message names the query. The
// first element of each pair is that message name, which for isConnectionOnDemand is spelled
// isConnectionIsOnDemand.
TEST_F(ReachabilityTest, QueriesWithoutATargetAssert) {
    Reachability empty(nullptr);
    const std::vector<std::pair<std::string, std::function<void()>>> queries = {
        {"currentReachabilityStatus", [&] { empty.currentReachabilityStatus(); }},
        {"isReachable", [&] { empty.isReachable(); }},
        {"isConnectionRequired", [&] { empty.isConnectionRequired(); }},
        {"isConnectionIsOnDemand", [&] { empty.isConnectionOnDemand(); }},
        {"isInterventionRequired", [&] { empty.isInterventionRequired(); }},
        {"isReachableViaWWAN", [&] { empty.isReachableViaWWAN(); }},
        {"isReachableViaWiFi", [&] { empty.isReachableViaWiFi(); }},
        {"reachabilityFlags", [&] { empty.reachabilityFlags(); }},
    };
    for (const auto& [name, query] : queries) {
        try {
            query();
            // Only reached when the query returned instead of throwing the assertion.
            ADD_FAILURE() << name << " did not assert";
        } catch (const platform::AssertionFailure& failure) {
            EXPECT_EQ(failure.message(), name + " called with NULL reachabilityRef");
        }
    }
    // startNotifier reports failure with false instead of asserting.
    EXPECT_FALSE(empty.startNotifier());
}

TEST_F(ReachabilityTest, TheNotifierPostsWhenTheFlagsChange) {
    auto host = Reachability::reachabilityWithHostName("h.test");
    scripted_->setFlags("h.test", R);
    int posted = 0;
    // Observing with host as the object counts only this object's posts. The callback checks that
    // the status is already the new one when the post arrives.
    auto token = platform::NotificationCenter::defaultCenter().addObserver(
        kReachabilityChangedNotification, host.get(), [&](const platform::Notification& note) {
            ++posted;
            EXPECT_EQ(static_cast<const Reachability*>(note.object)->currentReachabilityStatus(),
                      StatusNotReachable);
        });
    // Flags are R before the notifier starts, so the change to 0 is the one change expected to
    // post.
    ASSERT_TRUE(host->startNotifier());
    scripted_->setFlags("h.test", 0);
    // The post is delivered through the run loop, so the loop must run before the count moves.
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return posted == 1; }));
    scripted_->setFlags("h.test", 0);  // no change, no notification
    host->stopNotifier();
    scripted_->setFlags("h.test", R);
    // Running once with a deadline of now handles whatever is due without waiting, which gives a
    // stopped notifier its chance to post; the count must stay 1.
    platform::RunLoop::current().runOnce(platform::RunLoop::kDefaultMode, platform::Clock::now());
    EXPECT_EQ(posted, 1);

    // An object that goes stops watching.
    host->startNotifier();
    // scheduledCount counts the service's active watches, so dropping to 0 on destruction shows
    // that the object unschedules itself.
    EXPECT_EQ(scripted_->scheduledCount(), 1);
    host.reset();
    EXPECT_EQ(scripted_->scheduledCount(), 0);
    // The observer's callback captures locals by reference, so it is removed before they go out of
    // scope.
    platform::NotificationCenter::defaultCenter().removeObserver(token);
}

TEST(ReachabilitySystem, FindsTheLoopbackAddressReachableLocalAndDirect) {
    SystemReachabilityService system;
    auto flags = system.flagsForNumericAddress("127.0.0.1");
    ASSERT_TRUE(flags) << "the routing table could not be read";
    // Only these three bits are required; the mask ignores any other flags the routing table adds.
    EXPECT_EQ(*flags & (R | kReachabilityFlagIsLocalAddress | kReachabilityFlagIsDirect),
              R | kReachabilityFlagIsLocalAddress | kReachabilityFlagIsDirect);
    EXPECT_FALSE(*flags & kReachabilityFlagIsWWAN);

    // Names go through the resolver; one that does not exist is not reachable.
    Resolver::setOverridesOnly(true);
    Resolver::setOverride("loopback.test", {"127.0.0.1"});
    Resolver::setOverride("nowhere.test", {});
    EXPECT_EQ(system.flagsForName("loopback.test"), flags);
    EXPECT_EQ(system.flagsForName("nowhere.test"), 0u);

    ReachabilityService::setShared(nullptr);
    auto loopback = Reachability::reachabilityWithHostName("loopback.test");
    EXPECT_EQ(loopback->currentReachabilityStatus(), StatusViaWiFi);
    EXPECT_TRUE(loopback->startNotifier());  // a netlink watch on this thread's loop
    loopback->stopNotifier();
    // This test has no fixture, so it restores the resolver's process-wide state itself.
    Resolver::clearOverrides();
    Resolver::setOverridesOnly(false);
}

TEST(ReachabilitySystem, ANameThatDoesNotResolveWithinTwoSecondsIsNotReachable) {
    platform::VirtualTimeScope virtualTime;
    std::promise<void> asked;
    std::atomic<bool> cancelled{false};
    // The injected lookup function starts a resolution and returns a function that cancels it.
    // This one records the request and never answers, so only the two-second limit can end the
    // wait.
    SystemReachabilityService system([&](const std::string&, platform::RunLoop&, std::string, auto) {
        // The promise lets time advance only after the worker has started its lookup; advancing
        // earlier could come before the deadline is taken.
        asked.set_value();
        return std::function<void()>([&] { cancelled = true; });  // and never answers
    });
    std::optional<std::uint32_t> flags;
    std::thread worker([&] { flags = system.flagsForName("slow.test"); });
    asked.get_future().wait();
    // At 1999 ms the two seconds are not up; the last millisecond reaches exactly 2000 ms, where
    // the lookup gives up and cancels.
    platform::Clock::advance(std::chrono::milliseconds(1999));
    platform::Clock::advance(std::chrono::milliseconds(1));
    // Joining first makes the worker's write to flags visible before it is checked.
    worker.join();
    EXPECT_EQ(flags, 0u);
    EXPECT_TRUE(cancelled);
}

TEST(ReachabilitySystem, CellularInterfacesAreWwanDevicesInSysfs) {
    testsupport::TempHome home;
    auto sysfs = home.path() / "net";
    std::filesystem::create_directories(sysfs / "wwan0");
    std::filesystem::create_directories(sysfs / "eth0");
    std::ofstream(sysfs / "wwan0" / "uevent") << "DEVTYPE=wwan\nINTERFACE=wwan0\nIFINDEX=4\n";
    std::ofstream(sysfs / "eth0" / "uevent") << "INTERFACE=eth0\nIFINDEX=2\n";
    // The second argument is the root of the network device tree. Only wwan0's uevent declares
    // DEVTYPE=wwan, and missing0 has no directory at all, which is expected to read as false.
    SystemReachabilityService system({}, sysfs);
    EXPECT_TRUE(system.isWwanInterface("wwan0"));
    EXPECT_FALSE(system.isWwanInterface("eth0"));
    EXPECT_FALSE(system.isWwanInterface("missing0"));
}

}  // namespace
