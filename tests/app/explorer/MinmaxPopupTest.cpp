// The bounds pop-up: its layout, the ordering of the two bounds as they are typed, an unreadable field,
// and closing; a picture of it for a person to look at.
#include "app/explorer/QVMinmaxPopupView.h"
#include "model/services/QVAppServices.h"
#include "platform/Bundle.h"
#include "platform/Clock.h"
#include "platform/Languages.h"
#include "support/TempHome.h"
#include "support/ui/UiTestSupport.h"
#include "ui/Transaction.h"
#include "ui/Window.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using platform::Decimal;
using platform::ui::Rect;

// Counts each minmaxPopupDidClose call, so a test can check that one closeAction reports exactly
// one close.
struct CloseRecorder : QVMinmaxPopupProtocol {
    int closed = 0;
    void minmaxPopupDidClose() override { ++closed; }
};

// Each test starts from a fresh 320 by 480 root that holds the pop-up at (10, 100, 300, 140) with
// the recorder as its delegate. The flush commits the pending UI work before any frame or text is
// read.
class MinmaxPopupTest : public uitest::UiTest {
protected:
    void SetUp() override {
        root_ = platform::ui::View::create({0, 0, 320, 480});
        root_->setBackgroundColor(platform::ui::Color::white(0.12f));
        popup_ = QVMinmaxPopupView::create({10, 100, 300, 140});
        popup_->setBackgroundColor(platform::ui::Color::rgba(0.16f, 0.22f, 0.3f, 0.95f));
        popup_->setDelegate(&recorder_);
        root_->addSubview(popup_);
        window_ = std::make_unique<platform::ui::Window>(root_);
        platform::ui::Transaction::flush();
    }
    // Types text into a field as a person does: it becomes the editing field, takes the text, and
    // editing ends when the pop-up closes or another field starts.
    static void type(platform::ui::TextField& field, const std::string& text) {
        // An ASSERT inside a void helper returns only from the helper, so the test goes on after a
        // failure here; gtest still marks the test failed.
        ASSERT_TRUE(field.becomeFirstResponder());
        // Clearing first leaves the field holding only the typed text, not the formatted bound
        // that updateTextFields wrote into it.
        field.clear();
        field.insertText(text);
    }
    // Builds expectations with the app's own number formatting, so they follow its separators
    // rather than a hard-coded spelling.
    static std::string formatted(const char* number) {
        return QVAppServices::formattedStringForNumber(Decimal::fromString(number));
    }

    testsupport::TempHome home_;
    // Members are destroyed in reverse order, so the recorder outlives the pop-up that keeps a
    // pointer to it as delegate.
    CloseRecorder recorder_;
    std::shared_ptr<platform::ui::View> root_;
    std::shared_ptr<QVMinmaxPopupView> popup_;
    std::unique_ptr<platform::ui::Window> window_;
};

// The numbers follow from the 300-point width. The close button is the 44-square at x 256 (300 -
// 44), and the title takes the 212 between two 44 insets. The pulse is 22 square and centred in
// the button at 256 + 11. The field columns sit at 10 and 145 (10 + 125 + 10). The rows sit at 54
// (44 + 10) and 84.
TEST_F(MinmaxPopupTest, LaysOutItsPartsWithAPulsingCloseButton) {
    const struct {
        const char* name;
        Rect frame, expected;
    } cases[] = {
        {"title", popup_->titleLabel()->frame(), {44, 0, 212, 44}},
        {"close", popup_->closeButton()->frame(), {256, 0, 44, 44}},
        {"pulse", popup_->closeButtonAnimatedLayer()->frame(), {267, 11, 22, 22}},
        {"lower label", popup_->minLabel()->frame(), {10, 54, 125, 20}},
        {"lower field", popup_->minTextField()->frame(), {145, 54, 125, 20}},
        {"upper label", popup_->maxLabel()->frame(), {10, 84, 125, 20}},
        {"upper field", popup_->maxTextField()->frame(), {145, 84, 125, 20}},
    };
    // The case name tags each failure, so a wrong frame shows which part is out of place.
    for (const auto& c : cases) EXPECT_EQ(c.frame, c.expected) << c.name;
    // A running "opacity" animation on the close button's layer is what makes it pulse.
    EXPECT_TRUE(popup_->closeButtonAnimatedLayer()->animationForKey("opacity"));
    EXPECT_EQ(popup_->titleLabel()->text(), platform::Bundle::mainBundle().localizedString("MIN_MAX_TITLE"));
    EXPECT_EQ(popup_->minLabel()->text(),
              platform::Bundle::mainBundle().localizedString("RULER_LOWER_BOUND"));
}

