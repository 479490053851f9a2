// The wheel control: slices from a data source, turns and their messages, taps, pans and snaps, on
// virtual time with touches played into a real window.
#include "app/menu/QVWheelView.h"
#include "support/ui/UiTestSupport.h"
#include "ui/Render.h"
#include "ui/TouchSynthesizer.h"
#include "ui/Transaction.h"
#include "ui/Window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

using platform::ui::Point;
using platform::ui::Rect;

namespace {

// Slices at first + i × step (the step defaults to the slice angle), each a coloured sector-ish bar
// pointing left from the centre; every message is written down.
class RecordingWheel : public QVWheelDataProtocol, public QVWheelViewDelegate {
public:
    unsigned count = 10;
    double first = 0;
    double step = 0;       // 0: 360 / count
    bool stacked = false;  // every slice at first

    std::vector<std::string> log;

    std::shared_ptr<QVWheelSliceLayer> wheelViewSliceAtIndex(QVWheelView& wheel, int index) override {
        const double angle = stacked ? first : first + index * (step != 0 ? step : double(360 / count));
        auto slice = QVWheelSliceLayer::create(index, angle);
        const float side = wheel.bounds().width();
        slice->setAnchorPoint({1.0f, 0.5f});
        slice->setFrame({0, side / 2 - 10, side / 2, 20});
        slice->setBackgroundColor(platform::ui::Color::rgba(0.2f + 0.08f * index, 0.3f, 0.6f, 1));
        return slice;
    }
    unsigned numberOfSlicesInWheelView(QVWheelView&) override { return count; }

    void wheelViewDidSelectSliceAtIndex(QVWheelView&, int index) override { add("select", index); }
    void wheelViewSliceDidRichSelectionAngle(QVWheelView&, QVWheelSliceLayer& s) override {
        add("reach", s.index());
    }
    void wheelViewSliceDidHitSelectionAngle(QVWheelView&, QVWheelSliceLayer& s) override {
        add("hit", s.index());
    }
    void wheelViewSliceDidLeaveSelectionAngle(QVWheelView&, QVWheelSliceLayer& s) override {
        add("leave", s.index());
    }
    void wheelViewWillTurnToAngle(QVWheelView&, double angle) override { add("will", angle); }
    void wheelViewDidTurnToAngle(QVWheelView&, double angle) override { add("did", angle); }
    void wheelViewDidStartMovingWheelFromLocation(QVWheelView&, Point) override { log.push_back("start"); }
    void wheelViewDidEndMovingWheelFromLocation(QVWheelView&, Point) override { log.push_back("end"); }
    void wheelViewSliceComingIntoDeadZoneWithAngle(QVWheelView&, QVWheelSliceLayer& s, double) override {
        add("in", s.index());
    }
    void wheelViewSliceComingOutOfDeadZoneWithAngle(QVWheelView&, QVWheelSliceLayer& s, double) override {
        add("out", s.index());
    }
    void wheelViewDidReloadData(QVWheelView&) override { log.push_back("reloaded"); }

