// The digits picker in a window on the virtual clock: it opens on the stored number with that row
// highlighted (the nearest row for a number out of range), the highlight follows the wheel (turned or
// a row tapped), Done tells the row and Cancel only the dismissal; and the picture, shaded but for the
// window round the middle.
#include "app/settings/QVDecimalsView.h"
#include "model/services/QVPreferenceKeys.h"
#include "platform/UserDefaults.h"
#include "startup/Program.h"
#include "support/TempHome.h"
#include "support/ui/UiTestSupport.h"
#include "toolkit/visuals/QVAppVisuals.h"
#include "ui/Render.h"
#include "ui/TouchSynthesizer.h"
#include "ui/Transaction.h"
#include "ui/Window.h"
#include "ui/controls/Label.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace platform::ui;

namespace {

struct RecordingDelegate : QVDecimalsProtocol {
    std::vector<std::string> log;
    void didSelectDecimals(int decimals) override { log.push_back("select " + std::to_string(decimals)); }
    void didDismissDecimalsComponent() override { log.push_back("dismiss"); }
};

class DecimalsViewTest : public uitest::UiTest {
protected:
    void TearDown() override {
        window_.reset();
        uitest::UiTest::TearDown();
    }

    // The picker as the settings sheet shows it, at the bottom of a phone's screen, with the stored
    // number of digits.
    QVDecimalsView& open(std::int64_t digits) {
        platform::UserDefaults::standardUserDefaults().setInteger(digits, kQVNumberOfDigitsKey);
        window_.reset();
        auto root = View::create({0, 0, 320, 480});
        root->setBackgroundColor(Color::white(0.12f));
        view_ = QVDecimalsView::create({0, 220, 320, 260});
        view_->setDelegate(&delegate_);
        root->addSubview(view_);
        window_ = std::make_unique<Window>(root);
        Transaction::flush();
        runFor(1);  // the wheel turns to the stored row
        return *view_;
    }
    // Whether the row's view carries the highlight.
    bool highlighted(int row) {
        Transaction::flush();
        auto* label = dynamic_cast<Label*>(view_->decimalPickerView().viewForRow(row, 0));
        if (!label) return false;
        return label->backgroundColor() == QVAppVisuals::preferencesDecimalsSelectedLabelBgColor();
    }
    // The middle of a toolbar item's button, in the window.
    Point itemCenter(size_t index) {
        auto& toolbar = view_->toolbar();
        View* button = toolbar.viewForItem(*toolbar.items().at(index));
        EXPECT_NE(button, nullptr);
        if (!button) return {};
        return button->convertPointTo(button->bounds().center(), nullptr);
    }

    testsupport::TempHome home_;
    programs::Program program_{"apptest", {.preferences = true, .mainLoop = true}};
    RecordingDelegate delegate_;
    std::shared_ptr<QVDecimalsView> view_;
    std::unique_ptr<Window> window_;
};

}  // namespace

TEST_F(DecimalsViewTest, OpensOnTheStoredRowHighlightedAndTheHighlightFollowsTheWheel) {
    auto& view = open(2);
    auto& picker = view.decimalPickerView();
    ASSERT_EQ(picker.numberOfRows(0), 16);
    EXPECT_EQ(picker.selectedRow(0), 2);
    EXPECT_TRUE(highlighted(2));
    EXPECT_FALSE(highlighted(1));
    EXPECT_FALSE(highlighted(3));
    auto* label = dynamic_cast<Label*>(picker.viewForRow(2, 0));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), "2");

    // A slow drag up by a row: the wheel rests on 3 and the highlight moves with it.
    TouchSynthesizer fingers(*window_);
    const Point start{160, 220 + 50 + 150};
    fingers.down(1, start);
    for (int i = 1; i <= 20; ++i) {
        fingers.wait(1.0 / 30);
        fingers.move(1, {start.x, start.y - 2.0f * static_cast<float>(i)});
    }
    fingers.wait(0.3);
    fingers.up(1, {start.x, start.y - 40});
    runFor(2);
    EXPECT_EQ(picker.selectedRow(0), 3);
    EXPECT_TRUE(highlighted(3));
    EXPECT_FALSE(highlighted(2));
    EXPECT_TRUE(delegate_.log.empty()) << "turning the wheel chooses nothing yet";
}

