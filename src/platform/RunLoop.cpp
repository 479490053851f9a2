#include "platform/RunLoop.h"

#include "platform/Assert.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <future>
#include <set>
#include <utility>

namespace platform {

// Every live loop, so that a move of virtual time wakes them all.
struct RunLoopRegistry {
    std::mutex mutex;
    std::set<RunLoop*> loops;
    std::shared_ptr<RunLoop> main;  // the application's loop, shared with its thread

    static RunLoopRegistry& instance() {
        static RunLoopRegistry* registry = [] {
            auto* r = new RunLoopRegistry;  // never destroyed: loops of detached threads may outlive exit
            Clock::addObserver([r] {
                std::lock_guard<std::mutex> lock(r->mutex);
                for (RunLoop* loop : r->loops) loop->wakeUp();
            });
            return r;
        }();
        return *registry;
    }

    static std::shared_ptr<RunLoop> make(std::thread::id owner) {
        std::shared_ptr<RunLoop> loop(new RunLoop);
        loop->owner_ = owner;
        return loop;
    }
};

namespace {

constexpr Clock::duration kMinimumInterval = std::chrono::microseconds(100);

// The initial thread of the process, whose loop is the main one unless makeCurrentMain() moves it.
std::thread::id& mainThreadId() {
    static std::thread::id id = [] {
        // Static initialisation normally runs on the initial thread; if not, the first caller wins.
        return std::this_thread::get_id();
    }();
    return id;
}

// Runs before main() so that the initial thread is recorded even if a worker calls first.
[[maybe_unused]] const bool mainThreadRecorded = (mainThreadId(), true);

thread_local std::shared_ptr<RunLoop> threadLoop;

}  // namespace

// ---------------------------------------------------------------- Timer

Timer::Timer(Clock::duration interval, bool repeats, Callback callback, const void* target)
    : interval_(repeats ? std::max(interval, kMinimumInterval) : interval),
      repeats_(repeats),
      callback_(std::move(callback)),
      target_(target),
      fireDate_(Clock::now() + std::max(interval, Clock::duration::zero())) {}

std::shared_ptr<Timer> Timer::create(Clock::duration interval, bool repeats, Callback callback) {
    return std::make_shared<Timer>(interval, repeats, std::move(callback), nullptr);
}

std::shared_ptr<Timer> Timer::scheduledTimer(Clock::duration interval, bool repeats, Callback callback) {
    auto timer = create(interval, repeats, std::move(callback));
    RunLoop::current().addTimer(timer);
    return timer;
}

void Timer::invalidate() {
    valid_ = false;
}

bool Timer::isValid() const {
    return valid_;
}

Clock::time_point Timer::fireDate() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return fireDate_;
}

void Timer::setFireDate(Clock::time_point date) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        fireDate_ = date;
    }
}

void Timer::fire(Clock::time_point now) {
    // The next date is settled before the callback, so that a callback that throws or sets its own
    // date leaves the timer consistent.
    if (!repeats_) {
        invalidate();
    } else {
        std::lock_guard<std::mutex> lock(mutex_);
        auto missed = (now - fireDate_) / interval_;
        fireDate_ += interval_ * (missed + 1);
    }
    if (callback_) callback_(*this);
}

// ---------------------------------------------------------------- RunLoop: identity

RunLoop::RunLoop() {
    // With no descriptor left, the loop does without: it looks at its work every kUnwokenPoll instead
    // of being woken (a loop is made wherever work is handed on, with no one to tell it failed).
    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    auto& registry = RunLoopRegistry::instance();
    std::lock_guard<std::mutex> lock(registry.mutex);
    registry.loops.insert(this);
}

RunLoop::~RunLoop() {
    {
        auto& registry = RunLoopRegistry::instance();
        std::lock_guard<std::mutex> lock(registry.mutex);
        registry.loops.erase(this);
    }
    if (wakeFd_ >= 0) close(wakeFd_);
}

RunLoop& RunLoop::current() {
    if (isMainThread()) return main();
    if (!threadLoop) threadLoop = RunLoopRegistry::make(std::this_thread::get_id());
    return *threadLoop;
}

