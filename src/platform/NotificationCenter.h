// Notifications: named broadcasts within the process. An observer registers a callback for a name
// (or all names) and optionally one sender; posting calls every matching observer synchronously on
// the posting thread, in registration order. postOnMainThread hands the post to the main run loop.
#pragma once

#include "platform/Value.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct Notification {
    std::string name;
    const void* object = nullptr;  // the sender; not owned
    Value userInfo;                // a dictionary, or null
};

class NotificationCenter {
public:
    using Callback = std::function<void(const Notification&)>;
    // Identifies one registration; 0 is never issued.
    using Token = std::uint64_t;

    static NotificationCenter& defaultCenter();

    NotificationCenter() = default;
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    // Observes name ("" = every name) from object (nullptr = any sender). observer is an optional
    // owner tag for removeObserver(observer).
    Token addObserver(std::string_view name, const void* object, Callback callback,
                      const void* observer = nullptr);
    // After these return, the registration is never called again (a call running on another thread
    // may still be finishing).
    void removeObserver(Token token);
    void removeObserver(const void* observer);  // every registration tagged with observer

    void post(const Notification& notification);
    void post(std::string_view name, const void* object = nullptr, Value userInfo = Value());
    // Posts from the main run loop (see RunLoop::performOnMainThread); without wait it returns at once.
    void postOnMainThread(Notification notification, bool wait = false);

private:
    struct Registration {
        Token token;
        std::string name;
        const void* object;
        const void* observer;
        Callback callback;
        bool removed = false;  // guarded by the center's mutex
    };

    std::mutex mutex_;
    std::vector<std::shared_ptr<Registration>> registrations_;  // in registration order
    Token nextToken_ = 1;
};

}  // namespace platform
