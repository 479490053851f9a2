/*
 * Keeps the process's stack of transaction levels for layer changes and the clock that drives
 * committed animations. Setters and layer registrations call ensureTransaction, which opens an
 * implicit outermost level and queues its commit for the next perform of the main run loop;
 * explicit begin/commit pairs nest above it. Popping the outermost level runs layout and display,
 * stamps begin times on animations registered since the last commit and hands them to
 * AnimationClock. The clock keeps one timer for the next start or end, delivers delegate calls and
 * fires a completion group once every animation counted into it has stopped and its level has
 * closed.
 */
#include "ui/Transaction.h"

#include "platform/Assert.h"
#include "platform/RunLoop.h"
#include "ui/AnimationClock.h"
#include "ui/Layer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <utility>

namespace platform::ui {
namespace {

// Used when no level sets a duration, or the one set is not positive and finite.
constexpr double kDefaultDuration = 0.25;
// Times within this of each other count as reached (media times are doubles of nanosecond clocks).
constexpr double kTimeSlack = 1e-9;

// One begin/commit level; lookUp lets unset options fall through to outer levels, so an inner
// level overrides only what it sets.
struct Level {
    bool implicit = false;
    std::optional<double> duration;
    std::optional<bool> disableActions;
    std::optional<TimingFunction> timing;
    std::optional<double> delay;
    std::shared_ptr<detail::CompletionGroup> group;  // set with a completion
};

// needLayout and needDisplay hold weak pointers so layers freed before the commit are skipped; a
// layer may be queued more than once. committing keeps flush from popping while the outermost
// commit is laying out.
struct TransactionState {
    std::vector<Level> stack;                                  // innermost last
    std::vector<std::shared_ptr<detail::ClockEntry>> pending;  // added since the last commit
    std::vector<std::weak_ptr<Layer>> needLayout;
    std::vector<std::weak_ptr<Layer>> needDisplay;
    unsigned long commits = 0;
    unsigned long implicitSerial = 0;  // tells a queued commit of an implicit transaction from a later one
    bool committing = false;
};

// Function-local static, created on first use and kept until the process exits.
TransactionState& state() {
    static TransactionState s;
    return s;
}

void popLevel();

// Opens a level only when none is open; while an explicit begin is outstanding, changes join that
// level instead.
void ensureTransaction() {
    auto& s = state();
    if (!s.stack.empty()) return;
    Level implicit;
    implicit.implicit = true;
    s.stack.push_back(std::move(implicit));
    const unsigned long serial = ++s.implicitSerial;
    // The end of this run-loop pass: the next perform of the main loop.
    RunLoop::main().perform([serial] {
        auto& s = state();
        // Pops only when the stack holds exactly this implicit level: after a flush the stack is
        // empty or holds a newer implicit level with another serial, and an explicit level above
        // it makes the size larger than one.
        if (s.stack.size() == 1 && s.stack.front().implicit && s.implicitSerial == serial) popLevel();
    });
}

// Number of superlayers above layer; a root gives 0.
int depthOf(const Layer& layer) {
    int depth = 0;
    for (const Layer* l = layer.superlayer(); l != nullptr; l = l->superlayer()) ++depth;
    return depth;
}

void layOutAndDisplay() {
    auto& s = state();
    // Layout may ask for more layout or display; a few rounds settle any sane tree.
    for (int round = 0; round < 8 && (!s.needLayout.empty() || !s.needDisplay.empty()); ++round) {
        std::vector<std::shared_ptr<Layer>> layout;
        for (auto& weak : std::exchange(s.needLayout, {})) {
            if (auto layer = weak.lock()) layout.push_back(std::move(layer));
        }
        // Lower depth first lays out superlayers before their sublayers; stable_sort keeps request
        // order among equal depths. Depth is recomputed on each comparison.
        std::stable_sort(layout.begin(), layout.end(),
                         [](auto& a, auto& b) { return depthOf(*a) < depthOf(*b); });
        for (auto& layer : layout) layer->layoutIfNeeded();
        for (auto& weak : std::exchange(s.needDisplay, {})) {
            if (auto layer = weak.lock()) layer->displayIfNeeded();
        }
    }
}

void commitOutermost() {
    auto& s = state();
    // committing is cleared on both paths so an exception from layout does not leave flush
    // disabled; pending animations stay queued in that case.
    s.committing = true;
    try {
        layOutAndDisplay();
    } catch (...) {
        s.committing = false;
        throw;
    }
    s.committing = false;
    // All animations of one commit share now as their begin time, plus each entry's delay; an
    // animation whose begin time is already nonzero keeps it.
    const double now = mediaTime();
    ++s.commits;
    for (auto& entry : std::exchange(s.pending, {})) {
        if (entry->animation->beginTime() == 0) entry->animation->setBeginTime(now + entry->delay);
        entry->committed = true;
        detail::lookChanged();
        detail::AnimationClock::shared().add(std::move(entry));
    }
}

void popLevel() {
    auto& s = state();
    // The commit runs before the level is removed, so animations registered during layout still
    // count into this level's group and go out in this commit.
    if (s.stack.size() == 1) commitOutermost();
    Level level = std::move(s.stack.back());
    s.stack.pop_back();
    // Sealing marks that no more animations can join; if none joined or all have already stopped,
    // the completion is queued for a later perform rather than called here.
    if (level.group) {
        level.group->sealed = true;
        if (level.group->pending == 0) detail::AnimationClock::shared().completeLater(level.group);
    }
}

template <class T, class Member>
std::optional<T> lookUp(Member member) {
    const auto& stack = state().stack;
    for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
        if ((*it).*member) return *((*it).*member);
    }
    return std::nullopt;
}

}  // namespace