RunLoop& RunLoop::main() {
    auto& registry = RunLoopRegistry::instance();
    std::thread::id owner;
    {
        std::lock_guard<std::mutex> lock(registry.mutex);
        if (registry.main) return *registry.main;
        owner = mainThreadId();
    }
    auto loop = RunLoopRegistry::make(owner);  // registers itself: not under the registry lock
    std::lock_guard<std::mutex> lock(registry.mutex);
    if (!registry.main) registry.main = std::move(loop);
    return *registry.main;
}

bool RunLoop::isMainThread() {
    auto& registry = RunLoopRegistry::instance();
    std::lock_guard<std::mutex> lock(registry.mutex);
    return std::this_thread::get_id() == mainThreadId();
}

void RunLoop::makeCurrentMain() {
    if (!threadLoop) threadLoop = RunLoopRegistry::make(std::this_thread::get_id());
    auto& registry = RunLoopRegistry::instance();
    std::shared_ptr<RunLoop> previous;  // released after the lock: a loop's destructor takes it
    std::lock_guard<std::mutex> lock(registry.mutex);
    mainThreadId() = std::this_thread::get_id();
    previous = std::exchange(registry.main, threadLoop);
}

// ---------------------------------------------------------------- RunLoop: registration

bool RunLoop::modeMatches(std::string_view registered, std::string_view running) {
    return registered == running || registered == kCommonModes;
}

void RunLoop::addTimer(std::shared_ptr<Timer> timer, std::string_view mode) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        timers_.push_back({std::move(timer), std::string(mode)});
    }
    wakeUp();
}

std::shared_ptr<Timer> RunLoop::performAfterDelay(Clock::duration delay, std::function<void()> fn,
                                                  const void* target, std::string_view mode) {
    auto timer = std::make_shared<Timer>(
        delay, false, [fn = std::move(fn)](Timer&) { fn(); }, target);
    addTimer(timer, mode);
    return timer;
}

void RunLoop::cancelPreviousPerformRequests(const void* target) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& entry : timers_) {
        if (entry.timer->target() == target && !entry.timer->repeats()) entry.timer->invalidate();
    }
}

void RunLoop::perform(std::function<void()> fn, std::string_view mode) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        performs_.push_back({std::move(fn), std::string(mode)});
    }
    wakeUp();
}

std::shared_ptr<FileSource> RunLoop::addFileDescriptor(int fd, short events, FileSource::Callback callback,
                                                       std::string_view mode) {
    auto source = std::make_shared<FileSource>(fd, events, std::move(callback));
    {
        std::lock_guard<std::mutex> lock(mutex_);
        sources_.push_back({source, std::string(mode)});
    }
    wakeUp();
    return source;
}

void RunLoop::performOnMainThread(std::function<void()> fn, bool wait, std::string_view mode) {
    if (wait && isMainThread()) {
        fn();
        return;
    }
    if (!wait) {
        main().perform(std::move(fn), mode);
        return;
    }
    auto task = std::make_shared<std::packaged_task<void()>>(std::move(fn));
    std::future<void> done = task->get_future();
    main().perform([task] { (*task)(); }, mode);
    done.get();
}

void RunLoop::wakeUp() {
    if (wakeFd_ < 0) return;  // the loop looks again within kUnwokenPoll
    std::uint64_t one = 1;
    ssize_t ignored = write(wakeFd_, &one, sizeof one);  // a full counter already means "awake"
    (void)ignored;
}

// ---------------------------------------------------------------- RunLoop: running

std::string RunLoop::currentMode() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return modeStack_.empty() ? std::string() : modeStack_.back();
}

std::optional<Clock::time_point> RunLoop::nextTimerDate(std::string_view mode) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::optional<Clock::time_point> next;
    for (const auto& entry : timers_) {
        if (!entry.timer->isValid() || !modeMatches(entry.mode, mode)) continue;
        auto date = entry.timer->fireDate();
        if (!next || date < *next) next = date;
    }
    return next;
}

