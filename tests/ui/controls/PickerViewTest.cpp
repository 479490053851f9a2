// Pickers under a finger on the virtual clock: a fling, a slow drag or a tap on a row comes to rest on a
// row and tells once; selections from code (out of range: the nearest row) tell nothing; row views are
// reused; and the wheel face, drawn for a person to look at.
#include "support/ui/UiTestSupport.h"
#include "ui/Render.h"
#include "ui/TouchSynthesizer.h"
#include "ui/Window.h"
#include "ui/controls/Label.h"
#include "ui/controls/PickerView.h"

using namespace platform::ui;
using uitest::show;

namespace {

// The digits 0 to 15 in one wheel of 40-point rows, as labels it makes or is handed back.
class Digits : public PickerViewDataSource, public PickerViewDelegate {
public:
    int numberOfComponents(PickerView&) override { return components; }
    int numberOfRows(PickerView&, int component) override { return component == 0 ? 16 : 3; }
    std::optional<float> rowHeight(PickerView&, int) override { return 40.0f; }
    std::shared_ptr<View> viewForRow(PickerView&, int row, int component,
                                     std::shared_ptr<View> reusing) override {
        if (component != 0) return nullptr;  // titles
        auto label = std::dynamic_pointer_cast<Label>(reusing);
        if (!label) {
            label = Label::create({0, 0, 200, 36});
            label->setTextAlignment(TextAlignment::Center);
            label->setBackgroundColor(Color::clear());
            ++made;
        }
        label->setText(std::to_string(row));
        return label;
    }
    std::string titleForRow(PickerView&, int row, int) override {
        return std::string("abc").substr(static_cast<size_t>(row), 1);
    }
    void didSelectRow(PickerView&, int row, int component) override {
        selections.push_back(std::to_string(row) + "/" + std::to_string(component));
    }

    int components = 1;
    int made = 0;
    std::vector<std::string> selections;
};

class PickerViewTest : public uitest::UiTest {
protected:
    void SetUp() override {
        root_ = View::create({0, 0, 320, 480});
        root_->setBackgroundColor(Color::white(1));
        window_ = std::make_unique<Window>(root_);
        picker_ = PickerView::create({0, 100, 320, 216});
        picker_->setDataSource(&digits_);
        picker_->setDelegate(&digits_);
        root_->addSubview(picker_);
        Transaction::flush();
    }
    // The text of the row view nearest the middle of wheel 0.
    std::string middleRow() {
        Transaction::flush();
        const int row = picker_->selectedRow(0);
        auto* view = dynamic_cast<Label*>(picker_->viewForRow(row, 0));
        return view ? view->text() : "";
    }

    Digits digits_;
    std::shared_ptr<View> root_;
    std::unique_ptr<Window> window_;
    std::shared_ptr<PickerView> picker_;
};

}  // namespace

TEST_F(PickerViewTest, AFlingOrADragComesToRestOnARowAndTellsOnce) {
    TouchSynthesizer fingers(*window_);
    // A slow drag up by two rows and a bit: it settles on row 2.
    fingers.down(1, {160, 260});
    for (int i = 1; i <= 20; ++i) {
        fingers.wait(1.0 / 30);
        fingers.move(1, {160, 260.0f - 4.5f * i});
    }
    fingers.wait(0.3);
    fingers.up(1, {160, 170});
    runFor(2);
    EXPECT_EQ(digits_.selections, (std::vector<std::string>{"2/0"}));
    EXPECT_EQ(picker_->selectedRow(0), 2);
    EXPECT_EQ(middleRow(), "2");

    // A fling spins further and tells once, when it rests on a whole row.
    digits_.selections.clear();
    fingers.swipe({160, 300}, {160, 150}, 0.08);
    EXPECT_EQ(digits_.selections.size(), 0U) << "nothing while it spins";
    runFor(5);
    ASSERT_EQ(digits_.selections.size(), 1U);
    const int rested = picker_->selectedRow(0);
    EXPECT_GT(rested, 5);
    EXPECT_EQ(digits_.selections[0], std::to_string(rested) + "/0");
    EXPECT_EQ(middleRow(), std::to_string(rested));

    // A finger stops a spinning wheel between rows; lifted there, the wheel turns to the nearest row.
    digits_.selections.clear();
    fingers.swipe({160, 150}, {160, 280}, 0.08);
    runFor(0.1);
    fingers.down(1, {160, 200});
    fingers.up(1, {160, 200});
    runFor(2);
    ASSERT_EQ(digits_.selections.size(), 1U);
    EXPECT_EQ(digits_.selections[0], std::to_string(picker_->selectedRow(0)) + "/0");
    EXPECT_EQ(middleRow(), std::to_string(picker_->selectedRow(0)));
}

