/*
 * ConditionLock keeps its held flag and condition under one internal mutex. Each unlock wakes
 * every waiter, and each waiter rechecks its own predicate, so lockWhenCondition proceeds only
 * once the lock is free and the condition matches.
 */
#include "platform/Locks.h"

#include "platform/Assert.h"

namespace platform {

void ConditionLock::lock() {
    std::unique_lock<std::mutex> guard(mutex_);
    changed_.wait(guard, [&] { return !locked_; });
    locked_ = true;
}

void ConditionLock::lockWhenCondition(int condition) {
    std::unique_lock<std::mutex> guard(mutex_);
    changed_.wait(guard, [&] { return !locked_ && condition_ == condition; });
    locked_ = true;
}

bool ConditionLock::tryLock() {
    std::lock_guard<std::mutex> guard(mutex_);
    if (locked_) return false;
    locked_ = true;
    return true;
}

bool ConditionLock::tryLockWhenCondition(int condition) {
    std::lock_guard<std::mutex> guard(mutex_);
    if (locked_ || condition_ != condition) return false;
    locked_ = true;
    return true;
}

void ConditionLock::unlock() {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        QV_ASSERT(locked_, "ConditionLock: unlock of a lock not held");
        locked_ = false;
    }
    // Notifying after the mutex is released keeps woken threads from blocking on it at once.
    // notify_all is needed because waiters may wait for different conditions.
    changed_.notify_all();
}

void ConditionLock::unlockWithCondition(int condition) {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        QV_ASSERT(locked_, "ConditionLock: unlock of a lock not held");
        locked_ = false;
        condition_ = condition;
    }
    changed_.notify_all();
}

int ConditionLock::condition() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return condition_;
}

}  // namespace platform
