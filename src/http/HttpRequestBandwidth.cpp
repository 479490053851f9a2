// Bandwidth: every byte received, and every body byte sent, is counted per second. With a maximum
// per second in force (always, or only while the internet is reached over the cellular network),
// reads take at most what is left of the second's allowance, and once it is used up the read
// stream is unscheduled until the wake-up time, when the status check or the next event schedules
// it again. Times are platform::Clock's, so tests throttle in virtual seconds.
#include "http/HttpRequestInternal.h"
#include "http/Reachability.h"

#include "platform/NotificationCenter.h"

#include <deque>
#include <numeric>

using platform::Clock;
using namespace httprequest;

namespace {

constexpr std::uint64_t kWWANBandwidthLimit = 14800;  // bytes per second

// The bandwidth-throttling lock guards all of it; nothing that holds it takes it again.
struct Bandwidth {
    std::mutex lock;
    std::uint64_t maxPerSecond = 0;  // 0: no limit
    std::uint64_t usedInLastSecond = 0;
    std::deque<std::uint64_t> usageTracker;  // the last seconds' counts
    std::uint64_t average = 0;
    std::optional<Clock::time_point> measurementDeadline;
    std::optional<Clock::time_point> throttleWakeUpTime;
    bool wwanOnly = false;      // the maximum holds only over the cellular network
    bool throttledNow = false;  // WWAN-only throttling, and the network is cellular now
};

Bandwidth& bandwidth() {
    static auto* state = new Bandwidth;  // used until the process ends
    return *state;
}

// The internet connection's reachability while WWAN throttling watches it.
struct ReachabilityWatch {
    std::mutex lock;
    std::unique_ptr<Reachability> internet;
    platform::NotificationCenter::Token observer = 0;
};

ReachabilityWatch& watch() {
    static auto* state = new ReachabilityWatch;
    return *state;
}

// A zero maximum means no limit, whatever the cellular state says.
bool throttledLocked(const Bandwidth& state) {
    return state.maxPerSecond != 0 && (state.throttledNow || !state.wwanOnly);
}

void recordBandwidthUsageLocked(Bandwidth& state) {
    auto now = Clock::now();
    if (state.usedInLastSecond == 0) {
        state.usageTracker.clear();
    } else {
        double interval = state.measurementDeadline
                              ? std::chrono::duration<double>(*state.measurementDeadline - now).count()
                              : 0.0;
        while ((interval < 0 || state.usageTracker.size() >= 6) && !state.usageTracker.empty()) {
            state.usageTracker.pop_front();
            interval += 1.0;
        }
    }
    state.usageTracker.push_back(state.usedInLastSecond);
    state.measurementDeadline = now + std::chrono::seconds(1);
    state.usedInLastSecond = 0;
    state.average = std::accumulate(state.usageTracker.begin(), state.usageTracker.end(), std::uint64_t{0}) /
                    state.usageTracker.size();
}

}  // namespace

bool HttpRequest::isBandwidthThrottled() {
    auto& state = bandwidth();
    std::lock_guard<std::mutex> lock(state.lock);
    return throttledLocked(state);
}

std::uint64_t HttpRequest::maxBandwidthPerSecond() {
    auto& state = bandwidth();
    std::lock_guard<std::mutex> lock(state.lock);
    return state.maxPerSecond;
}

void HttpRequest::setMaxBandwidthPerSecond(std::uint64_t bytes) {
    auto& state = bandwidth();
    std::lock_guard<std::mutex> lock(state.lock);
    state.maxPerSecond = bytes;
}

void HttpRequest::incrementBandwidthUsedInLastSecond(std::uint64_t bytes) {
    auto& state = bandwidth();
    std::lock_guard<std::mutex> lock(state.lock);
    state.usedInLastSecond += bytes;
}

std::uint64_t HttpRequest::averageBandwidthUsedPerSecond() {
    auto& state = bandwidth();
    std::lock_guard<std::mutex> lock(state.lock);
    return state.average;
}

void HttpRequest::measureBandwidthUsage() {
    auto& state = bandwidth();
    std::lock_guard<std::mutex> lock(state.lock);
    if (!state.measurementDeadline || *state.measurementDeadline <= Clock::now())
        recordBandwidthUsageLocked(state);
    if (throttledLocked(state) && state.usedInLastSecond > state.maxPerSecond) {
        double over = static_cast<double>(state.usedInLastSecond - state.maxPerSecond) /
                      static_cast<double>(state.maxPerSecond);
        state.throttleWakeUpTime = *state.measurementDeadline + std::chrono::duration_cast<Clock::duration>(
                                                                    std::chrono::duration<double>(over));
    }
}