TEST_F(MinmaxPopupTest, KeepsTheBoundsOrderedAndClosesThroughItsDelegate) {
    // The pop-up opens on the current bounds; the lower field's editing ends when the upper one starts.
    popup_->setMinValue(Decimal::fromString("1"));
    // Typing 50 as the lower bound and 10 as the upper one inverts the bounds, so closing must
    // swap them into 10 and 50.
    popup_->setMaxValue(Decimal::fromString("100"));
    // Without this step the fields would not show 1 and 100 before typing starts.
    popup_->updateTextFields();
    type(*popup_->minTextField(), "50");
    type(*popup_->maxTextField(), "10");
    // Closing reads both fields, orders the two bounds, rewrites the fields, ends editing and
    // tells the delegate.
    popup_->closeAction();
    EXPECT_EQ(popup_->minValue(), Decimal::fromString("10"));
    EXPECT_EQ(popup_->maxValue(), Decimal::fromString("50"));
    // The fields show the swapped values again, in the app's formatting.
    EXPECT_EQ(popup_->minTextField()->text(), formatted("10"));
    EXPECT_EQ(popup_->maxTextField()->text(), formatted("50"));
    EXPECT_FALSE(popup_->minTextField()->isEditing());
    EXPECT_FALSE(popup_->maxTextField()->isEditing());
    EXPECT_EQ(recorder_.closed, 1);
    window_->snapshot().writePNG(uitest::outputPath("app-minmax-popup.png"));
}

// "abc" is not a number, so only the lower field is answered with the WRONG_NUMBER text. The
// untouched upper field is rewritten as the formatted 2, and both stored bounds keep 1 and 2.
TEST_F(MinmaxPopupTest, AnUnreadableFieldIsAnsweredAndTheValuesKept) {
    popup_->setMinValue(Decimal::fromString("1"));
    popup_->setMaxValue(Decimal::fromString("2"));
    popup_->updateTextFields();
    type(*popup_->minTextField(), "abc");
    popup_->closeAction();
    EXPECT_EQ(popup_->minTextField()->text(), platform::Bundle::mainBundle().localizedString("WRONG_NUMBER"));
    EXPECT_EQ(popup_->maxTextField()->text(), formatted("2"));
    EXPECT_EQ(popup_->minValue(), Decimal::fromString("1"));
    EXPECT_EQ(popup_->maxValue(), Decimal::fromString("2"));

    // An emptied field changes nothing.
    type(*popup_->maxTextField(), "");
    popup_->closeAction();
    // The emptied field is not refilled with the formatted bound it still holds.
    EXPECT_EQ(popup_->maxTextField()->text(), "");
    EXPECT_EQ(popup_->maxValue(), Decimal::fromString("2"));
}

// Each case sets the lower bound to 1 and the upper bound to 100000 and types only the lower one.
// The same "1,500" reads as 1500 in English and as 1.5 in French, and a space groups digits in
// both languages.
TEST_F(MinmaxPopupTest, ReadsABoundAsTheEditorReadsAmountsInTheInterfacesLanguage) {
    // The decimal comma and the groups of each language; the bound not typed keeps its own value.
    const struct {
        const char* language;
        const char* typed;
        const char* lower;
    } cases[] = {
        {"en", "2,5", "2.5"}, {"en", "1,500", "1500"}, {"en", "12 000", "12000"}, {"en", "-3.5", "-3.5"},
        {"fr", "2,5", "2.5"}, {"fr", "1,500", "1.5"},  {"fr", "12 000", "12000"}, {"fr", "-3,5", "-3.5"},
    };
    for (const auto& c : cases) {
        // The language is set before typing, so the field is read under that language's
        // separators.
        platform::setPreferredLanguages({c.language});
        // The pop-up is shared by all cases, so each one first resets both bounds.
        popup_->setMinValue(Decimal::fromString("1"));
        // Every typed value stays below 100000, so no case swaps the bounds, and the upper bound
        // must read back as "100000".
        popup_->setMaxValue(Decimal::fromString("1E+5"));
        popup_->updateTextFields();
        type(*popup_->minTextField(), c.typed);
        popup_->closeAction();
        EXPECT_EQ(popup_->minValue().toString(), c.lower) << c.language << " " << c.typed;
        EXPECT_EQ(popup_->maxValue().toString(), "100000") << c.language << " " << c.typed;
    }
    // An empty list resets the preferred languages, so later tests do not run in the last language
    // of this table.
    platform::setPreferredLanguages({});
}

}  // namespace