    // The messages of one kind, in order.
    std::vector<std::string> only(const std::string& kind) const {
        std::vector<std::string> out;
        for (const auto& line : log) {
            if (line.rfind(kind + " ", 0) == 0 || line == kind) out.push_back(line);
        }
        return out;
    }

private:
    void add(const char* what, double value) {
        std::string number = std::to_string(value);
        number.erase(number.find_last_not_of('0') + 1);
        if (number.back() == '.') number.pop_back();
        log.push_back(std::string(what) + " " + number);
    }
};

class WheelViewTest : public uitest::UiTest {
protected:
    // A 200 x 200 wheel selecting at selection, with a dead zone when given.
    QVWheelView& makeWheel(double selection, std::optional<std::pair<double, double>> deadZone = {}) {
        const Rect frame{0, 0, 200, 200};
        wheel_ = deadZone ? QVWheelView::create(frame, selection, deadZone->first, deadZone->second)
                          : QVWheelView::create(frame, selection);
        wheel_->setDataSource(&data_);
        wheel_->setDelegate(&data_);
        wheel_->reloadData();
        data_.log.clear();
        return *wheel_;
    }
    std::vector<double> angles() const {
        std::vector<double> out;
        for (int i = 0; i < wheel_->sliceCount(); ++i)
            out.push_back(wheel_->sliceLayerAtIndex(i)->rotationAngle());
        return out;
    }
    // The wheel as the root of a window, so touches reach it (window points are the wheel's).
    platform::ui::TouchSynthesizer touches() {
        if (!window_) window_ = std::make_unique<platform::ui::Window>(wheel_);
        return platform::ui::TouchSynthesizer(*window_);
    }
    // The point at angle degrees, radius points from the wheel's centre.
    static Point at(double degrees, float radius = 80) {
        const double r = degrees * M_PI / 180;
        return {static_cast<float>(100 - radius * std::cos(r)),
                static_cast<float>(100 - radius * std::sin(r))};
    }
    void TearDown() override {
        window_.reset();
        uitest::UiTest::TearDown();
    }