void Transaction::begin() {
    state().stack.push_back(Level{});
}

void Transaction::commit() {
    auto& s = state();
    QV_ASSERT(!s.stack.empty() && !s.stack.back().implicit, "Transaction::commit without a matching begin");
    popLevel();
}

void Transaction::flush() {
    auto& s = state();
    // Commits at once only when the single open level is implicit; inside an explicit begin, or
    // during a commit, it does nothing. The queued perform of that level then finds the stack no
    // longer matching and does nothing.
    if (s.stack.size() == 1 && s.stack.front().implicit && !s.committing) popLevel();
}

double Transaction::animationDuration() {
    // A duration set to zero, a negative value, NaN or infinity falls back to 0.25 s.
    const double d = lookUp<double>(&Level::duration).value_or(kDefaultDuration);
    return d > 0 && std::isfinite(d) ? d : kDefaultDuration;
}

void Transaction::setAnimationDuration(double seconds) {
    // Opening an implicit level keeps the option in force until the end of this run-loop pass.
    ensureTransaction();
    state().stack.back().duration = seconds;
}

bool Transaction::disableActions() {
    return lookUp<bool>(&Level::disableActions).value_or(false);
}

void Transaction::setDisableActions(bool disable) {
    ensureTransaction();
    state().stack.back().disableActions = disable;
}

TimingFunction Transaction::animationTimingFunction() {
    return lookUp<TimingFunction>(&Level::timing).value_or(TimingFunction::defaultCurve());
}

void Transaction::setAnimationTimingFunction(TimingFunction timing) {
    ensureTransaction();
    state().stack.back().timing = timing;
}

double Transaction::animationDelay() {
    const double d = lookUp<double>(&Level::delay).value_or(0);
    // A negative or non-finite delay counts as no delay.
    return d > 0 && std::isfinite(d) ? d : 0;
}

void Transaction::setAnimationDelay(double seconds) {
    ensureTransaction();
    state().stack.back().delay = seconds;
}

void Transaction::setCompletionBlock(std::function<void()> completion) {
    ensureTransaction();
    auto& group = state().stack.back().group;
    // A second call replaces the closure but keeps the group and the count of animations already
    // in it.
    if (!group) group = std::make_shared<detail::CompletionGroup>();
    group->completion = std::move(completion);
}

