/*
 * Checks a notification center that passes each posted notification to the observers registered
 * for its name and sender, where an empty name or a null sender matches any. The tests cover the
 * order in which observers are called, what each observer receives (name, object and user info),
 * and removal by token, by owner and during a post. The last test posts from a worker thread and
 * checks that delivery happens on the main run loop's thread.
 */
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"

#include <gtest/gtest.h>
#include <thread>

using platform::Notification;
using platform::NotificationCenter;
using platform::Value;

TEST(NotificationCenter, ObserversMatchByNameAndSender) {
    NotificationCenter center;
    int senderA = 0, senderB = 0;
    std::vector<std::string> seen;
    center.addObserver("test.thingDidChange", nullptr,
                       [&](const Notification&) { seen.push_back("any sender"); });
    center.addObserver("test.thingDidChange", &senderA,
                       [&](const Notification&) { seen.push_back("from A"); });
    center.addObserver("", nullptr, [&](const Notification& n) { seen.push_back("all: " + n.name); });

    // senderB matches neither the sender-specific observer nor anything else of its own, so only
    // the null-sender and empty-name observers run, in the order they were added.
    center.post("test.thingDidChange", &senderB);
    EXPECT_EQ(seen, (std::vector<std::string>{"any sender", "all: test.thingDidChange"}));
    seen.clear();
    center.post("test.thingDidChange", &senderA);
    EXPECT_EQ(seen, (std::vector<std::string>{"any sender", "from A", "all: test.thingDidChange"}));
    seen.clear();
    // A post with no sender and an unregistered name reaches only the observer added with the
    // empty name.
    center.post("test.otherThingDidChange");
    EXPECT_EQ(seen, (std::vector<std::string>{"all: test.otherThingDidChange"}));
}

TEST(NotificationCenter, UserInfoAndObjectReachTheObserver) {
    auto& center = NotificationCenter::defaultCenter();
    int sender = 0;
    Notification received;
    auto token =
        center.addObserver("test.languageDidChange", nullptr, [&](const Notification& n) { received = n; });
    center.post("test.languageDidChange", &sender, Value::Dictionary{{"language", "fr"}});
    // The default center outlives this test, so the observer is removed before the lambda's
    // captured locals go out of scope.
    center.removeObserver(token);
    EXPECT_EQ(received.name, "test.languageDidChange");
    EXPECT_EQ(received.object, &sender);
    EXPECT_EQ(received.userInfo["language"], Value("fr"));
}

TEST(NotificationCenter, RemovalByTokenByObserverAndDuringAPost) {
    NotificationCenter center;
    int owner = 0;
    int calls = 0;
    auto first = center.addObserver("n", nullptr, [&](const Notification&) { ++calls; });
    center.addObserver(
        "n", nullptr, [&](const Notification&) { calls += 10; }, &owner);
    center.addObserver(
        "other", nullptr, [&](const Notification&) { calls += 100; }, &owner);
    // Removing by token drops only the first observer; the later removal by &owner drops both
    // observers given that owner, under either name, so calls stays at 10.
    center.removeObserver(first);
    center.post("n");
    EXPECT_EQ(calls, 10);
    center.removeObserver(&owner);
    center.post("n");
    center.post("other");
    EXPECT_EQ(calls, 10);

    // An observer removed by an earlier one in the same post is not called; posting from an
    // observer works.
    NotificationCenter::Token second = 0;
    std::vector<std::string> seen;
    center.addObserver("n", nullptr, [&](const Notification&) {
        seen.push_back("remover");
        center.removeObserver(second);
        center.post("nested");
    });
    second = center.addObserver("n", nullptr, [&](const Notification&) { seen.push_back("removed"); });
    center.addObserver("nested", nullptr, [&](const Notification&) { seen.push_back("nested"); });
    // Traced: "remover" runs first, removes second before it is called, and its nested post
    // reaches the "nested" observer before the outer post goes on; the removed observer never
    // runs.
    center.post("n");
    EXPECT_EQ(seen, (std::vector<std::string>{"remover", "nested"}));
}

TEST(NotificationCenter, PostOnMainThreadFromAWorker) {
    NotificationCenter center;
    std::thread::id deliveredOn;
    bool delivered = false;
    center.addObserver("test.thingDidLoad", nullptr, [&](const Notification&) {
        deliveredOn = std::this_thread::get_id();
        delivered = true;
    });
    std::thread worker([&] { center.postOnMainThread({"test.thingDidLoad", nullptr, Value()}); });
    // runUntil runs the main run loop on this thread until delivered turns true, so the observer
    // runs here and not on the worker.
    EXPECT_TRUE(platform::RunLoop::main().runUntil([&] { return delivered; }));
    worker.join();
    EXPECT_EQ(deliveredOn, std::this_thread::get_id());
}
