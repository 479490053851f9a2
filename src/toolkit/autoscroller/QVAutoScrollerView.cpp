/*
 * Runs an endless vertical scroll of row layers. reloadData lays out the slots the loop works on.
 * runAnimation moves each visible row one slot inside a single transaction, and that transaction's
 * completion calls updateLayers, which swaps the leaving row for the data source's next layer,
 * then calls runAnimation again. Each row keeps its slot as a layer value, so every step reads
 * positions from the layers themselves. The step counter and the alive_ token make stale
 * completions, and completions after destruction, do nothing.
 */
#include "toolkit/autoscroller/QVAutoScrollerView.h"

#include "platform/Assert.h"
#include "toolkit/animation/QVAnimationFactory.h"
#include "ui/Transaction.h"

#include <cmath>
#include <cstdio>
#include <string>

using platform::ui::BasicAnimation;
using platform::ui::FillMode;
using platform::ui::Transaction;

namespace {

constexpr const char* kScrollPositionY = "position.y";

void setSlot(platform::ui::Layer& layer, int slot) {
    layer.setValue(QVAutoScrollerView::kCurrentLayerPositionKey, static_cast<double>(slot));
}

}  // namespace

QVAutoScrollerView::QVAutoScrollerView(const platform::ui::Rect& frame) : View(frame) {}

QVAutoScrollerView::~QVAutoScrollerView() {
    delegate_ = nullptr;
}

int QVAutoScrollerView::slotOf(const Layer& layer) {
    const platform::ui::LayerValue value = layer.value(kCurrentLayerPositionKey);
    const auto* slot = std::get_if<double>(&value);
    return slot != nullptr ? static_cast<int>(*slot) : 0;
}

void QVAutoScrollerView::reloadData() {
    // A copy: removal changes the list.
    const std::vector<std::shared_ptr<Layer>> old = layer()->sublayers();
    for (const auto& row : old) {
        row->removeAllAnimations();
        row->removeFromSuperlayer();
    }
    const float height = delegate_ != nullptr ? delegate_->autoScrollerRowHeight(*this) : 0;
    const int rows = delegate_ != nullptr ? delegate_->autoScrollerNumberOfRow(*this) : 0;
    // A row height that is no positive number would ask for endless slots.
    const int m =
        height > 0 && std::isfinite(height) ? static_cast<int>(std::ceil(frame().height() / height)) + 1 : -1;
    // For a 300-point frame and 100-point rows, m = ceil(3) + 1 = 4: one slot more than fits, so
    // one row can wait past an edge.
    numberOfVisibleCells_ = m;
    toBeReplacedPosition_ = currentDataPosition_ = backward_ ? 1 : m - 1;
    visibleCells_.clear();
    if (m < 0 || rows < m) {
        char message[160];
        std::snprintf(message, sizeof message,
                      "Not enought cells (%d) for auto scroller. Minimum number of visible cells %d", rows,
                      m);
        QV_ASSERT(false, message);
    }
    Transaction::begin();
    Transaction::setDisableActions(true);
    for (int h = 0; h < rows; ++h) {
        std::shared_ptr<Layer> row = delegate_->autoScrollerLayerAtIndex(*this, h);
        row->setOpacity(0);
        if (h < m) {
            // Forward, row h takes slot h − 1, so with m = 4 the slots are −1, 0, 1 and 2; the
            // first row waits one row height above the top.
            setSlot(*row, backward_ ? h - 1 + m : h - 1);
            visibleCells_.push_back(row);
            layer()->addSublayer(row);
        } else {
            setSlot(*row, backward_ ? m - 1 : -1);
        }
    }
    Transaction::commit();
    rowHeight_ = height;
}

void QVAutoScrollerView::startAnimating() {
    animating_ = true;
    runAnimation();
}

void QVAutoScrollerView::stopAnimating() {
    animating_ = false;
    // Bumping the counter makes the pending completion's number stale, so it starts nothing even
    // if it still fires.
    ++step_;
    for (const auto& row : layer()->sublayers()) row->removeAllAnimations();
}