namespace detail {

std::shared_ptr<ClockEntry> registerAnimation(std::weak_ptr<Layer> layer,
                                              std::shared_ptr<Animation> animation) {
    // The delay is read here at registration, not at commit.
    ensureTransaction();
    auto entry = std::make_shared<ClockEntry>();
    entry->layer = std::move(layer);
    entry->animation = std::move(animation);
    entry->delay = Transaction::animationDelay();
    // The entry counts toward every open level's group, not only the innermost, so an outer
    // completion also waits for animations begun in nested transactions.
    for (auto& level : state().stack) {
        if (!level.group) continue;
        ++level.group->pending;
        entry->groups.push_back(level.group);
    }
    state().pending.push_back(entry);
    return entry;
}

void layerNeedsLayout(std::weak_ptr<Layer> layer) {
    // A layer that is already gone opens no transaction.
    if (layer.expired()) return;
    ensureTransaction();
    state().needLayout.push_back(std::move(layer));
}

void layerNeedsDisplay(std::weak_ptr<Layer> layer) {
    if (layer.expired()) return;
    ensureTransaction();
    state().needDisplay.push_back(std::move(layer));
}

unsigned long commitCount() {
    // Number of outermost commits so far.
    return state().commits;
}

namespace {
// Bumped on each commit handover and each stop; relaxed ordering means the count orders no other
// memory.
std::atomic<std::uint64_t> lookChanges{0};
}

void lookChanged() {
    lookChanges.fetch_add(1, std::memory_order_relaxed);
}

std::uint64_t lookGeneration() {
    return lookChanges.load(std::memory_order_relaxed);
}

AnimationClock& AnimationClock::shared() {
    static AnimationClock clock;
    return clock;
}

void AnimationClock::add(std::shared_ptr<ClockEntry> entry) {
    entries_.push_back(std::move(entry));
    schedule();
}

void AnimationClock::removed(const std::shared_ptr<ClockEntry>& entry) {
    // A second removal, or one after the entry stopped, does nothing.
    if (!entry || entry->stopped || entry->removed) return;
    entry->removed = true;
    // Not committed yet: the commit hands it over, and its stop follows then.
    if (entry->committed) schedule();
}

namespace {

// True while the entry runs and its layer reaches root through superlayers without passing a
// hidden layer; root itself ends the walk whether hidden or not, and a freed layer gives false.
bool shownUnder(const ClockEntry& entry, const Layer& root) {
    if (entry.stopped) return false;
    const auto layer = entry.layer.lock();
    const Layer* at = layer.get();
    while (at != nullptr && at != &root && !at->isHidden()) at = at->superlayer();
    return at == &root;
}

// It changes opacity alone and repeats.
bool isPulse(const ClockEntry& entry) {
    // A repeat count of exactly 1 or less is not a pulse.
    return entry.animation->keyPath() == "opacity" && entry.animation->repeatCount() > 1;
}

}  // namespace

bool AnimationClock::animatesWithin(const Layer& root) const {
    // Animations awaiting commit count as animating under any root, since their layers are not
    // checked.
    if (!state().pending.empty()) return true;
    return std::any_of(entries_.begin(), entries_.end(), [&](const auto& e) { return shownUnder(*e, root); });
}

bool AnimationClock::onlyPulsesWithin(const Layer& root) const {
    if (!state().pending.empty()) return false;
    return std::all_of(entries_.begin(), entries_.end(),
                       [&](const auto& e) { return isPulse(*e) || !shownUnder(*e, root); });
}

std::optional<std::vector<std::shared_ptr<const Layer>>> AnimationClock::pulsingLayersWithin(
    const Layer& root) const {
    // Gives nullopt when a commit is pending or any shown animation under root is not a pulse;
    // otherwise the layers of the shown pulses, possibly none and possibly repeated.
    if (!state().pending.empty()) return std::nullopt;
    std::vector<std::shared_ptr<const Layer>> layers;
    for (const auto& entry : entries_) {
        if (!shownUnder(*entry, root)) continue;
        if (!isPulse(*entry)) return std::nullopt;
        if (auto layer = entry->layer.lock()) layers.push_back(std::move(layer));
    }
    return layers;
}

bool AnimationClock::hasFiniteAnimations() const {
    for (const auto& entry : entries_) {
        if (!entry->stopped && std::isfinite(entry->animation->activeDuration())) return true;
    }
    return !state().pending.empty();
}

void AnimationClock::completeLater(std::shared_ptr<CompletionGroup> group) {
    RunLoop::main().perform([group] {
        // fired keeps the completion from running twice.
        if (group->fired || group->pending != 0) return;
        group->fired = true;
        if (group->completion) group->completion();
    });
}

void AnimationClock::finishGroups(ClockEntry& entry, std::vector<std::shared_ptr<CompletionGroup>>& done) {
    // A group is due once its count reaches zero and its level is sealed; clearing the list keeps
    // a later stop of the same entry from counting down again.
    for (auto& group : entry.groups) {
        if (--group->pending == 0 && group->sealed && !group->fired) done.push_back(group);
    }
    entry.groups.clear();
}

void AnimationClock::process() {
    const double now = mediaTime();
    struct Delivery {
        std::shared_ptr<Animation> animation;
        bool start;
        bool finished;
    };
    std::vector<Delivery> deliveries;
    std::vector<std::shared_ptr<CompletionGroup>> done;
    // Iterates a copy, so entries added or removed by calls made inside the loop do not disturb
    // it; delegates and completions run only after the loop.
    for (const auto& entry : std::vector(entries_)) {
        if (entry->stopped) continue;
        auto layer = entry->layer.lock();
        // A removed entry or a freed layer stops the animation as unfinished.
        if (entry->removed || !layer) {
            entry->stopped = true;
            lookChanged();
            deliveries.push_back({entry->animation, false, false});
            finishGroups(*entry, done);
            continue;
        }
        const double begin = entry->animation->beginTime();
        // kTimeSlack lets a timer firing a hair early still count the time as reached; one pass
        // can deliver both the start and the finish of the same entry, in that order.
        if (!entry->started && begin <= now + kTimeSlack) {
            entry->started = true;
            deliveries.push_back({entry->animation, true, false});
        }
        const double end = begin + entry->animation->activeDuration();
        if (entry->started && std::isfinite(end) && end <= now + kTimeSlack) {
            entry->stopped = true;
            lookChanged();
            if (entry->animation->isRemovedOnCompletion()) layer->dropFinishedAnimation(entry.get());
            deliveries.push_back({entry->animation, false, true});
            finishGroups(*entry, done);
        }
    }
    std::erase_if(entries_, [](auto& e) { return e->stopped; });

    // Starts and stops reach delegates in entry order, after stopped entries are erased.
    for (const auto& d : deliveries) {
        auto delegate = d.animation->delegate();
        if (!delegate) continue;
        if (d.start) {
            delegate->animationDidStart(*d.animation);
        } else {
            delegate->animationDidStop(*d.animation, d.finished);
        }
    }
    // Completions run after every delegate call of this pass.
    for (auto& group : done) {
        if (group->fired) continue;
        group->fired = true;
        if (group->completion) group->completion();
    }
    schedule();
}

// Aims one timer at the earliest due time: an unstarted entry's begin or a started entry's end,
// and now for a removed or orphaned entry. Endless animations set no time, and an unchanged target
// keeps the running timer.
void AnimationClock::schedule() {
    const double now = mediaTime();
    double next = INFINITY;
    for (const auto& entry : entries_) {
        if (entry->stopped) continue;
        if (entry->removed || entry->layer.expired()) {
            next = now;
            break;
        }
        const double begin = entry->animation->beginTime();
        const double due = entry->started ? begin + entry->animation->activeDuration() : begin;
        if (std::isfinite(due)) next = std::min(next, due);
    }
    if (!std::isfinite(next)) {
        if (timer_) timer_->invalidate();
        timer_.reset();
        return;
    }
    if (timer_ && timer_->isValid() && timerDate_ == next) return;
    if (timer_) timer_->invalidate();
    const double delay = std::max(0.0, next - now);
    // The delay is capped at 1e9 s so the nanosecond count fits in long long, and rounded up to
    // whole nanoseconds.
    const auto nanoseconds =
        std::chrono::nanoseconds(static_cast<long long>(std::ceil(std::min(delay, 1e9) * 1e9)));
    timerDate_ = next;
    timer_ = RunLoop::main().performAfterDelay(
        std::chrono::duration_cast<Clock::duration>(nanoseconds), [this] { process(); }, nullptr,
        RunLoop::kCommonModes);
}

}  // namespace detail
}  // namespace platform::ui
