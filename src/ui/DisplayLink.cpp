/*
 * Runs a callback from a repeating run-loop timer whose period is the refresh interval times the
 * frame interval. The timer holds only a weak reference to the link, so it skips ticks once the
 * link is gone, invalidated or paused.
 */
#include "ui/DisplayLink.h"

#include "ui/Animation.h"

#include <chrono>

namespace platform::ui {

std::shared_ptr<DisplayLink> DisplayLink::create(Callback callback) {
    // Shared ownership is needed so that schedule's weak_from_this gives a live reference.
    return std::make_shared<DisplayLink>(std::move(callback));
}

DisplayLink::~DisplayLink() {
    if (timer_) timer_->invalidate();
}

void DisplayLink::addToRunLoop(RunLoop& loop, std::string_view mode) {
    if (!valid_) return;
    loop_ = &loop;
    mode_ = std::string(mode);
    schedule();
}

void DisplayLink::invalidate() {
    valid_ = false;
    if (timer_) timer_->invalidate();
    timer_.reset();
}

void DisplayLink::setFrameInterval(int interval) {
    if (interval < 1) return;
    frameInterval_ = interval;
    // Rescheduling needs loop_, which only addToRunLoop sets, hence the timer check.
    if (timer_) schedule();
}

void DisplayLink::schedule() {
    if (timer_) timer_->invalidate();
    // With frame interval 2, the period is twice kRefreshInterval, converted from seconds.
    const auto interval = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(kRefreshInterval * frameInterval_));
    std::weak_ptr<DisplayLink> weak = weak_from_this();
    timer_ = Timer::create(interval, true, [weak](Timer&) {
        auto link = weak.lock();
        if (!link || !link->valid_ || link->paused_) return;
        link->timestamp_ = mediaTime();
        link->callback_(*link);
    });
    loop_->addTimer(timer_, mode_);
}

}  // namespace platform::ui
