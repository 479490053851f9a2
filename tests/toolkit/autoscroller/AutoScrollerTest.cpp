// The auto-scrolling column under virtual time: its slots and the assertion on too few rows, the
// order in which rows move and are recycled in both directions, fades, a new speed taken at the next
// step, and stopping (also stopping and starting again) in the middle of a step.
#include "platform/Assert.h"
#include "support/ui/UiTestSupport.h"
#include "toolkit/autoscroller/QVAutoScrollerView.h"
#include "ui/Transaction.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

using platform::ui::Layer;

namespace {

class Rows : public QVAutoScrollerDataSource {
public:
    explicit Rows(int count, float height = 20) : height(height) {
        for (int i = 0; i < count; ++i) {
            layers.push_back(Layer::create());
            layers.back()->setName(std::to_string(i));
            layers.back()->setFrame({0, 0, 100, height});
        }
    }
    float autoScrollerRowHeight(QVAutoScrollerView&) override { return height; }
    int autoScrollerNumberOfRow(QVAutoScrollerView&) override { return static_cast<int>(layers.size()); }
    std::shared_ptr<Layer> autoScrollerLayerAtIndex(QVAutoScrollerView&, int index) override {
        return layers.at(static_cast<size_t>(index));
    }
    float autoScrollerSpeed(QVAutoScrollerView&) override { return speed; }

    float height;
    float speed = 0.5f;
    std::vector<std::shared_ptr<Layer>> layers;
};

class AutoScroller : public uitest::UiTest {
protected:
    std::shared_ptr<QVAutoScrollerView> scroller(Rows& rows, bool backward = false) {
        auto view = QVAutoScrollerView::create({0, 0, 100, 100});
        view->setDelegate(&rows);
        view->setBackward(backward);
        view->reloadData();
        return view;
    }
    static std::vector<int> slots(const QVAutoScrollerView& view) {
        std::vector<int> out;
        for (const auto& row : view.visibleCells()) out.push_back(QVAutoScrollerView::slotOf(*row));
        return out;
    }
    static double number(const Layer& layer, const char* key, double time) {
        return std::get<double>(layer.presentationValue(key, time));
    }
};

TEST_F(AutoScroller, SlotsFollowTheHeightAndTooFewRowsFail) {
    Rows six(6);
    auto view = scroller(six);
    EXPECT_EQ(view->numberOfVisibleCells(), 6);
    EXPECT_EQ(view->visibleCells().size(), 6u);
    EXPECT_EQ(view->layer()->sublayers().size(), 6u);
    for (const auto& row : six.layers) EXPECT_EQ(row->opacity(), 0);

    Rows five(5);
    auto failing = QVAutoScrollerView::create({0, 0, 100, 100});
    failing->setDelegate(&five);
    try {
        failing->reloadData();
        FAIL() << "five rows filled six slots";
    } catch (const platform::AssertionFailure& failure) {
        EXPECT_EQ(failure.message(),
                  "Not enought cells (5) for auto scroller. Minimum number of visible cells 6");
    }
    // A row height that is no positive number would need endless slots.
    for (float height : {0.0f, -20.0f, NAN}) {
        Rows odd(50, height);
        failing->setDelegate(&odd);
        EXPECT_THROW(failing->reloadData(), platform::AssertionFailure) << height;
    }
}

TEST_F(AutoScroller, StepsMoveEveryRowAndRecycleTheOneThatLeft) {
    struct Step {
        std::vector<int> slots;  // once the step has started
        int current;             // the data row that enters next
        int replaced;            // the visible index that leaves next
    };
    struct Case {
        bool backward;
        std::vector<int> initial;
        int current;
        Step steps[3];
        float enteringOpacity;
    };
    const Case cases[] = {
        {false,
         {-1, 0, 1, 2, 3, 4},
         5,
         {{{0, 1, 2, 3, 4, -1}, 4, 4}, {{1, 2, 3, 4, -1, 0}, 3, 3}, {{2, 3, 4, -1, 0, 1}, 2, 2}},
         1},
        {true,
         {5, 6, 7, 8, 9, 10},
         1,
         {{{4, 5, 6, 7, 8, 9}, 2, 2}, {{3, 4, 5, 6, 7, 8}, 3, 3}, {{2, 3, 4, 5, 6, 7}, 4, 4}},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.backward ? "up" : "down");
        Rows rows(8);
        auto view = scroller(rows, c.backward);
        EXPECT_EQ(slots(*view), c.initial);
        EXPECT_EQ(view->currentDataPosition(), c.current);
        EXPECT_EQ(view->toBeReplacedPosition(), c.current);
        view->startAnimating();
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE("step " + std::to_string(i + 1));
            const int entering = view->currentDataPosition();
            // Every row's model stands one row further on, a move from its old place leads it there.
            for (size_t k = 0; k < view->visibleCells().size(); ++k) {
                const Layer& row = *view->visibleCells()[k];
                const double to = std::get<double>(row.value("position.y"));
                const auto move = std::dynamic_pointer_cast<const platform::ui::BasicAnimation>(
                    row.animationForKey("position.y"));
                ASSERT_TRUE(move);
                EXPECT_EQ(std::get<double>(*move->toValue()), to);
                EXPECT_EQ(std::get<double>(*move->fromValue()), to + (c.backward ? 20 : -20));
                EXPECT_EQ(move->duration(), 0.5);
            }
            // Each row keeps the slot it goes on from; the one that left is already at the far edge.
            EXPECT_EQ(slots(*view), c.steps[i].slots);
            runFor(0.5);
            EXPECT_EQ(view->currentDataPosition(), c.steps[i].current);
            EXPECT_EQ(view->toBeReplacedPosition(), c.steps[i].replaced);
            EXPECT_EQ(rows.layers[static_cast<size_t>(entering)]->opacity(), c.enteringOpacity);
            EXPECT_EQ(rows.layers[static_cast<size_t>(entering)]->superlayer(), view->layer().get());
        }
        view->stopAnimating();
    }
}