BasicAnimation QVAutoScrollerView::layerBasicAnimation(int from, int to, float duration) const {
    BasicAnimation move(kScrollPositionY);
    move.setFromValue(static_cast<double>(rowHeight_ * static_cast<float>(from)));
    move.setToValue(static_cast<double>(rowHeight_ * static_cast<float>(to)));
    move.setDuration(duration);
    // Kept after completion and filled forwards, the row holds its end value until the next step's
    // move replaces this one under the same key.
    move.setRemovedOnCompletion(false);
    move.setAutoreverses(false);
    move.setFillMode(FillMode::Forwards);
    move.setCumulative(false);
    return move;
}

void QVAutoScrollerView::runAnimation() {
    if (delegate_ == nullptr) return;
    const float d = delegate_->autoScrollerSpeed(*this);
    if (!animating_) return;
    const std::uint64_t step = ++step_;
    const int m = numberOfVisibleCells_;
    Transaction::begin();
    Transaction::setAnimationDuration(d);
    // The moves below are explicit; the model changes must not add implicit ones over them.
    Transaction::setDisableActions(true);
    // The loop goes on only for the latest step, only while animating and only while the view
    // lives. The weak pointer to alive_ expires when the view is destroyed, so the captured this
    // is never used after that.
    Transaction::setCompletionBlock([this, step, alive = std::weak_ptr<bool>(alive_)] {
        if (alive.expired() || step != step_ || !animating_) return;
        updateLayers();
        runAnimation();
    });
    for (const auto& row : visibleCells_) {
        const int a = slotOf(*row);
        int b = 0;
        int c = 0;
        // Forward, a row moves from a to a + 1, and one arriving at slot m − 1 is marked −1 (with
        // m = 4, 2 → 3 gives −1). Backward, a row moves from a to a − 1, and one whose new slot is
        // below 0 is marked m − 1.
        if (!backward_) {
            b = a + 1;
            c = b + 1 == m ? -1 : b;
        } else {
            b = a - 1;
            c = b < 0 ? m - 1 : b;
        }
        if (fadeEffect_) {
            const int fadeIn = backward_ ? m - 2 : 0;
            const int fadeOut = backward_ ? 0 : m - 2;
            if (b == fadeIn) QVAnimationFactory::addOpacityAnimationForLayerFromTo(*row, 0, 1, d, false);
            if (b == fadeOut) QVAnimationFactory::addOpacityAnimationForLayerFromTo(*row, 1, 0, d, false);
        }
        row->addAnimation(layerBasicAnimation(a, b, d), kScrollPositionY);
        // The model value matches the move's end, so when stopAnimating removes the animations the
        // row stays where this step would have left it.
        row->setValue(kScrollPositionY, static_cast<double>(rowHeight_ * static_cast<float>(b)));
        setSlot(*row, c);
    }
    Transaction::commit();
}

void QVAutoScrollerView::updateLayers() {
    if (delegate_ == nullptr || visibleCells_.empty()) return;
    const int rows = delegate_->autoScrollerNumberOfRow(*this);
    const int m = numberOfVisibleCells_;
    std::shared_ptr<Layer> entering = delegate_->autoScrollerLayerAtIndex(*this, currentDataPosition_);
    Transaction::begin();
    Transaction::setDisableActions(true);
    setSlot(*entering, backward_ ? m - 1 : -1);
    entering->setOpacity(backward_ ? 0 : 1);
    visibleCells_[toBeReplacedPosition_]->removeFromSuperlayer();
    layer()->addSublayer(entering);
    visibleCells_[toBeReplacedPosition_] = entering;
    Transaction::commit();
    const int count = static_cast<int>(visibleCells_.size());
    // Forward counts both cursors down, wrapping to the last data row and the last index; backward
    // counts them up, wrapping to 0.
    if (!backward_) {
        if (--currentDataPosition_ < 0) currentDataPosition_ = rows - 1;
        if (--toBeReplacedPosition_ < 0) toBeReplacedPosition_ = count - 1;
    } else {
        if (++currentDataPosition_ >= rows) currentDataPosition_ = 0;
        if (++toBeReplacedPosition_ >= count) toBeReplacedPosition_ = 0;
    }
}