std::optional<Clock::time_point> RunLoop::nextOneShotTimerDate(std::string_view mode) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::optional<Clock::time_point> next;
    for (const auto& entry : timers_) {
        if (!entry.timer->isValid() || entry.timer->repeats() || !modeMatches(entry.mode, mode)) continue;
        const auto date = entry.timer->fireDate();
        if (!next || date < *next) next = date;
    }
    return next;
}

bool RunLoop::pollSources(std::string_view mode, int timeoutMs) {
    if (wakeFd_ < 0 && (timeoutMs < 0 || timeoutMs > kUnwokenPoll.count())) timeoutMs = kUnwokenPoll.count();
    std::vector<std::shared_ptr<FileSource>> watched;
    std::vector<pollfd> fds{{wakeFd_, POLLIN, 0}};
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& entry : sources_) {
            if (!entry.source->isValid() || !modeMatches(entry.mode, mode)) continue;
            watched.push_back(entry.source);
            fds.push_back({entry.source->fd_, entry.source->events_, 0});
        }
    }
    int ready = poll(fds.data(), fds.size(), timeoutMs);
    if (ready <= 0) return false;  // time-out, or EINTR: the caller's loop looks again
    if (fds[0].revents) {          // never for a missing wake-up descriptor: poll() passes -1 by
        std::uint64_t count = 0;
        ssize_t ignored = read(wakeFd_, &count, sizeof count);
        (void)ignored;
    }
    bool handled = false;
    for (std::size_t i = 1; i < fds.size(); ++i) {
        if (!fds[i].revents || !watched[i - 1]->isValid()) continue;
        watched[i - 1]->callback_(fds[i].revents);
        handled = true;
    }
    return handled;
}

bool RunLoop::handlePending(std::string_view mode) {
    bool handled = runDue(mode);
    handled = pollSources(mode, 0) || handled;
    pruneSources();
    return handled;
}

void RunLoop::pruneSources() {
    std::lock_guard<std::mutex> lock(mutex_);
    sources_.erase(std::remove_if(sources_.begin(), sources_.end(),
                                  [](const SourceEntry& e) { return !e.source->isValid(); }),
                   sources_.end());
}

bool RunLoop::runDue(std::string_view mode) {
    bool handled = false;

    // Performs queued before this pass, in order; those of other modes wait for their mode.
    std::vector<Perform> ready;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto it = performs_.begin(); it != performs_.end();) {
            if (!modeMatches(it->mode, mode)) {
                ++it;
                continue;
            }
            ready.push_back(std::move(*it));
            it = performs_.erase(it);
        }
    }
    for (std::size_t i = 0; i < ready.size(); ++i) {
        try {
            ready[i].fn();
        } catch (...) {
            // The exception goes to whoever runs the loop; the performs after it stay queued.
            std::lock_guard<std::mutex> lock(mutex_);
            performs_.insert(performs_.begin(), std::make_move_iterator(ready.begin() + i + 1),
                             std::make_move_iterator(ready.end()));
            throw;
        }
    }
    handled = !ready.empty();

    // Due timers, earliest first; "now" is taken once so that a busy repeating timer cannot starve the rest.
    const Clock::time_point now = Clock::now();
    for (;;) {
        std::shared_ptr<Timer> due;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            timers_.erase(std::remove_if(timers_.begin(), timers_.end(),
                                         [](const TimerEntry& e) { return !e.timer->isValid(); }),
                          timers_.end());
            Clock::time_point earliest{};
            for (const auto& entry : timers_) {
                if (!modeMatches(entry.mode, mode)) continue;
                auto date = entry.timer->fireDate();
                if (date > now || (due && date >= earliest)) continue;
                due = entry.timer;
                earliest = date;
            }
        }
        if (!due) break;
        due->fire(now);
        handled = true;
    }
    return handled;
}

