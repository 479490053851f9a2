/*
 * Tests the bubble view with an arrow and the grammar help it can hold. Setters only store values,
 * and redraw computes the frame, the content frame and the outline from the content size, the
 * margin, the arrow and the corner radius. The outline is turned into text by dump and compared
 * element by element for each arrow side. Further tests check that the style setters reach the
 * background shape layer and that a new content view replaces the old one. The grammar help test
 * puts a help view in a bubble, checks the picture chosen for each language and the absence of
 * link blue, and taps the close button to end the help.
 */
#include "app/help/QVAttachedView.h"
#include "app/help/QVGrammarHelpView.h"
#include "platform/Bundle.h"
#include "support/TempHome.h"
#include "support/ui/UiTestSupport.h"
#include "toolkit/images/QVImageLoader.h"
#include "ui/TouchSynthesizer.h"
#include "ui/Window.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

using platform::ui::Path;
using platform::ui::Point;
using platform::ui::Rect;
using platform::ui::Size;

namespace {

// One element a line: "M x y", "L x y", "A cx cy r start sweep" (angles in quarter turns), "Z".
std::string dump(const Path& path) {
    // Each element's values are printed with the stream's default precision. For example, 303.5
    // prints as written and 156 prints as an integer.
    std::ostringstream out;
    for (const Path::Element& e : path.elements()) {
        switch (e.type) {
            case Path::ElementType::MoveTo:
                out << "M " << e.values[0] << " " << e.values[1] << "\n";
                break;
            case Path::ElementType::LineTo:
                out << "L " << e.values[0] << " " << e.values[1] << "\n";
                break;
            case Path::ElementType::Arc:
                // Dividing the angles by a quarter turn and rounding turns radians into small
                // integers, so -π/2 prints as -1 and π as 2, and float noise cannot break the
                // comparison.
                out << "A " << e.values[0] << " " << e.values[1] << " " << e.values[2] << " "
                    << std::lround(e.values[3] / (M_PI / 2)) << " " << std::lround(e.values[4] / (M_PI / 2))
                    << "\n";
                break;
            case Path::ElementType::Close:
                out << "Z\n";
                break;
            default:
                // Any other element type still prints a line, so it appears in the compared text
                // instead of dropping out.
                out << "?\n";
        }
    }
    return out.str();
}

class AttachedViewTest : public uitest::UiTest {
protected:
    // Gives a bubble at (10, 20) with a 300 by 200 content size and the given arrow side and
    // radius. It is not redrawn, so its frame stays empty until the caller redraws it.
    std::shared_ptr<QVAttachedView> bubble(int direction, float radius = 8) {
        auto view = QVAttachedView::create();
        view->setContentView(platform::ui::View::create());
        view->setAttachedViewArrowDirection(direction);
        view->setCornerRadius(radius);
        view->setViewPosition({10, 20});
        view->setContentSize({300, 200});
        return view;
    }
};

// Worked from a margin of 6 and an arrow 16 deep, with 300 by 200 content. Direction 1 puts the
// arrow on top: the size is 312 by 228 (200 + 12 + 16) and the content sits at (6, 22). Direction
// 2 puts it at the bottom, with the content at (6, 6). Directions 3 and 4 widen the bubble to 328
// instead, with the arrow on the left or the right. Directions 7 and 0 add no arrow and give 312
// by 212.
TEST_F(AttachedViewTest, GeometryFollowsTheArrowSideOnlyAtRedraw) {
    struct Case {
        int direction;
        Size size;
        Point content;
    };
    const Case cases[] = {
        {1, {312, 228}, {6, 22}}, {2, {312, 228}, {6, 6}}, {3, {328, 212}, {22, 6}},
        {4, {328, 212}, {6, 6}},  {7, {312, 212}, {6, 6}}, {0, {312, 212}, {6, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("direction " + std::to_string(c.direction));
        auto view = bubble(c.direction);
        // Before redraw the frame is still the empty rectangle, whatever the setters stored.
        EXPECT_EQ(view->frame(), Rect()) << "setters only store";
        view->redraw();
        EXPECT_EQ(view->frame(), Rect(10, 20, c.size.width, c.size.height));
        EXPECT_EQ(view->contentView()->frame(), Rect(c.content.x, c.content.y, 300, 200));
        // The background shape always fills the bubble's own bounds, arrow included.
        EXPECT_EQ(view->backgroundShape()->frame(), Rect(0, 0, c.size.width, c.size.height));
    }
}

// The path sits half a point inside the frame, for example x 0.5 to 311.5 for a 312-wide bubble.
// With the arrow on top, the arrow base runs from 146 to 166 around the tip at 156 (312 / 2), and
// the tip is at y 0.5. Each corner arc is centred one radius in from both edges and sweeps one
// quarter turn. Radius 0 gives no arcs, and the side arrows are centred on y 106 (212 / 2).
TEST_F(AttachedViewTest, OutlineRunsClockwiseWithTheArrowOnItsSide) {
    // Content 300 x 200, margin 6, arrow 16 high and 20 wide, radius 8.
    struct Case {
        int direction;
        float radius;
        std::string path;
    };
    const Case cases[] = {
        {1, 8,
         "M 8.5 16.5\nL 146 16.5\nL 156 0.5\nL 166 16.5\nL 303.5 16.5\nA 303.5 24.5 8 -1 1\n"
         "L 311.5 219.5\nA 303.5 219.5 8 0 1\nL 8.5 227.5\nA 8.5 219.5 8 1 1\nL 0.5 24.5\n"
         "A 8.5 24.5 8 -2 1\nZ\n"},
        {2, 8,
         "M 8.5 0.5\nL 303.5 0.5\nA 303.5 8.5 8 -1 1\nL 311.5 203.5\nA 303.5 203.5 8 0 1\n"
         "L 166 211.5\nL 156 227.5\nL 146 211.5\nL 8.5 211.5\nA 8.5 203.5 8 1 1\nL 0.5 8.5\n"
         "A 8.5 8.5 8 -2 1\nZ\n"},
        {3, 0,
         "M 16.5 0.5\nL 327.5 0.5\nL 327.5 211.5\nL 16.5 211.5\nL 16.5 116\nL 0.5 106\nL 16.5 96\n"
         "L 16.5 0.5\nZ\n"},
        {4, 0,
         "M 0.5 0.5\nL 311.5 0.5\nL 311.5 96\nL 327.5 106\nL 311.5 116\nL 311.5 211.5\nL 0.5 211.5\n"
         "L 0.5 0.5\nZ\n"},
        {7, 8,
         "M 8.5 0.5\nL 303.5 0.5\nA 303.5 8.5 8 -1 1\nL 311.5 203.5\nA 303.5 203.5 8 0 1\n"
         "L 8.5 211.5\nA 8.5 203.5 8 1 1\nL 0.5 8.5\nA 8.5 8.5 8 -2 1\nZ\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("direction " + std::to_string(c.direction));
        auto view = bubble(c.direction, c.radius);
        view->redraw();
        // The whole text is compared, so a change in element order, in the starting corner or in
        // turning direction fails as well.
        EXPECT_EQ(dump(view->backgroundShape()->path()), c.path);
    }
}

TEST_F(AttachedViewTest, StyleSettersReachTheShapeLayer) {
    auto view = QVAttachedView::create();
    const auto& shape = *view->backgroundShape();
    // The defaults before any setter: margin 6, an arrow 16 deep and 20 wide, arrow side 1, radius
    // 8, a dark fill, and a white stroke 2 wide.
    EXPECT_EQ(view->contentViewMargin(), 6);
    EXPECT_EQ(view->arrowHeight(), 16);
    EXPECT_EQ(view->arrowWidth(), 20);
    EXPECT_EQ(view->attachedViewArrowDirection(), 1);
    EXPECT_EQ(view->cornerRadius(), 8);
    EXPECT_EQ(shape.fillColor(), platform::ui::Color::rgba(0.1f, 0.1f, 0.1f, 0.9f));
    EXPECT_EQ(shape.strokeColor(), platform::ui::Color::white(1));
    EXPECT_EQ(shape.lineWidth(), 2);

    const auto red = platform::ui::Color::rgba(1, 0, 0);
    // These setters write the layer's fill, border and corner radius, which are distinct from the
    // outline's stroke color and line width checked below.
    view->setContentColor(red);
    view->setBorderColor(red);
    view->setBorderWidth(3);
    view->setCornerRadius(4);
    EXPECT_EQ(shape.fillColor(), red);
    EXPECT_EQ(shape.borderColor(), red);
    EXPECT_EQ(shape.borderWidth(), 3);
    EXPECT_EQ(shape.cornerRadius(), 4);
    EXPECT_EQ(view->cornerRadius(), 4);
    // The outline keeps the stroke it was made with.
    EXPECT_EQ(shape.strokeColor(), platform::ui::Color::white(1));
    EXPECT_EQ(shape.lineWidth(), 2);

    // A new content view replaces the old one among the subviews.
    auto first = platform::ui::View::create();
    auto second = platform::ui::View::create();
    // Setting a second content view must detach the first one, not stack both of them.
    view->setContentView(first);
    view->setContentView(second);
    EXPECT_EQ(first->superview(), nullptr);
    EXPECT_EQ(second->superview(), view.get());
}

// Counts didEndGrammarHelp calls, to check that one tap on the close button ends the help once.
struct GrammarRecorder : QVGrammarProtocol {
    int ended = 0;
    void didEndGrammarHelp() override { ++ended; }
};

class GrammarHelpTest : public uitest::UiTest {
protected:
    void TearDown() override {
        // Clears the localization override. gtest runs TearDown even after a failed assertion, so
        // no language leaks into later tests.
        platform::Bundle::mainBundle().setLocalizationForTesting("");
        UiTest::TearDown();
    }
    testsupport::TempHome home_;
};

// The examples under the editor are a picture a person reads (a tap on them does nothing): drawn as
// text, never in the blue of a link.
TEST_F(GrammarHelpTest, ThePictureFollowsTheLanguageAndTheCloseButtonEndsIt) {
    // The bubble as the main screen holds it on a phone, under the result strip.
    auto root = platform::ui::View::create({0, 0, 320, 480});
    // The bubble keeps its default arrow side 1, so its content sits 6 in and 22 down: at (6, 142)
    // in the window.
    root->setBackgroundColor(platform::ui::Color::rgba(0.2f, 0.25f, 0.3f));
    auto bubble = QVAttachedView::create();
    auto help = QVGrammarHelpView::create();
    GrammarRecorder recorder;
    help->setDelegate(&recorder);
    bubble->setContentView(help);
    bubble->setViewPosition({0, 120});
    bubble->setContentSize({308, 126});
    // The bubble is redrawn before it joins the window, because its setters only store values and
    // redraw computes the frame.
    bubble->redraw();
    root->addSubview(bubble);
    platform::ui::Window window(root);

    // French comes first and English last, so the snapshot below shows the English picture.
    for (const char* language : {"fr", "en"}) {
        SCOPED_TRACE(language);
        platform::Bundle::mainBundle().setLocalizationForTesting(language);
        // Changing the localization alone does not relayout the view, so the test marks it and
        // lays it out so that the picture is chosen again.
        help->setNeedsLayout();
        help->layoutIfNeeded();
        // The last argument is passed as true for the resource lookup that gives the expected
        // picture.
        const auto expected = QVImageLoader::sharedImageLoader().resourceImageNamed(
            std::string("grammar_") + language, "png", true);
        ASSERT_NE(expected, nullptr);
        EXPECT_EQ(help->descriptionLayer()->contents(), expected);
        EXPECT_EQ(help->descriptionLayer()->frame(), Rect(0, 0, 308, 126));
        // The close button is the 44-square at the right of the 308-wide content.
        EXPECT_EQ(help->closeButton()->frame(), Rect(264, 0, 44, 44));
    }
    EXPECT_EQ(help->layer()->cornerRadius(), 10);

    const auto picture = window.snapshot();
    EXPECT_TRUE(picture.writePNG(uitest::outputPath("app-grammar-help.png")));
    // The examples are text to read, not links: nothing of the picture is drawn in a link's blue.
    int blue = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const auto p = picture.pixel(x, y);
            // A pixel counts as link blue when its blue is above 150 and exceeds its red by 40.
            // (60, 120, 200) counts, and (180, 180, 200) does not. The bool adds 0 or 1.
            blue += p.b > 150 && p.b > p.r + 40;
        }
    EXPECT_EQ(blue, 0);
    // Aims at the centre of the close button in window coordinates. That is the bubble at (0,
    // 120), plus the content offset (6, 22), plus the button centre (286, 22) within the help
    // view: (292, 164).
    platform::ui::TouchSynthesizer(window).tap({6 + 286, 120 + 22 + 22});
    EXPECT_EQ(recorder.ended, 1);
}

}  // namespace
