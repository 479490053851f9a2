/*
 * Keeps observer registrations as shared records in a list under a mutex and calls matching
 * observers synchronously on the posting thread. Removal marks records and then erases them, so a
 * post that already copied a record sees the mark and skips it. A registration with an empty name
 * matches every name, and one with a null object matches every object. postOnMainThread moves a
 * copy of the notification into a task for the run loop.
 */
#include "platform/NotificationCenter.h"

#include "platform/RunLoop.h"

#include <algorithm>

namespace platform {

NotificationCenter& NotificationCenter::defaultCenter() {
    // Never deleted, so it outlives static destructors.
    static NotificationCenter* center = new NotificationCenter;  // observers may post during exit
    return *center;
}

NotificationCenter::Token NotificationCenter::addObserver(std::string_view name, const void* object,
                                                          Callback callback, const void* observer) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Each registration gets its own token, which is never handed out again.
    Token token = nextToken_++;
    registrations_.push_back(std::make_shared<Registration>(
        Registration{token, std::string(name), object, observer, std::move(callback)}));
    return token;
}

void NotificationCenter::removeObserver(Token token) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& registration : registrations_) {
        // The mark matters beyond the erase: posts in progress hold their own pointers to this
        // record.
        if (registration->token == token) registration->removed = true;
    }
    std::erase_if(registrations_, [](const auto& r) { return r->removed; });
}

void NotificationCenter::removeObserver(const void* observer) {
    // Without this, a null observer would match every registration added without one.
    if (!observer) return;
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& registration : registrations_) {
        if (registration->observer == observer) registration->removed = true;
    }
    std::erase_if(registrations_, [](const auto& r) { return r->removed; });
}

void NotificationCenter::post(const Notification& notification) {
    // Observers run without the lock, so that they may post, add or remove; each is checked again
    // just before its call, so that one removed by an earlier observer is not called.
    std::vector<std::shared_ptr<Registration>> matching;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& registration : registrations_) {
            if (!registration->name.empty() && registration->name != notification.name) continue;
            if (registration->object && registration->object != notification.object) continue;
            matching.push_back(registration);
        }
    }
    for (const auto& registration : matching) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // The mark is read under the lock, but a removal made while the callback below runs
            // does not stop it.
            if (registration->removed) continue;
        }
        // The shared pointer keeps the record and its callback alive even if it was erased
        // meanwhile.
        registration->callback(notification);
    }
}

void NotificationCenter::post(std::string_view name, const void* object, Value userInfo) {
    post(Notification{std::string(name), object, std::move(userInfo)});
}

void NotificationCenter::postOnMainThread(Notification notification, bool wait) {
    // The task captures this, which for defaultCenter stays valid because that center is never
    // destroyed.
    RunLoop::performOnMainThread([this, notification = std::move(notification)] { post(notification); },
                                 wait);
}

}  // namespace platform