bool RunLoop::wait(std::string_view mode, std::optional<Clock::time_point> deadline, bool autoAdvance) {
    std::optional<Clock::time_point> wakeAt = nextTimerDate(mode);
    if (deadline && (!wakeAt || *deadline < *wakeAt)) wakeAt = deadline;
    bool queued = false;
    {
        // A perform queued since the last pass (whose wake-up that pass may have drained) is handled
        // before any waiting or move of time. Anything queued after this check wakes poll() itself,
        // unless a poll that does not wait drains that wake-up first: such a poll is therefore
        // always the last thing done here, and the caller goes round again.
        std::lock_guard<std::mutex> lock(mutex_);
        auto matches = [&](const Perform& p) { return modeMatches(p.mode, mode); };
        queued = std::any_of(performs_.begin(), performs_.end(), matches);
    }
    if (queued || stopRequested_) return pollSources(mode, 0) || queued;
    if (Clock::isVirtual()) {
        if (autoAdvance && wakeAt) {
            // Ready descriptors are taken before virtual time moves on.
            if (pollSources(mode, 0)) return true;
            Clock::set(*wakeAt);
            return false;
        }
        // Virtual time moves only when someone moves it, which wakes this loop.
        if (wakeAt && *wakeAt <= Clock::now()) return pollSources(mode, 0);
        return pollSources(mode, -1);
    }
    int timeoutMs = -1;
    if (wakeAt) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(*wakeAt - Clock::now()).count();
        timeoutMs = static_cast<int>(std::clamp<long long>(left, 0, 24LL * 3600 * 1000));
    }
    return pollSources(mode, timeoutMs);
}

// Marks one running pass: checks the thread and keeps currentMode() answering its mode.
class RunLoop::RunningPass {
public:
    RunningPass(RunLoop& loop, std::string_view mode) : loop_(loop) {
        QV_ASSERT(std::this_thread::get_id() == loop.owner_, "RunLoop: run on another thread than its own");
        std::lock_guard<std::mutex> lock(loop_.mutex_);
        loop_.modeStack_.emplace_back(mode);
    }
    ~RunningPass() {
        std::lock_guard<std::mutex> lock(loop_.mutex_);
        loop_.modeStack_.pop_back();
    }

private:
    RunLoop& loop_;
};

bool RunLoop::runOnce(std::string_view mode, std::optional<Clock::time_point> deadline) {
    RunningPass pass(*this, mode);

    if (handlePending(mode)) return true;
    if (deadline && Clock::now() >= *deadline) return false;
    const bool polled = wait(mode, deadline, false);
    pruneSources();
    return handlePending(mode) || polled;
}

void RunLoop::runUntil(Clock::time_point deadline, std::string_view mode) {
    runUntil([] { return false; }, deadline, mode);
}

bool RunLoop::runUntil(const std::function<bool()>& condition, std::optional<Clock::time_point> deadline,
                       std::string_view mode) {
    stopRequested_ = false;
    RunningPass pass(*this, mode);

    // Each pass runs what is due, looks at the condition again if anything ran, then polls the
    // descriptors once, waiting until the next timer: an idle loop woken by a timer makes one system
    // call per wake-up. Past the deadline the passes go on while work comes (what was due by then, and
    // what it queues), under virtual time as long as it comes, since it all comes at the same instant;
    // in real time for kLateWorkBound at most, so that work that keeps coming (uploads answered one
    // after the other) cannot hold the caller past its deadline, nor keep it from the signals it looks
    // at between two runs.
    for (;;) {
        if (condition()) return true;
        if (stopRequested_.exchange(false)) return false;
        const bool ran = runDue(mode);
        if (ran) {
            if (condition()) return true;
            if (stopRequested_.exchange(false)) return false;
        }
        const bool late = deadline && Clock::now() >= *deadline;
        const bool polled = wait(mode, late ? std::optional(Clock::now()) : deadline, deadline && !late);
        pruneSources();
        if (late &&
            ((!ran && !polled) || (!Clock::isVirtual() && Clock::now() - *deadline >= kLateWorkBound)))
            return condition();
    }
}

void RunLoop::run(std::string_view mode) {
    runUntil([] { return false; }, std::nullopt, mode);
}

void RunLoop::stop() {
    stopRequested_ = true;
    wakeUp();
}

}  // namespace platform