void HttpRequest::resetBandwidthMeasurementForTesting() {
    auto& state = bandwidth();
    std::lock_guard<std::mutex> lock(state.lock);
    state.usedInLastSecond = 0;
    state.usageTracker.clear();
    state.average = 0;
    state.measurementDeadline.reset();
    state.throttleWakeUpTime.reset();
}

std::uint64_t HttpRequest::maxUploadReadLength() {
    auto& state = bandwidth();
    std::lock_guard<std::mutex> lock(state.lock);
    std::uint64_t toRead = state.maxPerSecond / 4;
    if (state.maxPerSecond != 0 && state.usedInLastSecond + toRead > state.maxPerSecond)
        toRead =
            state.usedInLastSecond > state.maxPerSecond ? 0 : state.maxPerSecond - state.usedInLastSecond;
    if (toRead == 0 || !state.measurementDeadline || *state.measurementDeadline <= Clock::now())
        state.throttleWakeUpTime = state.measurementDeadline;
    return toRead;
}

void HttpRequest::performThrottling() {
    if (!readStream_) return;
    measureBandwidthUsage();
    auto& state = bandwidth();
    std::lock_guard<std::mutex> lock(state.lock);
    if (throttledLocked(state)) {
        if (!state.throttleWakeUpTime) return;
        if (*state.throttleWakeUpTime > Clock::now()) {
            if (readStreamIsScheduled_) unscheduleReadStream();
        } else if (!readStreamIsScheduled_) {
            scheduleReadStream();
        }
    } else if (!readStreamIsScheduled_) {
        scheduleReadStream();
    }
}

// ---------------------------------------------------------------- Over the cellular network

void HttpRequest::setShouldThrottleBandwidthForWWAN(bool throttle) {
    if (throttle) {
        throttleBandwidthForWWANUsingLimit(kWWANBandwidthLimit);
        return;
    }
    unsubscribeFromNetworkReachabilityNotifications();
    auto& state = bandwidth();
    std::lock_guard<std::mutex> lock(state.lock);
    state.maxPerSecond = 0;
    state.throttledNow = false;
    state.wwanOnly = false;
}

void HttpRequest::throttleBandwidthForWWANUsingLimit(std::uint64_t limit) {
    {
        auto& state = bandwidth();
        std::lock_guard<std::mutex> lock(state.lock);
        state.wwanOnly = true;
        state.maxPerSecond = limit;
    }
    registerForNetworkReachabilityNotifications();
    reachabilityChanged();
}

void HttpRequest::registerForNetworkReachabilityNotifications() {
    auto& w = watch();
    std::lock_guard<std::mutex> lock(w.lock);
    // One object watches for as long as the subscription lasts, so its notifier keeps running.
    if (!w.internet) w.internet = Reachability::reachabilityForInternetConnection();
    if (w.internet) w.internet->startNotifier();
    if (!w.observer)
        w.observer = platform::NotificationCenter::defaultCenter().addObserver(
            kReachabilityChangedNotification, nullptr,
            [](const platform::Notification&) { reachabilityChanged(); });
}

void HttpRequest::unsubscribeFromNetworkReachabilityNotifications() {
    auto& w = watch();
    std::lock_guard<std::mutex> lock(w.lock);
    if (w.observer) platform::NotificationCenter::defaultCenter().removeObserver(w.observer);
    w.observer = 0;
    w.internet.reset();
}

bool HttpRequest::isNetworkReachableViaWWAN() {
    auto& w = watch();
    std::lock_guard<std::mutex> lock(w.lock);
    if (w.internet) return w.internet->currentReachabilityStatus() == StatusViaWWAN;
    auto internet = Reachability::reachabilityForInternetConnection();
    return internet && internet->currentReachabilityStatus() == StatusViaWWAN;
}

void HttpRequest::reachabilityChanged() {
    bool cellular = isNetworkReachableViaWWAN();
    auto& state = bandwidth();
    std::lock_guard<std::mutex> lock(state.lock);
    state.throttledNow = cellular;
}
