// Locks beyond the standard mutex: a condition lock (a lock that also holds an integer condition, so
// that threads can hand work over in steps: "lock when the condition is 2") and a recursive lock.
// Both are BasicLockable, so std::lock_guard works with them.
#pragma once

#include <condition_variable>
#include <mutex>

namespace platform {

class ConditionLock {
public:
    explicit ConditionLock(int condition = 0) : condition_(condition) {}
    ConditionLock(const ConditionLock&) = delete;
    ConditionLock& operator=(const ConditionLock&) = delete;

    void lock();                            // whatever the condition
    void lockWhenCondition(int condition);  // blocks until unlocked with that condition
    bool tryLock();
    bool tryLockWhenCondition(int condition);
    void unlock();  // keeps the condition
    void unlockWithCondition(int condition);
    int condition() const;

    // std::lock_guard / std::unique_lock spelling.
    bool try_lock() { return tryLock(); }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool locked_ = false;  // held by some thread (not tied to the thread that took it)
    int condition_;
};

// A lock its holder may take again; each lock() needs its unlock().
class RecursiveLock {
public:
    void lock() { mutex_.lock(); }
    bool tryLock() { return mutex_.try_lock(); }
    void unlock() { mutex_.unlock(); }
    bool try_lock() { return tryLock(); }

private:
    std::recursive_mutex mutex_;
};

}  // namespace platform
