// Transactions group layer changes: what changes in one becomes visible together, and the animations
// it adds begin at its commit time. They nest (settings of an inner one win, unset ones come from the
// outer); changes made outside any open one go to an implicit transaction committed at the end of the
// main run-loop pass (or by flush). Committing lays out and displays the layers that asked for it.
// Changing opacity, position, bounds, transform, backgroundColor or cornerRadius of a layer that is
// not a view's own animates implicitly with the transaction's duration, unless actions are disabled.
// Main thread only.
#pragma once

#include "ui/Animation.h"

#include <functional>
#include <optional>

namespace platform::ui {

class Transaction {
public:
    static void begin();
    // Commits the innermost explicit transaction (QV_ASSERT when there is none).
    static void commit();
    // Commits the implicit transaction now, when no explicit one is open.
    static void flush();

    // Duration of the implicit animations (0.25 s unless set; 0 also means 0.25 s).
    static double animationDuration();
    static void setAnimationDuration(double seconds);
    static bool disableActions();
    static void setDisableActions(bool disable);
    // Easing of the implicit animations (the default curve unless set).
    static TimingFunction animationTimingFunction();
    static void setAnimationTimingFunction(TimingFunction timing);
    // Seconds after the commit that the animations added in this transaction begin (0 unless set);
    // view animation blocks with a delay use it.
    static double animationDelay();
    static void setAnimationDelay(double seconds);
    // Runs on the main run loop once every animation added afterwards in this transaction has
    // finished or been removed; at the next pass after the commit when there is none.
    static void setCompletionBlock(std::function<void()> completion);
};

}  // namespace platform::ui
