// The animation clock (internal to the UI layer): takes the animations a transaction commits, and from
// the main run loop, at their times, tells delegates they started and stopped, drops finished
// animations from their layers and runs transaction completions. Also the transaction bookkeeping the
// layers call into.
#pragma once

#include "platform/RunLoop.h"
#include "ui/Animation.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace platform::ui {

class Layer;

namespace detail {

// The animations a transaction's completion waits for.
struct CompletionGroup {
    int pending = 0;      // animations added and not yet stopped
    bool sealed = false;  // its transaction has committed
    bool fired = false;
    std::function<void()> completion;
};

// One animation on one layer, from its addition to the delivery of its stop.
struct ClockEntry {
    std::weak_ptr<Layer> layer;
    std::shared_ptr<Animation> animation;
    std::vector<std::shared_ptr<CompletionGroup>> groups;
    double delay = 0;        // seconds after the commit it begins (when it has no begin time of its own)
    bool committed = false;  // its begin time is known and it shows
    bool started = false;    // start delivered
    bool stopped = false;    // stop delivered or due
    bool removed = false;    // taken off before its end
};

class AnimationClock {
public:
    static AnimationClock& shared();
    void add(std::shared_ptr<ClockEntry> entry);
    void removed(const std::shared_ptr<ClockEntry>& entry);
    // Whether an animation that ends (not one repeating for ever) is still to start or stop.
    bool hasFiniteAnimations() const;
    // Whether an animation runs, or waits for its commit, on a layer shown under root (no hidden
    // layer between): what root shows may change with the time alone.
    bool animatesWithin(const Layer& root) const;
    // Whether every animation that runs under root (as above) is a pulse: it changes opacity alone and
    // repeats, so that only how strongly some layers show changes, over and over, with the time. A
    // fade that runs once is a movement the eye follows.
    bool onlyPulsesWithin(const Layer& root) const;
    // When every animation that runs under root (as above) is a pulse, the layers shown there that
    // pulse (none when nothing animates); nullopt otherwise. Main thread only.
    std::optional<std::vector<std::shared_ptr<const Layer>>> pulsingLayersWithin(const Layer& root) const;
    // Completions of groups that finished with nothing pending, at the next pass.
    void completeLater(std::shared_ptr<CompletionGroup> group);

private:
    void process();
    void schedule();
    static void finishGroups(ClockEntry& entry, std::vector<std::shared_ptr<CompletionGroup>>& done);

    std::vector<std::shared_ptr<ClockEntry>> entries_;
    std::shared_ptr<Timer> timer_;
    double timerDate_ = 0;
};

// Called by layers: an animation added (joins the open transaction), layers to lay out or display at
// the commit, and the number of commits so far.
std::shared_ptr<ClockEntry> registerAnimation(std::weak_ptr<Layer> layer,
                                              std::shared_ptr<Animation> animation);
void layerNeedsLayout(std::weak_ptr<Layer> layer);
void layerNeedsDisplay(std::weak_ptr<Layer> layer);
unsigned long commitCount();
// Changes of any layer's look so far (Layer.h's lookChanged(), any thread): a window whose count and
// animations stand still shows the same frame.
std::uint64_t lookGeneration();
// True while a view animation block is open (present/ViewAnimation.h).
bool viewAnimationsOpen();

}  // namespace detail
}  // namespace platform::ui