// A tap on a row chooses it, as on a phone: the wheel turns to it and the highlight follows; Done then
// tells the row tapped.
TEST_F(DecimalsViewTest, ATapOnARowChoosesIt) {
    auto& view = open(2);
    TouchSynthesizer fingers(*window_);
    const float middle = 220 + 50 + 8 + 100;  // the middle row's centre, in the window
    fingers.tap({160, middle + 2 * 40});
    runFor(1);
    EXPECT_EQ(view.decimalPickerView().selectedRow(0), 4);
    EXPECT_TRUE(highlighted(4));
    EXPECT_FALSE(highlighted(2));
    fingers.tap({160, middle - 40});
    runFor(1);
    EXPECT_EQ(view.decimalPickerView().selectedRow(0), 3);
    EXPECT_TRUE(highlighted(3));
    EXPECT_TRUE(delegate_.log.empty()) << "a tap chooses the row; Done tells it";
    fingers.tap(itemCenter(2));
    runFor(0.5);
    EXPECT_EQ(delegate_.log, (std::vector<std::string>{"select 3"}));
}

// A number no screen stores reads as the default, 2 digits.
TEST_F(DecimalsViewTest, AStoredNumberOutsideTheWheelOpensOnTheDefaultRow) {
    platform::UserDefaults::standardUserDefaults().registerDefaults({{kQVNumberOfDigitsKey, 2}});
    platform::UserDefaults::standardUserDefaults().registerRange(kQVNumberOfDigitsKey, 0, 15);
    const struct {
        std::int64_t stored;
        int row;
    } cases[] = {{0, 0}, {15, 15}, {-3, 2}, {16, 2}, {1LL << 40, 2}, {-(1LL << 40), 2}};
    for (const auto& c : cases) {
        auto& view = open(c.stored);
        EXPECT_EQ(view.decimalPickerView().selectedRow(0), c.row) << c.stored;
        EXPECT_TRUE(highlighted(c.row)) << c.stored;
    }
}

TEST_F(DecimalsViewTest, DoneTellsTheRowAndCancelOnlyTheDismissal) {
    auto& view = open(15);
    TouchSynthesizer fingers(*window_);
    fingers.tap(itemCenter(2));  // Done
    runFor(0.5);
    EXPECT_EQ(delegate_.log, (std::vector<std::string>{"select 15"}));

    delegate_.log.clear();
    fingers.tap(itemCenter(0));  // Cancel
    runFor(0.5);
    EXPECT_EQ(delegate_.log, (std::vector<std::string>{"dismiss"}));
    EXPECT_EQ(platform::UserDefaults::standardUserDefaults().integerForKey(kQVNumberOfDigitsKey), 15)
        << "the picker writes nothing; the settings screen does";
    EXPECT_EQ(view.toolbar().items().size(), 4U);
}

TEST_F(DecimalsViewTest, TheShadeLeavesOnlyTheWindowRoundTheMiddleRow) {
    open(4);
    const Bitmap picture = window_->snapshot();
    picture.writePNG(uitest::outputPath("decimals-view.png"));
    // In the picker's space the window is (130, 20) to (190, 196); the picker sits at y 270.
    const auto brightness = [&](float x, float y) {
        const Rgba c = picture.pixel(static_cast<int>(x), static_cast<int>(270 + y));
        return (c.r + c.g + c.b) / 3;
    };
    EXPECT_GT(brightness(140, 60), 150) << "the wheel shows through the window (beside the digit)";
    EXPECT_LT(brightness(60, 108), 90) << "the shade covers the wheel beside the window";
    EXPECT_LT(brightness(260, 108), 90);
    EXPECT_LT(brightness(140, 10), 90) << "and above it";
    EXPECT_LT(brightness(140, 205), 90) << "and below it";
}
