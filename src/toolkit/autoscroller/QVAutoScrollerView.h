// A column of layers that scrolls vertically without end: each step moves every row one row height
// (down the screen, or up when backward), the row that leaves one edge is taken out and the data
// source's next layer enters at the other. A step is one transaction whose completion recycles and
// starts the next step, so the loop needs no timer and runs while animating. The data source gives
// the row layers, the row height and the seconds a step lasts, which it may change between steps.
// Main thread only.
#pragma once

#include "ui/Animation.h"
#include "ui/Layer.h"
#include "ui/View.h"

#include <cstdint>
#include <memory>
#include <vector>

class QVAutoScrollerView;

class QVAutoScrollerDataSource {
public:
    virtual ~QVAutoScrollerDataSource() = default;
    virtual float autoScrollerRowHeight(QVAutoScrollerView& scroller) = 0;
    virtual int autoScrollerNumberOfRow(QVAutoScrollerView& scroller) = 0;
    virtual std::shared_ptr<platform::ui::Layer> autoScrollerLayerAtIndex(QVAutoScrollerView& scroller,
                                                                          int index) = 0;
    // Seconds of one step.
    virtual float autoScrollerSpeed(QVAutoScrollerView& scroller) = 0;
};

class QVAutoScrollerView : public platform::ui::View {
public:
    using Layer = platform::ui::Layer;

    // The layer key under which a row keeps its slot (a number): slot k stands at y = rowHeight x k.
    static constexpr const char* kCurrentLayerPositionKey = "currentLayerPositionKey";

    static std::shared_ptr<QVAutoScrollerView> create(const platform::ui::Rect& frame = {}) {
        return std::make_shared<QVAutoScrollerView>(frame);
    }
    explicit QVAutoScrollerView(const platform::ui::Rect& frame = {});
    ~QVAutoScrollerView() override;

    // Takes every row out and builds the slots again from the data source: ceil(height / row height)
    // + 1 of them, every row transparent. A data source with fewer rows, or a row height that is not
    // a positive number, is a programming error (assertion). Does not stop a running loop.
    void reloadData();
    void startAnimating();
    // Ends the running step at once, its rows where the step would have left them; no further step.
    void stopAnimating();
    // One step (nothing while not animating).
    void runAnimation();
    // After a step: the row that left is replaced by the data source's next layer.
    void updateLayers();
    // The move of one row from slot from to slot to, held at its end.
    platform::ui::BasicAnimation layerBasicAnimation(int from, int to, float duration) const;

    QVAutoScrollerDataSource* delegate() const { return delegate_; }
    void setDelegate(QVAutoScrollerDataSource* delegate) { delegate_ = delegate; }
    const std::vector<std::shared_ptr<Layer>>& visibleCells() const { return visibleCells_; }
    bool backward() const { return backward_; }
    void setBackward(bool backward) { backward_ = backward; }
    bool fadeEffect() const { return fadeEffect_; }
    void setFadeEffect(bool fade) { fadeEffect_ = fade; }
    bool animating() const { return animating_; }

    int numberOfVisibleCells() const { return numberOfVisibleCells_; }
    int currentDataPosition() const { return currentDataPosition_; }
    int toBeReplacedPosition() const { return toBeReplacedPosition_; }
    float rowHeight() const { return rowHeight_; }
    // The slot a row layer holds.
    static int slotOf(const Layer& layer);

private:
    QVAutoScrollerDataSource* delegate_ = nullptr;  // not owned; must outlive a running loop
    std::vector<std::shared_ptr<Layer>> visibleCells_;
    int numberOfVisibleCells_ = 0;
    int currentDataPosition_ = 0;   // the data source's row that enters next
    int toBeReplacedPosition_ = 0;  // the index in visibleCells_ of the row that leaves next
    float rowHeight_ = 0;
    bool animating_ = false;
    bool backward_ = false;  // false: rows move down the screen
    bool fadeEffect_ = false;
    // Each started step has its number; a completion of any other step (one removed by stopAnimating,
    // or left over when the loop was stopped and started again) starts nothing.
    std::uint64_t step_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
