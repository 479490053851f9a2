/*
 * Provides a reachability service whose flags tests set by key. Flags and the list of scheduled
 * targets live in one State behind one mutex, shared through shared_ptr with every target the
 * factories make, so targets can outlive the service. setFlags stores the value and, only when it
 * differs, posts the new flags to each scheduled target of that key on that target's run loop and
 * mode. Scheduling replaces a target's earlier watch, and unscheduling or destroying the target
 * marks the watch dead, so callbacks already posted are dropped.
 */
#include "support/net/ScriptedReachability.h"

#include <arpa/inet.h>

namespace testsupport {

using platform::RunLoop;

namespace {

class ScriptedTarget;

}  // namespace

struct ScriptedReachability::State {
    mutable std::mutex mutex;
    // A missing key and a stored nullopt both read as unreadable flags.
    std::map<std::string, std::optional<std::uint32_t>> flags;
    // These are raw pointers: each target erases itself in unschedule(), which its destructor
    // calls, so the list holds only live targets.
    std::vector<ScriptedTarget*> scheduled;
    bool refuses = false;
};

namespace {

class ScriptedTarget : public platform::net::ReachabilityTarget {
public:
    ScriptedTarget(std::shared_ptr<ScriptedReachability::State> state, std::string key)
        : state_(std::move(state)), key_(std::move(key)) {}
    ~ScriptedTarget() override { unschedule(); }

    std::optional<std::uint32_t> flags() override {
        std::lock_guard<std::mutex> lock(state_->mutex);
        auto it = state_->flags.find(key_);
        return it == state_->flags.end() ? std::nullopt : it->second;
    }

    bool schedule(RunLoop& loop, std::string_view mode, Callback callback) override {
        // This runs before taking the lock because unschedule() locks the same non-recursive
        // mutex. It also keeps a target listed at most once and kills the earlier watch's pending
        // callbacks.
        unschedule();
        std::lock_guard<std::mutex> lock(state_->mutex);
        // The watch is shared so that posted closures keep it alive after the target resets or
        // replaces it.
        watch_ = std::make_shared<Watch>(Watch{&loop, std::string(mode), std::move(callback), true});
        state_->scheduled.push_back(this);
        return true;
    }

    void unschedule() override {
        std::lock_guard<std::mutex> lock(state_->mutex);
        std::erase(state_->scheduled, this);
        // The live flag is cleared under the mutex that posted closures also lock before they
        // fire.
        if (watch_) watch_->live = false;
        watch_.reset();
    }

    // The state's mutex is held.
    void changedLocked(std::uint32_t flags) {
        if (!watch_) return;
        auto watch = watch_;
        auto state = state_;
        // The closure holds its own references to the watch and the state, so it stays valid if
        // the target or the service is gone by the time the loop runs it.
        watch->loop->perform(
            [state, watch, flags] {
                {
                    std::lock_guard<std::mutex> lock(state->mutex);
                    // Only the check is locked; the callback runs after the lock is released, so
                    // it may call flags() or setFlags without deadlocking.
                    if (!watch->live) return;
                }
                watch->callback(flags);
            },
            watch->mode);
    }

    const std::string& key() const { return key_; }

private:
    struct Watch {
        RunLoop* loop;
        std::string mode;
        Callback callback;
        bool live;  // guarded by the state's mutex
    };
    std::shared_ptr<ScriptedReachability::State> state_;
    std::string key_;
    std::shared_ptr<Watch> watch_;  // guarded by the state's mutex
};

}  // namespace

ScriptedReachability::ScriptedReachability() : state_(std::make_shared<State>()) {}

ScriptedReachability::~ScriptedReachability() = default;

void ScriptedReachability::setFlags(const std::string& key, std::optional<std::uint32_t> flags) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    // operator[] creates a new key as nullopt, so setFlags(key, nullopt) on an unknown key counts
    // as unchanged and notifies no one.
    auto& slot = state_->flags[key];
    bool changed = slot != flags;
    slot = flags;
    if (!changed) return;
    for (auto* target : state_->scheduled)
        if (target->key() == key) target->changedLocked(flags.value_or(0));
}

void ScriptedReachability::setRefusesTargets(bool refuses) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->refuses = refuses;
}

int ScriptedReachability::scheduledCount() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return static_cast<int>(state_->scheduled.size());
}

std::unique_ptr<platform::net::ReachabilityTarget> ScriptedReachability::targetForName(
    const std::string& name) {
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        // The refusal is read under the lock, which is released before the target is built; the
        // target's constructor takes no lock.
        if (state_->refuses) return nullptr;
    }
    return std::make_unique<ScriptedTarget>(state_, name);
}

std::unique_ptr<platform::net::ReachabilityTarget> ScriptedReachability::targetForAddress(
    std::uint32_t address) {
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &address, text, sizeof text);
    return targetForName(text);
}

}  // namespace testsupport