TEST_F(AutoScroller, RowsFadeInAtTheFirstSlotAndOutBeforeTheLast) {
    for (bool backward : {false, true}) {
        SCOPED_TRACE(backward ? "up" : "down");
        Rows rows(8);
        auto view = scroller(rows, backward);
        view->setFadeEffect(true);
        view->startAnimating();
        platform::ui::Transaction::flush();
        const double start = platform::ui::mediaTime();
        for (const auto& row : view->visibleCells()) {
            const double b = std::get<double>(row->value("position.y")) / 20;
            const bool fadesIn = b == (backward ? 4 : 0);
            const bool fadesOut = b == (backward ? 0 : 4);
            if (!fadesIn && !fadesOut) {
                EXPECT_FALSE(row->animationForKey("opacity")) << b;
                continue;
            }
            EXPECT_NEAR(number(*row, "opacity", start), fadesIn ? 0 : 1, 1e-6) << b;
            EXPECT_NEAR(number(*row, "opacity", start + 0.25), 0.5, 1e-6) << b;
            EXPECT_NEAR(number(*row, "opacity", start + 0.6), fadesIn ? 1 : 0, 1e-6) << b;
        }
        view->stopAnimating();
    }
}

TEST_F(AutoScroller, ANewSpeedIsTakenAtTheNextStep) {
    Rows rows(8);
    auto view = scroller(rows);
    view->startAnimating();
    runFor(0.2);
    rows.speed = 0.2f;
    const auto& row = *view->visibleCells()[0];
    EXPECT_EQ(row.animationForKey("position.y")->duration(), 0.5);  // the running step keeps its own
    runFor(0.31);
    EXPECT_EQ(view->currentDataPosition(), 4);
    EXPECT_NEAR(view->visibleCells()[0]->animationForKey("position.y")->duration(), 0.2, 1e-6);
    runFor(0.2 * 5);
    EXPECT_EQ(view->currentDataPosition(), 7);  // five more steps: 3, 2, 1, 0, then round to the last row
    view->stopAnimating();
}

TEST_F(AutoScroller, StoppingInAStepLeavesTheRowsWhereTheStepPutThemAndStartsNoOther) {
    Rows rows(8);
    auto view = scroller(rows);
    view->startAnimating();
    runFor(0.25);
    view->stopAnimating();
    EXPECT_FALSE(view->animating());
    for (const auto& row : view->visibleCells()) {
        EXPECT_TRUE(row->animationKeys().empty());
        const double y = std::get<double>(row->value("position.y"));
        EXPECT_EQ(number(*row, "position.y", platform::ui::mediaTime()), y);  // the end of the step
    }
    const std::vector<int> stopped = slots(*view);
    runFor(2);
    EXPECT_EQ(slots(*view), stopped);
    EXPECT_EQ(view->currentDataPosition(), 5);  // not recycled

    // Stopped and started again in one go (as a new layout does), one chain of steps runs, not two.
    view->startAnimating();
    runFor(0.25);
    view->stopAnimating();
    view->startAnimating();
    runFor(0.5 * 3 + 0.01);
    EXPECT_EQ(view->currentDataPosition(), 2);
    view->stopAnimating();
}

}  // namespace