    RecordingWheel data_;
    std::shared_ptr<QVWheelView> wheel_;
    std::unique_ptr<platform::ui::Window> window_;
};

TEST_F(WheelViewTest, SliceAngleIsTheWholeShareOfTheCircle) {
    struct Case {
        unsigned count;
        double angle;
    } cases[] = {{10, 36}, {7, 51}, {1, 360}, {0, 0}};
    for (const auto& c : cases) {
        data_.count = c.count;
        auto& wheel = makeWheel(90);
        EXPECT_EQ(wheel.singleSliceAngle(), c.angle) << c.count;
        EXPECT_EQ(wheel.sliceCount(), static_cast<int>(c.count));
    }
}

TEST_F(WheelViewTest, AnglesAreReducedIntoOneTurn) {
    struct Case {
        double in, out;
    } cases[] = {{-360, 0}, {-18, 342}, {370, 10}, {720, 0}, {359.5, 359.5}, {-1e-15, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(QVReducedAngle(c.in), c.out) << c.in;
        EXPECT_EQ(QVWheelSliceLayer(0, c.in).rotationAngle(), c.out) << c.in;
    }

    // A turn past a whole circle, both ways.
    data_.count = 2;
    data_.first = 20;
    data_.step = 330;
    auto& wheel = makeWheel(90);
    ASSERT_EQ(angles(), (std::vector<double>{20, 350}));
    wheel.rotateWheelWithAngle(-370, -1);
    EXPECT_EQ(angles(), (std::vector<double>{10, 340}));
    EXPECT_EQ(wheel.wheelAngle(), 350);
    wheel.rotateWheelWithAngle(730, 0);
    EXPECT_EQ(angles(), (std::vector<double>{20, 350}));
    EXPECT_EQ(wheel.wheelAngle(), 0);
}

TEST_F(WheelViewTest, ASliceLeftAtTheSelectionAngleIsHitReachedAndSelected) {
    for (bool tapToSelect : {false, true}) {
        data_.first = 0;  // slices at 0, 36, 72, 108 ...
        auto& wheel = makeWheel(90);
        wheel.setTapToSelect(tapToSelect);
        EXPECT_EQ(wheel.selectedSliceIndex(), -1);

        // Sums of pan steps come within a hair of the angle: that counts, and the slice takes it.
        wheel.rotateWheelWithAngle(10, 0);
        wheel.rotateWheelWithAngle(7.9995, 0);
        std::vector<std::string> want = {"will 7.9995", "hit 2", "reach 2", "select 2", "did 7.9995"};
        if (tapToSelect) want.erase(want.begin() + 3);
        EXPECT_EQ(std::vector(data_.log.end() - static_cast<long>(want.size()), data_.log.end()), want);
        EXPECT_EQ(wheel.sliceLayerAtIndex(2)->rotationAngle(), 90);
        EXPECT_EQ(wheel.selectedSliceIndex(), 2);
        EXPECT_TRUE(wheel.sliceLayerAtIndex(2)->isSelected());

        // The next slice comes; the last one leaves.
        data_.log.clear();
        wheel.rotateWheelWithAngle(36, 0);
        EXPECT_EQ(data_.only("leave"), std::vector<std::string>{"leave 2"});
        EXPECT_EQ(data_.only("hit"), std::vector<std::string>{"hit 1"});
        EXPECT_EQ(data_.only("select"),
                  tapToSelect ? std::vector<std::string>{} : std::vector<std::string>{"select 1"});
        EXPECT_EQ(wheel.selectedSliceIndex(), 1);
    }
}

TEST_F(WheelViewTest, ReloadReportsTheSliceInTheSelectionWindow) {
    data_.first = 80;  // slice 0 within half a slice of 90
    makeWheel(90);     // clears the log after reloading
    wheel_->reloadData();
    EXPECT_EQ(data_.log, (std::vector<std::string>{"reach 0", "reloaded"}));
    EXPECT_EQ(wheel_->selectedSliceIndex(), 0);
    EXPECT_TRUE(wheel_->sliceLayerAtIndex(0)->isSelected());
    EXPECT_FALSE(wheel_->sliceLayerAtIndex(1)->isSelected());
}

// Each slice is updated once per turn; which way the walk goes depends on the fill mode and the turn's
// sign, and it starts from the selected slice (an unselected wheel starts somewhere, all the same).
TEST_F(WheelViewTest, TurnsUpdateSlicesInTheFillModesOrder) {
    const std::vector<std::string> forwardFrom5 = {"in 5", "in 6", "in 7", "in 8", "in 9",
                                                   "in 0", "in 1", "in 2", "in 3", "in 4"};
    const std::vector<std::string> backwardFrom5 = {"in 4", "in 3", "in 2", "in 1", "in 0",
                                                    "in 9", "in 8", "in 7", "in 6", "in 5"};
    const std::vector<std::string> forwardFrom3 = {"in 3", "in 4", "in 5", "in 6", "in 7",
                                                   "in 8", "in 9", "in 0", "in 1", "in 2"};
    struct Case {
        int fillMode;
        double angle;
        int selected;
        const std::vector<std::string>& order;
    } cases[] = {
        {0, 10, -1, backwardFrom5},  {0, -10, -1, forwardFrom5}, {1, 10, -1, forwardFrom5},
        {1, -10, -1, backwardFrom5}, {1, 10, 3, forwardFrom3},
    };
    for (const auto& c : cases) {
        // Every slice at 0, just outside a dead zone that is everything else; none near the selection.
        data_.stacked = true;
        auto& wheel = makeWheel(180, std::pair{0.0, 0.0});
        wheel.setFillMode(c.fillMode);
        wheel.setSelectedSliceIndex(c.selected);
        wheel.rotateWheelWithAngle(c.angle, 0);
        EXPECT_EQ(data_.only("in"), c.order) << c.fillMode << " " << c.angle << " " << c.selected;
        data_.log.clear();
        wheel.rotateWheelWithAngle(-c.angle, 0);
        EXPECT_EQ(data_.only("out").size(), 10u);
    }
}

TEST_F(WheelViewTest, TheWheelTurnsWithADampedSpringAndKeepsItsAngle) {
    auto& wheel = makeWheel(90);
    EXPECT_EQ(wheel.wheelAngle(), 0);
    wheel.rotateWheelWithAngle(-90, -1);  // a quarter of the 3 s half turn... doubled: 1.5 s
    const auto animation = std::dynamic_pointer_cast<const platform::ui::KeyframeAnimation>(
        wheel.wheelLayer()->animationForKey("transform.rotation.z"));
    ASSERT_TRUE(animation);
    EXPECT_DOUBLE_EQ(animation->duration(), 1.5);
    EXPECT_EQ(animation->fillMode(), platform::ui::FillMode::Forwards);
    EXPECT_FALSE(animation->isRemovedOnCompletion());
    ASSERT_EQ(animation->values().size(), 7u);  // five steps between the ends
    EXPECT_EQ(std::get<double>(animation->values().front()), 0);
    // It overshoots the target and settles on it (the target is not reduced: the turn goes backwards).
    double lowest = 0;
    for (const auto& v : animation->values()) lowest = std::min(lowest, std::get<double>(v));
    EXPECT_LT(lowest, -M_PI / 2);
    EXPECT_NEAR(std::get<double>(animation->values().back()), -M_PI / 2, 0.01);
    EXPECT_EQ(wheel.wheelAngle(), 270);
    EXPECT_NEAR(std::get<double>(wheel.wheelLayer()->value("transform.rotation.z")), 1.5 * M_PI, 1e-9);
}

TEST_F(WheelViewTest, AngleOfALocationGrowsClockwiseFromTheLeft) {
    auto& wheel = makeWheel(90);
    struct Case {
        Point point;
        double angle;
    } cases[] = {{{20, 100}, 0},    {{20, 20}, 45},    {{100, 20}, 90},   {{180, 20}, 135},
                 {{180, 100}, 180}, {{180, 180}, 225}, {{100, 180}, 270}, {{20, 180}, 315}};
    for (const auto& c : cases) {
        ASSERT_TRUE(wheel.angleFromLocation(c.point));
        EXPECT_NEAR(*wheel.angleFromLocation(c.point), c.angle, 1e-4) << c.point.x << "," << c.point.y;
    }
    EXPECT_FALSE(wheel.angleFromLocation({100, 100}));
}

TEST_F(WheelViewTest, ATapTurnsTheTappedSliceToTheSelectionAngle) {
    data_.first = 18;  // slices at 18, 54, ... 342, as the menu's icon wheel in portrait
    // The slice at 342 covers 324 to 360, and the one at 18 from 0 across to 36.
    struct Case {
        double tapAt;
        std::vector<std::string> log;
    } cases[] = {
        {350, {"will -72"}},  // 342 turns the short way to 270
        {5, {"will -108"}},   // 18
        {90, {}},             // in the forbidden zone
        {200, {"will 72"}},   // 198
    };
    for (const auto& c : cases) {
        makeWheel(270, std::pair{53.0, 127.0});
        wheel_->setForbiddenInteractionZoneStart(36);
        wheel_->setForbiddenInteractionZoneEnd(144);
        wheel_->setTapToSelect(true);
        window_.reset();
        touches().tap(at(c.tapAt));
        EXPECT_EQ(data_.only("will"), c.log) << c.tapAt;
    }

    // The last tap left slice 5 at the selection angle: a tap there selects it with tap-to-select, and
    // turns nothing.
    data_.log.clear();
    touches().tap(at(270));
    EXPECT_EQ(data_.log, std::vector<std::string>{"select 5"});
    wheel_->setTapToSelect(false);
    touches().tap(at(270));
    EXPECT_EQ(data_.log, std::vector<std::string>{"select 5"});
}

TEST_F(WheelViewTest, TapsOnAWheelWithoutADeadZoneDoNothing) {
    data_.first = 18;
    makeWheel(270);
    wheel_->setTapToSelect(true);
    for (double angle : {0.0, 198.0, 270.0}) touches().tap(at(angle));
    touches().tap({100, 100});
    EXPECT_TRUE(data_.log.empty());
}

TEST_F(WheelViewTest, APanTurnsTheWheelAndSnapsOntoTheNearestSlice) {
    data_.first = 18;
    auto& wheel = makeWheel(270, std::pair{53.0, 127.0});
    wheel.setFirstSliceInitAngle(18);
    // About half a slice clockwise, along the rim below the centre (from 250 to 270 degrees).
    touches().pan(at(250), at(272), 0.3);
    ASSERT_FALSE(data_.log.empty());
    EXPECT_EQ(data_.log.front(), "start");
    EXPECT_FALSE(wheel.isMoving());
    const auto end = std::find(data_.log.begin(), data_.log.end(), "end");
    ASSERT_NE(end, data_.log.end());
    // After the end comes one snap turn over 1.5 s, which leaves a slice exactly at 270.
    EXPECT_EQ(std::count_if(end, data_.log.end(), [](auto& l) { return l.rfind("will", 0) == 0; }), 1);
    EXPECT_DOUBLE_EQ(wheel.wheelLayer()->animationForKey("transform.rotation.z")->duration(), 1.5);
    EXPECT_NE(std::find(end, data_.log.end(), "hit 7"), data_.log.end());
    EXPECT_EQ(wheel.sliceLayerAtIndex(7)->rotationAngle(), 270);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(std::fmod(wheel.sliceLayerAtIndex(i)->rotationAngle() - 18, 36), 0);
}

TEST_F(WheelViewTest, APanEndingAwayFromEverySliceSnapsByNothing) {
    data_.count = 4;  // slices at 0, 90, 180, 270
    auto& wheel = makeWheel(90);
    touches().pan(at(0), at(45), 0.3);
    const auto end = std::find(data_.log.begin(), data_.log.end(), "end");
    ASSERT_NE(end, data_.log.end());
    std::vector<std::string> turns;
    std::copy_if(end + 1, data_.log.end(), std::back_inserter(turns),
                 [](const std::string& line) { return line.starts_with("will") || line.starts_with("did"); });
    EXPECT_EQ(turns, (std::vector<std::string>{"will 0", "did 0"}));
    EXPECT_DOUBLE_EQ(wheel.wheelLayer()->animationForKey("transform.rotation.z")->duration(), 1.5);
}

TEST_F(WheelViewTest, WithoutSlicesNothingTurnsOrSelects) {
    data_.count = 0;
    auto& wheel = makeWheel(270, std::pair{53.0, 127.0});
    touches().tap(at(0));
    touches().pan(at(0), at(60), 0.3);
    EXPECT_EQ(data_.only("select"), std::vector<std::string>{});
    EXPECT_EQ(wheel.selectedSliceIndex(), -1);
    EXPECT_EQ(data_.only("hit"), std::vector<std::string>{});
    EXPECT_EQ(data_.only("reach"), std::vector<std::string>{});
}

TEST_F(WheelViewTest, DisablingInteractionTakesTheGesturesOffForGood) {
    data_.first = 18;
    auto& wheel = makeWheel(270, std::pair{53.0, 127.0});
    wheel.setUserInteractionEnabled(false);
    EXPECT_TRUE(wheel.gestureRecognizers().empty());
    wheel.setUserInteractionEnabled(true);
    EXPECT_TRUE(wheel.gestureRecognizers().empty());
    touches().tap(at(0));
    EXPECT_TRUE(data_.log.empty());
}

// On screen the slices stand at their own angles: the wheel layer carries the turns, also across a
// reload made after turning.
TEST_F(WheelViewTest, SlicesAreDrawnAtTheirAngles) {
    data_.count = 4;  // bars pointing left, up, right, down
    auto& wheel = makeWheel(90);
    wheel.rotateWheelWithAngle(30, 0.5);
    wheel.reloadData();  // back at 0, 90, 180, 270 while the wheel layer stays turned by 30
    wheel.rotateWheelWithAngle(45, 0.5);
    platform::ui::Transaction::flush();
    runFor(1);
    const auto picture = platform::ui::render(*wheel.layer(), platform::ui::mediaTime(), 1);
    picture.writePNG(uitest::outputPath("wheel-turned-45.png"));
    const auto barAt = [&](double degrees) {
        const Point p = at(degrees, 60);
        return picture.pixel(static_cast<int>(p.x), static_cast<int>(p.y)).a > 200;
    };
    for (double degrees : {45, 135, 225, 315}) EXPECT_TRUE(barAt(degrees)) << degrees;
    for (double degrees : {0, 90, 180, 270}) EXPECT_FALSE(barAt(degrees)) << degrees;
}

}  // namespace