// A tap on a row, as on a phone: the wheel turns to it and tells once, when it rests there; a tap on
// the row in the middle, or on the wheel's face beyond its first row, changes nothing.
TEST_F(PickerViewTest, ATapOnARowTurnsTheWheelToItAndTellsOnce) {
    TouchSynthesizer fingers(*window_);
    const float middle = 100 + 8 + 100;  // the middle row's centre, in the window
    const struct {
        float below;  // from the middle
        int selected;
        std::vector<std::string> told;
    } cases[] = {
        {80, 2, {"2/0"}}, {-40, 1, {"1/0"}}, {0, 1, {}}, {-80, 1, {}}, {40, 2, {"2/0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.below);
        digits_.selections.clear();
        fingers.tap({160, middle + c.below});
        EXPECT_TRUE(digits_.selections.empty()) << "told once the wheel rests";
        runFor(1);
        EXPECT_EQ(digits_.selections, c.told);
        EXPECT_EQ(picker_->selectedRow(0), c.selected);
        EXPECT_EQ(middleRow(), std::to_string(c.selected));
    }
}

TEST_F(PickerViewTest, SelectionsFromCodeTakeTheNearestRowAndTellNothing) {
    struct Case {
        int asked;
        bool animated;
        int selected;
    };
    const Case cases[] = {{7, false, 7}, {-3, false, 0}, {99, true, 15}, {4, true, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.asked);
        picker_->selectRow(c.asked, 0, c.animated);
        runFor(0.5);
        EXPECT_EQ(picker_->selectedRow(0), c.selected);
        EXPECT_EQ(middleRow(), std::to_string(c.selected));
    }
    EXPECT_TRUE(digits_.selections.empty());
    // A wheel that does not exist, and a second wheel of titles.
    picker_->selectRow(1, 5, false);
    EXPECT_EQ(picker_->selectedRow(5), -1);
    digits_.components = 2;
    picker_->reloadAllComponents();
    picker_->selectRow(2, 1, false);
    Transaction::flush();
    EXPECT_EQ(picker_->selectedRow(0), 4) << "kept across the reload";
    auto* title = dynamic_cast<Label*>(picker_->viewForRow(2, 1));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), "c");
}

TEST_F(PickerViewTest, RowViewsAreReusedAndTheFaceShadesTheWheel) {
    // 216 points of 40-point rows: at most seven in sight (with the rim).
    for (int row = 0; row < 16; ++row) {
        picker_->selectRow(row, 0, false);
        Transaction::flush();
    }
    EXPECT_LE(digits_.made, 7 + 2);

    picker_->setShowsSelectionIndicator(true);
    picker_->selectRow(8, 0, false);
    Transaction::flush();
    const Bitmap picture = render(*root_->layer(), mediaTime(), 2);
    picture.writePNG(uitest::outputPath("picker.png"));
    const auto at = [&](float x, float y) {
        return picture.pixel(static_cast<int>(x * 2), static_cast<int>(y * 2));
    };
    // The rim is dark; the wheel is white in the middle row and darker towards its top.
    const float middle = 100 + 108;
    EXPECT_LT(at(4, middle).r, 120) << show(at(4, middle));
    const auto glass = at(60, middle + 15), top = at(60, 100 + 12), nearMiddle = at(60, middle - 28);
    EXPECT_GT(nearMiddle.r, 240) << show(nearMiddle);
    EXPECT_LT(top.r, 170) << show(top);
    EXPECT_LT(glass.r, 250) << "the glass tints the middle row: " << show(glass);
    EXPECT_GT(glass.b, glass.r) << show(glass);
    EXPECT_NE(dumpTree(*root_->layer(), mediaTime()).find("\"8\""), std::string::npos);
}
